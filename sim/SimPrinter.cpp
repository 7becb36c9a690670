// The simulated printer's core: settings memory, status, the frame parser,
// faults and the log. Endpoints live in files of their own.
#include "sim/SimPrinter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/ModelDefaults.h"
#include "sim/SimInternal.h"

namespace torva::sim {

namespace {

// A frame left incomplete this long is given up: the host went away in the
// middle of a command (a real printer's parser times out the same way).
constexpr auto kFrameGap = std::chrono::milliseconds(1000);

// Indexed by model code, starting at 0. ModelName checks codes against this array's size, so each
// name added here makes one more code known by name.
const char* const kModelNames[] = {
    "VD-N512",    "VD-M512",  "VD-M512II", "VD-K305",  "RW-K201", "RWN-K409", "RW-K305",
    "VD-K201",    "VD-K512",  "RW-K305E",  "RW-K201E", "VD-K772", "VD-K773",  "VD-K9034",
    "RW-K305GII", "RW-K305W", "VD-K772II", "VD-K466",  "VD-H738",
};

// Status record length by model code alone: 8 bytes for codes 8, 11 and 13, 6 for code 12, and 4
// for every other code, unknown ones included. For code 8, statusLengthNow can lower this to 4.
int StatusLengthOf(int model) {
  switch (model) {
    case 8:   // VD-K512 with receipt paper (see statusLengthNow)
    case 11:  // VD-K772
    case 13:  // VD-K9034
      return 8;
    case 12:  // VD-K773 custom record
      return 6;
    default:
      return 4;
  }
}

}  // namespace

// Codes below 0 or past the table give an empty string. printerName passes that empty string on
// when no name was set.
std::string ModelName(int code) {
  if (code < 0 || code >= static_cast<int>(std::size(kModelNames))) return {};
  return kModelNames[code];
}

// ---------------------------------------------------------------- Session

Session::Session(SimPrinter& printer, std::string channel, Sink sink, bool autoStatusInBand)
    : printer_(printer), channel_(std::move(channel)), sink_(std::move(sink)), inBand_(autoStatusInBand) {}

Session::~Session() = default;

// Waits hostBytesDelayMs outside every lock, returning early if the printer stops. It then parses
// and delivers all replies in order while holding replyMu_, so the replies of two host writes on
// one session never interleave. setStatusRecord takes the same lock, so a pushed record queues
// behind replies already decided.
void Session::hostBytes(const uint8_t* data, size_t n, const std::function<void()>& taken) {
  SimPrinter::Impl& p = *printer_.impl_;
  std::vector<Outgoing> out;
  int late;
  {
    std::lock_guard<std::mutex> lock(p.mu);
    // Read under mu but slept outside it, because pause takes mu itself.
    late = p.hostBytesDelayMs;
  }
  p.pause(late);
  std::lock_guard<std::mutex> replying(replyMu_);
  takeHostBytes(data, n, out);
  // The endpoint is told (with no lock held: it takes its own) once the
  // replies that go out at once are on their way, before the first one that
  // waits.
  bool told = false;
  for (auto& o : out) {
    // Example: replies waiting 0, 0 and 3 ms give `taken` after the first two are sent and before
    // the third. With the default 3 ms reply delay, the first reply usually waits already, so
    // `taken` runs before anything goes out.
    if (!told && (o.waitMs > 0 || o.bytesPerSecond > 0)) {
      told = true;
      if (taken) taken();
    }
    p.deliver(*this, std::move(o));
  }
  // No reply waited, or there were none: `taken` still runs once, after everything.
  if (!told && taken) taken();
}

void Session::takeHostBytes(const uint8_t* data, size_t n, std::vector<Outgoing>& out) {
  SimPrinter::Impl& p = *printer_.impl_;
  // Lock order: mu first, then the session's sendMu_. A closed or hung-up session drops the bytes
  // without a log entry.
  std::lock_guard<std::mutex> lock(p.mu);
  {
    std::lock_guard<std::mutex> sl(sendMu_);
    if (!open_ || hungUp_) return;
  }
  if (n == 0) return;
  // Raw capture bypasses the parser. The bytes are counted and captured, but pending_ is left
  // alone and no reply is produced.
  if (p.rawCapture) {
    p.addReceived(data, n);
    p.captureBytes(channel_, data, n);
    p.cv.notify_all();  // waitForReceived, the end of the burst
    return;
  }
  auto now = std::chrono::steady_clock::now();
  // A partial frame older than kFrameGap is logged as Data and discarded before the new bytes join
  // it. Example: the host sends a command prefix and falls silent for 1.5 s; its next bytes are
  // parsed from scratch.
  if (!pending_.empty() && now - lastByte_ > kFrameGap) {
    p.addLog(channel_, "Data", pending_);
    pending_.clear();
  }
  lastByte_ = now;
  p.addReceived(data, n);
  pending_.insert(pending_.end(), data, data + n);
  // parse removes every complete command and data run from pending_, leaving only an unfinished
  // command prefix at its front.
  out = p.parse(*this);
  p.cv.notify_all();  // waitForReceived
}

// Read under the printer's mu, because setAutoStatus and powerCycle write it with mu held.
bool Session::autoStatusOn() const {
  std::lock_guard<std::mutex> lock(printer_.impl_->mu);
  return autoStatus_;
}

bool Session::customStatusOn() const {
  std::lock_guard<std::mutex> lock(printer_.impl_->mu);
  return customStatus_;
}

// hungUp_ and onHangup_ are guarded by sendMu_, not by mu.
bool Session::hungUp() const {
  std::lock_guard<std::mutex> lock(sendMu_);
  return hungUp_;
}

// The handler runs inside hangupSession with sendMu_ held. It must not take sendMu_ again or call
// send, since std::mutex is not recursive.
void Session::setHangupHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(sendMu_);
  onHangup_ = std::move(handler);
}

// ---------------------------------------------------------------- Impl

CommandIndex::CommandIndex(std::vector<CommandRow> rows) : rows_(std::move(rows)) {
  // Longer prefixes first, so a command whose prefix extends another's wins;
  // rows of the same length keep the table's order.
  std::stable_sort(rows_.begin(), rows_.end(), [](const CommandRow& a, const CommandRow& b) {
    // Example: rows with prefixes 1B 40 and 1B end up as 1B 40 first, so a frame starting 1B 40 is
    // tried as the longer command before the shorter one.
    return a.prefix.size() > b.prefix.size();
  });
  for (const CommandRow& row : rows_) {
    if (row.prefix.empty()) {
      // An empty-prefix row joins every bucket. startsCommand is then true for every byte, and
      // parse's fast data loop never runs.
      for (auto& bucket : byFirst_) bucket.push_back(&row);  // matches whatever comes
    } else {
      // The buckets point into rows_, so rows_ must not change after this loop.
      byFirst_[row.prefix[0]].push_back(&row);
    }
  }
}

SimPrinter::Impl::Impl(SimPrinter& owner) : self(owner), commands(BuildCommandTable()) {}

// Both banks are reset to 0xFFFF, the value setting() also returns for bad addresses. Then the
// model's defaults are written, skipping entries whose bank is not 1 or 2 or whose address falls
// outside 0..255. Both status records restart as zeros at the new length.
void SimPrinter::Impl::loadModel(int code) {
  model = code;
  for (auto& bank : memory) bank.fill(0xFFFF);
  for (const SettingDefault& d : ModelDefaults(code)) {
    if ((d.bank == 1 || d.bank == 2) && d.address >= 0 && d.address < 256)
      memory[d.bank - 1][d.address] = d.value;
  }
  status.assign(statusLengthNow(), 0);
  status4.assign(4, 0);
}

size_t SimPrinter::Impl::statusLengthNow() const {
  // Setting 0x12 of bank 1 is read here. setSetting calls fitStatus, so writing it resizes code
  // 8's record.
  if (model == 8 && memory[0][0x12] == 0x0001) return 4;  // VD-K512 with another paper type
  return static_cast<size_t>(StatusLengthOf(model));
}

// resize keeps the leading bytes: going from 8 to 4 keeps the first four, and growing pads with
// zeros.
void SimPrinter::Impl::fitStatus() { status.resize(statusLengthNow(), 0); }

void SimPrinter::Impl::setCustomStatus(Session& s, bool on) {
  s.customStatus_ = on;
  // The flag is set for any session, but only an in-band session starts the thread, and never
  // while stopping. One thread serves every session and later switch-ons.
  if (on && s.inBand_ && !streamThread.joinable() && !stopping)
    streamThread = std::thread([this] { streamLoop(); });
  cv.notify_all();
}

// Holds mu except while sending. Each due tick sends a copy of status (not autoRecord) to every
// in-band session with the stream on. The thread ends only when it sees stopping.
void SimPrinter::Impl::streamLoop() {
  std::unique_lock<std::mutex> lock(mu);
  auto last = std::chrono::steady_clock::now();
  for (;;) {
    // The interval is read again on every wake-up, so a change takes effect
    // at once.
    const auto next = last + std::chrono::milliseconds(std::max(1, customIntervalMs));
    // Example: interval 100 ms, last tick at t=0. The wait ends at t=100. A wake at t=40 from log
    // activity fails the check below and waits again.
    cv.wait_until(lock, next);
    if (stopping) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < last + std::chrono::milliseconds(std::max(1, customIntervalMs))) continue;
    last = now;
    // shared_ptr copies keep each session alive if closeSession removes it while the bytes go out.
    std::vector<std::shared_ptr<Session>> targets;
    for (auto& s : sessions)
      if (s->customStatus_ && s->inBand_) targets.push_back(s);
    if (targets.empty()) continue;
    const Bytes rec = status;
    // send takes mu to read replyObserver, so mu must be released first.
    lock.unlock();
    for (auto& s : targets) send(*s, rec);
    lock.lock();
  }
}

void SimPrinter::Impl::addLog(const std::string& channel, const std::string& name, const Bytes& frame) {
  addLog(LogEntry{std::chrono::steady_clock::now(), channel, name, frame, 0, {}});
}

// frameObserver runs with mu held. Calling any SimPrinter method that locks mu from it would
// deadlock.
void SimPrinter::Impl::addLog(LogEntry entry) {
  logBytes += entry.frame.size();
  ++logTotal;
  log.push_back(std::move(entry));
  if (frameObserver) frameObserver(log.back());
  // The newest entry stays, however long its frame.
  while (log.size() > 1 && (log.size() > kLogEntriesKept || logBytes > kLogBytesKept)) {
    logBytes -= log.front().frame.size();
    log.pop_front();
    ++logForgotten;
  }
  cv.notify_all();
}

void SimPrinter::Impl::addReceived(const uint8_t* data, size_t n) {
  received.insert(received.end(), data, data + n);
  // Dropped in steps of kReceivedKept, so each byte is moved at most once.
  if (received.size() >= 2 * kReceivedKept) {
    const size_t drop = received.size() - kReceivedKept;
    received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(drop));
    receivedDropped += drop;
  }
}

// ---------------------------------------------------------------- raw capture

void SimPrinter::Impl::startCapture(FILE* file, const std::string& path) {
  // Ends any earlier capture first, logging its open burst and closing its file. Then the report
  // and both checksums restart. A null file captures without a file, and report.file stays empty.
  endCapture();
  capture.report = CaptureReport{};
  capture.report.on = true;
  capture.report.file = file ? path : std::string();
  capture.crc = Crc32{};
  capture.sha = Sha256{};
  capture.file = file;
}

void SimPrinter::Impl::endCapture() {
  endBurst();
  if (capture.file) {
    // The first recorded file error wins; a later close error does not replace it.
    if (std::fclose(capture.file) != 0 && capture.report.fileError.empty())
      capture.report.fileError = std::strerror(errno);
    capture.file = nullptr;
  }
  capture.report.on = false;
}

// Callers check capture.file first; it must not be null here. The close result is ignored, since
// the file is already failing.
void SimPrinter::Impl::dropCaptureFile(int error) {
  if (capture.report.fileError.empty()) capture.report.fileError = std::strerror(error);
  std::fclose(capture.file);
  capture.file = nullptr;
}

// Count and checksums cover every byte, the file or not. The report keeps the first kEdge and the
// last kEdge bytes.
void SimPrinter::Impl::captureBytes(const std::string& channel, const uint8_t* data, size_t n) {
  Capture& c = capture;
  CaptureReport& r = c.report;
  r.count += n;
  c.crc.update(data, n);
  c.sha.update(data, n);
  const size_t edge = CaptureReport::kEdge;
  if (r.first.size() < edge) r.first.insert(r.first.end(), data, data + std::min(n, edge - r.first.size()));
  // Only the last kEdge bytes of a large chunk are appended, so `last` briefly holds at most twice
  // kEdge before the trim.
  r.last.insert(r.last.end(), data + (n > edge ? n - edge : 0), data + n);
  if (r.last.size() > edge) r.last.erase(r.last.begin(), r.last.end() - static_cast<std::ptrdiff_t>(edge));
  // After a failed write, the checksums still describe all bytes, while the file holds only what
  // came before the failure.
  if (c.file && std::fwrite(data, 1, n, c.file) != n) dropCaptureFile(errno);
  const auto now = std::chrono::steady_clock::now();
  // A burst ends when the channel changes or the host pauses longer than kBurstGapMs. The old
  // burst is logged before the new one opens.
  if (c.burstOpen && (channel != c.burstChannel || now - c.burstLast > std::chrono::milliseconds(kBurstGapMs)))
    endBurst();
  if (!c.burstOpen) {
    c.burstOpen = true;
    c.burstChannel = channel;
    c.burstStart = now;
    c.burstHead.clear();
    c.burstBytes = 0;
    ++r.bursts;
  }
  if (c.burstHead.size() < edge)
    c.burstHead.insert(c.burstHead.end(), data, data + std::min(n, edge - c.burstHead.size()));
  c.burstBytes += n;
  c.burstLast = now;
  // Started once; it closes a burst after the gap without waiting for further bytes.
  if (!burstThread.joinable() && !stopping) burstThread = std::thread([this] { burstLoop(); });
}

void SimPrinter::Impl::endBurst() {
  Capture& c = capture;
  if (!c.burstOpen) return;
  c.burstOpen = false;
  // Flushed at each burst's end, so the logged entry's bytes are on disk or the report says why
  // not.
  if (c.file && std::fflush(c.file) != 0) dropCaptureFile(errno);
  char crc[16];
  // Eight zero-padded uppercase hex digits; the 16-byte buffer holds them and the terminator.
  std::snprintf(crc, sizeof crc, "%08X", c.crc.value());
  LogEntry e{c.burstStart, c.burstChannel, "Capture", c.burstHead, 0, {}};
  // The entry's frame is only the burst's first bytes; length carries the burst's full size.
  e.length = c.burstBytes;
  e.note = "capture so far " + std::to_string(c.report.count) + " bytes, CRC-32 " + crc;
  addLog(std::move(e));
}

// With no open burst it waits untimed until notified. Otherwise it waits until burstLast plus the
// gap. Since each byte moves burstLast, an early wake just recomputes the deadline.
void SimPrinter::Impl::burstLoop() {
  std::unique_lock<std::mutex> lock(mu);
  while (!stopping) {
    if (!capture.burstOpen) {
      cv.wait(lock);
      continue;
    }
    const auto due = capture.burstLast + std::chrono::milliseconds(kBurstGapMs);
    if (std::chrono::steady_clock::now() >= due)
      endBurst();
    else
      cv.wait_until(lock, due);
  }
}

void SimPrinter::setRawCapture(bool on) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Switching on always starts a fresh capture without a file, even during a capture, which it
  // ends first, file included.
  if (on)
    impl_->startCapture(nullptr, {});
  else if (impl_->rawCapture)
    impl_->endCapture();
  impl_->rawCapture = on;
}

bool SimPrinter::rawCapture() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->rawCapture;
}

bool SimPrinter::saveCapture(const std::string& path, std::string* error) {
  // Opened before mu is taken, so a slow open never holds the printer lock. An empty path fails
  // without trying to open.
  FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "wbe");
  if (!f) {
    if (error) *error = path.empty() ? "no file named" : std::strerror(errno);
    return false;
  }
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->startCapture(f, path);
  impl_->rawCapture = true;
  return true;
}

// Works on a capture still running. Checksums are read at this moment over everything so far, and
// a failed flush shows up in this same report.
CaptureReport SimPrinter::captureReport() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // What the file holds is on disk by the time the report is read, or the
  // report says why it is not.
  if (impl_->capture.file && std::fflush(impl_->capture.file) != 0) impl_->dropCaptureFile(errno);
  CaptureReport r = impl_->capture.report;
  r.crc32 = impl_->capture.crc.value();
  r.sha256 = impl_->capture.sha.hex();
  return r;
}

// Switching on in band answers at once with the current auto record and remembers it, so
// setStatusRecord pushes only records that differ. Off, or not in band, only sets the flag.
void SimPrinter::Impl::setAutoStatus(Session& s, bool on, std::vector<Reply>& replies) {
  s.autoStatus_ = on;
  if (on && s.inBand_) {
    s.lastStatusSent_ = autoRecord();
    // Address -1: no per-address fault applies, only the global one.
    replies.push_back({autoRecord(), -1});
  }
}

// Priority: a live (bank, address) fault, then an address-only entry, then the global fault. An
// addressFaults entry is chosen even after its count has run out, and then the global fault is not
// tried for that reply.
Outgoing SimPrinter::Impl::decide(const Reply& reply) {
  Outgoing o;
  o.bytes = reply.bytes;
  o.waitMs = replyDelayMs + std::max(0, reply.extraDelayMs);
  o.bytesPerSecond = std::max(0, reply.bytesPerSecond);
  FaultSpec* chosen = nullptr;
  if (reply.address >= 0) {
    auto banked = bankAddressFaults.find({reply.bank, reply.address});
    if (banked != bankAddressFaults.end() && banked->second.kind != Fault::None && banked->second.count != 0) {
      chosen = &banked->second;
    } else {
      auto it = addressFaults.find(reply.address);
      if (it != addressFaults.end()) chosen = &it->second;
    }
  }
  if (!chosen && fault.kind != Fault::None) chosen = &fault;
  if (chosen && chosen->kind != Fault::None && chosen->count != 0) {
    o.fault = chosen->kind;
    // LateReply waits lateMs on top of the reply delay; negative values count as 0.
    if (o.fault == Fault::LateReply) o.waitMs += std::max(0, chosen->lateMs);
    if (o.fault == Fault::StrayBytes) {
      o.stray = chosen->stray;
      o.strayAfter = chosen->strayAfter;
      o.strayGapMs = std::max(0, chosen->strayGapMs);
    }
    // Count 0 means no fault, a negative count never runs out, and a positive count is taken down
    // by one. Example: count 2 faults two replies; the third goes out clean.
    if (chosen->count > 0 && --chosen->count == 0) chosen->kind = Fault::None;
  }
  return o;
}

bool SimPrinter::Impl::acceptUsbWrite(const Bytes& data) {
  // Each write's length is recorded, refused ones too, and clearLog empties the list.
  usbWriteLengths.push_back(static_cast<int>(data.size()));
  if (usbSettingWriteFaults.empty()) return true;
  static const uint8_t kPrefix[] = {0x1B, 0x73, 0x5C, 0x31, 0xE7};
  // Looks for the five-byte prefix with nine bytes from its start. The byte after the prefix picks
  // the bank (0x08 gives 1, 0x0A gives 2, any other 0); the byte at offset 8 is the address. The
  // first live match refuses the whole write.
  for (size_t i = 0; i + 9 <= data.size(); ++i) {
    if (!std::equal(std::begin(kPrefix), std::end(kPrefix), data.begin() + static_cast<std::ptrdiff_t>(i))) continue;
    const uint8_t signature = data[i + 5];
    const int bank = signature == 0x08 ? 1 : signature == 0x0A ? 2 : 0;
    auto it = usbSettingWriteFaults.find({bank, data[i + 8]});
    if (it == usbSettingWriteFaults.end() || it->second == 0) continue;
    if (it->second > 0) --it->second;
    return false;
  }
  return true;
}

// Walks pending_ once. Complete commands are logged and their handlers run. Runs of other bytes
// become Data entries. Parsing stops at a command prefix that could still complete.
std::vector<Outgoing> SimPrinter::Impl::parse(Session& s) {
  std::vector<Outgoing> out;
  Bytes& buf = s.pending_;
  size_t pos = 0;
  size_t dataStart = 0;
  bool inData = false;
  // Logs the current data run, ending before `end`, as one Data entry.
  auto flushData = [&](size_t end) {
    if (inData && end > dataStart)
      addLog(s.channel_, "Data", Bytes(buf.begin() + dataStart, buf.begin() + end));
    inData = false;
  };
  while (pos < buf.size()) {
    const uint8_t* p = buf.data() + pos;
    const size_t avail = buf.size() - pos;
    const auto& candidates = commands.startingWith(*p);
    if (candidates.empty()) {
      // A run of bytes that start no command: print data, one look-up each.
      if (!inData) {
        inData = true;
        dataStart = pos;
      }
      ++pos;
      while (pos < buf.size() && !commands.startsCommand(buf[pos])) ++pos;
      continue;
    }
    const CommandRow* full = nullptr;
    bool waitMore = false;
    // Candidates come longest prefix first. A partial match only sets waitMore, and a shorter row
    // already complete still wins. Example: rows 1D 61 of length 3 and 1D of length 2, buffer 1D
    // 61: the first waits and the second is taken.
    for (const CommandRow* row : candidates) {
      const size_t k = std::min(avail, row->prefix.size());
      // Only the bytes present are compared, so a buffer ending mid-prefix still counts as a
      // possible start.
      if (std::memcmp(p, row->prefix.data(), k) != 0) continue;
      if (avail >= row->length) {
        full = row;
        break;
      }
      waitMore = true;  // a prefix of this command so far: wait for the rest
    }
    if (full) {
      flushData(pos);
      Bytes frame(p, p + full->length);
      addLog(s.channel_, full->name, frame);
      std::vector<Reply> replies;
      if (full->handler) {
        FrameContext ctx{*this, s, frame, replies};
        full->handler(ctx);
      }
      // Faults are decided, and their counts used up, at parse time in frame order, not when the
      // bytes are sent.
      for (const Reply& r : replies) out.push_back(decide(r));
      pos += full->length;
      continue;
    }
    // The unfinished frame stays in pending_ for the next bytes or for kFrameGap.
    if (waitMore) break;
    // A byte that may start a command but starts none here: print data.
    if (!inData) {
      inData = true;
      dataStart = pos;
    }
    // One byte only, so the next byte is checked again as a possible command start.
    ++pos;
  }
  flushData(pos);
  // Only the bytes up to pos are removed; an unfinished frame stays at the front.
  buf.erase(buf.begin(), buf.begin() + pos);
  return out;
}

// Takes mu, so callers must not hold it. Returns at once if stopping is already set.
void SimPrinter::Impl::pause(int ms) {
  if (ms <= 0) return;
  std::unique_lock<std::mutex> lock(mu);
  cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping; });
}

void ShapeReply(Outgoing& o) {
  // A reply of 0 or 1 byte is left as it is. Garbage turns 0x12 into 0xED.
  if (o.fault == Fault::ShortReply && o.bytes.size() > 1) o.bytes.resize(1);
  if (o.fault == Fault::Garbage) {
    for (auto& b : o.bytes) b = static_cast<uint8_t>(~b);
  }
  if (o.fault == Fault::LongReply && !o.bytes.empty()) o.bytes.push_back(kLongReplyByte);
  // The stray byte and the reply in one piece: the host cannot see where
  // one ends and the other starts.
  if (o.fault == Fault::EarlyByte && !o.bytes.empty()) o.bytes.insert(o.bytes.begin(), kEarlyByte);
}

// Runs without mu. NoReply sends nothing, and Hangup hangs the session up instead of replying.
void SimPrinter::Impl::deliver(Session& s, Outgoing o) {
  switch (o.fault) {
    case Fault::NoReply:
      return;
    case Fault::Hangup:
      hangupSession(s);
      return;
    default:
      break;
  }
  // Stray bytes before the reply go out as soon as the question is taken,
  // so the host has them for the whole of the reply's delay.
  if (o.fault == Fault::StrayBytes && !o.strayAfter) send(s, o.stray);
  pause(o.waitMs);
  // The reply is shaped after the wait, and its stray bytes are never shaped.
  ShapeReply(o);
  if (o.bytesPerSecond > 0) {
    sendPaced(s, o.bytes, o.bytesPerSecond);
  } else {
    send(s, o.bytes);
  }
  // The stray bytes follow the last piece of a paced reply, strayGapMs later.
  if (o.fault == Fault::StrayBytes && o.strayAfter) {
    pause(o.strayGapMs);
    send(s, o.stray);
  }
}

// bytesPerSecond must be above 0, since it divides. Example at 1000 B/s: five-byte pieces, one
// every 5 ms. At 100 B/s the piece size rounds to 0, so one byte goes every 10 ms. Stopping ends
// the reply mid-way.
void SimPrinter::Impl::sendPaced(Session& s, const Bytes& bytes, int bytesPerSecond) {
  // A piece every 5 ms, so the line is never quiet for long while it talks.
  constexpr int kPieceMs = 5;
  const size_t piece = std::max<size_t>(1, static_cast<size_t>(bytesPerSecond) * kPieceMs / 1000);
  const auto start = std::chrono::steady_clock::now();
  for (size_t at = 0; at < bytes.size(); at += piece) {
    {
      std::unique_lock<std::mutex> lock(mu);
      // Each piece at its time from the start, so the rate holds however
      // late a wake-up comes.
      const auto due = start + std::chrono::microseconds(static_cast<int64_t>(at) * 1000000 / bytesPerSecond);
      cv.wait_until(lock, due, [&] { return stopping; });
      if (stopping) return;
    }
    const size_t end = std::min(bytes.size(), at + piece);
    send(s, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end)));
  }
}

// Empty bytes and closed or hung-up sessions send nothing. The observer sees only bytes handed to
// the sink, in their order, with sendMu_ held.
void SimPrinter::Impl::send(Session& s, const Bytes& bytes) {
  if (bytes.empty()) return;
  // Lock order: mu before a session's sendMu_, never the other way round.
  std::function<void(const std::string&, const Bytes&)> observer;
  {
    std::lock_guard<std::mutex> l(mu);
    observer = replyObserver;
  }
  std::lock_guard<std::mutex> lock(s.sendMu_);
  if (!s.open_ || s.hungUp_ || !s.sink_) return;
  if (observer) observer(s.channel_, bytes);
  s.sink_(bytes);
}

void SimPrinter::Impl::hangupSession(Session& s) {
  // The handler runs under the session's lock, so it cannot race with the
  // endpoint closing the session and going away; it only wakes the endpoint.
  std::lock_guard<std::mutex> lock(s.sendMu_);
  // At most once per session: a second hangup, or one after the session closed, does nothing.
  if (!s.open_ || s.hungUp_) return;
  s.hungUp_ = true;
  if (s.onHangup_) s.onHangup_();
}

// ---------------------------------------------------------------- SimPrinter

SimPrinter::SimPrinter(int modelCode) : impl_(std::make_unique<Impl>(*this)) { impl_->loadModel(modelCode); }

// stop() clears stopping at its end, so it is set again here. Threads a session could restart
// after stop() are joined, the capture is ended, and the printer's session references drop.
SimPrinter::~SimPrinter() {
  stop();
  std::thread stream, bursts;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // A stream switched on by an in-process session after stop() ends here.
    impl_->stopping = true;
    // Taken out under mu and joined without it, because both threads need mu to see stopping.
    stream.swap(impl_->streamThread);
    bursts.swap(impl_->burstThread);
  }
  impl_->cv.notify_all();
  if (stream.joinable()) stream.join();
  if (bursts.joinable()) bursts.join();
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->endCapture();
  impl_->sessions.clear();
}

int SimPrinter::model() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->model;
}

void SimPrinter::setModel(int code) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->loadModel(code);
}

uint16_t SimPrinter::setting(int address, int bank) const {
  // Bad bank or address reads as 0xFFFF, like an address with no default after loadModel.
  if (address < 0 || address > 255 || (bank != 1 && bank != 2)) return 0xFFFF;
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->memory[bank - 1][address];
}

void SimPrinter::setSetting(int address, uint16_t value, int bank) {
  if (address < 0 || address > 255 || (bank != 1 && bank != 2)) return;
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->memory[bank - 1][address] = value;
  // Setting 0x12 of bank 1 decides code 8's record length. Sessions are not sent the resized
  // record.
  impl_->fitStatus();
}

int SimPrinter::dataBits() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->dataBits;
}

// Settings, status, log and faults survive. Only the data bits, each session's streams, partial
// frames and last-sent record are reset.
void SimPrinter::powerCycle() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->dataBits = 8;
  for (auto& s : impl_->sessions) {
    s->autoStatus_ = false;
    s->customStatus_ = false;
    s->pending_.clear();
    s->lastStatusSent_.clear();
  }
}

int SimPrinter::statusLength() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return static_cast<int>(impl_->status.size());
}

Bytes SimPrinter::statusRecord() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->status;
}

void SimPrinter::setStatusRecord(const Bytes& record) {
  std::vector<std::shared_ptr<Session>> targets;
  Bytes rec;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // On code 12 a four-byte record replaces status4, the automatic record there. Any other record
    // replaces status and is fitted to the model. Example, code 11: three bytes are padded to
    // eight.
    if (impl_->model == 12 && record.size() == 4) {
      impl_->status4 = record;
    } else {
      impl_->status = record;
      impl_->fitStatus();
    }
    rec = impl_->autoRecord();
    for (auto& s : impl_->sessions) {
      // Only in-band sessions with auto status on, and only when the record differs from the last
      // one sent: setting the same record twice pushes nothing.
      if (s->autoStatus_ && s->inBand_ && s->lastStatusSent_ != rec) {
        s->lastStatusSent_ = rec;
        targets.push_back(s);
      }
    }
  }
  // After the replies on their way: one decided before the change carries
  // the old record, and the new one follows it.
  for (auto& s : targets) {
    // Waits for replies already going out on this session, so the new record comes after them.
    std::lock_guard<std::mutex> replying(s->replyMu_);
    impl_->send(*s, rec);
  }
}

// Edits the main record, not status4. An index past its end is ignored, and the change is pushed
// like setStatusRecord.
void SimPrinter::setStatusByte(size_t index, uint8_t value) {
  Bytes rec = statusRecord();
  if (index >= rec.size()) return;
  rec[index] = value;
  setStatusRecord(rec);
}

Bytes SimPrinter::autoStatusRecord() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->autoRecord();
}

uint8_t SimPrinter::transmitStatus() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->transmitStatus;
}

void SimPrinter::setTransmitStatus(uint8_t value) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->transmitStatus = value;
}

void SimPrinter::setCustomStatusIntervalMs(int ms) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // At least 1 ms. The notify makes streamLoop compute its next deadline from the new value.
  impl_->customIntervalMs = std::max(1, ms);
  impl_->cv.notify_all();
}

int SimPrinter::customStatusIntervalMs() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->customIntervalMs;
}

// Counts sessions with the flag on, not-in-band ones included, though those receive nothing.
int SimPrinter::customStatusSessions() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  int n = 0;
  for (auto& s : impl_->sessions)
    if (s->customStatus_) ++n;
  return n;
}

void SimPrinter::setReplyDelayMs(int ms) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->replyDelayMs = std::max(0, ms);
}

int SimPrinter::replyDelayMs() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->replyDelayMs;
}

// Replaces the whole global fault, remaining count included.
void SimPrinter::setFault(const FaultSpec& fault) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->fault = fault;
}

void SimPrinter::setAddressFault(int address, const FaultSpec& fault) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Kind None removes the entry, so the global fault applies to that address again.
  if (fault.kind == Fault::None)
    impl_->addressFaults.erase(address);
  else
    impl_->addressFaults[address] = fault;
}

// Example: n = 3 refuses the third USB write from now and lets the rest pass; 0 turns it off.
void SimPrinter::setWriteFault(int n) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->writeFaultIn = std::max(0, n);
}

bool SimPrinter::Impl::takeWriteFault() {
  if (writeFaultIn <= 0) return false;
  return --writeFaultIn == 0;
}

// Checked before the address-only fault of the same address.
void SimPrinter::setAddressFault(int address, int bank, const FaultSpec& fault) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (fault.kind == Fault::None)
    impl_->bankAddressFaults.erase({bank, address});
  else
    impl_->bankAddressFaults[{bank, address}] = fault;
}

void SimPrinter::setUsbSettingWriteFault(int bank, int address, int count) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Count 0 removes the entry. A negative count refuses every matching write; a positive one
  // refuses that many.
  if (count == 0)
    impl_->usbSettingWriteFaults.erase({bank, address});
  else
    impl_->usbSettingWriteFaults[{bank, address}] = count;
}

std::vector<int> SimPrinter::usbWriteLengths() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->usbWriteLengths;
}

// Leaves usbWriteLengths alone; clearLog empties it.
void SimPrinter::clearFault() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->fault = FaultSpec{};
  impl_->addressFaults.clear();
  impl_->writeFaultIn = 0;
  impl_->bankAddressFaults.clear();
  impl_->usbSettingWriteFaults.clear();
}

// No delay, fault or replyMu_: the bytes can land between the pieces of a paced reply.
void SimPrinter::sendUnsolicited(const Bytes& bytes) {
  std::vector<std::shared_ptr<Session>> targets;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    targets = impl_->sessions;
  }
  for (auto& s : targets) impl_->send(*s, bytes);
}

void SimPrinter::hangUp() {
  std::vector<std::shared_ptr<Session>> targets;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    targets = impl_->sessions;
  }
  // Sessions are snapshotted under mu and hung up without it, since hangupSession takes only
  // sendMu_.
  for (auto& s : targets) impl_->hangupSession(*s);
  // Give the endpoints a moment to close what they held.
  std::unique_lock<std::mutex> lock(impl_->mu);
  // Waits up to 1 s while any listed session is still hung up. closeSession notifies the cv when
  // an endpoint removes one. sendMu_ is taken under mu, keeping the lock order.
  impl_->cv.wait_for(lock, std::chrono::seconds(1), [&] {
    for (auto& s : impl_->sessions) {
      std::lock_guard<std::mutex> sl(s->sendMu_);
      if (s->hungUp_) return false;
    }
    return true;
  });
}

std::vector<LogEntry> SimPrinter::log() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return {impl_->log.begin(), impl_->log.end()};
}

size_t SimPrinter::logForgotten() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->logForgotten;
}

std::vector<LogEntry> SimPrinter::log(const std::string& name) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::vector<LogEntry> out;
  for (const auto& e : impl_->log)
    if (e.name == name) out.push_back(e);
  return out;
}

// Also resets received bytes, their count and the USB write lengths. shrink_to_fit releases the
// buffer's memory.
void SimPrinter::clearLog() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->log.clear();
  impl_->logBytes = 0;
  impl_->logTotal = 0;
  impl_->logForgotten = 0;
  impl_->received.clear();
  impl_->received.shrink_to_fit();
  impl_->receivedDropped = 0;
  impl_->usbWriteLengths.clear();
}

bool SimPrinter::waitForLog(size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(impl_->mu);
  // Counts entries since clearLog, trimmed ones included. Example: n = 3 is met by three additions
  // even if the log dropped them.
  return impl_->cv.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                            [&] { return impl_->logTotal >= n; });
}

Bytes SimPrinter::receivedBytes() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->received;
}

size_t SimPrinter::receivedCount() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Total host bytes since clearLog, dropped ones included.
  return impl_->receivedDropped + impl_->received.size();
}

bool SimPrinter::waitForReceived(size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(impl_->mu);
  return impl_->cv.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                            [&] { return impl_->receivedDropped + impl_->received.size() >= n; });
}

void SimPrinter::setFrameObserver(std::function<void(const LogEntry&)> observer) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->frameObserver = std::move(observer);
}

// The reply observer is copied under mu and called without it, with the session's sendMu_ held.
void SimPrinter::setReplyObserver(std::function<void(const std::string&, const Bytes&)> observer) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->replyObserver = std::move(observer);
}

std::string SimPrinter::serialPath() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->serialPath;
}

void SimPrinter::setPrinterName(const std::string& name) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->printerName = name;
}

std::string SimPrinter::printerName() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // An unknown model with no name set gives an empty string.
  return impl_->printerName.empty() ? ModelName(impl_->model) : impl_->printerName;
}

void SimPrinter::setWifiReply(bool wifi) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->wifiReply = wifi;
}

void SimPrinter::setUsbBabble(bool on) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->usbBabble = on;
}

bool SimPrinter::usbBabble() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->usbBabble;
}

void SimPrinter::setUsbKeepsUnreadBytes(bool on) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->usbKeepsUnread = on;
}

bool SimPrinter::usbKeepsUnreadBytes() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->usbKeepsUnread;
}

void SimPrinter::setUsbReadWaitFloorMs(int ms) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->usbReadWaitFloorMs = std::max(0, ms);
}

void SimPrinter::setHostBytesDelayMs(int ms) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->hostBytesDelayMs = std::max(0, ms);
}

int SimPrinter::usbReadWaitFloorMs() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->usbReadWaitFloorMs;
}

bool SimPrinter::wifiReply() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->wifiReply;
}

void SimPrinter::setK773Custom(bool on, int classMode, int statusBytes) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->k773 = K773Custom{on, classMode, statusBytes};
}

SimPrinter::K773Custom SimPrinter::k773Custom() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->k773;
}

// Endpoints are stopped outside both locks, because their threads take mu. Then external stop
// functions run and the stream and burst threads are joined. Finally stopping is cleared so the
// printer can run again. Sessions stay listed.
void SimPrinter::stop() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  std::vector<std::unique_ptr<Endpoint>> endpoints;
  std::vector<std::pair<std::shared_ptr<void>, std::function<void()>>> external;
  {
    // endpointMu only, never mu, as the header's rule requires.
    std::lock_guard<std::mutex> lock(impl_->endpointMu);
    endpoints.swap(impl_->endpoints);
    external.swap(impl_->external);
    impl_->serialStarted = false;
    impl_->tcpPort = -1;
  }
  for (auto& e : endpoints) e->stop();
  endpoints.clear();
  for (auto& e : external)
    if (e.second) e.second();
  external.clear();
  std::thread stream, bursts;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    stream.swap(impl_->streamThread);
    bursts.swap(impl_->burstThread);
  }
  if (stream.joinable()) stream.join();
  if (bursts.joinable()) bursts.join();
  std::lock_guard<std::mutex> lock(impl_->mu);
  // After the join, nothing else closes an open burst, so it is ended here.
  impl_->endBurst();  // its entry is logged now, not after the next byte
  impl_->serialPath.clear();
  impl_->stopping = false;
}

// The state stays alive until stop() runs stopFn and drops it; an empty stopFn is skipped.
void SimPrinter::addEndpoint(std::shared_ptr<void> state, std::function<void()> stopFn) {
  std::lock_guard<std::mutex> lock(impl_->endpointMu);
  impl_->external.emplace_back(std::move(state), std::move(stopFn));
}

std::shared_ptr<Session> SimPrinter::openSession(const std::string& channel, Session::Sink sink,
                                                 bool autoStatusInBand) {
  auto s = std::make_shared<Session>(*this, channel, std::move(sink), autoStatusInBand);
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->sessions.push_back(s);
  return s;
}

// Marked closed under sendMu_ first, so sends and hangups stop before the session leaves the list
// under mu. The notify lets hangUp's wait recheck. A null session is ignored.
void SimPrinter::closeSession(const std::shared_ptr<Session>& session) {
  if (!session) return;
  {
    std::lock_guard<std::mutex> sl(session->sendMu_);
    session->open_ = false;
  }
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    auto& v = impl_->sessions;
    v.erase(std::remove(v.begin(), v.end(), session), v.end());
  }
  impl_->cv.notify_all();
}

}  // namespace torva::sim
