// The port-setting dialog on the two USB kinds against the simulated
// printer's USB socket: the device test, the printer test and the VD-K773
// framing probe.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "PortSettingFixture.h"
#include "EventWait.h"
#include "link/USBUnit.h"
#include "link/UsbSimProtocol.h"
#include "shell/ConnectionTest.h"

using torva::sim::Bytes;
using torva::sim::Fault;
using torva::sim::FaultSpec;

namespace {

using PortSettingUsb = PortSettingFixture;

bool Contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// The USB printer radio is offered only when the simulated printer shows up
// as a printer-class device and no vendor USB device exists. The simulated
// printer always offers what the test started, so a missing radio is a fault.
#define REQUIRE_USB_PRINTER(f)                                                          \
  ASSERT_FALSE((f)->ui->USBPrinterRadio->isHidden())                                    \
      << "the simulated printer's USB printer-class device is not offered"

#define REQUIRE_USB_DEVICE(f)                                                           \
  ASSERT_TRUE((f)->ui->USBNameCbo->count() > 0 && !(f)->ui->USBRadio->isHidden())       \
      << "the simulated printer's USB device is not offered"

TEST_F(PortSettingUsb, DeviceTestSendsStatusQueryWithLineFeed) {
  StartUsbPrinter();
  auto f = Dialog();
  REQUIRE_USB_DEVICE(f);
  ASSERT_EQ(f->ui->USBNameCbo->count(), 1);
  const QString entry = f->ui->USBNameCbo->itemText(0);
  EXPECT_TRUE(entry.startsWith("QFUSB-"));
  // The probe keeps its findings in the dialog until OK.
  EXPECT_EQ(USBParameter.X, -1);
  EXPECT_EQ(USBParameter.Name, "QFUSB-0");
  f->ui->PrinterNameCBO->setCurrentIndex(1);
  f->ui->USBRadio->click();
  f->ui->CheckConnect->setChecked(true);
  f->OpenPortButtonClick();
  EXPECT_EQ(f->ui->Label2->text(), "");
  EXPECT_EQ(PortType.load(), PortUSB);
  EXPECT_EQ(USBParameter.X, entry.right(1).toInt());
  EXPECT_EQ(USBParameter.m_hdev.load(), -1);
  EXPECT_EQ(PortDisplay, entry.toStdString());
  EXPECT_EQ(main->PanelText(0), "Port:" + entry);
  ASSERT_TRUE(printer.waitForLog(1, 2000));
  EXPECT_TRUE(Contains(printer.receivedBytes(), Bytes{0x1D, 0x72, 0x01, 0x0A}));
}

TEST_F(PortSettingUsb, DeviceHidesThePrintersAndTwoDevicesAreRefused) {
  torva::sim::UsbSimOptions options;
  options.devicePositions = {3};
  StartUsbPrinter(options);
  USBParameter.X = 5;  // a device that is gone: the first entry is chosen
  auto f = Dialog();
  ASSERT_EQ(f->ui->USBNameCbo->count(), 1);
  EXPECT_EQ(f->ui->USBNameCbo->itemText(0), "QFUSB-3");
  EXPECT_EQ(f->ui->USBNameCbo->currentIndex(), 0);
  EXPECT_TRUE(f->ui->USBPrinterRadio->isHidden());
  EXPECT_FALSE(f->ui->USBRadio->isHidden());
  EXPECT_TRUE(f->ui->USBRadio->isEnabled());
  EXPECT_EQ(f->usbProbe().indexes, std::vector<int>{3});
  EXPECT_EQ(f->usbProbe().ids, std::vector<int>{0x10000 + 2});

  printer.stop();
  options.devicePositions = {1, 4};
  StartUsbPrinter(options);
  MessageRecorder recorder;
  f = Dialog();
  ASSERT_EQ(f->ui->USBNameCbo->count(), 2);
  f->ui->USBRadio->click();
  f->OpenPortButtonClick();
  ASSERT_EQ(recorder.messages().size(), 1u);
  EXPECT_EQ(recorder.messages()[0].kind, MessageKind::Information);
  EXPECT_EQ(recorder.messages()[0].text, "Please make sure that only one USB-Printer is on-line at the same time!");
  EXPECT_EQ(f->ui->Label2->text(), "");
  EXPECT_EQ(PortType.load(), PortNone);
  EXPECT_NE(f->result(), QDialog::Accepted);
}

TEST_F(PortSettingUsb, DeviceThatDoesNotAnswerFails) {
  StartUsbPrinter();
  printer.setFault(FaultSpec{Fault::NoReply});
  auto f = Dialog();
  REQUIRE_USB_DEVICE(f);
  f->ui->USBRadio->click();
  f->ui->CheckConnect->setChecked(true);
  f->OpenPortButtonClick();
  EXPECT_EQ(f->ui->Label2->text(), "Can't open the USB port!");
  EXPECT_EQ(PortType.load(), PortNone);
  EXPECT_EQ(USBParameter.m_hdev.load(), -1);
}

// A device that keeps sending by itself never goes quiet: the test's drain
// reaches its 2000 ms bound with bytes still arriving, and the test fails
// rather than take the next stray byte for the printer's reply.
TEST_F(PortSettingUsb, DeviceThatNeverStopsSendingFailsTheTest) {
  StartUsbPrinter();
  auto f = Dialog();
  REQUIRE_USB_DEVICE(f);
  f->ui->PrinterNameCBO->setCurrentIndex(1);
  f->ui->USBRadio->click();
  f->ui->CheckConnect->setChecked(true);
  // Every read of the drain finds bytes waiting.
  printer.setUsbBabble(true);
  const auto start = std::chrono::steady_clock::now();
  f->OpenPortButtonClick();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  printer.setUsbBabble(false);
  EXPECT_EQ(f->ui->Label2->text(), "Can't open the USB port!");
  EXPECT_EQ(PortType.load(), PortNone);
  EXPECT_EQ(USBParameter.m_hdev.load(), -1);
  EXPECT_NE(f->result(), QDialog::Accepted);
  EXPECT_GE(elapsed, std::chrono::milliseconds(1990));  // it ended at the drain's bound (whole ms ticks)
}

TEST_F(PortSettingUsb, PrinterGetsAutomaticStatusAlwaysAndTheTestWhenTicked) {
  StartUsbPrinterOnly();
  for (bool test : {false, true}) {
    SCOPED_TRACE(test ? "with test" : "without test");
    printer.clearLog();
    auto f = Dialog();
    REQUIRE_USB_PRINTER(f);
    f->ui->PrinterNameCBO->setCurrentIndex(1);  // VD-M512II
    f->ui->USBPrinterRadio->click();
    f->ui->CheckConnect->setChecked(test);
    const QString name = f->ui->USBNameCbo->currentText();
    f->OpenPortButtonClick();
    EXPECT_EQ(f->ui->Label2->text(), "");
    EXPECT_EQ(PortType.load(), PortUSBPrinter);
    EXPECT_EQ(USBPrinterParameter.Name, name.toStdString());
    EXPECT_EQ(USBPrinterParameter.m_hdev.load(), -1);
    EXPECT_EQ(PortDisplay, name.toStdString());
    ASSERT_TRUE(printer.waitForLog(test ? 2 : 1, 2000));
    const Bytes sent = printer.receivedBytes();
    EXPECT_TRUE(Contains(sent, Bytes{0x1D, 0x61, 0xFF}));
    EXPECT_EQ(Contains(sent, Bytes{0x1D, 0x72, 0x01, 0x0A}), test);
  }
}

// A printer without a name before the simulated one: both are listed, the
// nameless one by its IDs, and the simulated printer can still be chosen.
TEST_F(PortSettingUsb, PrinterWithoutANameDoesNotEndTheList) {
  torva::sim::UsbSimOptions options;
  options.devicePositions.clear();
  options.otherPrinters = {""};
  options.printerIndex = 1;
  StartUsbPrinter(options);
  auto f = Dialog();
  REQUIRE_USB_PRINTER(f);
  f->ui->PrinterNameCBO->setCurrentIndex(1);  // VD-M512II
  f->ui->USBPrinterRadio->click();
  QStringList listed;
  for (int i = 0; i < f->ui->USBNameCbo->count(); ++i) listed << f->ui->USBNameCbo->itemText(i);
  EXPECT_EQ(listed, (QStringList{"USB Printer F0A7:0100", QString::fromStdString(printer.printerName())}));
  f->ui->USBNameCbo->setCurrentIndex(1);
  f->OpenPortButtonClick();
  EXPECT_EQ(PortType.load(), PortUSBPrinter);
  EXPECT_EQ(USBPrinterParameter.Name, printer.printerName());
}

TEST_F(PortSettingUsb, PrinterThatDoesNotAnswerFailsInChinese) {
  Language = "Chinese";
  printer.setFault(FaultSpec{Fault::NoReply});
  StartUsbPrinterOnly();
  auto f = Dialog();
  REQUIRE_USB_PRINTER(f);
  f->ui->PrinterNameCBO->setCurrentIndex(1);
  f->ui->USBPrinterRadio->click();
  f->ui->CheckConnect->setChecked(true);
  f->OpenPortButtonClick();
  EXPECT_EQ(f->ui->Label2->text(), QString::fromUtf8("打开端口失败！"));
  EXPECT_EQ(main->PanelText(0), QString::fromUtf8("端口:"));
  EXPECT_EQ(PortType.load(), PortNone);
}

// ---- the VD-K773 framing probe ---------------------------------------------------------------

struct ProbeCase {
  int classMode;
  int statusBytes;  // configured in the simulated printer
  int printerMode;  // setting C4; its low byte is the custom-mode flag
};

// Whether the simulated printer answers the second probe query (setting C4)
// in class mode 0 with the nine bytes the probe reads. Asked on a custom
// connection of its own before the dialog runs.
bool SimAnswersNineByteModeReplyInClassMode0() {
  if (UsbPrinter::OpenQfUSBPrinter(1) <= 0) return false;
  UsbPrinter::SetPortTimeout(3000, 2000);
  const uint8_t q1[] = {0x1B, 0x6A, 0x6F}, q2[] = {0x1B, 0x6A, 0xC4};
  uint8_t reply[16] = {};
  UsbPrinter::WriteQfUSBPrinter(q1, 3);
  UsbPrinter::ReadQfUSBPrinter(reply, 9);
  UsbPrinter::WriteQfUSBPrinter(q2, 3);
  const int got = UsbPrinter::ReadQfUSBPrinter(reply, 9);
  UsbPrinter::CloseQfUSBPrinter();
  return got == 9;
}

class PortSettingK773 : public PortSettingFixture, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(PortSettingK773, ProbeMeasuresTheFraming) {
  const ProbeCase c = GetParam();
  printer.setModel(ModelVDK773);
  printer.setK773Custom(true, c.classMode, c.statusBytes);
  printer.setSetting(0xC4, static_cast<uint16_t>(c.printerMode));
  StartUsbPrinterOnly();
  auto f = Dialog();
  REQUIRE_USB_PRINTER(f);
  if (c.classMode == 0) {
    ASSERT_TRUE(SimAnswersNineByteModeReplyInClassMode0())
        << "the simulated VD-K773 answers the C4 query in class mode 0 with fewer than 9 bytes";
  }
  printer.clearLog();
  f->ui->PrinterNameCBO->setCurrentIndex(portset::kVDK773Row);
  f->ui->USBPrinterRadio->click();
  f->ui->CheckConnect->setChecked(true);
  const std::string name = f->ui->USBNameCbo->currentText().toStdString();
  f->OpenPortButtonClick();
  EXPECT_EQ(f->ui->Label2->text(), "");
  EXPECT_EQ(PortType.load(), PortUSBPrinter);
  EXPECT_EQ(PrinterName.load(), ModelVDK773);
  EXPECT_EQ(is773Costom.load(), c.printerMode & 0xFF);
  EXPECT_EQ(iUSBClassMode.load(), c.classMode);
  // The printer reports no status bytes in class mode 0.
  EXPECT_EQ(iStatusBytes.load(), c.classMode == 1 ? c.statusBytes : 0);
  EXPECT_EQ(iPrinterID.load(), f->FindPinterIDByPrinterName(name));
  EXPECT_GE(iPrinterID.load(), 1);
  EXPECT_EQ(USBPrinterParameter.Name, name);
  EXPECT_EQ(USBPrinterParameter.m_hdev.load(), -1);
  EXPECT_EQ(IsK773CustomMode(), c.printerMode == 1);
  ASSERT_TRUE(printer.waitForLog(3, 2000));
  const Bytes sent = printer.receivedBytes();
  EXPECT_TRUE(Contains(sent, Bytes{0x1B, 0x6A, 0x6F, 0x1B, 0x6A, 0xC4, 0x0A}));
}

INSTANTIATE_TEST_SUITE_P(ClassModesAndStatusBytes, PortSettingK773,
                         ::testing::Values(ProbeCase{0, 0, 1}, ProbeCase{0, 2, 1}, ProbeCase{1, 0, 1},
                                           ProbeCase{1, 2, 1}, ProbeCase{1, 2, 0},
                                           ProbeCase{1, portset::kK773MaxStatusBytes, 1}),
                         [](const ::testing::TestParamInfo<ProbeCase>& i) {
                           return "Class" + std::to_string(i.param.classMode) + "Status" +
                                  std::to_string(i.param.statusBytes) + "Mode" + std::to_string(i.param.printerMode);
                         });

TEST_F(PortSettingUsb, K773ProbeRefusesMoreStatusBytesThanItsBufferHolds) {
  printer.setModel(ModelVDK773);
  printer.setK773Custom(true, 1, portset::kK773MaxStatusBytes + 1);
  printer.setSetting(0xC4, 0x0001);
  StartUsbPrinterOnly();
  auto f = Dialog();
  REQUIRE_USB_PRINTER(f);
  f->ui->PrinterNameCBO->setCurrentIndex(portset::kVDK773Row);
  f->ui->USBPrinterRadio->click();
  f->OpenPortButtonClick();
  EXPECT_EQ(f->ui->Label2->text(), "Can't open the USB port!");
  EXPECT_EQ(PortType.load(), PortNone);
  EXPECT_EQ(is773Costom.load(), 0);
  EXPECT_EQ(iStatusBytes.load(), 0);
}

TEST_F(PortSettingUsb, K773ShortProbeReplyIsRefused) {
  printer.setModel(ModelVDK773);
  printer.setK773Custom(true, 1, 2);
  printer.setSetting(0xC4, 0x0001);
  printer.setFault(FaultSpec{Fault::ShortReply});
  StartUsbPrinterOnly();
  auto f = Dialog();
  REQUIRE_USB_PRINTER(f);
  f->ui->PrinterNameCBO->setCurrentIndex(portset::kVDK773Row);
  f->ui->USBPrinterRadio->click();
  f->OpenPortButtonClick();
  EXPECT_EQ(PortType.load(), PortNone);
  EXPECT_EQ(is773Costom.load(), 0);
  EXPECT_EQ(iUSBClassMode.load(), 0);
  EXPECT_EQ(USBPrinterParameter.m_hdev.load(), -1);
}

}  // namespace

namespace {

// A USB socket that accepts every connection and answers the device
// positions below `answeredBelow` (a device at each, its internal ID 0x4D2),
// and from there on answers nothing at all: a simulated printer stopped
// (Ctrl+Z) while its socket still takes connections. With 0 it never
// answers. Each connection is served on a thread of its own until the
// client goes.
class HangingUsbSocket {
 public:
  HangingUsbSocket(const std::string& path, int answeredBelow) : answeredBelow_(answeredBelow) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ::unlink(path.c_str());
    ok_ = listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
          ::listen(listener_, 16) == 0;
    if (ok_) acceptor_ = std::thread([this] { Accept(); });
  }
  ~HangingUsbSocket() {
    ::shutdown(listener_, SHUT_RDWR);  // ends the accept()
    if (acceptor_.joinable()) acceptor_.join();
    ::close(listener_);
    std::lock_guard<std::mutex> lock(mu_);
    for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
    for (std::thread& t : served_) t.join();
  }
  bool ok() const { return ok_; }
  // The device positions the client asked to open, in order.
  std::vector<int> opens() {
    std::lock_guard<std::mutex> lock(mu_);
    return opens_;
  }

 private:
  void Accept() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard<std::mutex> lock(mu_);
      clients_.push_back(fd);
      served_.emplace_back([this, fd] { Serve(fd); });
    }
  }
  void Serve(int fd) {
    namespace usbsim = torva::usbsim;
    usbsim::Request rq;
    bool silent = answeredBelow_ == 0;
    while (usbsim::RecvRequest(fd, rq)) {
      if (rq.op == usbsim::Op::Open) {
        std::lock_guard<std::mutex> lock(mu_);
        opens_.push_back(rq.a);
        silent = silent || rq.kind != usbsim::Kind::Device || rq.a >= answeredBelow_;
      }
      if (silent) continue;
      usbsim::SendResponse(fd, rq.op == usbsim::Op::InternalId ? 0x4D2 : rq.op == usbsim::Op::Close ? 1 : 0);
    }
    ::close(fd);
  }

  int answeredBelow_;
  int listener_ = -1;
  bool ok_ = false;
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<int> clients_;
  std::vector<std::thread> served_;
  std::vector<int> opens_;
};

}  // namespace

// A USB socket that takes the connection and never answers holds the
// dialog's USB listing for one reply slack (3 s), not for one a position:
// the listing stops at the first exchange that goes unanswered, the USB
// printers are not asked for after it, and meanwhile the main window's
// timers run and it paints. What was found before the silence is listed.
TEST_F(PortSettingUsb, ASocketThatNeverAnswersHoldsTheListingForOneSlackWithTheWindowPainting) {
  struct Case {
    const char* what;
    int answeredBelow;
    std::vector<int> opens;   // the device positions asked for
    std::vector<int> listed;  // the devices listed
  } cases[] = {
      {"silent from the first open", 0, {0}, {}},
      {"a device at position 0, silent from position 1", 1, {0, 1}, {0}},
  };
  main->show();
  ASSERT_TRUE(torva::testing::WaitFor([&] { return main->isVisible(); }, 5000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/hanging.sock";
    HangingUsbSocket usb(path, c.answeredBelow);
    ASSERT_TRUE(usb.ok());
    setenv("TORVA_USB_SIM", path.c_str(), 1);
    PortType = PortUSB;  // configured before: the device is gone
    USBParameter.X = 0;

    bool waiting = true;
    int ticks = 0;
    torva::testing::PaintWatch paints(main.get(), &waiting);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      ++ticks;
      main->update();
    });
    tick.start(20);
    const auto t0 = std::chrono::steady_clock::now();
    auto f = Dialog();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    waiting = false;
    tick.stop();

    EXPECT_GE(ms, 2900) << "the silent exchange waits its reply slack";
    EXPECT_LT(ms, 5500) << "one slack, not one a position";
    EXPECT_GE(ticks, 3) << "the window's timers ran during the listing";
    EXPECT_GT(paints.paints, 0) << "the main window painted during the listing";
    EXPECT_EQ(usb.opens(), c.opens) << "no position asked for after the silent one";
    EXPECT_EQ(f->usbProbe().indexes, c.listed);
    ASSERT_EQ(f->ui->USBNameCbo->count(), static_cast<int>(c.listed.size()));
    if (c.listed.empty()) {
      // As with no USB device and no USB printer.
      EXPECT_FALSE(f->ui->USBRadio->isHidden());
      EXPECT_FALSE(f->ui->USBRadio->isEnabled());
      EXPECT_TRUE(f->ui->USBPrinterRadio->isHidden());
      EXPECT_TRUE(f->ui->COMRadio->isChecked());
      EXPECT_EQ(PortType.load(), PortNone);
    } else {
      EXPECT_EQ(f->ui->USBNameCbo->itemText(0), "QFUSB-0");
      EXPECT_EQ(f->usbProbe().ids, std::vector<int>{0x4D2});
      EXPECT_TRUE(f->ui->USBRadio->isChecked());
      EXPECT_EQ(PortType.load(), PortUSB);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the arrow is back
  }
}
