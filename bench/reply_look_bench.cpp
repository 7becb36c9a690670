// What the look beyond a fixed reply costs the service tools, against the
// simulated printer, each figure beside an independent floor taken in the
// same run, the arms in turn:
//   1. one setting read as Check Mark makes it (1B 6A 39, 30 ms pause, the
//      2-byte reply), per read, median and minimum of the reads:
//        look   tools::EcGetMark, the reply with the look behind it (the
//               link's look beyond a last reply: at least 100 ms, at least
//               twice the exchange);
//        bare   the same exchange through the common exact read with no look
//               (the road before the look);
//        floor  a plain program: write the 3 bytes, sleep as the exchange
//               does (30 ms; on the USB kinds 30 ms more, the pause of the
//               common exact read there), read exactly 2 bytes, against a
//               plain responder that answers after the simulator's reply
//               delay.
//      On the pseudo-terminal at 9600 and at 115200 baud (the terminal does
//      not pace the bytes; the speed sets only the shortest serial look, 1.5
//      characters), the USB device and the USB printer. The status monitor's
//      mode query is the same exchange (1B 6A C3 or 12, 30 ms, 2 bytes).
//   2. the printer information's seven questions (RunInfoQueries, opening and
//      closing the port, the same look behind its last fixed reply), per run,
//      median and minimum; floor: a plain
//      program's seven exchanges on a port it opens and closes: write 3 bytes,
//      sleep 50 ms (on the USB printer 30 ms more, as the information does),
//      read the answer (on the terminal until the line has been quiet 10 ms,
//      as the any-count read does; on the USB socket one read).
// Pauses are not scaled: the printer's reply delay is the simulator's (3 ms
// by default) and the floor's responders pause as long.
// Build in Release for meaningful figures: reply_look_bench [reads per arm] [runs of the information]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "link/Clock.h"
#include "link/Descriptors.h"
#include "link/EepromControl.h"
#include "link/PortSession.h"
#include "link/PortState.h"
#include "link/SerialIo.h"
#include "sim/SimPrinter.h"
#include "sim/UsbEndpoint.h"
#include "tools/CheckMarkProtocol.h"
#include "tools/PrinterInfoQueries.h"

#include "PlainFloor.h"

namespace {

using plainfloor::NowMs;
using plainfloor::Of;

const plainfloor::Bytes kThresholdRead = {0x1B, 0x6A, 0x39};
constexpr int kPauseMs = 30;
constexpr int kInfoPauseMs = 50;
constexpr int kInfoQuestions = 7;
constexpr int kUsbReadPauseMs = 30;  // the common exact read's pause on the USB kinds

struct Arms {
  std::vector<double> look, bare, floor;
  int failed = 0;
};

void Print(const char* port, const Arms& a) {
  const auto l = Of(a.look), b = Of(a.bare), f = Of(a.floor);
  std::printf("  %-22s look %7.2f ms (min %7.2f)  bare %7.2f ms (min %7.2f)  floor %7.2f ms (min %7.2f)"
              "  look - bare %+6.2f ms, look / floor %.2fx%s\n",
              port, l.median, l.min, b.median, b.min, f.median, f.min, l.median - b.median,
              f.median > 0 ? l.median / f.median : 0.0, a.failed ? "  (FAILED READS)" : "");
}

// One read as Check Mark makes it, on an open port.
bool LookRead(const torva::tools::MarkPort& port) {
  uint8_t reply[2] = {0, 0};
  return torva::tools::EcGetMark(port, 0x39, reply);
}
// The same exchange without the look.
bool BareRead(const torva::tools::MarkPort& port) {
  if (port.kind == PortCOM) serialio::PurgeInput(port.handle);
  if (!POSWritePort(port.kind, port.handle, kThresholdRead.data(), 3)) return false;
  torva::PrinterDelay(kPauseMs);
  uint8_t reply[2] = {0, 0};
  return POSReadPort(port.kind, port.handle, reply, 2, 5000);
}

// Runs the three arms `reads` times in turn; the console's arms on a port
// opened once, the floor's on its own.
Arms TimeReads(int reads, const std::function<bool()>& floor) {
  Arms a;
  torva::link::PortSession session(torva::tools::kCheckMarkPortPlan);
  const torva::link::PortOpen open = session.Open();
  if (!open.opened()) {
    a.failed = reads;
    return a;
  }
  const torva::tools::MarkPort port{open.kind, open.handle};
  for (int i = 0; i < reads; ++i) {
    for (int arm = 0; arm < 3; ++arm) {
      // The arms rotate, so none always runs first.
      const int which = (arm + i) % 3;
      const double t0 = NowMs();
      const bool ok = which == 0 ? LookRead(port) : which == 1 ? BareRead(port) : floor();
      const double ms = NowMs() - t0;
      if (!ok) ++a.failed;
      (which == 0 ? a.look : which == 1 ? a.bare : a.floor).push_back(ms);
    }
  }
  return a;
}

bool PlainPtyRead(int fd) {
  uint8_t reply[2];
  if (write(fd, kThresholdRead.data(), 3) != 3) return false;
  plainfloor::SleepMs(kPauseMs);
  return plainfloor::ReadExact(fd, reply, 2, 1000);
}

bool PlainUsbRead(plainfloor::UsbClient& client) {
  plainfloor::Bytes answer;
  if (!client.write(kThresholdRead.data(), 3)) return false;
  plainfloor::SleepMs(kPauseMs + kUsbReadPauseMs);
  return client.read(2, 1000, &answer);
}

// The floor of the information on a terminal: opened raw, seven exchanges,
// each answer read until the line has been quiet for 10 ms.
bool PlainPtyInfo(const std::string& path) {
  const int fd = plainfloor::OpenRawTerminal(path);
  if (fd < 0) return false;
  bool ok = true;
  for (int i = 0; i < kInfoQuestions && ok; ++i) {
    ok = write(fd, kThresholdRead.data(), 3) == 3;
    plainfloor::SleepMs(kInfoPauseMs);
    uint8_t buf[32];
    ok = ok && plainfloor::ReadExact(fd, buf, 1, 6000);
    while (ok) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) break;
      if (read(fd, buf, sizeof buf) <= 0) break;
    }
  }
  close(fd);
  return ok;
}

bool PlainUsbInfo(const std::string& path, int pauseMs) {
  plainfloor::UsbClient client;
  if (!client.connect(path) || !client.open()) return false;
  for (int i = 0; i < kInfoQuestions; ++i) {
    plainfloor::Bytes answer;
    if (!client.write(kThresholdRead.data(), 3)) return false;
    plainfloor::SleepMs(pauseMs);
    if (!client.read(2, 1000, &answer)) return false;
  }
  return true;
}

void TimeInfo(const char* port, int runs, const std::function<bool()>& floor) {
  std::vector<double> info, floors;
  int failed = 0;
  for (int i = 0; i < runs; ++i) {
    for (int arm = 0; arm < 2; ++arm) {
      const bool console = (arm + i) % 2 == 0;
      const double t0 = NowMs();
      bool ok = false;
      if (console)
        ok = torva::tools::RunInfoQueries({}).failure == torva::tools::InfoRun::Failure::None;
      else
        ok = floor();
      (console ? info : floors).push_back(NowMs() - t0);
      if (!ok) ++failed;
    }
  }
  const auto c = Of(info), f = Of(floors);
  std::printf("  %-22s information %7.2f ms (min %7.2f)  floor %7.2f ms (min %7.2f)  difference %+6.2f ms%s\n", port,
              c.median, c.min, f.median, f.min, c.median - f.median, failed ? "  (FAILED RUNS)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  EnsureStdDescriptors();
  const int reads = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
  const int runs = argc > 2 ? std::max(3, std::atoi(argv[2])) : 10;

  torva::sim::SimPrinter printer(ModelVDM512II);
  const int replyDelay = printer.replyDelayMs();
  printer.setFirmwareVersion("V2.10");
  ResetPortState();
  PrinterName = ModelVDM512II;
  std::printf("Fixed-reply reads of the service tools against the simulated printer, reply delay %d ms, "
              "%d reads per arm, %d runs of the information\n",
              replyDelay, reads, runs);

  // Serial.
  plainfloor::PlainPty pty;
  if (!pty.open()) {
    std::fprintf(stderr, "reply_look_bench: no pseudo-terminal for the floor\n");
    return 1;
  }
  plainfloor::PtyResponder responder(pty.master, 3, [] { return plainfloor::Bytes{0x32, 0x00}; }, replyDelay);
  PortType = PortCOM;
  ComParameter.Name = printer.startSerial();
  std::printf("1. one setting read with its 30 ms pause\n");
  for (int baud : {9600, 115200}) {
    ComParameter.Baudrate = baud;
    const int floorFd = plainfloor::OpenRawTerminal(pty.name);
    const Arms a = TimeReads(reads, [&] { return PlainPtyRead(floorFd); });
    close(floorFd);
    Print(baud == 9600 ? "serial 9600" : "serial 115200", a);
  }

  // USB.
  const std::string socket = "/tmp/reply_look_bench_" + std::to_string(getpid()) + ".sock";
  const std::string floorSocket = socket + ".floor";
  if (!torva::sim::StartUsbSocket(printer, socket, {})) {
    std::fprintf(stderr, "reply_look_bench: no USB socket\n");
    return 1;
  }
  setenv("TORVA_USB_SIM", socket.c_str(), 1);
  USBParameter.X = 0;
  USBPrinterParameter.Name = printer.printerName();
  plainfloor::UsbResponder usbFloor(
      floorSocket, [](const plainfloor::Bytes&) { return plainfloor::Bytes{0x32, 0x00}; }, replyDelay);
  if (!usbFloor.start()) {
    std::fprintf(stderr, "reply_look_bench: no socket for the floor\n");
    return 1;
  }
  for (int kind : {PortUSB, PortUSBPrinter}) {
    PortType = kind;
    plainfloor::UsbClient client;
    if (!client.connect(floorSocket) || !client.open()) return 1;
    const Arms a = TimeReads(reads, [&] { return PlainUsbRead(client); });
    Print(kind == PortUSB ? "USB device" : "USB printer", a);
  }

  std::printf("2. the printer information's seven questions, port opened and closed\n");
  PortType = PortCOM;
  ComParameter.Baudrate = 115200;
  TimeInfo("serial 115200", runs, [&] { return PlainPtyInfo(pty.name); });
  for (int kind : {PortUSB, PortUSBPrinter}) {
    PortType = kind;
    const int pauseMs = kInfoPauseMs + (kind == PortUSBPrinter ? torva::tools::kInfoUsbPrinterPauseMs : 0);
    TimeInfo(kind == PortUSB ? "USB device" : "USB printer", runs,
             [&] { return PlainUsbInfo(floorSocket, pauseMs); });
  }
  printer.stop();
  unlink(socket.c_str());
  return 0;
}
