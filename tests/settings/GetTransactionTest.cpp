// A settings Get is one transaction, in every editor of every model code: a
// Get that fails, for whatever reason, leaves everything the editor shows and
// keeps as it was before it (the controls, the bytes kept beside them, such
// as the VD-K773's switch word, the two-bank high bytes and the second
// series' switch-word high byte, and Save's state), so Save and Export after
// it write exactly what they would have written before it.
//
// Each case reads the printer's defaults with a fresh editor and saves and
// exports them: the reference. Then, with the printer back at its defaults,
// a second editor reads them, a Get fails, and its Save and Export must be
// the reference byte for byte. Three ways to fail:
// - bytes the printer sends by itself just after the question of a setting
//   whose whole reply the editor keeps beside its control (or, in a model
//   that keeps none, of a setting that takes any value), taken for its
//   reply, the real replies coming one question late from there on;
// - 00 00 sent so at the read before it, which shifts the real reply of that
//   read onto it;
// - the printer's value of that setting changed, and no reply to the last
//   read: the values read before the failure are the printer's, but the Get
//   did not stand whole.
#include <gtest/gtest.h>

#include <QDialog>

#include <algorithm>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "EditorSimSupport.h"
#include "GetReads.h"
#include "SecondSeriesSimSupport.h"
#include "SettingsEditorTestSupport.h"
#include "gui/FileDialogs.h"
#include "link/PortState.h"
#include "settings/CommonAddressMap.h"
#include "settings/M512IIEepromSet.h"
#include "settings/SecondSeriesEepromSet.h"
#include "settings/SecondSeriesMap.h"
#include "settings/TwoBankMap.h"
#include "settings/VDH738EepromSet.h"
#include "shell/EditorDispatch.h"
#include "sim/SimPrinter.h"

using namespace torva::settings;
using torva::sim::Fault;
using torva::sim::FaultSpec;

namespace {

using Read = settings_test::GetRead;

// Everything an editor shows and keeps, to compare before and after a Get.
using Held = std::variant<std::pair<EditorState, SwitchWordBytes>, std::pair<TwoBankState, TwoBankKeptBytes>,
                          std::pair<second::FormState, int>>;

// Bytes in hex, one frame a line, for readable differences.
std::string Hex(const uint8_t* data, size_t n) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out += ' ';
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0xF];
  }
  return out;
}
std::string Hex(const QByteArray& bytes) {
  std::string out;
  for (qsizetype i = 0; i < bytes.size(); i += 9)
    out += Hex(reinterpret_cast<const uint8_t*>(bytes.constData()) + i,
               static_cast<size_t>(std::min<qsizetype>(9, bytes.size() - i))) +
           "\n";
  return out;
}

// The editor of a model code, whichever frame it is built on.
class Editor {
 public:
  explicit Editor(int model) : dialog_(CreateSettingsEditor(model, nullptr)) {
    common_ = dynamic_cast<TCommonAddressEepromSetForm*>(dialog_.get());
    twoBank_ = dynamic_cast<TTwoBankEepromSetForm*>(dialog_.get());
    second_ = dynamic_cast<TSecondSeriesEepromSetForm*>(dialog_.get());
  }
  bool exists() const { return common_ || twoBank_ || second_; }

  SettingLink& link() {
    if (common_) return common_->link();
    if (twoBank_) return twoBank_->link();
    return second_->link();
  }
  void Get() {
    if (common_) common_->btnGetSettingsFromPrinterClick();
    if (twoBank_) twoBank_->btnGetSettingsFromPrinterClick();
    if (second_) second_->btnGetSettingsFromPrinterClick();
  }
  void Save() {
    if (common_) common_->btnSaveSettingsToPrinterClick();
    if (twoBank_) twoBank_->btnSaveSettingsToPrinterClick();
    if (second_) second_->btnSaveSettingsToPrinterClick();
  }
  void Export() {
    if (common_) common_->btnExportSettingsToFileClick();
    if (twoBank_) twoBank_->btnExportSettingsToFileClick();
    if (second_) second_->btnExportSettingsToFileClick();
  }
  bool saveEnabled() const {
    if (common_) return common_->saveEnabled();
    if (twoBank_) return twoBank_->saveEnabled();
    return second_->buttons().save;
  }
  // What the last Get or Save said: the result line, or the box of an
  // editor that reports in boxes.
  QString said(const MessageRecorder& messages) const {
    if (common_) return common_->resultText();
    if (twoBank_) return twoBank_->resultText();
    return messages.messages().empty() ? QString() : messages.messages().back().text;
  }
  bool GetSucceeded(const MessageRecorder& messages) const {
    return said(messages) ==
           (second_ ? settings_test::second_series::kGetOk : "Get settings from printer successfully.");
  }
  bool SaveSucceeded(const MessageRecorder& messages) const {
    return said(messages) ==
           (second_ ? settings_test::second_series::kSaveOk : "Save settings to printer successfully.");
  }
  // The command that ends a Save that reached the printer.
  const char* saveEnd() const { return second_ ? "InitializePrinter" : "FeedLine"; }

  Held held() const {
    if (common_) return std::make_pair(common_->state(), K773SwitchWord());
    if (twoBank_) return std::make_pair(twoBank_->state(), twoBank_->kept());
    return std::make_pair(second_->state(), second::HighBuf09(second_->profile()));
  }

  // The reads of its Get, in order.
  std::vector<Read> Reads() const {
    if (common_) return settings_test::CommonGetReads(common_->profile());
    if (twoBank_) return settings_test::TwoBankGetReads(twoBank_->profile(), true);
    return settings_test::SecondSeriesGetReads(second_->profile());
  }

 private:
  std::unique_ptr<QDialog> dialog_;
  TCommonAddressEepromSetForm* common_ = nullptr;
  TTwoBankEepromSetForm* twoBank_ = nullptr;
  TSecondSeriesEepromSetForm* second_ = nullptr;
};

// Where the faults go: the first of these a model's Get reads (not as its
// first or last read), with two bytes its editor takes for a value there
// that the printer does not hold. 09: the VD-K773's switch word, kept whole
// beside its data-error control, and the RW-K201 and RW-K305 switch word,
// whose high byte is kept beside the cutter control; 31: the two-bank cut
// mode, whose high byte is kept; 78 (auto-loading time) and 4A (right
// margin) take any value.
struct Target {
  int address;
  uint8_t lo, hi;
};
Target TargetFor(int model, const std::vector<Read>& reads) {
  const Target preferred[] = {
      model == 12 ? Target{0x09, 0x08, 0xCA} : Target{0x09, 0x00, 0x0C},
      {0x31, 0x01, 0x09},
      {0x78, 0x64, 0x00},
      {0x4A, 0x0B, 0x00},
  };
  for (const Target& t : preferred) {
    for (size_t i = 1; i + 1 < reads.size(); ++i) {
      if (reads[i] == Read{1, t.address, {}}) return t;
    }
  }
  return {-1, 0, 0};
}

enum class Failure {
  StrayAtTheKeptValue,  // bytes by themselves just after its question
  StrayBeforeIt,        // 00 00 so at the read before it
  NoReplyAfterAChange,  // the printer's value there changed, no reply to the last read
};

struct Port {
  const char* name;
  int kind;
  bool custom;  // the VD-K773's custom mode (class mode 1, four status bytes)
};
const Port kSerial{"Serial", PortCOM, false};
const Port kUsbDevice{"UsbDevice", PortUSB, false};
const Port kUsbPrinter{"UsbPrinter", PortUSBPrinter, false};
const Port kCustom{"Custom", PortUSBPrinter, true};

struct Case {
  int model;
  Port port;
  Failure failure;
};

// The printer's turn-around: long enough that a reply taken one question
// late is late by more than a loaded machine's scheduling.
constexpr int kReplyDelayMs = 25;

class FailedGetTest : public settings_test::SimPrinterEditorTest, public ::testing::WithParamInterface<Case> {
 protected:
  FailedGetTest() : SimPrinterEditorTest(GetParam().model) {}

  void SetUp() override {
    SimPrinterEditorTest::SetUp();
    const Case& c = GetParam();
    PrinterName = c.model;
    SetK773SwitchWord({});
    second::HighBuf09(second::SwitchWordSlot::RWK201) = 0;
    second::HighBuf09(second::SwitchWordSlot::RWK305) = 0;
    printer_.setReplyDelayMs(kReplyDelayMs);
    if (c.port.kind == PortCOM) {
      UseSerial(38400);
      return;
    }
    UseUsbSocket(c.port.kind);
    // What the host leaves unread stays in the printer for its next
    // connection, as in a real one.
    printer_.setUsbKeepsUnreadBytes(true);
    if (c.port.custom) {
      printer_.setK773Custom(true, 1, 4);
      is773Costom = 1;
      iUSBClassMode = 1;
      iStatusBytes = 4;
      iPrinterID = 1;
    }
  }
  void TearDown() override {
    iPrinterID = 0;
    SetK773SwitchWord({});
    second::HighBuf09(second::SwitchWordSlot::RWK201) = 0;
    second::HighBuf09(second::SwitchWordSlot::RWK305) = 0;
    SimPrinterEditorTest::TearDown();
  }

  // The setting writes of the Save just made, in order, one frame a line.
  std::string SaveWrites(const Editor& editor) {
    for (size_t n = 1; printer_.log(editor.saveEnd()).empty(); ++n) {
      if (!printer_.waitForLog(n, 3000)) break;
    }
    std::string out;
    for (const auto& e : printer_.log()) {
      if (e.name == "WriteSetting" || e.name == "WriteSetting2")
        out += Hex(e.frame.data(), e.frame.size()) + "\n";
    }
    return out;
  }

  QString file_;
  torva::gui::ScopedFileDialogs dialogs_{[this](const torva::gui::FileDialogRequest&) { return file_; },
                                         [](const QString&) { return true; }};
};

TEST_P(FailedGetTest, SaveAndExportWriteWhatTheyWroteBeforeIt) {
  const Case& c = GetParam();
  const int defaults = c.model;

  // The reference: the printer's defaults read, saved and exported.
  printer_.setModel(defaults);
  Editor reference(c.model);
  ASSERT_TRUE(reference.exists());
  reference.Get();
  ASSERT_TRUE(reference.GetSucceeded(messages_)) << reference.said(messages_).toStdString();
  file_ = path("reference.pes");
  reference.Export();
  const QByteArray exported = settings_test::ReadAll(file_);
  ASSERT_FALSE(exported.isEmpty()) << reference.said(messages_).toStdString();
  printer_.clearLog();
  reference.Save();
  ASSERT_TRUE(reference.SaveSucceeded(messages_)) << reference.said(messages_).toStdString();
  const auto saved = SaveWrites(reference);
  ASSERT_FALSE(saved.empty());

  // The same defaults read by a second editor, then a Get that fails.
  printer_.setModel(defaults);
  Editor editor(c.model);
  editor.Get();
  ASSERT_TRUE(editor.GetSucceeded(messages_)) << editor.said(messages_).toStdString();
  const std::vector<Read> reads = editor.Reads();
  const Target target = TargetFor(c.model, reads);
  ASSERT_NE(target.address, -1) << "a setting the faults can go to";
  const size_t at =
      static_cast<size_t>(std::find(reads.begin(), reads.end(), Read{1, target.address, {}}) - reads.begin());
  ASSERT_NE(printer_.setting(target.address), target.lo | target.hi << 8)
      << "bytes the printer does not hold";

  switch (c.failure) {
    case Failure::StrayAtTheKeptValue:
    case Failure::StrayBeforeIt: {
      FaultSpec fault{Fault::StrayBytes, 1, 0};
      const bool before = c.failure == Failure::StrayBeforeIt;
      fault.stray = before ? torva::sim::Bytes{0x00, 0x00} : torva::sim::Bytes{target.lo, target.hi};
      const Read& faulted = reads[before ? at - 1 : at];
      printer_.setAddressFault(faulted.address, faulted.bank, fault);
      break;
    }
    case Failure::NoReplyAfterAChange: {
      printer_.setSetting(target.address, static_cast<uint16_t>(target.lo | target.hi << 8));
      printer_.setAddressFault(reads.back().address, reads.back().bank, FaultSpec{Fault::NoReply, 1, 0});
      QuickReads(editor, 500);
      break;
    }
  }
  const Held before = editor.held();
  const bool saveBefore = editor.saveEnabled();
  messages_.clear();
  editor.Get();
  ASSERT_FALSE(editor.GetSucceeded(messages_)) << "the Get fails";
  printer_.clearFault();
  EXPECT_TRUE(editor.held() == before)
      << editor.said(messages_).toStdString() << ": every control and kept value as before the Get";
  EXPECT_EQ(editor.saveEnabled(), saveBefore) << "Save as it was before the Get";

  file_ = path("after.pes");
  editor.Export();
  EXPECT_EQ(Hex(settings_test::ReadAll(file_)), Hex(exported))
      << "Export writes what it wrote before the Get";
  printer_.clearLog();
  messages_.clear();
  editor.Save();
  ASSERT_TRUE(editor.SaveSucceeded(messages_)) << editor.said(messages_).toStdString();
  EXPECT_EQ(SaveWrites(editor), saved) << "Save writes what it wrote before the Get";
}

// Every model code on serial; the VD-K773 also on both USB kinds and in its
// custom mode, and a model of the two other frames on the USB kinds.
std::vector<Case> AllCases() {
  std::vector<Case> out;
  const Failure failures[] = {Failure::StrayAtTheKeptValue, Failure::StrayBeforeIt,
                              Failure::NoReplyAfterAChange};
  for (int model = 0; model <= 18; ++model)
    for (Failure f : failures) out.push_back({model, kSerial, f});
  for (const Port& port : {kUsbDevice, kUsbPrinter, kCustom})
    for (Failure f : failures) out.push_back({12, port, f});
  for (int model : {4, 18})
    for (const Port& port : {kUsbDevice, kUsbPrinter})
      for (Failure f : failures) out.push_back({model, port, f});
  return out;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  static const char* const kFailures[] = {"StrayAtTheKeptValue", "StrayBeforeIt", "NoReplyAfterAChange"};
  return "Model" + std::to_string(info.param.model) + "_" + info.param.port.name + "_" +
         kFailures[static_cast<int>(info.param.failure)];
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(ModelsPortsFailures, FailedGetTest, ::testing::ValuesIn(AllCases()), CaseName);
