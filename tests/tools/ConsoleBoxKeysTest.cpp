// The console's boxes move like a plain text box: each cursor key (with
// Shift and Ctrl) leaves the caret, the selection and the view where a bare
// QPlainTextEdit of the same size and font, showing the same document, leaves
// them, across display breaks, the text's own lines and the lines the widget
// wraps; what is typed after a move lands where the caret shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tools/ConsoleBox.h"
#include "tools/ConsoleCodec.h"
#include "tools/ConsoleDocument.h"

using namespace torva::tools;

namespace {

struct KeyPress {
  const char* name;
  int key;
  Qt::KeyboardModifiers mods = Qt::NoModifier;
  QString text = {};
};

void Press(QWidget* to, const KeyPress& k) {
  QKeyEvent press(QEvent::KeyPress, k.key, k.mods, k.text);
  QApplication::sendEvent(to, &press);
}

void Type(QWidget* to, const QString& text) {
  for (QChar c : text) {
    if (c == QLatin1Char('\n'))
      Press(to, {"Enter", Qt::Key_Return, Qt::NoModifier, "\r"});
    else
      Press(to, {"char", 0, Qt::NoModifier, QString(c)});
  }
}

// Where the caret is as the user sees it: its place in the document, the
// selection's other end, the paragraph and the screen line it is on, how far
// along that line, and the view's scroll.
struct Caret {
  int position, anchor, block, line, column, scroll;
  bool operator==(const Caret&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Caret& c) {
  return os << "position " << c.position << ", anchor " << c.anchor << ", paragraph " << c.block << ", line "
            << c.line << ", column " << c.column << ", scroll " << c.scroll;
}

Caret CaretOf(const QPlainTextEdit* edit) {
  const QTextCursor cursor = edit->textCursor();
  const QTextBlock block = cursor.block();
  const int inBlock = cursor.position() - block.position();
  const QTextLine line = block.layout() ? block.layout()->lineForTextPosition(inBlock) : QTextLine();
  return {cursor.position(),
          cursor.anchor(),
          block.blockNumber(),
          line.isValid() ? line.lineNumber() : -1,
          line.isValid() ? inBlock - line.textStart() : -1,
          edit->verticalScrollBar()->value()};
}

// A copy of `doc` (its display breaks and formats with it) that a plain
// text edit can show.
QTextDocument* PlainCopy(const QTextDocument* doc, QObject* owner) {
  QTextDocument* copy = doc->clone(owner);
  copy->setDocumentLayout(new QPlainTextDocumentLayout(copy));
  return copy;
}

// The text of a document without its display breaks.
Text TextOf(const QTextDocument* doc) {
  DisplayReader reader(doc, false);
  reader.read(INT_MAX);
  return reader.take();
}

std::string Shown(const Text& t) { return ToQString(t).toStdString(); }

// The keys of the walk, in order; the caret goes through short and long
// lines, display breaks and wrapped lines, the document's two ends, and
// selections made and given up.
const std::vector<KeyPress>& Walk() {
  static const std::vector<KeyPress> keys = {
      {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier},
      {"Down", Qt::Key_Down},
      {"Down", Qt::Key_Down},
      {"Down", Qt::Key_Down},
      {"End", Qt::Key_End},
      {"Home", Qt::Key_Home},
      {"Right", Qt::Key_Right},
      {"Right", Qt::Key_Right},
      {"Up", Qt::Key_Up},
      {"Up", Qt::Key_Up},
      {"Up", Qt::Key_Up},
      {"End", Qt::Key_End},
      {"Down", Qt::Key_Down},
      {"Down", Qt::Key_Down},
      {"Down", Qt::Key_Down},
      {"Down", Qt::Key_Down},
      {"Down", Qt::Key_Down},
      {"Down", Qt::Key_Down},
      {"Down", Qt::Key_Down},
      {"Down", Qt::Key_Down},
      {"End", Qt::Key_End},
      {"Left", Qt::Key_Left},
      {"Up", Qt::Key_Up},
      {"Home", Qt::Key_Home},
      {"Left", Qt::Key_Left},
      {"Right", Qt::Key_Right},
      {"Shift+Down", Qt::Key_Down, Qt::ShiftModifier},
      {"Shift+Down", Qt::Key_Down, Qt::ShiftModifier},
      {"Shift+End", Qt::Key_End, Qt::ShiftModifier},
      {"Shift+Up", Qt::Key_Up, Qt::ShiftModifier},
      {"Shift+Home", Qt::Key_Home, Qt::ShiftModifier},
      {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier},
      {"Left", Qt::Key_Left},
      {"PageDown", Qt::Key_PageDown},
      {"PageDown", Qt::Key_PageDown},
      {"Up", Qt::Key_Up},
      {"PageUp", Qt::Key_PageUp},
      {"Shift+PageDown", Qt::Key_PageDown, Qt::ShiftModifier},
      {"Shift+PageUp", Qt::Key_PageUp, Qt::ShiftModifier},
      {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier},
      {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier},
      {"Ctrl+Shift+Right", Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier},
      {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier},
      {"Ctrl+Shift+Left", Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier},
      {"Ctrl+Down", Qt::Key_Down, Qt::ControlModifier},
      {"Ctrl+Up", Qt::Key_Up, Qt::ControlModifier},
      {"Ctrl+End", Qt::Key_End, Qt::ControlModifier},
      {"Up", Qt::Key_Up},
      {"Up", Qt::Key_Up},
      {"Shift+Up", Qt::Key_Up, Qt::ShiftModifier},
      {"Shift+PageUp", Qt::Key_PageUp, Qt::ShiftModifier},
      {"Down", Qt::Key_Down},
      {"Ctrl+Shift+End", Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier},
      {"Ctrl+Shift+Home", Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier},
      {"Shift+Down", Qt::Key_Down, Qt::ShiftModifier},
      {"Up", Qt::Key_Up},
      {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, QString(QChar(1))},
      {"Right", Qt::Key_Right},
      {"Shift+Up", Qt::Key_Up, Qt::ShiftModifier},
      {"Shift+Up", Qt::Key_Up, Qt::ShiftModifier},
  };
  return keys;
}

class ConsoleBoxKeys : public ::testing::Test {
 protected:
  // A console box and a bare editor side by side: same size, font, wrap and
  // scroll bars, each showing `doc` (the console box's own copy of it).
  void ShowBoth(const QTextDocument* doc, bool readOnly) {
    box = std::make_unique<ConsoleBox>();
    bare = std::make_unique<QPlainTextEdit>();
    for (QPlainTextEdit* e : {static_cast<QPlainTextEdit*>(box.get()), bare.get()}) {
      e->setFont(font);
      e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      e->resize(330, 150);
      e->setReadOnly(readOnly);
      e->show();
    }
    box->setMode(mode);
    box->install(PlainCopy(doc, nullptr));
    bare->setDocument(PlainCopy(doc, bare.get()));
    ASSERT_EQ(box->lineWrapMode(), bare->lineWrapMode());
    ASSERT_EQ(box->viewport()->width(), bare->viewport()->width());
  }

  // Each key of the walk given to both, the caret compared after each.
  void WalkBoth(size_t keys = SIZE_MAX) {
    const std::vector<KeyPress>& walk = Walk();
    for (size_t i = 0; i < walk.size() && i < keys; ++i) {
      Press(box.get(), walk[i]);
      Press(bare.get(), walk[i]);
      ASSERT_EQ(CaretOf(box.get()), CaretOf(bare.get())) << "key " << i << ": " << walk[i].name;
    }
  }

  // The walk over `doc`, and after each of its steps (the walk again up to
  // there) a letter typed: it lands where the bare editor puts it.
  void WalkAndTypeOver(const QTextDocument* doc) {
    ShowBoth(doc, false);
    WalkBoth();
    if (HasFatalFailure()) return;
    for (size_t steps = 1; steps <= Walk().size(); ++steps) {
      SCOPED_TRACE("typed after key " + std::to_string(steps - 1) + ": " + Walk()[steps - 1].name);
      ShowBoth(doc, false);
      WalkBoth(steps);
      if (HasFatalFailure()) return;
      Type(box.get(), "X");
      Type(bare.get(), "X");
      ASSERT_EQ(Shown(box->boxText()), Shown(TextOf(bare->document())));
    }
  }

  QFont font = QApplication::font();
  BoxMode mode = BoxMode::Text;
  std::unique_ptr<ConsoleBox> box;
  std::unique_ptr<QPlainTextEdit> bare;
};

// Lines typed into the Input as the user types them: short ones, an empty
// one, one longer than a display line, in both modes.
TEST_F(ConsoleBoxKeys, KeysOverTypedLinesMoveAsInAPlainBox) {
  const QString textLines = QString("first line\nsecond line\nthird line\nfourth line\n\nshort\n") +
                            QString("a long typed line ").repeated(16) + "\nafter\nx\n" +
                            QString("twelve words of an ordinary line typed by hand here\n").repeated(6) +
                            "last";
  const QString hexLines = QString("1B 40\n1D 56 42 10\n0A\n\n") +
                           QString("1D 28 41 02 00 02 02 ").repeated(12) + "\n10 04 01\n" +
                           QString("1B 61 01 0A 0A 0A 1B 64 05\n").repeated(8) + "1B 40";
  for (BoxMode m : {BoxMode::Text, BoxMode::Hex}) {
    mode = m;
    SCOPED_TRACE(m == BoxMode::Text ? "text" : "hex");
    ConsoleBox maker;
    maker.setMode(m);
    maker.resize(330, 150);
    maker.show();
    Type(&maker, m == BoxMode::Text ? textLines : hexLines);
    ASSERT_EQ(Shown(maker.boxText()), (m == BoxMode::Text ? textLines : hexLines).toStdString());
    WalkAndTypeOver(maker.document());
  }
}

// One long line pasted (display breaks every 128 characters, each display
// line wrapped by the widget), and pasted lines with LF ends, which end
// their display lines in text mode.
TEST_F(ConsoleBoxKeys, KeysOverALongPastedLineMoveAsInAPlainBox) {
  QString words;
  for (int i = 0; words.size() < 1500; ++i) words += QString("w%1 ").arg(i * 7919 % 1000);
  const QString lfLines = QString("lines with LF ends\n").repeated(3) + words.left(300) + "\nend\n";
  const QString hex = QString("1B 40 1D 56 42 10 ").repeated(90);
  struct Case {
    const char* what;
    BoxMode mode;
    QString pasted;
  } cases[] = {
      {"a long line, text", BoxMode::Text, words},
      {"LF lines, text", BoxMode::Text, lfLines},
      {"a long hex line", BoxMode::Hex, hex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mode = c.mode;
    ConsoleBox maker;
    maker.setMode(c.mode);
    maker.resize(330, 150);
    maker.show();
    QGuiApplication::clipboard()->setText(c.pasted);
    Press(&maker, {"Ctrl+V", Qt::Key_V, Qt::ControlModifier});
    ASSERT_GT(maker.document()->lineCount(), 10);
    WalkAndTypeOver(maker.document());
  }
}

// The lines the user typed in the Input, an Enter after each: Ctrl+Home and
// Down three times reach the fourth line, End that line's end; in a line
// the widget wraps, End stays on its screen line and Up goes one screen
// line up; Page Down moves.
TEST_F(ConsoleBoxKeys, DownThreeTimesReachesTheFourthLine) {
  ConsoleBox maker;
  maker.setMode(BoxMode::Text);
  maker.resize(330, 150);
  maker.show();
  Type(&maker,
       "first line\nsecond line\nthird line\nfourth line\n" + QString("long ").repeated(60) + "\nend");
  ShowBoth(maker.document(), false);
  for (auto k : {KeyPress{"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier}, KeyPress{"Down", Qt::Key_Down},
                 KeyPress{"Down", Qt::Key_Down}, KeyPress{"Down", Qt::Key_Down}})
    Press(box.get(), k);
  Type(box.get(), "X");
  Press(box.get(), {"End", Qt::Key_End});
  Type(box.get(), "Y");
  const std::string want = "first line\nsecond line\nthird line\nXfourth lineY\nlong ";
  EXPECT_EQ(Shown(box->boxText()).substr(0, want.size()), want);

  const auto screenLine = [&] {
    const QTextCursor c = box->textCursor();
    return std::pair(c.blockNumber(),
                     c.block().layout()->lineForTextPosition(c.positionInBlock()).lineNumber());
  };
  Press(box.get(), {"Down", Qt::Key_Down});
  Press(box.get(), {"Down", Qt::Key_Down});
  const auto inLong = screenLine();
  Press(box.get(), {"End", Qt::Key_End});
  EXPECT_EQ(screenLine(), inLong);
  // The last screen line of the long line's paragraph, then Up.
  QTextCursor last = box->textCursor();
  last.movePosition(QTextCursor::EndOfBlock);
  box->setTextCursor(last);
  const auto atLast = screenLine();
  ASSERT_GT(atLast.second, 0);
  Press(box.get(), {"Up", Qt::Key_Up});
  EXPECT_EQ(screenLine(), std::pair(atLast.first, atLast.second - 1));

  Press(box.get(), {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier});
  Press(box.get(), {"PageDown", Qt::Key_PageDown});
  EXPECT_GT(screenLine(), std::pair(0, 0));
  EXPECT_GT(box->textCursor().position(), 0);
}

// The Receive box, read-only, scrolls by the keys as a read-only plain box
// does, over what the printer sent in either mode.
TEST_F(ConsoleBoxKeys, TheReceiveBoxScrollsAsAPlainReadOnlyBox) {
  Bytes stream;
  for (int i = 0; i < 3000; ++i) stream.push_back(i % 97 == 96 ? 0x0A : i % 500 == 499 ? 0x0D : 'a' + i % 26);
  for (BoxMode m : {BoxMode::Text, BoxMode::Hex}) {
    SCOPED_TRACE(m == BoxMode::Text ? "text" : "hex");
    mode = m;
    ConsoleBox maker;
    maker.setReadOnly(true);
    maker.document()->setUndoRedoEnabled(false);
    for (size_t at = 0; at < stream.size(); at += 700) {
      const std::span<const uint8_t> read(stream.data() + at, std::min<size_t>(700, stream.size() - at));
      maker.appendDisplay(
          DisplayText(m == BoxMode::Text ? NotationText(read) : HexDump(read, static_cast<int>(at % 16)), m,
                      maker.lastLineColumn()));
    }
    ShowBoth(maker.document(), true);
    WalkBoth();
  }
}

}  // namespace

namespace {

// The document position just after the n-th character of the box's text
// (before a display break there).
int PositionAfter(const ConsoleBox& box, int n) {
  const Text display = ReadDisplay(box.document(), 0, box.document()->characterCount());
  int position = 0;
  for (int seen = 0; seen < n; ++position) seen += display[static_cast<size_t>(position)] != kDisplayBreak;
  return position;
}

}  // namespace

// Ctrl+K, where the platform binds it (X11), deletes to the end of the
// text's line as in a plain text box: not to the end of the paragraph the
// box groups many lines in; across display breaks; in text mode up to an LF
// mark. One undo brings the text back.
TEST_F(ConsoleBoxKeys, CtrlKDeletesToTheEndOfTheTextsLineOnX11) {
  const QList<QKeySequence> bound = QKeySequence::keyBindings(QKeySequence::DeleteEndOfLine);
  if (bound.isEmpty())
    GTEST_SKIP() << "the platform binds no key to delete to the line's end (X11 has Ctrl+K)";
  const QKeyCombination ctrlK = bound.front()[0];
  const QString lf = ToQString(Text(1, kLoneLfSymbol));
  const QString longLine = QString("abcdefghij").repeated(30);
  struct Case {
    const char* what;
    BoxMode mode;
    QString text;
    int caret;
    QString want;
  } cases[] = {
      {"a line among others", BoxMode::Text, "first line\nsecond line\nthird", 1, "f\nsecond line\nthird"},
      {"one before the line's end", BoxMode::Text, "first line\nsecond", 9, "first lin\nsecond"},
      {"at the line's end: nothing", BoxMode::Text, "first line\nsecond", 10, "first line\nsecond"},
      {"the last line", BoxMode::Text, "ab\ncd", 4, "ab\nc"},
      {"a long line, across its display breaks", BoxMode::Text, longLine + "\nnext", 5, "abcde\nnext"},
      {"from a display line's start", BoxMode::Text, longLine + "\nnext", 128, longLine.left(128) + "\nnext"},
      {"up to an LF mark", BoxMode::Text, "ab" + lf + "cd" + lf, 0, lf + "cd" + lf},
      {"hex, a long line", BoxMode::Hex, QString("1B ").repeated(100) + "\n0A", 3, "1B \n0A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleBox box;
    box.setMode(c.mode);
    box.resize(330, 150);
    box.show();
    box.setBoxText(ToText(c.text));
    QTextCursor caret = box.textCursor();
    caret.setPosition(PositionAfter(box, c.caret));
    box.setTextCursor(caret);
    Press(&box, {"Ctrl+K", ctrlK.key(), ctrlK.keyboardModifiers()});
    EXPECT_EQ(Shown(box.boxText()), c.want.toStdString());
    EXPECT_EQ(Shown(WithoutDisplayBreaks(ReadDisplay(box.document(), 0, box.document()->characterCount()))),
              c.want.toStdString());
    if (c.want != c.text) {
      Press(&box, {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier});
      EXPECT_EQ(Shown(box.boxText()), c.text.toStdString());
    }
  }
}
