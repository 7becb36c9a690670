// A printer that sends bytes no question asked for while a Get runs, on
// every port kind the editors read (serial, USB device, USB printer, the
// VD-K773's custom mode), for an editor of each frame and model such bytes
// once fooled.
//
// One reply of a Get one byte too long, or one byte by itself just before a
// reply the editor takes whatever it holds: the 2 bytes the editor takes may
// not be the value, so the Get fails at that setting with its own text and
// every control holds what it held before the Get. The byte is not left at
// the port for whoever reads it next.
//
// One to four bytes sent by themselves just after the question of the
// first, a middle or the last read, or behind a middle reply before the next
// question: each Get either succeeds with exactly the printer's values or
// fails with every control as it was before it. A Save after such a Get
// writes back only what the printer holds.
//
// Two bytes sent by themselves early in a Get and a last reply that comes
// late, and two bytes a setting refuses with the reply a short turn behind
// them: the Get's closing look outlasts the late reply, so the Get never
// passes for a success and the reply is not left at the port.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "EditorSimSupport.h"
#include "GetReads.h"
#include "SecondSeriesSimSupport.h"
#include "SettingsEditorTestSupport.h"
#include "TwoBankFixtures.h"
#include "link/EepromControl.h"
#include "link/USBUnit.h"
#include "settings/CommonAddressMap.h"
#include "settings/K409EepromSet.h"
#include "settings/K773EepromSet.h"
#include "settings/K9034EepromSet.h"
#include "settings/M512EepromSet.h"
#include "settings/RWK201EepromSet.h"
#include "settings/RWK305G2EepSet.h"
#include "settings/SecondSeriesMap.h"
#include "settings/TwoBankMap.h"
#include "settings/VDH738EepromSet.h"
#include "sim/SimPrinter.h"

using namespace torva::settings;
using torva::sim::Fault;
using torva::sim::FaultSpec;

namespace {

using Read = settings_test::GetRead;
std::vector<Read> CommonReads(const CommonAddressProfile& p) { return settings_test::CommonGetReads(p); }
std::vector<Read> TwoBankReads(const TwoBankProfile& p) { return settings_test::TwoBankGetReads(p, false); }
std::vector<Read> SecondSeriesReads(const second::SecondSeriesProfile& p) {
  return settings_test::SecondSeriesGetReads(p);
}

// How one Get of a fresh editor ended.
template <class State>
struct GetEnd {
  State before;  // what the fresh editor showed before the Get
  bool succeeded = false;
  QString said;  // the result line, or the box of an editor that reports in boxes
  bool saveEnabled = false;
  State shown;
  bool surplus = false;  // the Get saw a byte it did not ask for
};

// One Get of a fresh editor; readTimeoutMs, when given, shortens its reads;
// `prepare`, when given, is handed the editor's link before the Get.
template <class Form>
auto RunGet(MessageRecorder& messages, int readTimeoutMs = 0,
            const std::function<void(SettingLink&)>& prepare = {}) {
  messages.clear();
  Form form;
  if (readTimeoutMs > 0) {
    PortStyle style = form.link().style();
    style.readTimeoutMs = readTimeoutMs;
    form.link().setStyle(style);
  }
  if (prepare) prepare(form.link());
  GetEnd<decltype(form.state())> end;
  end.before = form.state();
  form.btnGetSettingsFromPrinterClick();
  if constexpr (std::is_base_of_v<TSecondSeriesEepromSetForm, Form>) {
    end.said = messages.messages().empty() ? QString() : messages.messages().back().text;
    end.succeeded = end.said == settings_test::second_series::kGetOk;
    end.saveEnabled = form.buttons().save;
  } else {
    end.said = form.resultText();
    end.succeeded = end.said == "Get settings from printer successfully.";
    end.saveEnabled = form.saveEnabled();
  }
  end.shown = form.state();
  end.surplus = form.link().surplusSeen();
  return end;
}

struct Port {
  const char* name;
  int kind;
  bool custom;  // the VD-K773's custom mode (class mode 1, four status bytes)
};
const Port kSerial{"Serial", PortCOM, false};
const Port kUsbDevice{"UsbDevice", PortUSB, false};
const Port kUsbPrinter{"UsbPrinter", PortUSBPrinter, false};
const Port kCustom{"Custom", PortUSBPrinter, true};

// Where the stray byte comes: at the first, middle or last read, or at the
// read of a setting whose reply the editor takes whatever it holds (so a
// reading shifted by the byte would pass as a value).
enum class Position { First, Middle, Last, AnyValue };

// The byte that does not belong to the reply: behind it (an overlong
// reply) or before it (a byte the printer sent by itself).
enum class Stray { Behind, Before };

class OverlongReplyTest;
class StrayBytesGetTest;

struct Family {
  const char* name;
  int model;
  std::vector<Read> (*reads)();
  void (*check)(OverlongReplyTest& test, const Read& faulted);
  void (*checkStray)(StrayBytesGetTest& test, const std::vector<Read>& reads, size_t at);
  bool customMode;   // also reached in the VD-K773's custom mode
  int anyValueAddress;  // a bank-1 setting whose getter takes any reply
};

struct Case {
  const Family* family;
  Port port;
  Position position;
  Stray stray;
};

// The printer of one family on one port, and what a Get leaves at it.
class GetFaultFixture : public settings_test::SimPrinterEditorTest {
 protected:
  GetFaultFixture() : SimPrinterEditorTest(2) {}

  // usbReadWaitFloorMs: see SimPrinter::setUsbReadWaitFloorMs; a floor also
  // stretches the looks a Get takes for bytes beyond its replies.
  void Prepare(const Family& family, const Port& port, int usbReadWaitFloorMs) {
    EditorTest::SetUp();
    custom_ = port.custom;
    printer_.setModel(family.model);
    PrinterName = family.model;
    if (port.kind == PortCOM) {
      UseSerial(38400);
      return;
    }
    UseUsbSocket(port.kind, usbReadWaitFloorMs);
    // What the host leaves unread stays in the printer for its next
    // connection, as in a real one.
    printer_.setUsbKeepsUnreadBytes(true);
    if (port.custom) {
      printer_.setK773Custom(true, 1, 4);
      is773Costom = 1;
      iUSBClassMode = 1;
      iStatusBytes = 4;
      iPrinterID = 1;
    }
  }
  void TearDown() override {
    printer_.setReplyObserver(nullptr);
    iPrinterID = 0;
    SetK773SwitchWord({});
    SimPrinterEditorTest::TearDown();
  }

  // The bytes the port still holds for the next reader once the Get is over.
  int LeftAtPort() {
    uint8_t scrap[64];
    switch (PortType.load()) {
      case PortCOM: {
        const int fd = ::open(printer_.serialPath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        int queued = -1;
        if (fd >= 0) ::ioctl(fd, FIONREAD, &queued);
        if (fd >= 0) ::close(fd);
        return queued;
      }
      case PortUSB: {
        const int h = UsbDevice::OpenDeviceX(USBParameter.X);
        const int n = UsbDevice::uReadWaiting(h, scrap, sizeof scrap);
        UsbDevice::CloseDevice(h);
        return n;
      }
      default: {
        // The custom connection keeps nothing from one connection to the next.
        if (custom_) return 0;
        const int h = UsbPrinter::OpenUSBPrinter(USBPrinterParameter.Name);
        const int n = UsbPrinter::ReadUSBPrinterWaiting(h, scrap, sizeof scrap);
        UsbPrinter::CloseUSBPrinter(h);
        return n;
      }
    }
  }

 private:
  bool custom_ = false;
};

class OverlongReplyTest : public GetFaultFixture, public ::testing::WithParamInterface<Case> {
 public:
  void SetUp() override {
    const Case& c = GetParam();
    Prepare(*c.family, c.port, 2000);
    printer_.setReplyObserver([this, stray = c.stray](const std::string&, const Bytes& bytes) {
      const bool behind = stray == Stray::Behind && bytes.back() == torva::sim::kLongReplyByte;
      const bool before = stray == Stray::Before && bytes.front() == torva::sim::kEarlyByte;
      if (bytes.size() == 3 && (behind || before)) ++strayReplies_;
    });
  }

  // The Get with the stray byte at that read, then a Get without it. The
  // first fails at that setting and shows nothing it read.
  template <class Form>
  static void CheckGet(OverlongReplyTest& t, const Read& at) {
    const Fault stray = GetParam().stray == Stray::Behind ? Fault::LongReply : Fault::EarlyByte;
    t.printer_.setAddressFault(at.address, at.bank, FaultSpec{stray, 1, 0});
    const auto faulted = RunGet<Form>(t.messages_);
    ASSERT_EQ(t.strayReplies_.load(), 1) << "the printer sent the stray byte";
    EXPECT_EQ(t.LeftAtPort(), 0) << "the byte left behind the reply is gone with the Get";
    t.printer_.clearFault();
    const auto clean = RunGet<Form>(t.messages_);
    ASSERT_TRUE(clean.succeeded) << clean.said.toStdString();

    EXPECT_EQ(faulted.said, at.failed) << "the Get fails at that setting";
    EXPECT_FALSE(faulted.saveEnabled) << "only a Get that read every setting enables Save";
    EXPECT_TRUE(faulted.shown == faulted.before) << "every control as it was before the Get";
  }

 private:
  std::atomic<int> strayReplies_{0};
};

// Where bytes come by themselves: just after the question of the first, a
// middle or the last read (before its reply), or behind a middle reply,
// before the next question.
enum class StrayAt { First, Middle, Last, Between };

struct StrayCase {
  const Family* family;
  Port port;
  int count;  // 1 to 4 bytes
  StrayAt at;
};

// The printer's turn-around in this table: long enough that a reply taken
// one question late is late by more than a loaded machine's scheduling.
constexpr int kStrayReplyDelayMs = 25;
// How long after the reply the bytes behind it come: well after the look
// that judges the reply, so they come between it and the next question.
constexpr int kStrayGapMs = 20;

// 01 00 01 00 cut to the count: two of them read as a flag that is on.
Bytes StrayPattern(int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) out.push_back(i % 2 == 0 ? 0x01 : 0x00);
  return out;
}

// Holds the question after the read of one setting until `count` bytes the
// printer sends behind that read's reply have reached the port, as they do
// when the console's thread is held up between two questions: on a serial
// line until the port holds them; on the USB kinds the look before the next
// question waits for them (the layer's waiting read returns as they come).
// The Get then finds them at the port before that question.
class BytesBeforeTheNextQuestion {
 public:
  static constexpr int kWaitMs = 3000;

  BytesBeforeTheNextQuestion(SettingLink& link, const Read& after, int count) {
    previous_ = CurrentPortLibraryCalls();
    holdWaitingRead_ = false;
    found_ = false;
    reached_ = false;
    PortLibraryCalls calls = previous_;
    calls.uReadWaiting = [](int h, uint8_t* b, int n, int ms) {
      return Held(previous_.uReadWaiting(h, b, n, WaitMs(ms)));
    };
    calls.ReadUSBPrinterWaiting = [](int h, uint8_t* b, int n, int ms) {
      return Held(previous_.ReadUSBPrinterWaiting(h, b, n, WaitMs(ms)));
    };
    calls.ReadQfUSBPrinterWaiting = [](uint8_t* b, int n, int ms) {
      return Held(previous_.ReadQfUSBPrinterWaiting(b, n, WaitMs(ms)));
    };
    seam_ = std::make_unique<ScopedPortLibraryCalls>(calls);
    link.setBetweenQuestionsHook([&link, after, count, armed = false, done = false](uint8_t address,
                                                                                   int bank) mutable {
      if (done) return;
      if (!armed) {
        // The read whose reply the bytes follow goes out next.
        armed = address == after.address && bank == after.bank;
        return;
      }
      done = true;
      reached_ = true;
      if (PortType.load() == PortCOM)
        found_ = SerialHolds(link.handle(), count);
      else
        holdWaitingRead_ = true;
    });
  }
  ~BytesBeforeTheNextQuestion() { seam_.reset(); }
  // The Get came to the question after that read (a read that gave up on
  // a loaded machine starts the next question afresh, with no look for
  // bytes between the two), and the bytes were at the port before it.
  static bool reached() { return reached_; }
  static bool found() { return found_; }

 private:
  static int WaitMs(int ms) {
    holding_ = holdWaitingRead_.exchange(false);
    return holding_ ? kWaitMs : ms;
  }
  static int Held(int got) {
    if (holding_ && got > 0) found_ = true;
    holding_ = false;
    return got;
  }
  static bool SerialHolds(int fd, int count) {
    const uint64_t end = torva::TickMs() + kWaitMs;
    int queued = 0;
    while (::ioctl(fd, FIONREAD, &queued) == 0 && queued < count) {
      const uint64_t now = torva::TickMs();
      if (now >= end) return false;
      pollfd p{fd, POLLIN, 0};
      // POLLIN stays raised while part of them is there: the rest is a
      // moment behind.
      if (::poll(&p, 1, static_cast<int>(end - now)) > 0) ::usleep(200);
    }
    return queued >= count;
  }
  static inline PortLibraryCalls previous_{};
  static inline std::atomic<bool> holdWaitingRead_{false};
  static inline bool holding_ = false;  // the Get's thread only
  static inline std::atomic<bool> found_{false};
  static inline std::atomic<bool> reached_{false};
  std::unique_ptr<ScopedPortLibraryCalls> seam_;
};

class StrayBytesGetTest : public GetFaultFixture, public ::testing::WithParamInterface<StrayCase> {
 public:
  void SetUp() override {
    const StrayCase& c = GetParam();
    // The looks as long as the Get makes them: the printer's thread, on a
    // loaded machine, is waited for while it still holds the question.
    Prepare(*c.family, c.port, 0);
    printer_.setReplyDelayMs(kStrayReplyDelayMs);
    printer_.setReplyObserver([this, pattern = StrayPattern(c.count)](const std::string&, const Bytes& bytes) {
      if (bytes == pattern) ++straySends_;
    });
  }

  // A Get with the bytes sent at that read, then a clean Get. The first
  // either reads exactly what the clean one reads or fails with every
  // control as it was; a Get with bytes before a reply always fails, at
  // that setting or a later one, and so does a Get that finds bytes at the
  // port before a question (behind a middle reply, held for them): at the
  // next read, or the same setting's second read.
  template <class Form>
  static void CheckGet(StrayBytesGetTest& t, const std::vector<Read>& reads, size_t at) {
    const StrayCase& c = GetParam();
    const bool between = c.at == StrayAt::Between;
    FaultSpec fault{Fault::StrayBytes, 1, 0};
    fault.stray = StrayPattern(c.count);
    fault.strayAfter = between;
    fault.strayGapMs = kStrayGapMs;
    t.printer_.setAddressFault(reads[at].address, reads[at].bank, fault);
    std::unique_ptr<BytesBeforeTheNextQuestion> hold;
    const auto faulted = RunGet<Form>(t.messages_, 0, [&](SettingLink& link) {
      if (between) hold = std::make_unique<BytesBeforeTheNextQuestion>(link, reads[at], c.count);
    });
    hold.reset();
    ASSERT_GE(t.straySends_.load(), 1) << "the printer sent the bytes";
    if (between) {
      ASSERT_FALSE(faulted.succeeded) << "bytes at the port before a question never pass";
      if (BytesBeforeTheNextQuestion::reached()) {
        ASSERT_TRUE(BytesBeforeTheNextQuestion::found()) << "the bytes reached the port before the next question";
        ASSERT_LT(at + 1, reads.size());
        EXPECT_TRUE(faulted.said == reads[at + 1].failed || faulted.said == reads[at].failed)
            << faulted.said.toStdString() << ": named at the next read";
      }
    }
    t.printer_.clearFault();
    const auto clean = RunGet<Form>(t.messages_);
    ASSERT_TRUE(clean.succeeded) << clean.said.toStdString();

    if (faulted.succeeded) {
      EXPECT_TRUE(faulted.shown == clean.shown) << "a Get that succeeds shows the printer's values";
    } else {
      EXPECT_TRUE(faulted.shown == faulted.before) << faulted.said.toStdString() << ": every control as it was";
      EXPECT_FALSE(faulted.saveEnabled);
    }
    if (c.at != StrayAt::Between) {
      ASSERT_FALSE(faulted.succeeded) << "bytes before a reply never pass";
      std::vector<QString> named;
      for (size_t i = at; i < reads.size(); ++i) named.push_back(reads[i].failed);
      EXPECT_NE(std::find(named.begin(), named.end(), faulted.said), named.end())
          << faulted.said.toStdString() << ": named at that setting or later";
    }
  }

 private:
  std::atomic<int> straySends_{0};
};

const Family kFamilies[] = {
    // The auto-loading time (78) and the feed lines in mark mode (2B, 37,
    // 2C) as numbers, the RW-K305GII's left margin (4E) as a margin.
    {"VDM512", 1, [] { return CommonReads(M512Profile()); }, &OverlongReplyTest::CheckGet<TM512EepromSetForm>,
     &StrayBytesGetTest::CheckGet<TM512EepromSetForm>, false, 0x78},
    {"VDK773", 12, [] { return CommonReads(K773Profile()); }, &OverlongReplyTest::CheckGet<TK773Eeport>,
     &StrayBytesGetTest::CheckGet<TK773Eeport>, true, 0x78},
    {"VDH738", 18, [] { return TwoBankReads(H738Profile()); }, &OverlongReplyTest::CheckGet<TVDH738EepromSetForm>,
     &StrayBytesGetTest::CheckGet<TVDH738EepromSetForm>,
     false, 0x2B},
    {"VDK9034", 13, [] { return TwoBankReads(K9034Profile()); },
     &OverlongReplyTest::CheckGet<TK9034EepromSetForm>,
     &StrayBytesGetTest::CheckGet<TK9034EepromSetForm>, false, 0x2B},
    {"RWK201", 4, [] { return SecondSeriesReads(second::RWK201Profile()); },
     &OverlongReplyTest::CheckGet<TRWK201EepromSetForm>,
     &StrayBytesGetTest::CheckGet<TRWK201EepromSetForm>, false, 0x37},
    {"RWK305GII", 14, [] { return SecondSeriesReads(second::RWK305G2Profile()); },
     &OverlongReplyTest::CheckGet<TRWK305G2EepSetForm>,
     &StrayBytesGetTest::CheckGet<TRWK305G2EepSetForm>, false, 0x4E},
    {"RWNK409", 5, [] { return SecondSeriesReads(second::K409Profile()); },
     &OverlongReplyTest::CheckGet<TK409EepromSetForm>,
     &StrayBytesGetTest::CheckGet<TK409EepromSetForm>, false, 0x2C},
};

// Every family on every port it reads, with the overlong reply first, in the
// middle and last, and the byte before a reply the editor takes whatever it
// holds.
std::vector<Case> AllCases() {
  std::vector<Case> out;
  for (const Family& f : kFamilies) {
    std::vector<Port> ports = {kSerial, kUsbDevice, kUsbPrinter};
    if (f.customMode) ports.push_back(kCustom);
    for (const Port& p : ports) {
      for (Position at : {Position::First, Position::Middle, Position::Last})
        out.push_back({&f, p, at, Stray::Behind});
      out.push_back({&f, p, Position::AnyValue, Stray::Before});
    }
  }
  return out;
}

void PrintTo(const Case& c, std::ostream* os) {
  static const char* const kPositions[] = {"first", "middle", "last", "any-value"};
  *os << c.family->name << " on " << c.port.name << ", a byte "
      << (c.stray == Stray::Behind ? "behind" : "before") << " the " << kPositions[static_cast<int>(c.position)]
      << " reply";
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  static const char* const kPositions[] = {"First", "Middle", "Last", "AnyValue"};
  return std::string(info.param.family->name) + "_" + info.param.port.name + "_" +
         (info.param.stray == Stray::Behind ? "Behind" : "Before") +
         kPositions[static_cast<int>(info.param.position)];
}

}  // namespace

TEST_P(OverlongReplyTest, GetFailsAtThatSetting) {
  const Case& c = GetParam();
  const std::vector<Read> reads = c.family->reads();
  ASSERT_FALSE(reads.empty());
  size_t at = reads.size() / 2;
  if (c.position == Position::First) at = 0;
  if (c.position == Position::Last) at = reads.size() - 1;
  if (c.position == Position::AnyValue) {
    const auto it = std::find_if(reads.begin(), reads.end(), [&](const Read& r) {
      return r.bank == 1 && r.address == c.family->anyValueAddress;
    });
    ASSERT_NE(it, reads.end()) << "the Get reads " << std::hex << c.family->anyValueAddress;
    at = static_cast<size_t>(it - reads.begin());
  }
  c.family->check(*this, reads[at]);
}

INSTANTIATE_TEST_SUITE_P(FamiliesPortsPositions, OverlongReplyTest, ::testing::ValuesIn(AllCases()), CaseName);

namespace {

// Every family on every port it reads, with one to four bytes at each place.
std::vector<StrayCase> AllStrayCases() {
  std::vector<StrayCase> out;
  for (const Family& f : kFamilies) {
    std::vector<Port> ports = {kSerial, kUsbDevice, kUsbPrinter};
    if (f.customMode) ports.push_back(kCustom);
    for (const Port& p : ports)
      for (int count = 1; count <= 4; ++count)
        for (StrayAt at : {StrayAt::First, StrayAt::Middle, StrayAt::Last, StrayAt::Between})
          out.push_back({&f, p, count, at});
  }
  return out;
}

const char* const kStrayPlaces[] = {"First", "Middle", "Last", "Between"};

void PrintTo(const StrayCase& c, std::ostream* os) {
  *os << c.family->name << " on " << c.port.name << ", " << c.count << " bytes at " << kStrayPlaces[static_cast<int>(c.at)];
}

std::string StrayCaseName(const ::testing::TestParamInfo<StrayCase>& info) {
  return std::string(info.param.family->name) + "_" + info.param.port.name + "_" + std::to_string(info.param.count) +
         "Bytes" + kStrayPlaces[static_cast<int>(info.param.at)];
}

}  // namespace

TEST_P(StrayBytesGetTest, GetShowsOnlyThePrintersValues) {
  const StrayCase& c = GetParam();
  const std::vector<Read> reads = c.family->reads();
  ASSERT_GE(reads.size(), 3u);
  size_t at = reads.size() / 2;
  if (c.at == StrayAt::First) at = 0;
  if (c.at == StrayAt::Last) at = reads.size() - 1;
  c.family->checkStray(*this, reads, at);
}

INSTANTIATE_TEST_SUITE_P(FamiliesPortsCountsPlaces, StrayBytesGetTest, ::testing::ValuesIn(AllStrayCases()),
                         StrayCaseName);

namespace {

// The VD-M512 with two bytes sent by themselves once one of its questions is
// taken: taken for that question's reply, they put every reply after them
// one question late, and the last reply a turn of the printer after the
// last read.
struct LateCase {
  Port port;
  int lateMs;      // how late the last reply comes on top of the printer's turn
  int turnMs = 0;  // the printer's turn; 0: the simulator's own (3 ms)
};

class LateReplyGetTest : public GetFaultFixture, public ::testing::WithParamInterface<LateCase> {
 protected:
  void SetUp() override {
    Prepare(kFamilies[0], GetParam().port, 0);
    if (GetParam().turnMs > 0) printer_.setReplyDelayMs(GetParam().turnMs);
  }

  // The Get of a fresh editor; then, once the printer has sent `lastReply`
  // (when it was asked the setting at `lastAddress`), what the port holds
  // for the next reader.
  struct Outcome {
    GetEnd<EditorState> get;
    int left = -1;
  };
  Outcome GetAndWaitFor(const Bytes& lastReply, int lastAddress) {
    std::mutex mu;
    std::condition_variable cv;
    bool sent = false;
    printer_.setReplyObserver([&](const std::string&, const Bytes& bytes) {
      if (bytes != lastReply) return;
      std::lock_guard<std::mutex> lock(mu);
      sent = true;
      cv.notify_all();
    });
    Outcome o;
    o.get = RunGet<TM512EepromSetForm>(messages_);
    const std::vector<int> asked = settings_test::ReadAddresses(printer_);
    if (std::find(asked.begin(), asked.end(), lastAddress) != asked.end()) {
      std::unique_lock<std::mutex> lock(mu);
      EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(3), [&] { return sent; }))
          << "the printer sent its last reply";
    }
    printer_.setReplyObserver(nullptr);
    o.left = LeftAtPort();
    return o;
  }
};

void PrintTo(const LateCase& c, std::ostream* os) {
  *os << c.port.name << ", " << c.lateMs << " ms late";
  if (c.turnMs > 0) *os << " behind a turn of " << c.turnMs << " ms";
}

std::string LateCaseName(const ::testing::TestParamInfo<LateCase>& info) {
  std::string name = std::string(info.param.port.name) + "_" + std::to_string(info.param.lateMs) + "ms";
  if (info.param.turnMs > 0) name += "_Turn" + std::to_string(info.param.turnMs) + "ms";
  return name;
}

}  // namespace

// 01 00 sent by itself once the auto-loading time's question (78, held 0000),
// the second to last, is taken: the Get takes it for the time and the time's
// own 0000 for the auto-loading speed (52, held 003C), whose reply comes a
// turn and 2, 5, 10 or 20 ms after the last read. Shifted values that every
// setting accepts: only the closing look can tell, and the Get never says
// "successfully" nor shows them; the late reply is not left at the port.
// A slow printer (a turn of 120 ms, longer than the look's floor) is looked
// behind for twice its longest reply.
TEST_P(LateReplyGetTest, LastReplyLateBehindAStrayPairNeverPasses) {
  const std::vector<Read> reads = CommonReads(M512Profile());
  ASSERT_GE(reads.size(), 2u);
  const Read& time = reads[reads.size() - 2];
  const Read& speed = reads.back();
  ASSERT_EQ(time.address, 0x78);
  ASSERT_EQ(speed.address, 0x52);
  ASSERT_EQ(printer_.setting(0x78), 0x0000);
  ASSERT_EQ(printer_.setting(0x52), 0x003C);
  FaultSpec stray{Fault::StrayBytes, 1, 0};
  stray.stray = {0x01, 0x00};
  printer_.setAddressFault(time.address, time.bank, stray);
  printer_.setAddressFault(speed.address, speed.bank, FaultSpec{Fault::LateReply, 1, GetParam().lateMs});
  // On a loaded machine the time's own reply may be at the port before the
  // speed is asked for, and the Get fails there without asking.
  const Outcome o = GetAndWaitFor({0x3C, 0x00}, speed.address);
  EXPECT_FALSE(o.get.succeeded) << o.get.said.toStdString();
  EXPECT_TRUE(o.get.said == speed.failed || o.get.said == time.failed) << o.get.said.toStdString();
  EXPECT_TRUE(o.get.surplus) << "the Get saw the reply no question asked";
  EXPECT_TRUE(o.get.shown == o.get.before) << "every control as it was before the Get";
  EXPECT_FALSE(o.get.saveEnabled);
  EXPECT_EQ(o.left, 0) << "the late reply is not left for the next reader";
}

INSTANTIATE_TEST_SUITE_P(PortsAndDelays, LateReplyGetTest,
                         ::testing::Values(LateCase{kSerial, 2}, LateCase{kSerial, 5}, LateCase{kSerial, 10},
                                           LateCase{kSerial, 20}, LateCase{kUsbDevice, 2}, LateCase{kUsbDevice, 5},
                                           LateCase{kUsbDevice, 10}, LateCase{kUsbDevice, 20},
                                           LateCase{kUsbPrinter, 2}, LateCase{kUsbPrinter, 5},
                                           LateCase{kUsbPrinter, 10}, LateCase{kUsbPrinter, 20},
                                           LateCase{kSerial, 0, 120}),
                         LateCaseName);

namespace {
using RefusedValueGetTest = LateReplyGetTest;
}  // namespace

// Two bytes the baud rate's getter refuses (7F 7F), sent by themselves once
// the Get's first question is taken, and the real reply a short turn (10 ms)
// behind them. The Get fails at the baud rate on the value; its closing look
// still sees the reply, and throws it away: the port is left clean. (Two
// bytes taken for the only reply of the Get: a look as long as its replies
// took would be over before the turn.)
TEST_P(RefusedValueGetTest, ARefusedValueIsLookedBehindForALateReply) {
  const std::vector<Read> reads = CommonReads(M512Profile());
  printer_.setReplyDelayMs(10);
  FaultSpec stray{Fault::StrayBytes, 1, 0};
  stray.stray = {0x7F, 0x7F};
  printer_.setAddressFault(reads[0].address, reads[0].bank, stray);
  const int baud = printer_.setting(reads[0].address);
  const Outcome o =
      GetAndWaitFor({static_cast<uint8_t>(baud & 0xFF), static_cast<uint8_t>(baud >> 8)}, reads[0].address);
  EXPECT_EQ(o.get.said, reads[0].failed) << "the Get fails at the value it refused";
  EXPECT_TRUE(o.get.surplus) << "its closing look saw the reply behind the refused bytes";
  EXPECT_TRUE(o.get.shown == o.get.before);
  EXPECT_EQ(o.left, 0) << "the reply is not left for the next reader";
}

INSTANTIATE_TEST_SUITE_P(ShortTurn, RefusedValueGetTest,
                         ::testing::Values(LateCase{kSerial, 0}, LateCase{kUsbDevice, 0}),
                         [](const ::testing::TestParamInfo<LateCase>& info) { return std::string(info.param.port.name); });

namespace {

class OverlongReplySaveTest : public settings_test::SimPrinterEditorTest {
 protected:
  explicit OverlongReplySaveTest(int model = 13) : SimPrinterEditorTest(model) {}

  // The setting writes of the Save just made, each against what the
  // printer held: bank, address, value written.
  // `last`: the command that ends the Save (the two-bank and common-address
  // editors feed a line, the second series resets the printer).
  void ExpectWritesHeld(const std::vector<uint16_t>& held, const char* last = "FeedLine") {
    // Once the last command is logged, every write is.
    for (size_t n = 1; printer_.log(last).empty(); ++n) ASSERT_TRUE(printer_.waitForLog(n, 3000));
    size_t writes = 0;
    for (const auto& e : printer_.log()) {
      const bool bank1 = e.name == "WriteSetting", bank2 = e.name == "WriteSetting2";
      if (!bank1 && !bank2) continue;
      ++writes;
      const int bank = bank1 ? 1 : 2;
      const uint16_t value = bank1 ? static_cast<uint16_t>(e.frame[6] | e.frame[7] << 8) : e.frame[6];
      EXPECT_EQ(value, held[static_cast<size_t>((bank - 1) * 256 + e.frame[8])])
          << "bank " << bank << " address " << std::hex << int(e.frame[8]);
    }
    EXPECT_GT(writes, 0u);
    EXPECT_TRUE(twobank_test::Memory(printer_) == held) << "the printer holds what it held before";
  }
};

}  // namespace

// The VD-K9034 over the USB device, a byte before the reply of its front
// watermark word (its last read, through POSReadPort), which would read as
// a watermark the printer does not hold (01 05 for 0005). A fresh editor's
// Get fails there and leaves Save disabled, as a Get that did not read every
// setting does. After a complete Get, a failed one leaves Save enabled (it
// stays so for the dialog's life), with the watermark as the complete Get
// read it: the Save then writes back every setting with the value the
// printer holds, its memory unchanged.
TEST_F(OverlongReplySaveTest, SaveAfterAFailedGetWritesOnlyWhatThePrinterHolds) {
  PrinterName = 13;
  UseUsbSocket(PortUSB, 2000);
  printer_.setUsbKeepsUnreadBytes(true);
  const std::vector<uint16_t> held = twobank_test::Memory(printer_);
  ASSERT_EQ(held[0x77], 0x0005);
  const char* const kFailed = "Fail to get WaterMark print Enable flag!";
  TK9034EepromSetForm fresh;
  printer_.setAddressFault(0x77, 1, FaultSpec{Fault::EarlyByte, 1, 0});
  fresh.btnGetSettingsFromPrinterClick();
  EXPECT_EQ(fresh.resultText(), kFailed);
  EXPECT_FALSE(fresh.saveEnabled());

  TK9034EepromSetForm form;
  form.btnGetSettingsFromPrinterClick();
  ASSERT_EQ(form.resultText(), "Get settings from printer successfully.");
  printer_.setAddressFault(0x77, 1, FaultSpec{Fault::EarlyByte, 1, 0});
  form.btnGetSettingsFromPrinterClick();
  ASSERT_EQ(form.resultText(), kFailed);
  ASSERT_TRUE(form.saveEnabled());
  printer_.clearLog();
  form.btnSaveSettingsToPrinterClick();
  ASSERT_EQ(form.resultText(), "Save settings to printer successfully.");
  ExpectWritesHeld(held);
}

namespace {

class StrayBytesSaveTest : public OverlongReplySaveTest {
 protected:
  StrayBytesSaveTest() : OverlongReplySaveTest(1) {}
};

class SecondSeriesStrayBytesSaveTest : public OverlongReplySaveTest {
 protected:
  SecondSeriesStrayBytesSaveTest() : OverlongReplySaveTest(4) {}
};

}  // namespace

// The VD-M512 on serial, two bytes 50 00 sent by themselves just after the
// question of the auto-loading speed (52, held 3C 00), whose getter takes
// any value: once taken for its reply, the real replies came one question
// late from there on. After a complete Get the second Get fails, its
// controls as the complete Get left them and Save still enabled; the Save
// then writes back every setting with the value the printer holds, 52 too.
TEST_F(StrayBytesSaveTest, BytesSentAfterAQuestionNeverReachTheControlsNorThePrinter) {
  PrinterName = 1;
  UseSerial(38400);
  printer_.setReplyDelayMs(kStrayReplyDelayMs);
  const std::vector<uint16_t> held = twobank_test::Memory(printer_);
  ASSERT_EQ(held[0x52], 0x003C);
  TM512EepromSetForm form;
  form.btnGetSettingsFromPrinterClick();
  ASSERT_EQ(form.resultText(), "Get settings from printer successfully.");
  const EditorState complete = form.state();
  FaultSpec fault{Fault::StrayBytes, 1, 0};
  fault.stray = {0x50, 0x00};
  printer_.setAddressFault(0x52, fault);
  form.btnGetSettingsFromPrinterClick();
  EXPECT_TRUE(form.resultText().startsWith("Fail to get")) << form.resultText().toStdString();
  EXPECT_TRUE(form.state() == complete) << "the controls as the complete Get left them";
  ASSERT_TRUE(form.saveEnabled());
  printer_.clearLog();
  form.btnSaveSettingsToPrinterClick();
  ASSERT_EQ(form.resultText(), "Save settings to printer successfully.");
  ExpectWritesHeld(held);
}

// The RW-K201 on serial, 01 00 sent by itself just after the question of the
// Rx buffer flag (7D, held 0000). After a complete Get the second fails with
// the editor's box, its controls as the complete Get left them and Save
// still enabled; the Save then writes back only what the printer holds.
TEST_F(SecondSeriesStrayBytesSaveTest, BytesSentAfterAQuestionNeverReachTheControlsNorThePrinter) {
  namespace ss = settings_test::second_series;
  PrinterName = 4;
  UseSerial(38400);
  printer_.setReplyDelayMs(kStrayReplyDelayMs);
  const std::vector<uint16_t> held = twobank_test::Memory(printer_);
  ASSERT_EQ(held[0x7D], 0x0000);
  TRWK201EepromSetForm form;
  form.btnGetSettingsFromPrinterClick();
  ASSERT_EQ(messages_.messages().back().text, ss::kGetOk);
  const auto complete = form.state();
  FaultSpec fault{Fault::StrayBytes, 1, 0};
  fault.stray = {0x01, 0x00};
  printer_.setAddressFault(0x7D, fault);
  form.btnGetSettingsFromPrinterClick();
  EXPECT_EQ(messages_.messages().back().text, ss::kGetFailed);
  EXPECT_TRUE(form.state() == complete) << "the controls as the complete Get left them";
  ASSERT_TRUE(form.buttons().save) << "Save as it was before the Get";
  printer_.clearLog();
  form.btnSaveSettingsToPrinterClick();
  ASSERT_EQ(messages_.messages().back().text, ss::kSaveOk);
  ExpectWritesHeld(held, "InitializePrinter");
}
