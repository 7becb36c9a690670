#include "settings/SettingProtocol.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include <termios.h>

#include "link/COMUnit.h"
#include "link/Clock.h"
#include "link/EepromControl.h"
#include "link/PortSession.h"
#include "link/PortState.h"
#include "link/ReplyLook.h"
#include "link/SerialIo.h"

namespace torva::settings {

SettingCommand WriteSettingCommand(uint8_t address, uint16_t value) {
  return {0x1B, 0x73, kBank1Signature[0], kBank1Signature[1], kBank1Signature[2], kBank1Signature[3],
          static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8), address};
}

SettingCommand WriteSettingCommand2(uint8_t address, uint8_t value) {
  return {0x1B, 0x73, kBank2Signature[0], kBank2Signature[1], kBank2Signature[2], kBank2Signature[3],
          value, 0x00, address};
}

std::array<uint8_t, 3> ReadSettingCommand(uint8_t address) { return {0x1B, 0x6A, address}; }
std::array<uint8_t, 3> ReadSettingCommand2(uint8_t address) { return {0x1B, 0x6B, address}; }

std::array<uint8_t, 8> TempDataBitsCommand(uint8_t dataBits) {
  return {0x1C, 0x09, 0x12, 0x15, 0x02, 0x0A, 0x01, dataBits};
}

bool CommandQueue::MakeupCommand(const uint8_t* bytes, int count) {
  if (count < 0 || (count > 0 && bytes == nullptr)) return false;
  if (count > kCapacity - CommandLength) return false;
  if (count > 0) std::memcpy(CommandBuffer.data() + CommandLength, bytes, static_cast<size_t>(count));
  CommandLength += count;
  return true;
}

namespace {
int MicrosSince(std::chrono::steady_clock::time_point start) {
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  return static_cast<int>(std::clamp<int64_t>(micros, 0, INT32_MAX));
}
bool Served(int kind) { return kind == PortCOM || kind == PortUSB || kind == PortUSBPrinter; }
// A setting's reply: two bytes.
constexpr int kReplyLength = 2;
}  // namespace

bool SettingLink::WritePort(const uint8_t* buffer, int length) {
  if (g_nHandle <= 0) return false;
  if (length < 0 || (length > 0 && buffer == nullptr)) return false;
  const int kind = PortType.load();
  if (!Served(kind)) return style_.otherKindsWriteSucceeds;
  // A reply an earlier read gave up on may still come: it is waited for
  // and thrown away before anything new goes out.
  SettleOutstandingReply(kind);
  // What comes from now on may answer this: the port is no longer known
  // to be empty.
  usbEmptied_ = false;
  // The VD-K773 in its custom mode: the custom connection, every byte taken.
  if (kind == PortUSBPrinter && IsK773CustomMode())
    return CurrentPortLibraryCalls().WriteQfUSBPrinter(buffer, length) == length;
  // The one plain write of the settings editors and the one-shot sends.
  return RWK201EEepromSet::POSWritePort(kind, g_nHandle, buffer, length);
}


int SettingLink::DiscardStaleInput() {
  if (g_nHandle <= 0) return 0;
  const int kind = PortType.load();
  if (kind != PortCOM && kind != PortUSB && kind != PortUSBPrinter) return 0;
  // On USB, when the reply just read found the port empty and nothing went
  // out since, that look stands for this one, so two questions cost one
  // read that waits for nothing (on libusb the shortest transfer, 1 ms),
  // not two.
  if (kind != PortCOM && std::exchange(usbEmptied_, false)) return 0;
  return DiscardWaitingInput(kind, g_nHandle);
}

bool SettingLink::ReplyStands(int kind) {
  if (!Served(kind)) return true;
  const int found = LookBeyondReply(kind, g_nHandle, ReplyQuietMicros(kind));
  if (found == 0) {
    if (kind != PortCOM) usbEmptied_ = true;
    return true;
  }
  // What was there went with the look. A port that failed the look fails
  // the reply too, but is no byte the printer sent.
  if (found > 0) surplus_ = true;
  return false;
}

void SettingLink::BeginGet() {
  phase_ = GetPhase::Opening;
  surplus_ = false;
  lastGaveUp_ = false;
  lastGaveUpMicros_ = 0;
  asked_ = 0;
  longestReplyMicros_ = 0;
}

bool SettingLink::EndGet([[maybe_unused]] bool everyReadStood) {
  if (phase_ == GetPhase::None) return !surplus_;
  phase_ = GetPhase::None;
  const int kind = PortType.load();
  if (g_nHandle <= 0 || !Served(kind)) return !surplus_;
  if (surplus_) {
    // The Get failed on it already. The reply to its last question may
    // still be on its way (the bytes taken for it were others): what comes
    // goes until the line has been quiet for a while, so the next exchange
    // does not take it for its own.
    SettleAfterSurplus(kind);
    return false;
  }
  // A read that gave up after waiting longer than the look would last has
  // looked already, and its reply is noted as outstanding for the next
  // exchange. One that gave up sooner (a USB transfer shorter than the
  // reply) may have taken a byte sent by itself, the reply coming behind
  // it: the look is taken.
  if (asked_ == 0) return true;
  if (lastGaveUp_ && lastGaveUpMicros_ >= ClosingLookMicros()) return true;
  // A Get that failed on a refused value looks as long as one that stood:
  // the value may be a reply taken one question late, its own reply then
  // coming a turn of the printer later, as after a Get that stood.
  if (LookBeyondReply(kind, g_nHandle, ClosingLookMicros()) <= 0) {
    usbEmptied_ = false;
    return true;
  }
  surplus_ = true;
  // The reply the read gave up on has come: the settle below waits for
  // what may follow it instead.
  if (lastGaveUp_) TakeOutstandingReply(kind);
  SettleAfterSurplus(kind);
  return false;
}

void SettingLink::SettleAfterSurplus(int kind) {
  usbEmptied_ = false;
  const int quiet = ClosingLookMicros();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(style_.readTimeoutMs, 0));
  while (std::chrono::steady_clock::now() < until) {
    if (LookBeyondReply(kind, g_nHandle, quiet) <= 0) break;
  }
}

int SettingLink::ClosingLookMicros() const {
  // A reply one question late comes one turn of the printer after the last
  // read ended: the one look of the link, long enough for the longest turn
  // this Get saw, twice over, and for one held up by the machine.
  return link::ReplyLookMicros(PortType.load(), longestReplyMicros_, style_.readTimeoutMs);
}

int SettingLink::DiscardArriving(int kind, uint64_t deadline) {
  uint8_t scrap[64];
  switch (kind) {
    case PortCOM: {
      const int ready = serialio::WaitInput(g_nHandle, deadline);
      if (ready <= 0) return ready;
      // No more than is queued: the read must not wait for more.
      const int queued = serialio::QueuedInput(g_nHandle);
      if (queued <= 0) return queued;
      return serialio::ReadQueued(g_nHandle, scrap, std::min<int>(queued, sizeof scrap));
    }
    // The USB reads wait their library's own time-out for something to come.
    case PortUSB:
      return CurrentPortLibraryCalls().uRead(g_nHandle, 1, scrap, sizeof scrap);
    case PortUSBPrinter: {
      if (IsK773CustomMode()) return CurrentPortLibraryCalls().ReadQfUSBPrinter(scrap, sizeof scrap);
      int got = 0;
      return CurrentPortLibraryCalls().ReadUSBPrinter(g_nHandle, scrap, sizeof scrap, &got) != 0 ? got : -1;
    }
    default:
      return -1;
  }
}

void SettingLink::SettleOutstandingReply(int kind) {
  if (g_nHandle <= 0 || !Served(kind)) return;
  const auto outstanding = TakeOutstandingReply(kind);
  if (!outstanding) return;
  // Until the line has been quiet for the read's time-out since the read
  // gave up (or since the last stray byte), or the stray reply has come
  // whole: whatever has come or comes meanwhile is thrown away.
  int discarded = 0;
  uint64_t quietFrom = outstanding->gaveUpAt;
  while (discarded < kReplyLength) {
    const uint64_t deadline = quietFrom + static_cast<uint64_t>(std::max(outstanding->quietMs, 0));
    if (torva::TickMs() >= deadline) break;
    const int got = DiscardArriving(kind, deadline);
    if (got < 0) break;
    if (got > 0) {
      discarded += got;
      quietFrom = torva::TickMs();
    } else if (kind != PortCOM) {
      // A USB read that came back empty at once is not asked again at once.
      serialio::PauseMs(10);
    }
  }
  DiscardStaleInput();
}

bool SettingLink::ReadPort(uint8_t* buffer, int length, int timeoutMs) {
  if (g_nHandle <= 0 || length <= 0 || buffer == nullptr) return false;
  switch (PortType.load()) {
    case PortCOM: {
      const uint64_t deadline = torva::TickMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
      for (;;) {
        const int queued = serialio::QueuedInput(g_nHandle);
        if (queued < 0) return false;
        if (queued >= length) return serialio::ReadQueued(g_nHandle, buffer, length) == length;
        if (torva::TickMs() > deadline) return false;
        if (queued == 0) {
          // Nothing yet: sleep in poll until the first byte or the deadline.
          if (serialio::WaitInput(g_nHandle, deadline) < 0) return false;
        } else {
          // Part of the reply is there; poll would return at once.
          serialio::PauseMs(1);
        }
      }
    }
    // The USB calls go through the link's library table, as the writes do
    // (tests replace it).
    case PortUSB:
      return CurrentPortLibraryCalls().uRead(g_nHandle, 1, buffer, length) == length;
    case PortUSBPrinter: {
      if (style_.usbPrinterReadPauseMs > 0) torva::PrinterDelay(style_.usbPrinterReadPauseMs);
      if (IsK773CustomMode()) return ReadCustomUsbReply(buffer, length);
      int got = 0;
      return CurrentPortLibraryCalls().ReadUSBPrinter(g_nHandle, buffer, length, &got) != 0 && got == length;
    }
    default:
      return false;
  }
}

bool SettingLink::ReadSetting(uint8_t address, uint8_t& lo, uint8_t& hi, int bank) {
  return ReadSetting(address, lo, hi, ReadFrame{.bank = bank});
}

bool SettingLink::ReadSetting(uint8_t address, uint8_t& lo, uint8_t& hi, const ReadFrame& frame) {
  if (g_nHandle <= 0) return false;
  const int kind = PortType.load();
  const bool settle = frame.settleMs > 0 && kind == PortUSB;
  // A reply an earlier read gave up on is waited for first (what of it has
  // come already counts).
  SettleOutstandingReply(kind);
  if (phase_ == GetPhase::Running) {
    // Between two questions of one Get: the replies so far were taken
    // whole, so a byte here came unasked, and one of the replies taken may
    // have been it. Nothing goes silently: the Get fails at this setting.
    usbEmptied_ = false;
    if (betweenQuestionsHook_) betweenQuestionsHook_(address, frame.bank);
    const int stray = Served(kind) ? DiscardWaitingInput(kind, g_nHandle) : 0;
    if (stray != 0) {
      if (stray > 0) surplus_ = true;
      return false;
    }
  } else {
    // Outside a Get, and at a Get's first question (or the first after a
    // read that gave up): stale bytes go before the question, so a fast
    // answer is never thrown away.
    if (style_.purgeBeforeRead) DiscardStaleInput();
    if (phase_ == GetPhase::Opening) phase_ = GetPhase::Running;
  }
  if (settle && frame.settleBeforeRequest) torva::PrinterDelay(frame.settleMs);
  const auto command = frame.bank == 2 ? ReadSettingCommand2(address) : ReadSettingCommand(address);
  if (!WritePort(command.data(), static_cast<int>(command.size()))) return false;
  const auto asked = std::chrono::steady_clock::now();
  ++asked_;
  lastGaveUp_ = false;
  if (settle && !frame.settleBeforeRequest) torva::PrinterDelay(frame.settleMs);
  // The question went out: a reply that does not come in time may still be
  // on its way, and the next exchange on this port waits for it first; in
  // a Get the next question starts afresh behind that wait.
  const auto gaveUp = [&] {
    if (Served(kind)) NoteOutstandingReply(kind, style_.readTimeoutMs);
    lastGaveUp_ = true;
    lastGaveUpMicros_ = MicrosSince(asked);
    if (phase_ == GetPhase::Running) phase_ = GetPhase::Opening;
    return false;
  };
  // How long this reply took, from its question to its last byte: the
  // closing look of a Get outlasts the longest reply of it.
  const auto came = [&] { longestReplyMicros_ = std::max(longestReplyMicros_, MicrosSince(asked)); };
  if (frame.bank == 1 && IsK773CustomMode() && CustomReadAnswersReport(address)) {
    uint8_t report[kCustomReportLength] = {};
    if (style_.usbPrinterReadPauseMs > 0) torva::PrinterDelay(style_.usbPrinterReadPauseMs);
    if (!ReadCustomUsbReport(report)) return gaveUp();
    came();
    if (!ReplyStands(kind)) return false;
    lo = report[1];
    hi = report[2];
    return true;
  }
  uint8_t reply[3] = {0, 0, 0};
  if (frame.throughPOSReadPort) {
    if (!Served(kind)) return false;
    if (!POSReadPort(kind, g_nHandle, reply, kReplyLength, style_.readTimeoutMs)) return gaveUp();
  } else if (!ReadPort(reply, kReplyLength, style_.readTimeoutMs)) {
    return gaveUp();
  }
  came();
  // The reply came whole; it stands only with nothing beyond it at the
  // port.
  if (!ReplyStands(kind)) return false;
  lo = reply[0];
  hi = reply[1];
  return true;
}

bool SettingLink::WriteSettingNow2(uint8_t address, uint8_t value) {
  if (g_nHandle <= 0) return false;
  const auto command = WriteSettingCommand2(address, value);
  return WritePort(command.data(), 9);
}

bool SettingLink::QueueSetting2(uint8_t address, uint8_t value) {
  if (g_nHandle <= 0) return false;
  return queue_.MakeupCommand(WriteSettingCommand2(address, value));
}

bool SettingLink::WriteSettingNow(uint8_t address, uint16_t value) {
  const auto command = WriteSettingCommand(address, value);
  return WritePort(command.data(), 9);
}

bool SettingLink::QueueSetting(uint8_t address, uint16_t value) {
  return queue_.MakeupCommand(WriteSettingCommand(address, value));
}

bool SettingLink::SendCommand() {
  if (g_nHandle <= 0) return false;
  return WritePort(queue_.data(), queue_.length());
}

bool SettingLink::LineFeedPrinter() {
  if (g_nHandle <= 0) return false;
  return WritePort(&kFeedLineCommand, 1);
}

bool SettingLink::ResetPrinter() {
  if (g_nHandle <= 0) return false;
  return WritePort(kInitializePrinterCommand.data(), static_cast<int>(kInitializePrinterCommand.size()));
}

bool SettingLink::SetTempDataBits(int n) {
  if ((n != 7 && n != 8) || g_nHandle <= 0) return false;
  const auto command = TempDataBitsCommand(static_cast<uint8_t>(n));
  return WritePort(command.data(), static_cast<int>(command.size()));
}

PortOpenResult OpenEditorPort(SettingLink& session, const link::PortSessionPlan& plan) {
  PortOpenResult result;
  const link::PortOpen port = link::OpenConfiguredPort(plan);
  if (port.status == link::PortOpenStatus::NotServed) return result;
  result.portName = link::ConfiguredPortName(port.kind);
  if (!port.opened()) {
    result.failed = true;
    return result;
  }
  result.opened = true;
  session.setHandle(port.handle);
  return result;
}

void CloseEditorPort(const link::PortSessionPlan& plan) { link::CloseConfiguredPort(plan); }

TempDataBitsSwitch::TempDataBitsSwitch(SettingLink& link) : link_(link) {
  if (PortType.load() != PortCOM) return;
  armed_ = true;
  portBits_ = ComParameter.Databits;
  restoreBits_ = portBits_;
  if (portBits_ == 8) return;
  engaged_ = true;
  link_.SetTempDataBits(8);
  Reopen(8);
  portBits_ = 8;
}

TempDataBitsSwitch::~TempDataBitsSwitch() { Restore(); }

void TempDataBitsSwitch::Restore() {
  if (!armed_) return;
  armed_ = false;
  engaged_ = false;
  // Printer and port already run at the bits to end with (a save that chose
  // 8 leaves the printer at 8): nothing to undo.
  if (restoreBits_ == portBits_) return;
  link_.SetTempDataBits(restoreBits_);
  Reopen(restoreBits_);
  portBits_ = restoreBits_;
}

void TempDataBitsSwitch::Reopen(int dataBits) {
  // The switch must be on the line before the port is closed: the reopen
  // flushes both queues, and would throw away what is still waiting.
  if (ComParameter.m_hdev > 0) tcdrain(ComParameter.m_hdev);
  if (link_.style().dataBitsPauseMs > 0) torva::PrinterDelay(link_.style().dataBitsPauseMs);
  // A failed reopen leaves -1; the next read or send then fails.
  link::PortSessionPlan plan{.kinds = link::KindBit(PortCOM)};
  plan.serialDataBits = dataBits;
  link_.setHandle(link::OpenConfiguredPort(plan).handle);
}

}  // namespace torva::settings
