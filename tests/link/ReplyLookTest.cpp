// The look beyond a reply of known length: how long it lasts, what it asks of
// each kind, and what a byte found there does (the read fails, the byte goes).
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "SerialTestPty.h"
#include "link/COMUnit.h"
#include "link/Clock.h"
#include "link/EepromControl.h"
#include "link/PortState.h"
#include "link/ReplyLook.h"

namespace {

using torva::link::NothingBeyondReply;
using torva::link::ReadWholeReply;
using torva::link::ReplyLookMicros;

// At least 100 ms however fast the reply came (a reply faster than the
// printer can answer is a reason to look longer), at least twice the longest
// reply, at most the read's time-out, on a serial line at least the quiet of
// one and a half characters.
TEST(ReplyLook, AtLeastTheFloorAndTwiceTheLongestReplyWithinTheTimeOut) {
  struct Case {
    const char* what;
    int kind;
    int baud;
    int64_t longestMicros;
    int timeoutMs;
    int lookMicros;
  } cases[] = {
      {"no reply time at all", PortUSB, 0, 0, 5000, 100000},
      {"a reply faster than a printer answers", PortCOM, 38400, 300, 5000, 100000},
      {"a clock that went backwards", PortUSBPrinter, 0, -20000, 5000, 100000},
      {"a usual reply", PortCOM, 9600, 3000, 2000, 100000},
      {"just under half the floor", PortUSB, 0, 49999, 5000, 100000},
      {"a reply held up by the printer", PortUSB, 0, 80000, 5000, 160000},
      {"a reply after a long pause", PortUSBPrinter, 0, 1200000, 5000, 2400000},
      {"twice the longest beyond the time-out", PortCOM, 38400, 4000000, 5000, 5000000},
      {"a time-out shorter than the floor", PortUSB, 0, 1000, 40, 40000},
      {"no time-out: a serial line keeps its quiet", PortCOM, 9600, 1000, 0, 1563},
      {"no time-out on USB", PortUSB, 0, 1000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetPortState();
    if (c.baud > 0) ComParameter.Baudrate = c.baud;
    EXPECT_EQ(ReplyLookMicros(c.kind, c.longestMicros, c.timeoutMs), c.lookMicros);
  }
  ResetPortState();
}

// The waiting reads of the USB kinds, played: each call takes the next answer
// (a count of bytes "there", 0, or -1); when the answers run out nothing is
// there.
struct Waiting {
  std::deque<int> answers;
  std::vector<std::string> calls;
  std::vector<int> waits;  // the wait each call was given, ms
};
Waiting w;
int Answer(const char* name, uint8_t* buffer, int length, int waitMs) {
  w.calls.push_back(name);
  w.waits.push_back(waitMs);
  if (w.answers.empty()) return 0;
  const int n = w.answers.front();
  w.answers.pop_front();
  if (n > 0) std::memset(buffer, 0x7E, static_cast<size_t>(std::min(n, length)));
  return n;
}

class UsbLook : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPortState();
    w = Waiting{};
    PortLibraryCalls calls = RealPortLibraryCalls();
    calls.uReadWaiting = [](int, uint8_t* b, int n, int ms) { return Answer("uReadWaiting", b, n, ms); };
    calls.ReadUSBPrinterWaiting = [](int, uint8_t* b, int n, int ms) {
      return Answer("ReadUSBPrinterWaiting", b, n, ms);
    };
    calls.ReadQfUSBPrinterWaiting = [](uint8_t* b, int n, int ms) { return Answer("ReadQfUSBPrinterWaiting", b, n, ms); };
    fake = std::make_unique<ScopedPortLibraryCalls>(calls);
  }
  void TearDown() override {
    fake.reset();
    ResetPortState();
  }
  std::unique_ptr<ScopedPortLibraryCalls> fake;
};

TEST_F(UsbLook, EachKindAsksItsOwnWaitingRead) {
  struct Case {
    int kind;
    bool custom;
    const char* call;
  } cases[] = {{PortUSB, false, "uReadWaiting"},
               {PortUSBPrinter, false, "ReadUSBPrinterWaiting"},
               {PortUSBPrinter, true, "ReadQfUSBPrinterWaiting"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    PortType = c.kind;
    PrinterName = c.custom ? ModelVDK773 : ModelVDM512II;
    is773Costom = c.custom ? 1 : 0;
    // Nothing there: one look, no wait.
    w = Waiting{};
    EXPECT_TRUE(NothingBeyondReply(c.kind, 5, 0));
    EXPECT_EQ(w.calls, std::vector<std::string>{c.call});
    // A byte there: the read fails and what is there goes, until the port is
    // empty.
    w = Waiting{{1, 64, 0}, {}, {}};
    EXPECT_FALSE(NothingBeyondReply(c.kind, 5, 0));
    EXPECT_EQ(w.calls, std::vector<std::string>(3, c.call));
    // The port failed.
    w = Waiting{{-1}, {}, {}};
    EXPECT_FALSE(NothingBeyondReply(c.kind, 5, 0));
  }
}

// A look of some time hands its whole length to the layer's waiting read, once;
// the reads that empty the port after a byte take no wait.
TEST_F(UsbLook, ALongerLookWaitsInTheLayerOnce) {
  w = Waiting{{2, 0}, {}, {}};
  EXPECT_FALSE(NothingBeyondReply(PortUSB, 5, 5000000));
  EXPECT_EQ(w.waits, (std::vector<int>{5000, 0}));

  // In whole milliseconds, rounded up.
  w = Waiting{};
  EXPECT_TRUE(NothingBeyondReply(PortUSB, 5, 29001));
  EXPECT_EQ(w.waits, std::vector<int>{30});
}

TEST_F(UsbLook, NoPortAndKindsWithoutALook) {
  EXPECT_FALSE(NothingBeyondReply(PortUSB, 0, 0));
  EXPECT_FALSE(NothingBeyondReply(PortCOM, -1, 0));
  for (int kind : {PortNibbleLPT, PortNet, PortDriver, PortLPT}) EXPECT_TRUE(NothingBeyondReply(kind, 0, 0)) << kind;
  EXPECT_TRUE(w.calls.empty());
}

class SerialLook : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPortState();
    ASSERT_TRUE(pty.ok());
    ComParameter.Baudrate = 38400;
    fd = OpenCOM(pty.path, 38400, 8, 1, "DTR/DSR", "None");
    ASSERT_GT(fd, 2);
  }
  void TearDown() override {
    if (fd > 0) CloseCOM(fd);
    ResetPortState();
  }
  TestPty pty;
  int fd = -1;
};

// The exact read of a fixed reply with the look behind it: two bytes alone
// stand; a third byte behind them (an early stray byte ahead of the reply, or
// a surplus) fails the read and is not left for the next question.
TEST_F(SerialLook, AReplyStandsOnlyWithNothingBehindIt) {
  uint8_t reply[2] = {0, 0};
  pty.send(std::vector<uint8_t>{0x50, 0x00});
  EXPECT_TRUE(ReadWholeReply(PortCOM, fd, reply, 2, 2000, torva::TickMs()));
  EXPECT_EQ(reply[0], 0x50);
  EXPECT_EQ(reply[1], 0x00);

  pty.send(std::vector<uint8_t>{0x01, 0x50, 0x00});
  ASSERT_TRUE(TestWaitQueued(fd, 3));
  EXPECT_FALSE(ReadWholeReply(PortCOM, fd, reply, 2, 2000, torva::TickMs()));
  EXPECT_EQ(TestQueued(fd), 0);

  // A look of some time waits that long for a byte that does not come.
  const uint64_t start = torva::TickMs();
  EXPECT_TRUE(NothingBeyondReply(PortCOM, fd, 40000));
  EXPECT_GE(torva::TickMs() - start, 40u);
}

// Two bytes the printer sends by itself at once after the question, and its
// own reply a turn later: the two came faster than any reply, so the look
// behind them lasts its floor, and the reply that comes within it fails the
// read. With nothing behind them the read stands, after the whole floor.
TEST_F(SerialLook, BytesFasterThanAReplyAreLookedBehindForTheFloor) {
  for (const int turnMs : {3, 30}) {
    SCOPED_TRACE(turnMs);
    const uint64_t askedAt = torva::TickMs();
    pty.send(std::vector<uint8_t>{0x00, 0x00});
    std::thread printer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(turnMs));
      pty.send(std::vector<uint8_t>{0x01, 0x00});
    });
    uint8_t reply[2] = {0xEE, 0xEE};
    EXPECT_FALSE(ReadWholeReply(PortCOM, fd, reply, 2, 2000, askedAt));
    printer.join();
    EXPECT_EQ(TestQueued(fd), 0) << "the reply behind them went with the look";
  }
  const uint64_t askedAt = torva::TickMs();
  pty.send(std::vector<uint8_t>{0x00, 0x00});
  uint8_t reply[2] = {0xEE, 0xEE};
  EXPECT_TRUE(ReadWholeReply(PortCOM, fd, reply, 2, 2000, askedAt));
  EXPECT_GE(torva::TickMs() - askedAt, static_cast<uint64_t>(torva::link::kReplyLookFloorMs));
}

}  // namespace
