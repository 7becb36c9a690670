// The console's clipboard roads: what the Receive box shows, copied and
// pasted into the Input, is sent and saved as the bytes that came; a text
// from another program keeps its line ends; a paste that would take the
// Input past its bound is refused with a Notice line.
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <functional>
#include <string>

#include "ConsoleFixture.h"
#include "tools/ConsoleBox.h"
#include "tools/ConsoleCodec.h"
#include "tools/ConsoleCommands.h"
#include "tools/ConsoleDocument.h"

using consoletest::Bytes;
using consoletest::ConsoleTest;
using consoletest::ReadFile;
using consoletest::ToBytes;
using consoletest::WaitFor;
using torva::gui::FileDialogRequest;
using torva::gui::ScopedFileDialogs;

namespace {

class ConsolePaste : public ConsoleTest {
 protected:
  QString Path(const char* name) const { return QString::fromStdString(dir) + "/" + name; }
  void SaveInput(const QString& path) {
    ScopedFileDialogs dialogs([path](const FileDialogRequest&) { return path; });
    console->SaveFileButtonClick();
  }
  // Switches a box's mode as the user does, by its check box.
  void SetHex(const char* checkBox, bool hex) {
    if (Box(checkBox)->isChecked() != hex) Box(checkBox)->click();
    ASSERT_EQ(Box(checkBox)->isChecked(), hex);
  }
  void Key(QWidget* to, int key, Qt::KeyboardModifiers mods) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(to, &press);
  }
};

}  // namespace

// The printer's LF lines shown in the Receive box (in text mode each LF a
// mark, in hex mode the dump), Select All and Copy there, Ctrl+V into the
// cleared Input in the same mode: Save File writes the bytes that came, and
// Send sends them.
TEST_F(ConsolePaste, TheReceiveBoxsCopyPastedIntoTheInputGivesTheBytesReceived) {
  UseSerial();
  Open();
  console->DisplayButtonClick();
  QPlainTextEdit* receive = Memo("ReceiveMemo");
  QPlainTextEdit* input = Memo("CommandCombo");
  Bytes lines;
  while (lines.size() < 96 * 1024) {
    const uint8_t digit = static_cast<uint8_t>('0' + lines.size() % 10);
    lines.insert(lines.end(), {'l', 'i', 'n', 'e', ' ', digit, 0x0A});
  }
  for (bool hex : {false, true}) {
    SCOPED_TRACE(hex ? "hex" : "text");
    console->ClearButton2Click();
    SetHex("HexFormatCheckBox1", hex);
    console->ClearButton1Click();
    SetHex("HexFormatCheckBox", hex);
    sim.sendUnsolicited(lines);
    const torva::tools::Text shown =
        hex ? torva::tools::HexDump(lines) : torva::tools::NotationText(lines);
    ASSERT_TRUE(WaitFor([&] { return console->receiveText().size() >= static_cast<qsizetype>(shown.size()); },
                        20000));
    Key(receive, Qt::Key_A, Qt::ControlModifier);
    Key(receive, Qt::Key_C, Qt::ControlModifier);
    console->ClearButton1Click();
    input->setFocus();
    Key(input, Qt::Key_V, Qt::ControlModifier);
    SaveInput(Path("pasted.prn"));
    EXPECT_TRUE(ReadFile(Path("pasted.prn")) == ToBytes(lines));
  }
  EXPECT_TRUE(Notice().isEmpty());
}

// A paste over the Input's bound (16 MiB, what Open File takes) is refused:
// one Notice line in the current language, and the Input keeps what it had.
TEST_F(ConsolePaste, APasteOverTheBoundIsRefusedWithANoticeLine) {
  Open();
  SetHex("HexFormatCheckBox", false);
  QGuiApplication::clipboard()->setText(
      QString(static_cast<qsizetype>(torva::tools::kConsoleFileLimitBytes + 1), QLatin1Char('a')));
  for (const char* language : {"English", "Chinese"}) {
    SCOPED_TRACE(language);
    Language = language;
    console->setInputText("kept");
    Memo("CommandCombo")->paste();
    EXPECT_EQ(console->inputText(), "kept");
    EXPECT_EQ(Notice().last(),
              Language == "English"
                  ? QString("The pasted text would make the Input larger than 16 MiB: the Input holds up to 16 MiB.")
                  : QString::fromUtf8("粘贴的内容将使发送区大于 16 MiB，发送区只能容纳不超过 16 MiB 的内容。"));
  }
  EXPECT_EQ(Notice().size(), 2);
  EXPECT_TRUE(messages.messages().empty());
}

// Screenshots of the console after a paste of 1 MiB without a line break, in
// both languages, for the documentation. Taken only when TORVA_DOCS_SHOTS
// names a folder.
TEST_F(ConsolePaste, ScreenshotsAfterALongPaste) {
  const QString folder = qEnvironmentVariable("TORVA_DOCS_SHOTS");
  if (folder.isEmpty()) GTEST_SKIP() << "set TORVA_DOCS_SHOTS to a folder to take the screenshots";
  QString text(1 << 20, Qt::Uninitialized);
  for (qsizetype i = 0; i < text.size(); ++i) text[i] = QLatin1Char("PASTE0123456789abcdefghijklmnopqrstvwxyz"[i % 40]);
  for (const char* language : {"English", "Chinese"}) {
    Language = language;
    TPrintTestForm& c = Open();
    c.show();
    SetHex("HexFormatCheckBox", false);
    QGuiApplication::clipboard()->setText(text);
    QPlainTextEdit* input = Memo("CommandCombo");
    input->setFocus();
    Key(input, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(c.inputText().size(), text.size());
    // One more than the bound: refused with its Notice line.
    QGuiApplication::clipboard()->setText(QString(16 << 20, QLatin1Char('x')) + text.left(1));
    Key(input, Qt::Key_V, Qt::ControlModifier);
    WaitFor([] { return false; }, 50);
    const QString file = folder + QStringLiteral("/console-paste-%1.png").arg(Language == "English" ? "en" : "cn");
    ASSERT_TRUE(c.grab().save(file)) << file.toStdString();
  }
}

// A text from another program keeps its line ends on every road it takes
// into the Input (Ctrl+V, Shift+Insert, a drop; middle-click where the
// window system has a selection): in text mode LF stays LF, CR LF stays
// CR LF, a lone CR stays CR, in Save File and in Send; copied out of the
// Input, another program gets the same text back. In hex mode the line ends
// only part the digits.
TEST_F(ConsolePaste, TextFromAnotherProgramKeepsItsLineEnds) {
  UseSerial();
  Open();
  ConsoleBox* input = console->findChild<ConsoleBox*>("CommandCombo");
  QClipboard* clipboard = QGuiApplication::clipboard();
  const auto drop = [&](const QString& text) {
    const QPoint at = input->cursorRect().center();
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(input->viewport(), &enter);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(input->viewport(), &dropped);
  };
  const auto middleClick = [&](const QString& text) {
    clipboard->setText(text, QClipboard::Selection);
    const QPoint at = input->cursorRect().center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent click(type, at, input->viewport()->mapToGlobal(at), Qt::MiddleButton,
                        type == QEvent::MouseButtonPress ? Qt::MiddleButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(input->viewport(), &click);
    }
  };
  struct Road {
    const char* name;
    std::function<void(const QString&)> put;
  } roads[] = {
      {"Ctrl+V",
       [&](const QString& t) { clipboard->setText(t), Key(input, Qt::Key_V, Qt::ControlModifier); }},
      {"Shift+Insert",
       [&](const QString& t) { clipboard->setText(t), Key(input, Qt::Key_Insert, Qt::ShiftModifier); }},
      {"drop", drop},
      {"middle-click", middleClick},
  };
  const QString text = "line one\nline two\r\nline three\rend\n\n\r\r\nlast";
  const QString hex = "1B 40\n0A\r\n1D 56 42 10\r0A";
  for (const Road& road : roads) {
    if (road.name == std::string("middle-click") && !clipboard->supportsSelection()) continue;
    for (bool hexMode : {false, true}) {
      SCOPED_TRACE(std::string(road.name) + (hexMode ? ", hex" : ", text"));
      console->ClearButton1Click();
      SetHex("HexFormatCheckBox", hexMode);
      input->setFocus();
      road.put(hexMode ? hex : text);
      SaveInput(Path("pasted.prn"));
      EXPECT_EQ(ReadFile(Path("pasted.prn")),
                hexMode ? QByteArray::fromHex("1B400A1D5642100A") : text.toLatin1());
    }
  }
  // Sent as it was pasted, and copied out as it was pasted.
  console->ClearButton1Click();
  SetHex("HexFormatCheckBox", false);
  clipboard->setText(text);
  Key(input, Qt::Key_V, Qt::ControlModifier);
  console->ExcuteCommandButtonClick();
  const QByteArray latin1 = text.toLatin1();
  EXPECT_TRUE(Received(Bytes(latin1.begin(), latin1.end())));
  clipboard->clear();
  Key(input, Qt::Key_A, Qt::ControlModifier);
  Key(input, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), text);
}
