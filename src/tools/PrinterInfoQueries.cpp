#include "tools/PrinterInfoQueries.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "link/Clock.h"
#include "link/EepromControl.h"
#include "link/PortState.h"
#include "link/ReplyLook.h"
#include "link/SerialIo.h"

namespace torva::tools {

namespace {

// The extended version's seven characters from position 16 (counting from 1).
constexpr size_t kExtendedVersionAt = 15;
constexpr size_t kExtendedVersionLength = 7;
constexpr size_t kReplyBufferSize = 256;

std::vector<uint8_t> ReadSetting(uint8_t address) { return {0x1B, 0x6A, address}; }
constexpr int kSettingReplyLength = 2;

std::string Decimal(std::span<const uint8_t> reply) { return std::to_string(reply.empty() ? 0 : reply[0]); }

// The count of reply bytes read, -1 when none came.
int ReadReply(int kind, int handle, uint8_t* buffer, int length) {
  switch (kind) {
    case PortCOM:
      return POSReadPortCount(kind, handle, buffer, length, kInfoSerialReadMs);
    case PortUSBPrinter:
      torva::PrinterDelay(kInfoUsbPrinterPauseMs);
      return POSReadPortCount(kind, handle, buffer, length, 0);
    case PortNibbleLPT: {
      // A nibble read that brings nothing is tried once more.
      const int n = POSReadPortCount(kind, handle, buffer, length, 0);
      return n >= 0 ? n : POSReadPortCount(kind, handle, buffer, length, 0);
    }
    default:
      return POSReadPortCount(kind, handle, buffer, length, 0);
  }
}

// Whether a later question has a reply of fixed length.
bool FixedReplyFollows(const std::vector<InfoQuery>& queries, size_t i) {
  for (size_t k = i + 1; k < queries.size(); ++k)
    if (queries[k].replyLength > 0) return true;
  return false;
}

}  // namespace

std::vector<InfoQuery> InfoQueries(bool k773Custom) {
  std::vector<InfoQuery> q;
  if (k773Custom)
    q.push_back({InfoField::ExtendedVersion, {0x1D, 0x99, 0x5C, 0x31, 0xE7, 0x08, 0x35}, 25, 25});
  else
    q.push_back({InfoField::Version, {0x1D, 0x49, 0x44}, 10, 0});
  q.push_back({InfoField::Resolution, ReadSetting(0xD0), 10, kSettingReplyLength});
  q.push_back({InfoField::PrintSpeed, ReadSetting(0x06), 10, kSettingReplyLength});
  q.push_back({InfoField::DarkScale, ReadSetting(0x02), 10, kSettingReplyLength});
  q.push_back({InfoField::BundlerMode, ReadSetting(0x4A), 10, kSettingReplyLength});
  q.push_back({InfoField::BundlerWaitTime, ReadSetting(0x3C), 10, kSettingReplyLength});
  q.push_back({InfoField::PrinterName, {0x1D, 0x49, 0x99}, 20, 0});
  return q;
}

namespace {
// The reply's bytes up to its first zero, one character a byte.
std::string RawText(std::span<const uint8_t> reply) {
  const auto end = std::find(reply.begin(), reply.end(), uint8_t{0});
  return std::string(reply.begin(), end);
}

// Bytes taken as Latin-1, written as UTF-8 (what LinePair holds): a byte the
// printer sends above 7F shows as a character, never as broken text.
std::string Latin1ToUtf8(const std::string& raw) {
  std::string out;
  for (const char ch : raw) {
    const auto b = static_cast<uint8_t>(ch);
    if (b < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}
}  // namespace

std::string ReplyText(std::span<const uint8_t> reply) { return Latin1ToUtf8(RawText(reply)); }

LinePair InfoText(InfoField field, std::span<const uint8_t> reply) {
  const uint8_t first = reply.empty() ? 0 : reply[0];
  auto same = [](const std::string& s) { return LinePair{s, s}; };
  switch (field) {
    case InfoField::Version:
    case InfoField::PrinterName:
      return same(ReplyText(reply));
    case InfoField::ExtendedVersion: {
      const std::string text = RawText(reply);
      return same(text.size() > kExtendedVersionAt
                      ? Latin1ToUtf8(text.substr(kExtendedVersionAt, kExtendedVersionLength))
                      : std::string());
    }
    case InfoField::Resolution:
      return same(first == 1 ? "300 X 300 DPI" : "203 X 203 DPI");
    case InfoField::PrintSpeed:
      return same(Decimal(reply) + " mm/s");
    case InfoField::DarkScale:
      return same(Decimal(reply));
    case InfoField::BundlerMode:
      switch (first) {
        case 0: return {"Retract", "回收模式"};
        case 1: return {"Paper Forward", "吐纸模式"};
        case 2: return {"Waiting", "等待模式"};
        case 3: return {"No Waiting", "抛纸模式"};
        default: return {"Other", "其他模式"};
      }
    case InfoField::BundlerWaitTime:
      return same(Decimal(reply) + "s");
  }
  return {};
}

InfoRun RunInfoQueries(const std::function<void(InfoField, const LinePair&)>& show) {
  InfoRun run;
  run.portType = PortType.load();
  torva::link::PortSession session(kInfoPortPlan);
  const torva::link::PortOpen port = session.Open();
  if (!port.opened()) {
    run.failure = InfoRun::Failure::Open;
    return run;
  }
  const int kind = port.kind;
  const std::vector<InfoQuery> queries = InfoQueries(IsK773CustomMode());
  std::array<uint8_t, kReplyBufferSize> reply{};
  auto fail = [&](InfoRun::Failure failure, size_t at) {
    run.failure = failure;
    run.failedQuery = static_cast<int>(at);
    return run;
  };
  // A fixed reply is shown once nothing has come behind it up to the next
  // question (or the end).
  std::optional<std::pair<InfoField, LinePair>> standing;
  // The longest exchange of a fixed reply so far, question to reply: the
  // look behind the last fixed reply outlasts it.
  int64_t longestMicros = 0;
  auto showStanding = [&] {
    if (standing && show) show(standing->first, standing->second);
    standing.reset();
  };
  for (size_t i = 0; i < queries.size(); ++i) {
    const InfoQuery& q = queries[i];
    reply.fill(0);
    if (standing) {
      // Behind a fixed reply nothing may have come since it was judged: a
      // byte here would be its own last byte behind a stray one.
      if (!torva::link::NothingBeyondReply(kind, port.handle, 0)) return fail(InfoRun::Failure::Read, i - 1);
      showStanding();
    } else if (kind == PortCOM) {
      // What is left of a text reply, or of what came before the first
      // question, is not this one's answer.
      serialio::PurgeInput(port.handle);
    }
    const uint64_t askedAt = torva::TickMs();
    if (!POSWritePort(kind, port.handle, q.command.data(), static_cast<int>(q.command.size())))
      return fail(InfoRun::Failure::Write, i);
    torva::PrinterDelay(kInfoReplyPauseMs);
    const int count = ReadReply(kind, port.handle, reply.data(), q.replyMax);
    if (count < 0) return fail(InfoRun::Failure::Read, i);
    const LinePair text = InfoText(q.field, std::span<const uint8_t>(reply.data(), static_cast<size_t>(q.replyMax)));
    if (q.replyLength == 0) {
      if (show) show(q.field, text);
      continue;
    }
    // A fixed reply: exactly its bytes, and nothing behind them. Once two
    // bytes the printer sent by themselves were taken for a reply, every
    // fixed reply after them comes one question late, so the next fixed
    // reply's read and look cover what comes late behind this one; after the
    // last fixed reply the link's look beyond the last reply of an exchange.
    const uint64_t now = torva::TickMs();
    longestMicros = std::max<int64_t>(longestMicros, now > askedAt ? static_cast<int64_t>(now - askedAt) * 1000 : 0);
    const int lookMicros = FixedReplyFollows(queries, i)
                               ? 0
                               : torva::link::ReplyLookMicros(kind, longestMicros, kInfoSerialReadMs);
    if (count != q.replyLength || !torva::link::NothingBeyondReply(kind, port.handle, lookMicros))
      return fail(InfoRun::Failure::Read, i);
    standing.emplace(q.field, text);
  }
  showStanding();
  return run;
}

}  // namespace torva::tools
