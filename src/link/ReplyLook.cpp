#include "link/ReplyLook.h"

#include <algorithm>

#include "link/Clock.h"
#include "link/EepromControl.h"
#include "link/PortState.h"
#include "link/SerialIo.h"

namespace torva::link {

namespace {

// A printer that never stops sending does not keep the discard going.
constexpr int kMostDiscardReads = 8;

bool NothingBeyondSerial(int fd, int lookMs) {
  const int quietMicros = serialio::CharacterMicros(ComParameter.Baudrate, std::max(ComParameter.Databits, 8),
                                                    ComParameter.Parity, ComParameter.Stopbits) * 3 / 2;
  const int more = serialio::WaitInputMicros(fd, std::max(quietMicros, lookMs * 1000));
  if (more == 0) return true;
  serialio::PurgeInput(fd);
  return false;
}

bool NothingBeyondUsb(int kind, int handle, int lookMs) {
  const uint64_t deadline = torva::TickMs() + static_cast<uint64_t>(std::max(lookMs, 0));
  uint8_t scrap[kUsbScratchSize];
  for (;;) {
    const int got = ReadWaitingUsb(kind, handle, scrap, sizeof scrap);
    if (got < 0) return false;
    if (got > 0) {
      // The rest of what is there goes too.
      for (int i = 0; i < kMostDiscardReads && ReadWaitingUsb(kind, handle, scrap, sizeof scrap) > 0; ++i) {
      }
      return false;
    }
    if (torva::TickMs() >= deadline) return true;
    // The USB layers offer no wait for input short of their read time-out:
    // the port is asked again after a millisecond (libusb's shortest
    // transfer takes as long).
    serialio::PauseMs(1);
  }
}

}  // namespace

int ReadWaitingUsb(int kind, int handle, uint8_t* buffer, int length) {
  const PortLibraryCalls& calls = CurrentPortLibraryCalls();
  if (kind == PortUSB) return calls.uReadWaiting(handle, buffer, length);
  if (IsK773CustomMode()) return calls.ReadQfUSBPrinterWaiting(buffer, length);
  return calls.ReadUSBPrinterWaiting(handle, buffer, length);
}

int ReplyLookMs(uint64_t questionAt, uint64_t replyAt) {
  if (replyAt <= questionAt) return 0;
  return static_cast<int>(std::min<uint64_t>(replyAt - questionAt, kMostReplyLookMs));
}

bool NothingBeyondReply(int kind, int handle, int lookMs) {
  switch (kind) {
    case PortCOM:
      return handle > 0 && NothingBeyondSerial(handle, lookMs);
    case PortUSB:
    case PortUSBPrinter:
      return handle > 0 && NothingBeyondUsb(kind, handle, lookMs);
    default:
      return true;
  }
}

bool ReadWholeReply(int kind, int handle, uint8_t* buffer, int length, int timeoutMs, uint64_t questionAt) {
  if (!POSReadPort(kind, handle, buffer, length, timeoutMs)) return false;
  return NothingBeyondReply(kind, handle, ReplyLookMs(questionAt, torva::TickMs()));
}

}  // namespace torva::link
