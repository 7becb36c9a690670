// The RWN-K409 editor against the simulated printer, on a pseudo-terminal and
// on the simulator's USB socket (device and printer library): Get, Save with
// its one write and the initialise command, a printer that stops answering,
// refused values, sends and reads that fail, the button states, and the
// data-bits roads through the termios seam.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>

#include "EditorSimSupport.h"
#include "SecondSeriesSimSupport.h"
#include "SettingsEditorTestSupport.h"
#include "gui/FileDialogs.h"
#include "link/Clock.h"
#include "link/EepromControl.h"
#include "settings/K409EepromSet.h"
#include "sim/SimPrinter.h"

using namespace torva::settings;
using namespace torva::settings::second;
using settings_test::Child;
using settings_test::DataBitsSwitches;
using settings_test::FakeTermios;
using settings_test::Names;
using settings_test::ReadAddresses;
using settings_test::WriteAll;
using torva::sim::Fault;
using torva::sim::FaultSpec;
using torva::sim::SimPrinter;
using C = Control;
using namespace settings_test::second_series;

namespace {

// The order in which a Get reads the nineteen addresses. Tests compare ReadAddresses(printer_)
// with all of it, or with a prefix: a Get that stops at the darkness (0x02, the ninth entry)
// leaves exactly the first nine reads.
const std::vector<int> kOrder = {0x16, 0x40, 0x17, 0x19, 0x1B, 0x4E, 0x4A, 0x06, 0x02, 0x44,
                                 0x54, 0x30, 0x14, 0x12, 0x58, 0x6D, 0x65, 0x7D, 0x2C};

// A fresh printer's nineteen values, in the table's order: what the dialog
// starts with, but 160 feed lines.
std::vector<std::pair<int, int>> FactoryValues() {
  // The pairs follow kOrder, so they serve both to check the simulator's starting values and to
  // build the expected wire bytes through WriteCommands. GetAndSave edits entries by position:
  // index 2 is data bits (0x17), 7 is speed (0x06) and 16 is data error (0x65).
  return {{0x16, 1}, {0x40, 0}, {0x17, 8}, {0x19, 1}, {0x1B, 0}, {0x4E, 2},  {0x4A, 2},
          {0x06, 100}, {0x02, 68}, {0x44, 0}, {0x54, 1}, {0x30, 1}, {0x14, 0}, {0x12, 0},
          {0x58, 1}, {0x6D, 0}, {0x65, 0}, {0x7D, 0}, {0x2C, 160}};
}

// The sizes of the writes the console makes, on a serial port (through the
// termios seam) or a USB port (through the library table); each forwards to
// the call it replaces. The editors run on the test's thread.
std::vector<int> g_writes;
// -1 never matches a size, because sizes are never negative, so no write fails unless a test sets
// a size here. SetUp puts it back to -1 before each test.
int g_failWriteOf = -1;  // a write of this many bytes fails

// The size is recorded before the failure check, so a write that fails still shows in g_writes. A
// failure sets errno to EIO and returns -1, as a failed POSIX write does. Any other write goes to
// FakeTermios::Write, which reaches printer_ through FakeTermios::printer.
ssize_t RecordedSerialWrite(int fd, const void* data, size_t n) {
  g_writes.push_back(static_cast<int>(n));
  if (static_cast<int>(n) == g_failWriteOf) {
    errno = EIO;
    return -1;
  }
  return FakeTermios::Write(fd, data, n);
}
// For the USB device library a failed send returns 0 and sends nothing; FailedSendKeepsTheDataBits
// shows the editor reporting the Save as failed on it.
int RecordedUWrite(int handle, int pipe, const uint8_t* buffer, int length) {
  g_writes.push_back(length);
  if (length == g_failWriteOf) return 0;
  return RealPortLibraryCalls().uWrite(handle, pipe, buffer, length);
}
// The printer-library form of the same failure sets *written to 0 and returns 0, so the bytes
// never reach the socket.
int RecordedPrinterWrite(int handle, const uint8_t* buffer, int length, int* written) {
  g_writes.push_back(length);
  if (length == g_failWriteOf) {
    *written = 0;
    return 0;
  }
  return RealPortLibraryCalls().WriteUSBPrinter(handle, buffer, length, written);
}

// A USB read that delivers one byte of the two asked, at the n-th read.
int g_reads = 0;
// g_reads counts from 1 because of the pre-increment below, so -1 never matches and every read
// stays whole until a test sets a number.
int g_shortRead = -1;
// The real read runs first, so the printer's reply is consumed either way. Only at the chosen
// read, and only if bytes came, does the count shrink to 1. For example, g_shortRead = 9 cuts the
// ninth read, which is the darkness at 0x02.
int ShortUsbRead(int handle, int pipe, uint8_t* buffer, int length) {
  const int got = RealPortLibraryCalls().uRead(handle, pipe, buffer, length);
  return ++g_reads == g_shortRead && got > 0 ? 1 : got;
}
// The library's own return value is passed through unchanged; only *read is trimmed to 1. A short
// reply therefore looks like a successful call that delivered too little.
int ShortPrinterRead(int handle, uint8_t* buffer, int length, int* read) {
  const int ok = RealPortLibraryCalls().ReadUSBPrinter(handle, buffer, length, read);
  if (++g_reads == g_shortRead && *read > 0) *read = 1;
  return ok;
}

// Shared fixture for the serial and USB suites. It adds resets of the globals above and two
// helpers that every test uses.
class K409SimBase : public SecondSeriesSimFixture {
 protected:
  K409SimBase() : SecondSeriesSimFixture(5) {}
  // The recorded writes, the failing size and both read counters are reset here, so a failure set
  // up in one test cannot carry into the next.
  void SetUp() override {
    EditorTest::SetUp();
    g_writes.clear();
    g_failWriteOf = -1;
    g_reads = 0;
    g_shortRead = -1;
  }
  // The fake's pointer to printer_ is cleared before the fixture tears down, so FakeTermios no
  // longer refers to this test's simulator.
  void TearDown() override {
    FakeTermios::printer = nullptr;
    SecondSeriesSimFixture::TearDown();
  }
  // Reads the whole form state, lets the lambda change some fields and writes it all back. Fields
  // the lambda does not touch keep their current values.
  void Edit(TSecondSeriesEepromSetForm& form, const std::function<void(FormState&)>& change) {
    FormState s = form.state();
    change(s);
    form.setState(s);
  }
  // ASSERT_EQ records a fatal failure and returns from this helper only, so a failed Get is
  // reported here rather than as a wrong field later.
  void GetOk(TSecondSeriesEepromSetForm& form) {
    form.btnGetSettingsFromPrinterClick();
    ASSERT_EQ(OneBox().text, kGetOk);
  }
};

// Every test of this suite, and of K409DataBitsTest below, runs on the serial pseudo-terminal.
class K409SimTest : public K409SimBase {
 protected:
  void SetUp() override {
    K409SimBase::SetUp();
    UseSerial();
  }
};

}  // namespace

// A fresh printer holds what the dialog would save; Get shows it, Save writes
// the same back in one write of 171 bytes, then 1B 40 0A, 2500 ms, and the
// power-cycle information.
TEST_F(K409SimTest, FreshPrinterGetThenSaveRoundTrips) {
  // The simulator starts at the factory values, so the Get below should show the dialog's start
  // state.
  for (const auto& [address, value] : FactoryValues()) EXPECT_EQ(printer_.setting(address), value) << address;
  TK409EepromSetForm form;
  form.btnGetSettingsFromPrinterClick();
  RecordedMessage box = OneBox();
  EXPECT_EQ(box.kind, MessageKind::Information);
  EXPECT_EQ(box.text, kGetOk);
  EXPECT_EQ(ReadAddresses(printer_), kOrder);
  // The only expected difference from a new dialog is the feed line of 160.
  FormState want = StartState(K409Profile());
  want[C::FeedLine].text = "160";
  EXPECT_EQ(form.state(), want);
  EXPECT_EQ(form.buttons(), kAllOn);
  EXPECT_EQ(ComParameter.m_hdev.load(), -1) << "the port is closed after the Get";

  // From here on, serial writes go through RecordedSerialWrite. FakeTermios::printer must point at
  // printer_ so that the forwarded bytes arrive.
  FakeTermios::printer = &printer_;
  SerialCalls calls = RealSerialCalls();
  calls.write = &RecordedSerialWrite;
  ScopedSerialCalls seam{calls};
  // Two rounds show that a second Save behaves exactly like the first and that Save stays enabled
  // after it.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    printer_.clearLog();
    g_writes.clear();
    torva::ScopedPrinterDelayRecorder waits;
    form.btnSaveSettingsToPrinterClick();
    box = OneBox();
    EXPECT_EQ(box.kind, MessageKind::Information);
    EXPECT_EQ(box.text, kSaveOk);
    EXPECT_EQ(g_writes, (std::vector<int>{171, 3})) << "one write of the queue, then the initialise command";
    // A single recorded delay, 2500 ms, follows the initialise command.
    EXPECT_EQ(waits.waits(), (std::vector<int>{2500}));
    // The printer handles bytes on its own thread, so the test waits for 21 log entries: 19
    // writes, the initialise command and the line feed.
    WaitLog(21);
    std::vector<std::string> names(19, "WriteSetting");
    names.insert(names.end(), {"InitializePrinter", "FeedLine"});
    EXPECT_EQ(Names(printer_), names);
    // The expected wire is the nineteen write commands for the factory values followed by 1B 40
    // 0A.
    Bytes wire = WriteCommands(FactoryValues());
    wire.insert(wire.end(), {0x1B, 0x40, 0x0A});
    EXPECT_EQ(printer_.receivedBytes(), wire);
    EXPECT_EQ(form.buttons(), kAllOn) << "Save stays usable";
    EXPECT_EQ(ComParameter.m_hdev.load(), -1);
  }
  FakeTermios::printer = nullptr;
  // After two Saves of the values it read, the printer still holds the factory values.
  for (const auto& [address, value] : FactoryValues()) EXPECT_EQ(printer_.setting(address), value) << address;
}

TEST_F(K409SimTest, GetShowsThePrintersValues) {
  printer_.setSetting(0x16, 7);       // 115200
  printer_.setSetting(0x40, 1);       // XON/XOFF: the one-item list shows nothing
  printer_.setSetting(0x17, 0x12FF);  // FF xx reads 8
  printer_.setSetting(0x19, 0x00FF);  // FF reads 2
  printer_.setSetting(0x1B, 0x00FF);  // FF reads Even
  printer_.setSetting(0x4E, 40);
  printer_.setSetting(0x4A, 0);
  printer_.setSetting(0x06, 200);     // shown as -1, the Get goes on
  printer_.setSetting(0x02, 254);
  printer_.setSetting(0x44, 1);
  printer_.setSetting(0x30, 0);
  printer_.setSetting(0x14, 1);
  printer_.setSetting(0x12, 1);
  printer_.setSetting(0x58, 0);
  printer_.setSetting(0x6D, 0x010A);  // no page: the list stays
  printer_.setSetting(0x65, 1);
  printer_.setSetting(0x7D, 0xFFFF);
  printer_.setSetting(0x2C, 18);      // any value shows
  TK409EepromSetForm form;
  // The form is first moved off the values the Get will bring. The buffer size then proves that
  // 0xFFFF is shown as index 0, and the code page proves that 0x010A leaves index 3 in place.
  Edit(form, [](FormState& s) {
    s[C::cboDataBits].index = 1;
    s[C::cboCodePage].index = 3;
    s[C::rgBufferSize].index = 1;
  });
  GetOk(form);
  EXPECT_EQ(Child<QComboBox>(form, "cboBaudrate")->currentText(), "115200");
  EXPECT_EQ(Child<QComboBox>(form, "cboFlowControl")->currentIndex(), -1);
  EXPECT_EQ(Child<QComboBox>(form, "cboDataBits")->currentText(), "8");
  EXPECT_EQ(Child<QComboBox>(form, "cboStopbits")->currentText(), "2");
  EXPECT_EQ(Child<QComboBox>(form, "cboParity")->currentText(), "Even");
  EXPECT_EQ(Child<QComboBox>(form, "cboCodePage")->currentText(), "PC860");
  const FormState s = form.state();
  EXPECT_EQ(s[C::edtDefaultLeftMargin].text, "40");
  EXPECT_EQ(s[C::edtDefaultRightMargin].text, std::string("0"));
  EXPECT_EQ(s[C::edtPrintSpeed].text, "-1");
  EXPECT_EQ(s[C::edtPrintDarkness].text, "254");
  EXPECT_TRUE(s[C::chkStopPrintingOnPaperNearEnd].checked);
  EXPECT_EQ(s[C::rgAutoCutter].index, 1);
  EXPECT_EQ(s[C::rgCR].index, 0);
  EXPECT_EQ(s[C::rgPaperType].index, 1);
  EXPECT_EQ(s[C::rgBeeper].index, 1);
  EXPECT_EQ(s[C::rgDataError].index, 1);
  EXPECT_EQ(s[C::rgBufferSize].index, 0);
  EXPECT_EQ(s[C::FeedLine].text, "18");
  // The speed of 200 shown as -1 does not stop the Get; all nineteen addresses are still read.
  EXPECT_EQ(ReadAddresses(printer_), kOrder);
  EXPECT_EQ(form.buttons(), kAllOn);

  // The code page's other readings.
  const std::pair<uint16_t, const char*> pages[] = {{0xFFFF, "PC437"}, {0x000A, "PC860"}, {0x0009, "PC1252"}};
  // Each round puts the list back on index 3 before the Get, so the text afterwards comes from
  // that Get's reading of 0x6D.
  for (const auto& [stored, shown] : pages) {
    SCOPED_TRACE(stored);
    Edit(form, [](FormState& st) { st[C::cboCodePage].index = 3; });
    printer_.setSetting(0x6D, stored);
    GetOk(form);
    EXPECT_EQ(Child<QComboBox>(form, "cboCodePage")->currentText(), shown);
  }
}

// A printer on XON/XOFF (flow control 01 00): the Get leaves the one-item
// list empty, and both Save and Export write 1 again, never 0 over it.
TEST_F(K409SimTest, XonXoffSurvivesGetSaveAndExport) {
  printer_.setSetting(0x40, 1);
  // Any file dialog the form opens returns this path, so Export writes to the test's directory
  // without asking.
  const QString file = path("k409.pes");
  torva::gui::ScopedFileDialogs dialogs{[&](const torva::gui::FileDialogRequest&) { return file; }};
  TK409EepromSetForm form;
  GetOk(form);
  EXPECT_EQ(Child<QComboBox>(form, "cboFlowControl")->currentIndex(), -1);
  printer_.clearLog();
  form.btnSaveSettingsToPrinterClick();
  ASSERT_EQ(OneBox().text, kSaveOk);
  WaitLog(20);  // 19 writes and the initialise command
  // The printer still holds 1 for flow control, even though the list showed no item.
  EXPECT_EQ(printer_.setting(0x40), 1);
  form.btnExportSettingsToFileClick();
  // A successful Export produces no message box.
  EXPECT_TRUE(messages_.messages().empty());
  const QByteArray bytes = settings_test::ReadAll(file);
  ASSERT_EQ(bytes.size(), 180);
  // The second record, flow control: value 1 at address 40.
  EXPECT_EQ(bytes.mid(9 + 6, 3), QByteArray("\x01\x00\x40", 3));
}

// A darkness outside 1..254 ends the Get there; nothing it read is shown
// (the speed read before the darkness neither), and Save stays as the
// complete Get before it left it.
TEST_F(K409SimTest, DarknessOutsideItsRangeFailsTheGet) {
  TK409EepromSetForm form;
  GetOk(form);
  const FormState complete = form.state();
  // Both ends just outside 1..254 are refused. The speed of 120 is set each round, so a failed Get
  // that showed it would stand out.
  for (uint16_t darkness : {0, 255}) {
    SCOPED_TRACE(darkness);
    printer_.clearLog();
    printer_.setSetting(0x06, 120);
    printer_.setSetting(0x02, darkness);
    form.btnGetSettingsFromPrinterClick();
    const RecordedMessage box = OneBox();
    EXPECT_EQ(box.kind, MessageKind::Error);
    EXPECT_EQ(box.text, kGetFailed);
    // Reading stops at the ninth address, the darkness; nothing after it is asked for.
    EXPECT_EQ(ReadAddresses(printer_), std::vector<int>(kOrder.begin(), kOrder.begin() + 9));
    EXPECT_EQ(form.state(), complete) << "the speed of 120 read before the darkness is not shown";
    EXPECT_EQ(form.buttons(), kAllOn);
    EXPECT_EQ(ComParameter.m_hdev.load(), -1);
  }
  // Switching the language changes the failure text of the next Get.
  Language = "Chinese";
  form.btnGetSettingsFromPrinterClick();
  EXPECT_EQ(OneBox().text, "读取打印机数据失败！\r\n请检查打印机是否正确连接到指定端口。");
}

// A printer that does not answer: one read command, one 2000 ms wait, the
// failure box, and Save as the complete Get before it left it.
TEST_F(K409SimTest, SilentPrinterFailsAfterOneRead) {
  TK409EepromSetForm form;
  // The link waits 2000 ms for a reply and pauses 100 ms around a data-bits switch; the timing
  // check below relies on the first value.
  EXPECT_EQ(form.link().style().readTimeoutMs, 2000);
  EXPECT_EQ(form.link().style().dataBitsPauseMs, 100);
  GetOk(form);
  printer_.clearLog();
  printer_.setFault(FaultSpec{Fault::NoReply, -1, 0});
  const auto start = std::chrono::steady_clock::now();
  form.btnGetSettingsFromPrinterClick();
  const auto took = std::chrono::steady_clock::now() - start;
  const RecordedMessage box = OneBox();
  EXPECT_EQ(box.kind, MessageKind::Error);
  EXPECT_EQ(box.text, kGetFailed);
  // No reply to the first address ends the Get, so only 0x16 is ever asked for.
  EXPECT_EQ(ReadAddresses(printer_), (std::vector<int>{0x16}));
  // The elapsed time is at least the read timeout, because the failure comes only after waiting
  // out the full 2000 ms.
  EXPECT_GE(took, std::chrono::milliseconds(2000));
  EXPECT_EQ(form.buttons(), kAllOn);
  EXPECT_EQ(ComParameter.m_hdev.load(), -1);
}

// Every refusal comes before the port opens: nothing is sent, all five
// buttons come back. Feed lines 19 and 65535 are saved.
TEST_F(K409SimTest, SaveChecksTheEditsFirst) {
  // Each case pairs one invalid edit with the box kind and the message text for each language.
  struct Case {
    const char* name;
    void (*edit)(FormState&);
    MessageKind kind;
    const char* english;
    const char* chinese;
  };
  // Margins of 17 and feed lines of 18 are refused, as are a speed of -1 left by a Get and a
  // darkness of 255. A text in a number field gets the generic format message, and a missing code
  // page fails as an error rather than a warning.
  const Case cases[] = {
      {"feed lines 0 as the form starts", [](FormState& s) { s[C::FeedLine].text = std::string("0"); },
       MessageKind::Warning, "The input of FeedLine In Mark Mode is invalid!", "“FeedLine In Mark Mode”非法输入！"},
      {"feed lines 18", [](FormState& s) { s[C::FeedLine].text = "18"; }, MessageKind::Warning,
       "The input of FeedLine In Mark Mode is invalid!", "“FeedLine In Mark Mode”非法输入！"},
      {"left margin 17", [](FormState& s) { s[C::edtDefaultLeftMargin].text = "17"; }, MessageKind::Warning,
       "The input of default left margin is invalid!", "“default left margin”非法输入！"},
      {"right margin 17", [](FormState& s) { s[C::edtDefaultRightMargin].text = "17"; }, MessageKind::Warning,
       "The input of default right margin is invalid!", "“default right margin”非法输入！"},
      {"speed -1 from a Get", [](FormState& s) { s[C::edtPrintSpeed].text = "-1"; }, MessageKind::Warning,
       "The input of print speed is invalid!", "“print speed”非法输入！"},
      {"darkness 255", [](FormState& s) { s[C::edtPrintDarkness].text = "255"; }, MessageKind::Warning,
       "The input of print darkness is invalid!", "“print darkness”非法输入！"},
      {"a text", [](FormState& s) { s[C::edtDefaultLeftMargin].text = "two"; }, MessageKind::Warning,
       "The input of format is invalid!", "非法输入！"},
      {"no code page", [](FormState& s) { s[C::cboCodePage].index = -1; }, MessageKind::Error, kSaveFailed,
       "配置Eeprom失败！"},
  };
  TK409EepromSetForm form;
  GetOk(form);
  printer_.clearLog();
  for (const char* language : {"English", "Chinese"}) {
    Language = language;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(language) + " " + c.name);
      FormState s = StartState(K409Profile());
      s[C::FeedLine].text = "160";
      c.edit(s);
      form.setState(s);
      form.btnSaveSettingsToPrinterClick();
      const RecordedMessage box = OneBox();
      EXPECT_EQ(box.kind, c.kind);
      EXPECT_EQ(box.text, QString::fromUtf8(Language == "English" ? c.english : c.chinese));
      EXPECT_EQ(form.buttons(), kAllOn);
    }
  }
  // Across all sixteen refusals, eight cases in two languages, not one byte reached the printer.
  EXPECT_TRUE(printer_.receivedBytes().empty());
  Language = "English";
  // 19 is the smallest feed line accepted after 18 was refused; 65535 is stored as given.
  for (const char* feed : {"19", "65535"}) {
    SCOPED_TRACE(feed);
    FormState s = StartState(K409Profile());
    s[C::FeedLine].text = feed;
    form.setState(s);
    printer_.clearLog();
    form.btnSaveSettingsToPrinterClick();
    EXPECT_EQ(OneBox().text, kSaveOk);
    WaitLog(21);  // the bytes reach the printer on its own thread
    // The number the printer stored for 0x2C reads back as the exact text that was entered.
    EXPECT_EQ(QString::number(printer_.setting(0x2C)), feed);
  }
}

TEST_F(K409SimTest, OtherPortKindsFailWithoutSending) {
  // Each port kind gets a fresh form, so the buttons after its failed Get start from the form's
  // own starting state.
  for (int kind : {PortLPT, PortNibbleLPT, PortNet, PortDriver, PortNone}) {
    SCOPED_TRACE(kind);
    PortType = kind;
    TK409EepromSetForm form;
    form.btnGetSettingsFromPrinterClick();
    EXPECT_EQ(OneBox().text, kGetFailed);
    EXPECT_EQ(form.buttons(), kAllButSave);
    // The Save handler is called directly even though the failed Get left Save disabled;
    // afterwards all buttons are on.
    Edit(form, [](FormState& s) { s[C::FeedLine].text = "160"; });
    form.btnSaveSettingsToPrinterClick();
    EXPECT_EQ(OneBox().text, kSaveFailed) << "not a success with nothing sent";
    EXPECT_EQ(form.buttons(), kAllOn);
  }
  EXPECT_TRUE(printer_.receivedBytes().empty());
}

TEST_F(K409SimTest, PortThatCannotOpen) {
  // The name points at a file that does not exist in the test's directory, so opening it fails.
  ComParameter.Name = path("no-such-tty").toStdString();
  TK409EepromSetForm form;
  form.btnGetSettingsFromPrinterClick();
  RecordedMessage box = OneBox();
  EXPECT_EQ(box.kind, MessageKind::Error);
  EXPECT_EQ(box.text, "Can't open " + path("no-such-tty") + " port!");
  EXPECT_EQ(form.buttons(), kAllButSave);
  Language = "Chinese";
  Edit(form, [](FormState& s) { s[C::FeedLine].text = "160"; });
  form.btnSaveSettingsToPrinterClick();
  // The Chinese open-failure text also names the port.
  EXPECT_EQ(OneBox().text, "端口 " + path("no-such-tty") + " 打开错误！");
  EXPECT_EQ(form.buttons(), kAllOn);
  EXPECT_EQ(ComParameter.m_hdev.load(), -1);
}

// The buttons over a run of events, one table.
TEST_F(K409SimTest, ButtonStates) {
  TK409EepromSetForm form;
  const QString file = path("b.pes");
  torva::gui::ScopedFileDialogs dialogs{[&](const torva::gui::FileDialogRequest&) { return file; }};
  auto get = [&] { form.btnGetSettingsFromPrinterClick(); };
  auto save = [&] { form.btnSaveSettingsToPrinterClick(); };
  // Sets only the speed field, leaving the rest of the state as the steps before left it.
  auto speed = [&](const char* text) { Edit(form, [&](FormState& s) { s[C::edtPrintSpeed].text = text; }); };
  struct Step {
    const char* event;
    std::function<void()> act;
    ButtonStates after;
  };
  // The form starts with the same pattern that a failed Get leaves. Speed 151 is refused and 150
  // saved, which puts the limit at 150. Once a Get has succeeded, no later failure turns Save back
  // off.
  const std::vector<Step> steps = {
      {"start", [] {}, {true, false, true, true, true}},
      {"Export", [&] { form.btnExportSettingsToFileClick(); }, {true, false, true, true, true}},
      {"Import", [&] { form.btnImportSettingsFromFileClick(); }, {true, false, true, true, true}},
      {"Get fails", [&] { printer_.setAddressFault(0x02, FaultSpec{Fault::NoReply, 1, 0}); get(); }, kAllButSave},
      {"Get succeeds", get, kAllOn},
      {"Save refused", [&] { speed("151"); save(); }, kAllOn},
      {"Save succeeds", [&] { speed("150"); save(); }, kAllOn},
      {"Save succeeds again", save, kAllOn},
      {"Import after a Get", [&] { form.btnImportSettingsFromFileClick(); }, kAllOn},
      // A Get that fails leaves Save as it was.
      {"Get fails after a Save", [&] { printer_.setAddressFault(0x16, FaultSpec{Fault::NoReply, 1, 0}); get(); },
       kAllOn},
      {"Get succeeds again", get, kAllOn},
      {"Save fails to send", [&] { PortType = PortLPT; save(); }, kAllOn},
      {"Get cannot serve the kind", get, kAllOn},
      {"Save cannot open", [&] { PortType = PortCOM; ComParameter.Name = "/nonexistent/tty"; save(); }, kAllOn},
      {"Get cannot open", get, kAllOn},
  };
  QuickReads(form);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.event);
    step.act();
    // The boxes are cleared after each step, so one step's messages do not stay queued into the
    // next; each step checks only the buttons.
    messages_.clear();
    EXPECT_EQ(form.buttons(), step.after);
  }
}

// ----------------------------------------------------------- data bits

class K409DataBitsTest : public K409SimTest {
 protected:
  void SetUp() override {
    K409SimTest::SetUp();
    // The fake starts each test empty, and writes go through RecordedSerialWrite on top of
    // FakeTermios::Calls().
    FakeTermios::Reset();
    FakeTermios::printer = &printer_;
    SerialCalls calls = FakeTermios::Calls();
    calls.write = &RecordedSerialWrite;
    // Held in a unique_ptr so the seam lasts for the whole test and can be dropped in TearDown
    // before the fixture's own teardown.
    seam_ = std::make_unique<ScopedSerialCalls>(calls);
  }
  void TearDown() override {
    // The seam goes first and the fake is reset last, after the base teardown, so nothing left in
    // it carries into the next test.
    seam_.reset();
    FakeTermios::printer = nullptr;
    K409SimTest::TearDown();
    FakeTermios::Reset();
  }
  // A Get at the configured data bits, then the dialog set to `bits`.
  void GetAndChoose(TK409EepromSetForm& form, int bits) {
    GetOk(form);
    // In the data-bits list, index 0 is 8 and index 1 is 7.
    Edit(form, [&](FormState& s) { s[C::cboDataBits].index = bits == 8 ? 0 : 1; });
    // The log, the fake and the recorded writes are cleared, so the assertions that follow see
    // only the Save.
    printer_.clearLog();
    FakeTermios::Reset();
    g_writes.clear();
  }
  std::unique_ptr<ScopedSerialCalls> seam_;
};

TEST_F(K409DataBitsTest, ConfiguredSevenGetsAtEightAndGoesBack) {
  ComParameter.Databits = 7;
  printer_.setSetting(0x17, 7);
  TK409EepromSetForm form;
  torva::ScopedPrinterDelayRecorder waits;
  GetOk(form);
  WaitLog(21);
  // With the port configured at 7, the Get switches the printer to 8 and then back to 7.
  EXPECT_EQ(DataBitsSwitches(printer_), (std::vector<int>{8, 7}));
  EXPECT_EQ(Names(printer_).front(), "TempDataBits");
  EXPECT_EQ(Names(printer_).back(), "TempDataBits");
  // The port is opened at 7, then at 8 for the exchange, then at 7 again.
  EXPECT_EQ(FakeTermios::Sizes(), (std::vector<int>{7, 8, 7}));
  // One 100 ms pause follows each of the two switches.
  EXPECT_EQ(waits.waits(), (std::vector<int>{100, 100}));
  EXPECT_EQ(printer_.dataBits(), 7);
  EXPECT_EQ(Child<QComboBox>(form, "cboDataBits")->currentText(), "7");
}

// Stored 7, "8" chosen: the exchange runs at 8, nothing switches back, and
// the port's data bits become 8.
TEST_F(K409DataBitsTest, EightSavedOnASevenBitPort) {
  ComParameter.Databits = 7;
  TK409EepromSetForm form;
  GetAndChoose(form, 8);
  torva::ScopedPrinterDelayRecorder waits;
  form.btnSaveSettingsToPrinterClick();
  EXPECT_EQ(OneBox().text, kSaveOk);
  WaitLog(22);
  std::vector<std::string> names{"TempDataBits"};
  names.insert(names.end(), 19, "WriteSetting");
  names.insert(names.end(), {"InitializePrinter", "FeedLine"});
  EXPECT_EQ(Names(printer_), names);
  EXPECT_EQ(DataBitsSwitches(printer_), (std::vector<int>{8}));
  EXPECT_EQ(FakeTermios::Sizes(), (std::vector<int>{7, 8}));
  // The 8-byte write is the switch command sent ahead of the queue, then the 171-byte queue and
  // the 3-byte initialise command.
  EXPECT_EQ(g_writes, (std::vector<int>{8, 171, 3}));
  EXPECT_EQ(waits.waits(), (std::vector<int>{100, 2500}));
  // The successful Save stores the chosen 8 as the port's data bits.
  EXPECT_EQ(ComParameter.Databits, 8);
  EXPECT_EQ(printer_.dataBits(), 8);
  EXPECT_EQ(printer_.setting(0x17), 8);
}

// Stored 8, "7" chosen: the queue goes out at 8, then the switch to 7, and
// the initialise command on the port reopened at 7.
TEST_F(K409DataBitsTest, SevenSavedOnAnEightBitPort) {
  TK409EepromSetForm form;
  GetAndChoose(form, 7);
  torva::ScopedPrinterDelayRecorder waits;
  form.btnSaveSettingsToPrinterClick();
  EXPECT_EQ(OneBox().text, kSaveOk);
  WaitLog(22);
  std::vector<std::string> names(19, "WriteSetting");
  names.insert(names.end(), {"TempDataBits", "InitializePrinter", "FeedLine"});
  EXPECT_EQ(Names(printer_), names);
  EXPECT_EQ(DataBitsSwitches(printer_), (std::vector<int>{7}));
  EXPECT_EQ(FakeTermios::Sizes(), (std::vector<int>{8, 7}));
  // Here the queue goes out first at 8, and the switch comes after it.
  EXPECT_EQ(g_writes, (std::vector<int>{171, 8, 3}));
  EXPECT_EQ(waits.waits(), (std::vector<int>{100, 2500}));
  EXPECT_EQ(ComParameter.Databits, 7);
  EXPECT_EQ(printer_.dataBits(), 7);
  EXPECT_EQ(printer_.setting(0x17), 7);
}

// A send that fails leaves ComParameter.Databits as it was, and the printer
// is switched back to it.
TEST_F(K409DataBitsTest, FailedSendKeepsTheDataBits) {
  ComParameter.Databits = 7;
  TK409EepromSetForm form;
  GetAndChoose(form, 8);
  // Only the 171-byte queue fails; the switch commands before and after it still go out.
  g_failWriteOf = 171;
  form.btnSaveSettingsToPrinterClick();
  const RecordedMessage box = OneBox();
  EXPECT_EQ(box.kind, MessageKind::Error);
  EXPECT_EQ(box.text, kSaveFailed);
  WaitLog(2);
  // The printer logs the switch to 8 and the switch back to 7, and nothing in between.
  EXPECT_EQ(Names(printer_), (std::vector<std::string>{"TempDataBits", "TempDataBits"}));
  EXPECT_EQ(DataBitsSwitches(printer_), (std::vector<int>{8, 7}));
  EXPECT_EQ(FakeTermios::Sizes(), (std::vector<int>{7, 8, 7}));
  EXPECT_EQ(ComParameter.Databits, 7);
  EXPECT_EQ(printer_.dataBits(), 7);
  EXPECT_EQ(form.buttons(), kAllOn);
  EXPECT_EQ(ComParameter.m_hdev.load(), -1);
}

// ----------------------------------------------------------- USB

// The same roads over the simulator's USB socket, for the USB device library
// and the USB printer library; the writes and reads go through the link's
// library table.
class K409UsbTest : public K409SimBase, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    K409SimBase::SetUp();
    UseUsbSocket(GetParam(), 0);
    // Both writes and both reads of the library table are replaced, so each test can record sizes,
    // fail a send or cut a reply short.
    PortLibraryCalls calls = RealPortLibraryCalls();
    calls.uWrite = &RecordedUWrite;
    calls.WriteUSBPrinter = &RecordedPrinterWrite;
    calls.uRead = &ShortUsbRead;
    calls.ReadUSBPrinter = &ShortPrinterRead;
    library_ = std::make_unique<ScopedPortLibraryCalls>(calls);
  }
  void TearDown() override {
    library_.reset();
    K409SimBase::TearDown();
  }
  // Returns the open handle of the port kind under test, so the tests can check that the port is
  // closed afterwards.
  std::atomic<int>& handleField() { return GetParam() == PortUSB ? USBParameter.m_hdev : USBPrinterParameter.m_hdev; }

  std::unique_ptr<ScopedPortLibraryCalls> library_;
};

TEST_P(K409UsbTest, GetAndSave) {
  printer_.setSetting(0x06, 90);
  printer_.setSetting(0x65, 1);
  TK409EepromSetForm form;
  GetOk(form);
  EXPECT_EQ(form.state()[C::edtPrintSpeed].text, "90");
  EXPECT_EQ(form.state()[C::rgDataError].index, 1);
  EXPECT_EQ(ReadAddresses(printer_), kOrder);
  // Each setting costs one 3-byte read command, nineteen in all.
  EXPECT_EQ(g_writes, std::vector<int>(19, 3)) << "one read command per setting";
  EXPECT_EQ(handleField().load(), -1);
  Edit(form, [](FormState& s) {
    s[C::edtPrintSpeed].text = "140";
    s[C::cboDataBits].index = 1;
  });
  printer_.clearLog();
  g_writes.clear();
  torva::ScopedPrinterDelayRecorder waits;
  form.btnSaveSettingsToPrinterClick();
  EXPECT_EQ(OneBox().text, kSaveOk);
  // Save sends the same 171-byte queue and 3-byte initialise command as on the serial port.
  EXPECT_EQ(g_writes, (std::vector<int>{171, 3}));
  WaitLog(21);
  auto values = FactoryValues();
  // Data bits 7 were chosen, speed 140 was typed, and the data error of 1 comes from the Get.
  values[2].second = 7;
  values[7].second = 140;
  values[16].second = 1;
  Bytes wire = WriteCommands(values);
  wire.insert(wire.end(), {0x1B, 0x40, 0x0A});
  EXPECT_EQ(printer_.receivedBytes(), wire);
  // Unlike the serial runs with a data-bits switch, no 100 ms pause appears here; only the 2500 ms
  // wait does.
  EXPECT_EQ(waits.waits(), (std::vector<int>{2500}));
  EXPECT_EQ(ComParameter.Databits, 7) << "the data bits are stored for every port kind";
  EXPECT_EQ(form.buttons(), kAllOn);
  EXPECT_EQ(handleField().load(), -1);
}

// A send the library refuses: the failure box, nothing else written, the
// data bits kept.
TEST_P(K409UsbTest, FailedSendKeepsTheDataBits) {
  TK409EepromSetForm form;
  GetOk(form);
  Edit(form, [](FormState& s) { s[C::cboDataBits].index = 1; });
  printer_.clearLog();
  g_writes.clear();
  g_failWriteOf = 171;
  form.btnSaveSettingsToPrinterClick();
  const RecordedMessage box = OneBox();
  EXPECT_EQ(box.kind, MessageKind::Error);
  EXPECT_EQ(box.text, kSaveFailed);
  // After the refused queue, nothing else is written.
  EXPECT_EQ(g_writes, (std::vector<int>{171})) << "no initialise command after a failed send";
  // The chosen 7 is not stored, and the printer keeps 8 for 0x17.
  EXPECT_EQ(ComParameter.Databits, 8);
  EXPECT_EQ(printer_.setting(0x17), 8);
  EXPECT_EQ(form.buttons(), kAllOn);
  EXPECT_EQ(handleField().load(), -1);
}

// A reply that comes short is a failed read, and nothing of the Get is
// shown.
TEST_P(K409UsbTest, ShortReadFailsTheGet) {
  printer_.setSetting(0x06, 90);
  TK409EepromSetForm form;
  // A new form that has never completed a Get; the failed Get below must leave it exactly as it
  // is.
  const FormState before = form.state();
  // The ninth read is kOrder's ninth address, 0x02.
  g_shortRead = 9;  // the darkness
  form.btnGetSettingsFromPrinterClick();
  EXPECT_EQ(OneBox().text, kGetFailed);
  EXPECT_EQ(ReadAddresses(printer_).size(), 9u);
  EXPECT_EQ(form.state(), before) << "the speed of 90 read before is not shown";
  // Without a successful Get, Save stays off.
  EXPECT_EQ(form.buttons(), kAllButSave);
  EXPECT_EQ(handleField().load(), -1);
}

TEST_P(K409UsbTest, SilentPrinter) {
  printer_.setFault(FaultSpec{Fault::NoReply, -1, 0});
  TK409EepromSetForm form;
  form.btnGetSettingsFromPrinterClick();
  EXPECT_EQ(OneBox().text, kGetFailed);
  EXPECT_EQ(ReadAddresses(printer_), (std::vector<int>{0x16}));
  EXPECT_EQ(form.buttons(), kAllButSave);
  EXPECT_EQ(handleField().load(), -1);
}

TEST_P(K409UsbTest, PortThatCannotOpen) {
  // Both kinds' parameters are changed, so whichever kind is under test fails to open; the message
  // names the port of that kind.
  USBParameter.X = 5;
  USBPrinterParameter.Name = "Nobody's printer";
  TK409EepromSetForm form;
  form.btnGetSettingsFromPrinterClick();
  const QString name = GetParam() == PortUSB ? "USB001" : "Nobody's printer";
  EXPECT_EQ(OneBox().text, "Can't open " + name + " port!");
  EXPECT_EQ(form.buttons(), kAllButSave);
}

// The two library kinds appear in test names as Device and Printer.
INSTANTIATE_TEST_SUITE_P(Kinds, K409UsbTest, ::testing::Values(int(PortUSB), int(PortUSBPrinter)),
                         [](const auto& info) { return info.param == PortUSB ? "Device" : "Printer"; });
