// The console's boxes: documents laid out in display lines (built, appended
// to, read back) and the editing of such a document, as the user types,
// deletes, pastes, copies and undoes. Whatever is done, the box's bytes are
// exact and its paragraphs stay short.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tools/ConsoleBox.h"
#include "tools/ConsoleCodec.h"
#include "tools/ConsoleDocument.h"
#include "tools/ConsoleMarks.h"

using namespace torva::tools;

namespace {

const Text kLf(1, kLoneLfSymbol);

int LongestParagraph(const QTextDocument* doc) {
  int longest = 0;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) longest = std::max(longest, b.length());
  return longest;
}

Text WholeDisplay(const QTextDocument* doc) { return ReadDisplay(doc, 0, doc->characterCount()); }

std::string Utf8(const Text& t) {
  Text shown = t;
  for (char16_t& c : shown)
    if (c == kDisplayBreak) c = u'|';
  return ToQString(shown).toStdString();
}

Bytes BytesOf(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }
// The first n bytes of s (which may hold the byte 00).
Bytes BytesOf(const char* s, size_t n) { return Bytes(s, s + n); }

}  // namespace

// --- documents

TEST(ConsoleDocument, ABuiltDocumentReadsBackAsItsDisplayText) {
  Bytes lfOnly;
  for (int i = 0; i < 100000; ++i) lfOnly.push_back(i % 50 == 49 ? 0x0A : i % 50 == 20 ? 0x0D : 'a' + i % 26);
  for (int i = 0; i < 3000; ++i) lfOnly.insert(lfOnly.end(), {0x0D, 0x0A});  // a run of CR LF
  const Text display = DisplayText(NotationText(lfOnly), BoxMode::Text);
  std::unique_ptr<QTextDocument> doc(BuildDocument(display, QFont(), true, QThread::currentThread()));
  EXPECT_EQ(Utf8(WholeDisplay(doc.get())), Utf8(display));
  EXPECT_LE(LongestParagraph(doc.get()), kParagraphLimit);
  EXPECT_GT(doc->blockCount(), 1);
  EXPECT_TRUE(doc->isUndoRedoEnabled());
  EXPECT_EQ(doc->availableUndoSteps(), 0);
  // Read a slice at a time, with or without the display breaks.
  for (bool breaks : {true, false}) {
    DisplayReader reader(doc.get(), breaks);
    int slices = 1;
    while (!reader.read(0)) ++slices;
    EXPECT_GT(slices, 1);
    EXPECT_EQ(reader.take(), breaks ? display : WithoutDisplayBreaks(display));
  }
  // A part of it: the positions count every character and break.
  EXPECT_EQ(ReadDisplay(doc.get(), 3, 60), display.substr(3, 57));
}

// Appended a piece at a time, as the printer's reads come, a document holds
// what one built at once does, in paragraphs as short.
TEST(ConsoleDocument, AppendsGoOnFromTheLastLine) {
  Text text;
  for (int i = 0; i < 4000; ++i) text += i % 7 == 0 ? kLf : i % 11 == 0 ? Text(u"\n") : Text(u"xyzw");
  text += Text(3000, u'q');  // and a long line without a break
  QTextDocument doc;
  doc.setUndoRedoEnabled(false);
  for (size_t at = 0; at < text.size();) {
    const size_t n = std::min<size_t>(1 + at % 97, text.size() - at);
    AppendDisplay(&doc, DisplayText(text.substr(at, n), BoxMode::Text, LastLineColumn(&doc)));
    at += n;
  }
  EXPECT_EQ(Utf8(WholeDisplay(&doc)), Utf8(DisplayText(text, BoxMode::Text)));
  EXPECT_LE(LongestParagraph(&doc), kParagraphLimit);
}

// --- editing

namespace {

class ConsoleBoxEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    box = std::make_unique<ConsoleBox>();
    box->setMode(BoxMode::Text);
    box->resize(400, 200);
    box->show();
  }

  void Show(const Bytes& bytes) { box->setBoxText(NotationText(bytes)); }
  Bytes BoxBytes() const { return NotationBytes(box->boxText()).value_or(Bytes{0xEE}); }
  Text Display() const { return WholeDisplay(box->document()); }

  // The caret just after the n-th character of the text (before a display
  // break there), or just before it (after one).
  void CaretAfter(int n) { Caret(n, false); }
  void CaretBefore(int n) { Caret(n, true); }
  void Caret(int n, bool pastBreaks) {
    const Text display = Display();
    int position = 0, seen = 0;
    while (seen < n) seen += display[static_cast<size_t>(position++)] != kDisplayBreak;
    while (pastBreaks && static_cast<size_t>(position) < display.size() && display[position] == kDisplayBreak)
      ++position;
    QTextCursor c = box->textCursor();
    c.setPosition(position);
    box->setTextCursor(c);
  }
  void Select(int from, int to) {
    CaretBefore(from);
    QTextCursor c = box->textCursor();
    const int start = c.position();
    CaretAfter(to);
    const int end = box->textCursor().position();
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    box->setTextCursor(c);
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(box.get(), &press);
  }
  void Type(const QString& text) {
    for (QChar c : text) Key(0, Qt::NoModifier, QString(c));
  }
  // An input method's text committed, in place of the `replaced` characters
  // from `from` characters after the caret (none by default).
  void Compose(const QString& commit, int from = 0, int replaced = 0) {
    QInputMethodEvent event;
    event.setCommitString(commit, from, replaced);
    QApplication::sendEvent(box.get(), &event);
  }
  // A click of the left button at a point of the box's viewport.
  void Click(QPoint at) {
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, at, box->viewport()->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(box->viewport(), &event);
    }
  }
  // An input method's text being composed, not committed yet.
  void Preedit(const QString& text) {
    QInputMethodEvent event(text, {});
    QApplication::sendEvent(box.get(), &event);
  }
  // Drops `text` from elsewhere just before the n-th character of the text.
  void Drop(int n, const QString& text) {
    CaretBefore(n);
    const QPointF at = box->cursorRect().center();
    CaretAfter(0);
    QMimeData data;
    data.setText(text);
    // The toolkit takes a drop only where a drag entered.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box->viewport(), &drop);
  }
  // Undo and redo by the platform's keys (redo is Ctrl+Shift+Z on X11).
  void Undo() { Standard(QKeySequence::Undo); }
  void Redo() { Standard(QKeySequence::Redo); }
  void Standard(QKeySequence::StandardKey key) {
    const QKeyCombination c = QKeySequence(key)[0];
    Key(c.key(), c.keyboardModifiers());
  }

  // The box is laid out as a freshly shown text is.
  void ExpectLaidOut() {
    EXPECT_EQ(Utf8(Display()), Utf8(DisplayText(box->boxText(), box->mode())))
        << "bytes: " << BoxBytes().size();
    EXPECT_LE(LongestParagraph(box->document()), kParagraphLimit);
  }

  std::unique_ptr<ConsoleBox> box;
};

}  // namespace

// What the user types keeps its meaning beside display breaks: Enter is CR
// LF, a deleted LF mark joins its lines, Backspace and Delete at a display
// break delete the character beyond it; one undo takes each action back
// with its layout, and redo brings it again.
TEST_F(ConsoleBoxEdit, EditsBesideDisplayBreaksKeepTheirBytes) {
  // "ab" LF "cd" LF: two display lines, each ending in its LF mark.
  const Bytes start = BytesOf("ab\ncd\n");
  struct Case {
    const char* what;
    std::function<void()> edit;
    Bytes want;
    int steps = 1;  // undo steps: one an action of the user's, its layout with it
  } cases[] = {
      {"Enter after an LF mark", [&] { CaretAfter(3), Key(Qt::Key_Return, Qt::NoModifier, "\r"); },
       BytesOf("ab\n\r\ncd\n")},
      {"Shift+Enter", [&] { CaretAfter(3), Key(Qt::Key_Return, Qt::ShiftModifier, "\r"); },
       BytesOf("ab\n\r\ncd\n")},
      {"Enter mid-line", [&] { CaretAfter(1), Key(Qt::Key_Enter, Qt::KeypadModifier, "\r"); },
       BytesOf("a\r\nb\ncd\n")},
      {"Enter at a line's start", [&] { CaretBefore(3), Key(Qt::Key_Return, Qt::NoModifier, "\r"); },
       BytesOf("ab\n\r\ncd\n")},
      {"Backspace at a line's start", [&] { CaretBefore(3), Key(Qt::Key_Backspace); }, BytesOf("abcd\n")},
      {"Backspace after the mark", [&] { CaretAfter(3), Key(Qt::Key_Backspace); }, BytesOf("abcd\n")},
      {"Delete before the mark", [&] { CaretAfter(2), Key(Qt::Key_Delete); }, BytesOf("abcd\n")},
      {"Delete after the mark", [&] { CaretAfter(3), Key(Qt::Key_Delete); }, BytesOf("ab\nd\n")},
      {"typing after the mark", [&] { CaretAfter(3), Type("x"); }, BytesOf("ab\nxcd\n")},
      {"typing at the end", [&] { CaretAfter(6), Type("yz"); }, BytesOf("ab\ncd\nyz")},
      {"typing over a selection across the break", [&] { Select(1, 4), Type("z"); }, BytesOf("azd\n")},
      {"Enter over a selection", [&] { Select(1, 4), Key(Qt::Key_Return, Qt::NoModifier, "\r"); },
       BytesOf("a\r\nd\n")},
      {"Ctrl+X over a selection across the break", [&] { Select(1, 4), Key(Qt::Key_X, Qt::ControlModifier); },
       BytesOf("ad\n")},
      {"an input method's text with a line break", [&] { CaretAfter(1), Compose("x\ny"); },
       BytesOf("ax\r\nyb\ncd\n")},
      {"text with line ends dropped: each kept", [&] { Drop(3, "p\nq\r\nr"); }, BytesOf("ab\np\nq\r\nrcd\n")},
      {"typed into the last line, then Enter",
       [&] { CaretAfter(6), Type("x"), Key(Qt::Key_Return, {}, "\r"), Type("y"); },
       BytesOf("ab\ncd\nx\r\ny"), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Show(start);
    const Text shown = Display();
    c.edit();
    EXPECT_EQ(BoxBytes(), c.want);
    ExpectLaidOut();
    const Text edited = Display();
    // One undo step for each action, and each shows a laid-out text: an
    // edit and its layout go together; redo the same way.
    for (int i = 0; i < c.steps; ++i) {
      Undo();
      ExpectLaidOut();
    }
    EXPECT_EQ(BoxBytes(), start);
    EXPECT_EQ(Utf8(Display()), Utf8(shown));
    EXPECT_FALSE(box->document()->isUndoAvailable());
    for (int i = 0; i < c.steps; ++i) {
      Redo();
      ExpectLaidOut();
    }
    EXPECT_FALSE(box->document()->isRedoAvailable());
    EXPECT_EQ(BoxBytes(), c.want);
    EXPECT_EQ(Utf8(Display()), Utf8(edited));
  }
}

// A character typed just before the last one of a paragraph whose first
// lines are above the view (a long text scrolled to its end): the box holds
// it, in either mode, where the editor used to fall over showing the caret.
TEST_F(ConsoleBoxEdit, TypingBeforeAParagraphsLastCharacterBelowItsFirstLines) {
  Text lines;
  for (int i = 0; i < 40; ++i) lines += {u'l', static_cast<char16_t>(u'0' + i % 10), u'\n'};
  Text pairs;
  for (int i = 0; i < 40 * kDumpPairsPerLine; ++i) pairs += u"1B ";
  for (const auto& [mode, text] : {std::pair{BoxMode::Text, lines + u"ab"}, std::pair{BoxMode::Hex, pairs + u"40"}}) {
    SCOPED_TRACE(mode == BoxMode::Hex ? "hex" : "text");
    box->setMode(mode);
    box->setBoxText(text);
    ASSERT_EQ(box->document()->blockCount(), 1);
    const int last = static_cast<int>(text.size()) - 1;
    CaretAfter(last);
    box->ensureCursorVisible();
    Type("9");
    Text want = text;
    want.insert(static_cast<size_t>(last), u"9");
    EXPECT_EQ(Utf8(box->boxText()), Utf8(want));
    ExpectLaidOut();
    Undo();
    EXPECT_EQ(Utf8(box->boxText()), Utf8(text));
  }
}

// A long line typed or pasted is laid out in display lines as the user goes;
// its bytes are what was typed.
TEST_F(ConsoleBoxEdit, ALongLineStaysInShortDisplayLines) {
  Show(Bytes(600, 'q'));
  ExpectLaidOut();
  CaretAfter(300);
  Type("ABC");  // the display lines after it move on
  ExpectLaidOut();
  Bytes want(600, 'q');
  want.insert(want.begin() + 300, {'A', 'B', 'C'});
  EXPECT_EQ(BoxBytes(), want);
  // Backspace at the start of a display line deletes the character before it.
  CaretBefore(kDisplayLineChars);
  Key(Qt::Key_Backspace);
  want.erase(want.begin() + kDisplayLineChars - 1);
  EXPECT_EQ(BoxBytes(), want);
  ExpectLaidOut();
}

// What is copied is the selection's text: pasted into the box it gives the
// same bytes; a text from elsewhere keeps its line ends, and a long paste is
// laid out.
TEST_F(ConsoleBoxEdit, CopyAndPasteKeepTheBytes) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  Bytes lines;
  for (int i = 0; i < 40; ++i) lines.insert(lines.end(), {'l', static_cast<uint8_t>('0' + i % 10), 0x0A});
  Show(lines);
  Select(4, 20);  // across six display breaks
  box->copy();
  EXPECT_EQ(clipboard->text().toLatin1().toStdString(), std::string(lines.begin() + 4, lines.begin() + 20));
  CaretAfter(static_cast<int>(box->boxText().size()));
  box->paste();
  Bytes want = lines;
  want.insert(want.end(), lines.begin() + 4, lines.begin() + 20);
  EXPECT_EQ(BoxBytes(), want);
  ExpectLaidOut();
  // A text from elsewhere: its line ends are its bytes.
  clipboard->setText("x\ny\r\nz");
  CaretAfter(0);
  box->paste();
  const Bytes now = BoxBytes();
  EXPECT_EQ(Bytes(now.begin(), now.begin() + 6), BytesOf("x\ny\r\nz"));
  // A long one without breaks, and one of many lines.
  box->clear();
  clipboard->setText(QString(20000, QLatin1Char('w')) + QString("x\n").repeated(3000));
  box->paste();
  Bytes pasted(20000, 'w');
  for (int i = 0; i < 3000; ++i) pasted.insert(pasted.end(), {'x', 0x0A});
  EXPECT_EQ(BoxBytes(), pasted);
  ExpectLaidOut();
  Undo();
  EXPECT_TRUE(box->boxText().empty());
}

// Each copy takes the box as it is then: a copy repeated without a change
// gives the same text, and one after any change (an edit, its undo, a
// selection of the same place over other letters) the text the box has now.
TEST_F(ConsoleBoxEdit, EachCopyTakesTheBoxAsItIsThen) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  Show(BytesOf("abc"));
  const auto copied = [&](int from, int to) {
    Select(from, to);
    Key(Qt::Key_C, Qt::ControlModifier);
    return clipboard->text();
  };
  EXPECT_EQ(copied(0, 3), "abc");
  EXPECT_EQ(copied(0, 3), "abc");
  CaretAfter(1), Type("x");
  EXPECT_EQ(copied(0, 4), "axbc");
  Undo();
  EXPECT_EQ(copied(0, 3), "abc");
  Select(1, 2), Type("y");
  EXPECT_EQ(copied(0, 3), "ayc");
  // Letters typed into the byte 00's: the copy carries what the box holds.
  Show({'a', 0x00});
  EXPECT_EQ(copied(0, 5), "aNULL");
  CaretAfter(5), Type("NULL");
  Select(0, 9);
  box->copy();
  CaretAfter(9);
  box->paste();
  EXPECT_EQ(BoxBytes(), (Bytes{'a', 0x00, 0x00, 'a', 0x00, 0x00}));
}

namespace {

// Letters and digits without a line break, none spelling "NULL" (no U).
QString Letters(int n) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  QString t(n, Qt::Uninitialized);
  uint32_t x = 5;
  for (QChar& c : t) c = QLatin1Char(kLetters[((x = x * 1664525u + 1013904223u) >> 24) % 61]);
  return t;
}

// The longest paragraph of [from, to] of a document.
int LongestParagraphIn(const QTextDocument* doc, int from, int to) {
  int longest = 0;
  for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() <= to; b = b.next())
    longest = std::max(longest, b.length());
  return longest;
}

}  // namespace

// Long text laid out before it reaches the document, whatever road it takes:
// each time the document announces a change (when the toolkit lays the
// changed paragraphs out) no changed paragraph is longer than the bound. A
// long text goes in the middle of a laid-out one, and over a selection; one
// undo step takes it back, redo brings it again, each laid out.
TEST_F(ConsoleBoxEdit, LongTextReachesTheDocumentInShortParagraphsOnEveryRoad) {
  const QString text = Letters(150000);  // long enough to be prepared off the window's thread
  int longestAnnounced = 0;
  const auto watch = [&] {
    QObject::connect(box->document(), &QTextDocument::contentsChange, box.get(),
                     [&](int position, int, int added) {
                       longestAnnounced =
                           std::max(longestAnnounced, LongestParagraphIn(box->document(), position, position + added));
                     });
  };
  struct Road {
    const char* name;
    std::function<void(const QString&)> put;
  } roads[] = {
      {"Ctrl+V", [&](const QString& t) { QGuiApplication::clipboard()->setText(t), Key(Qt::Key_V, Qt::ControlModifier); }},
      {"paste", [&](const QString& t) { QGuiApplication::clipboard()->setText(t), box->paste(); }},
      {"drop", [&](const QString& t) { Drop(30, t); }},
      {"input method", [&](const QString& t) { Compose(t); }},
      // Where the window system has a selection (X11): the middle button
      // pastes it at the caret's place.
      {"middle-click",
       [&](const QString& t) {
         QGuiApplication::clipboard()->setText(t, QClipboard::Selection);
         const QPoint at = box->cursorRect().center();
         QMouseEvent press(QEvent::MouseButtonPress, at, box->viewport()->mapToGlobal(at), Qt::MiddleButton,
                           Qt::MiddleButton, Qt::NoModifier);
         QApplication::sendEvent(box->viewport(), &press);
         QMouseEvent release(QEvent::MouseButtonRelease, at, box->viewport()->mapToGlobal(at), Qt::MiddleButton,
                             Qt::NoButton, Qt::NoModifier);
         QApplication::sendEvent(box->viewport(), &release);
       }},
  };
  for (BoxMode mode : {BoxMode::Text, BoxMode::Hex}) {
    for (const Road& road : roads) {
      if (road.name == std::string("middle-click") && !QGuiApplication::clipboard()->supportsSelection()) continue;
      for (bool overSelection : {false, true}) {
        if (overSelection && road.name == std::string("middle-click")) continue;  // it clicks a caret's place
        SCOPED_TRACE(std::string(road.name) + (mode == BoxMode::Hex ? ", hex" : ", text") +
                     (overSelection ? ", over a selection" : ""));
        box->setMode(mode);
        const QString before = mode == BoxMode::Hex ? QString("1B40").repeated(300) : Letters(1200);
        box->setBoxText(ToText(before));
        watch();
        const QString put = mode == BoxMode::Hex ? QString("0A").repeated(75000) : text;
        // In the first display line, where a drop can reach it.
        if (overSelection)
          Select(30, 700);
        else
          CaretAfter(30);
        const Text shown = Display();
        longestAnnounced = 0;
        road.put(put);
        EXPECT_LE(longestAnnounced, kParagraphLimit);
        const bool dropped = road.name == std::string("drop");  // a drop leaves the selection
        const QString want = before.left(30) + put + before.mid(overSelection && !dropped ? 700 : 30);
        EXPECT_TRUE(ToQString(box->boxText()) == want);
        ExpectLaidOut();
        const Text edited = Display();
        longestAnnounced = 0;
        Undo();
        EXPECT_EQ(Utf8(Display()), Utf8(shown));
        Redo();
        EXPECT_TRUE(Display() == edited);
        EXPECT_LE(longestAnnounced, kParagraphLimit);
      }
    }
  }
}

// While a long text is made ready, the window paints but what the user types
// or composes meanwhile is dropped: the box gets the pasted text alone.
TEST_F(ConsoleBoxEdit, InputDuringALongPasteIsDropped) {
  const QString text = Letters(150000);
  QGuiApplication::clipboard()->setText(text);
  bool ran = false;
  // Posted before the paste: delivered by the event loop that runs meanwhile.
  QTimer::singleShot(0, box.get(), [&] {
    ran = true;
    Type("typed");
    Compose("composed");
  });
  box->paste();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(ToQString(box->boxText()) == text);
  ExpectLaidOut();
}

// Text pasted at the edges of display lines and of paragraphs, beside LF
// marks: the box is laid out as a freshly shown text is, and holds the bytes.
TEST_F(ConsoleBoxEdit, PastesAtLineAndParagraphEdgesAreLaidOut) {
  Text start;
  for (int i = 0; i < 9000; ++i) start.push_back(i % 700 == 699 ? kLoneLfSymbol : u'a' + i % 26);
  const QString lf = ToQString(kLf);
  // Pasted, and as the box holds it: CR LF a line break, LF alone its mark.
  const std::pair<QString, QString> pieces[] = {{"x", "x"},
                                                {Letters(200), Letters(200)},
                                                {"a\r\nb", "a\nb"},
                                                {"a\nb", "a" + lf + "b"},
                                                {lf + lf, lf + lf},
                                                {lf + "\r\n", lf + "\n"},
                                                {Letters(5000), Letters(5000)}};
  for (int at : {0, 1, 127, 128, 129, 699, 700, 4095, 4096, 4097, 4223, 4224, 8999, 9000}) {
    for (const auto& [piece, held] : pieces) {
      SCOPED_TRACE("at " + std::to_string(at) + ", " + std::to_string(piece.size()) + " characters");
      box->setBoxText(start);
      CaretAfter(at);
      QGuiApplication::clipboard()->setText(piece);
      box->paste();
      Text want = start;
      want.insert(static_cast<size_t>(at), ToText(held));
      EXPECT_TRUE(box->boxText() == want);
      ExpectLaidOut();
    }
  }
}

// Whatever goes in by the clipboard comes out unchanged: each shape shown,
// copied (the copy stays what it was whatever the box does next) and pasted
// gives its bytes; what another program got of the copy, pasted back from
// there, gives the same bytes, the byte 00 as the letters NULL. A text from
// elsewhere keeps its line ends in text mode (LF, CR LF, a lone CR); the
// editor's separators, which no byte has, are CR LF.
TEST_F(ConsoleBoxEdit, EveryShapeSurvivesPasteAndCopyInBothModes) {
  const size_t size = 96 * 1024;
  Bytes lf, crlf, random(size);
  while (lf.size() < size) lf.insert(lf.end(), {'a', 'b', 'c', 0x0A});
  while (crlf.size() < size) crlf.insert(crlf.end(), {'x', 'y', 0x0D, 0x0A});
  uint32_t x = 11;
  for (auto& b : random) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  const struct {
    const char* name;
    Bytes bytes;
  } shapes[] = {{"no line break", Bytes(size, 'q')}, {"LF text", lf}, {"CR LF text", crlf}, {"random bytes", random}};
  QClipboard* clipboard = QGuiApplication::clipboard();
  for (BoxMode mode : {BoxMode::Text, BoxMode::Hex}) {
    box->setMode(mode);
    const auto bytesNow = [&] {
      return (mode == BoxMode::Hex ? ReadHexText(box->boxText()) : NotationBytes(box->boxText())).value_or(Bytes{});
    };
    for (const auto& shape : shapes) {
      SCOPED_TRACE(std::string(shape.name) + (mode == BoxMode::Hex ? ", hex" : ", text"));
      const Text text = mode == BoxMode::Hex ? HexDump(shape.bytes) : NotationText(shape.bytes);
      // The console's own copy: for other programs the text with its line
      // ends (text mode) and the byte 00 as NULL, and the byte 00 kept apart
      // from letters for a paste here.
      const QString outside = ToQString(mode == BoxMode::Text ? OutsideText(text) : ScreenText(text));
      box->setBoxText(text);
      Key(Qt::Key_A, Qt::ControlModifier);
      Key(Qt::Key_C, Qt::ControlModifier);
      EXPECT_TRUE(clipboard->text() == outside);
      Key(Qt::Key_End, Qt::ControlModifier);
      Type("0");  // the box changes; the copy does not
      EXPECT_TRUE(clipboard->text() == outside);
      box->setBoxText(u"");
      Key(Qt::Key_V, Qt::ControlModifier);
      EXPECT_TRUE(bytesNow() == shape.bytes);
      ExpectLaidOut();
      // What another program got, pasted back from there: the same bytes,
      // each 00 now the letters NULL.
      clipboard->setText(outside);
      box->setBoxText(u"");
      box->paste();
      Bytes want;
      for (uint8_t b : shape.bytes)
        if (b == 0 && mode == BoxMode::Text)
          want.insert(want.end(), {'N', 'U', 'L', 'L'});
        else
          want.push_back(b);
      EXPECT_TRUE(bytesNow() == want);
      ExpectLaidOut();
    }
  }
  box->setMode(BoxMode::Text);
  box->setBoxText(u"");
  clipboard->setText(QString::fromUtf16(u"a\rb\r\nc\nd\u2028e\u2029f\r"));
  box->paste();
  EXPECT_EQ(BoxBytes(),
            (Bytes{'a', 0x0D, 'b', 0x0D, 0x0A, 'c', 0x0A, 'd', 0x0D, 0x0A, 'e', 0x0D, 0x0A, 'f', 0x0D}));
  ExpectLaidOut();
  // In hex mode line breaks are no bytes, a lone CR neither.
  box->setMode(BoxMode::Hex);
  box->setBoxText(u"");
  clipboard->setText("1B\r40\n0A");
  box->paste();
  EXPECT_EQ(ReadHexText(box->boxText()), (Bytes{0x1B, 0x40, 0x0A}));
}

// A box with a byte bound takes text up to it, counting what stays of the
// box (the selection goes) and the text's bytes in the box's mode; beyond
// it the text is refused and the box is left as it was.
TEST_F(ConsoleBoxEdit, TextBeyondTheByteBoundIsRefused) {
  int refused = 0;
  QObject::connect(box.get(), &ConsoleBox::pasteRefused, [&] { ++refused; });
  box->setByteLimit(100);
  struct Case {
    const char* what;
    BoxMode mode;
    QString holds;
    int selectFrom, selectTo;  // -1: caret at the end
    QString put;
    bool taken;
  } cases[] = {
      {"text up to the bound", BoxMode::Text, "abcdef", 1, 3, QString(96, 'x'), true},
      {"text one byte over", BoxMode::Text, "abcdef", 1, 3, QString(97, 'x'), false},
      {"a line break is two bytes", BoxMode::Text, "", -1, -1, QString(99, 'x') + "\r\n", false},
      {"an LF alone is one byte", BoxMode::Text, "", -1, -1, QString(99, 'x') + "\n", true},
      {"the byte 00 is one byte", BoxMode::Text, ToQString(kNullByteText).repeated(15), -1, -1, QString(85, 'x'),
       true},
      {"the byte 00 is one byte, over", BoxMode::Text, ToQString(kNullByteText).repeated(15), -1, -1,
       QString(86, 'x'), false},
      {"the letters NULL are four", BoxMode::Text, QString("NULL").repeated(15), -1, -1, QString(40, 'x'), true},
      {"the letters NULL are four, over", BoxMode::Text, QString("NULL").repeated(15), -1, -1, QString(41, 'x'),
       false},
      {"hex digits are half a byte", BoxMode::Hex, "", -1, -1, QString("0A ").repeated(100), true},
      {"hex over", BoxMode::Hex, "", -1, -1, QString("0A").repeated(101), false},
      {"hex over a selection", BoxMode::Hex, QString("1B").repeated(60), 0, 100, QString("0A").repeated(90), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box->setMode(c.mode);
    box->setBoxText(ToText(c.holds));
    if (c.selectFrom < 0)
      CaretAfter(static_cast<int>(c.holds.size()));
    else
      Select(c.selectFrom, c.selectTo);
    refused = 0;
    QGuiApplication::clipboard()->setText(c.put);
    box->paste();
    EXPECT_EQ(refused, c.taken ? 0 : 1);
    EXPECT_EQ(box->document()->isUndoAvailable(), c.taken);
    if (!c.taken) {
      EXPECT_TRUE(ToQString(box->boxText()) == c.holds);
    }
  }
}

// In hex mode a long typed or pasted line is laid out too; line breaks there
// are no bytes anyway.
TEST_F(ConsoleBoxEdit, HexModeLaysOutPastedLines) {
  box->setMode(BoxMode::Hex);
  box->setBoxText(u"");
  QGuiApplication::clipboard()->setText(QString("1B40").repeated(3000));
  box->paste();
  ExpectLaidOut();
  Bytes want;
  for (int i = 0; i < 3000; ++i) want.insert(want.end(), {0x1B, 0x40});
  EXPECT_EQ(ReadHexText(box->boxText()), want);
}

// Each append lays out again only the display line it goes on from: the
// paragraph it goes on in holds one display line at most, however many
// appends came before, while the lines it adds are still grouped into
// paragraphs of many lines (a paragraph a line would be slow to hand over).
TEST(ConsoleDocument, AnAppendGoesOnInAParagraphOfOneDisplayLine) {
  Bytes stream;
  for (int i = 0; i < 60000; ++i) stream.push_back(i % 80 == 79 ? 0x0A : 'a' + i % 26);
  for (BoxMode mode : {BoxMode::Text, BoxMode::Hex}) {
    SCOPED_TRACE(mode == BoxMode::Text ? "text" : "hex");
    QTextDocument doc;
    doc.setUndoRedoEnabled(false);
    size_t longestTail = 0, appends = 0;
    for (size_t at = 0; at < stream.size(); ++appends) {
      // Reads of a few bytes up to several thousand, as a streaming printer gives them.
      const size_t n = std::min<size_t>(appends % 5 == 4 ? 6000 : 1 + appends * 37 % 300, stream.size() - at);
      const std::span<const uint8_t> read(stream.data() + at, n);
      const Text text = mode == BoxMode::Text ? NotationText(read) : HexDump(read, static_cast<int>(at % 16));
      longestTail = std::max(longestTail, static_cast<size_t>(doc.lastBlock().length()));
      AppendDisplay(&doc, DisplayText(text, mode, LastLineColumn(&doc)));
      at += n;
    }
    EXPECT_LE(longestTail, static_cast<size_t>(kDisplayLineChars + 1));
    const Text whole = mode == BoxMode::Text ? NotationText(stream) : HexDump(stream);
    EXPECT_EQ(Utf8(WholeDisplay(&doc)), Utf8(DisplayText(whole, mode)));
    EXPECT_LE(LongestParagraph(&doc), kParagraphLimit);
    // The long reads' lines share paragraphs: far fewer paragraphs than lines.
    const int lines = static_cast<int>(std::count(whole.begin(), whole.end(), u'\n')) +
                      static_cast<int>(std::count(whole.begin(), whole.end(), kLoneLfSymbol));
    EXPECT_LT(doc.blockCount(), lines / 3) << "appends: " << appends;
  }
}

// A box that follows the end (the Receive box) takes each append with the
// lines a view at the end shows in paragraphs of their own, and its first
// lines too, so the view lays out only the lines it shows and passes, not a
// long paragraph among them; the text is the same, and the view stays at the
// end. A box scrolled back keeps its lines grouped as any append does.
TEST(ConsoleBoxAppend, TheLinesAtTheEndAreParagraphsOfTheirOwn) {
  ConsoleBox box;
  box.setReadOnly(true);
  box.setMode(BoxMode::Text);
  box.document()->setUndoRedoEnabled(false);
  box.resize(400, 120);
  box.show();
  Bytes stream;
  for (int i = 0; i < 30000; ++i) stream.push_back(i % 80 == 79 ? 0x0A : 'a' + i % 26);
  const Text text = NotationText(stream);
  const int shown = box.viewport()->height() / box.fontMetrics().lineSpacing();
  for (size_t at = 0; at < text.size(); at += 6000) {
    const int last = box.document()->blockCount() - 1;
    box.appendDisplay(DisplayText(text.substr(at, 6000), BoxMode::Text, box.lastLineColumn()));
    // The first lines added: the paragraph it went on in, and those after it.
    QTextBlock first = box.document()->findBlockByNumber(last);
    for (int i = 0; i < 2 * shown && first.isValid(); ++i, first = first.next())
      EXPECT_EQ(first.text().count(QChar::LineSeparator), 0) << "append at " << at << ", paragraph " << i;
  }
  EXPECT_EQ(Utf8(WholeDisplay(box.document())), Utf8(DisplayText(text, BoxMode::Text)));
  EXPECT_EQ(box.verticalScrollBar()->value(), box.verticalScrollBar()->maximum());
  QTextBlock b = box.document()->lastBlock();
  for (int i = 0; i < shown; ++i, b = b.previous()) {
    ASSERT_TRUE(b.isValid());
    EXPECT_EQ(b.text().count(QChar::LineSeparator), 0) << "paragraph " << i << " from the end";
  }
  // Far fewer paragraphs than lines all the same: the rest stay grouped.
  EXPECT_LT(box.document()->blockCount(), static_cast<int>(stream.size() / 80) / 2);
  // Scrolled back, an append adds its lines grouped.
  box.verticalScrollBar()->setValue(0);
  const int before = box.document()->blockCount();
  box.appendDisplay(DisplayText(text.substr(0, 6000), BoxMode::Text, box.lastLineColumn()));
  EXPECT_LE(box.document()->blockCount() - before, 3);
  EXPECT_EQ(box.verticalScrollBar()->value(), 0);
}

// --- the byte 00 and the letters N U L L in text mode

namespace {

// The letters of the document that are the byte 00's.
int MarkedLetters(const QTextDocument* doc) {
  const NullMarks* marks = NullMarks::Of(doc);
  return marks ? kNullMarkLength * static_cast<int>(marks->list().size()) : 0;
}

}  // namespace

// Letters the user types as "NULL" are the byte 00, drawn apart; letters
// from elsewhere stay letters; an edit into or beside the byte's letters
// leaves letters. Each edit is one undo step that brings the marks back.
TEST_F(ConsoleBoxEdit, TypedNullIsTheByteAndOtherLettersStayLetters) {
  const Bytes nulLetters = BytesOf("NUL");
  // A full display line, and the letters ULL on the next.
  Bytes fullLine(kDisplayLineChars, 'a');
  fullLine.insert(fullLine.end(), {'U', 'L', 'L'});
  Bytes fullLineTyped(kDisplayLineChars, 'a');
  fullLineTyped.push_back(0x00);
  struct Case {
    const char* what;
    Bytes start;
    std::function<void()> edit;
    Bytes want;
  } cases[] = {
      {"NULL typed", {}, [&] { Type("NULL"); }, {0x00}},
      {"ANULLB typed", {}, [&] { Type("ANULLB"); }, {'A', 0x00, 'B'}},
      {"the last letter typed after letters of a file", nulLetters, [&] { CaretAfter(3), Type("L"); }, {0x00}},
      {"the first letter typed before them", BytesOf("ULL"), [&] { CaretAfter(0), Type("N"); }, {0x00}},
      // The new layout puts a display break before the letter typed.
      {"the first letter typed at the end of a full display line", fullLine,
       [&] { CaretAfter(kDisplayLineChars), Type("N"); }, fullLineTyped},
      {"typing beside the file's NULL", BytesOf("NULL"), [&] { CaretAfter(4), Type("x"); }, BytesOf("NULLx")},
      {"typing after the byte", {0x00}, [&] { CaretAfter(4), Type("x"); }, {0x00, 'x'}},
      {"typing before the byte", {0x00}, [&] { CaretAfter(0), Type("x"); }, {'x', 0x00}},
      {"NULL typed right after the byte", {0x00}, [&] { CaretAfter(4), Type("NULL"); }, {0x00, 0x00}},
      {"typing into the byte", {0x00}, [&] { CaretAfter(2), Type("x"); }, BytesOf("NUxLL")},
      {"Backspace after the byte", {'A', 0x00}, [&] { CaretAfter(5), Key(Qt::Key_Backspace); }, BytesOf("ANUL")},
      {"Delete before the byte", {0x00, 'B'}, [&] { CaretAfter(0), Key(Qt::Key_Delete); }, BytesOf("ULLB")},
      {"Enter into the byte", {0x00}, [&] { CaretAfter(2), Key(Qt::Key_Return, {}, "\r"); }, BytesOf("NU\r\nLL")},
      {"a deletion that brings letters together makes no byte", BytesOf("NUxLL"),
       [&] { CaretAfter(3), Key(Qt::Key_Backspace); }, BytesOf("NULL")},
      {"NULL typed over a selection", BytesOf("abc"), [&] { Select(0, 3), Type("NULL"); }, {0x00}},
      {"NULL typed through an input method", {}, [&] { Compose("NULL"); }, {0x00}},
      {"NULL in an input method's text with a line break", {}, [&] { Compose("NULL\nx"); },
       BytesOf("\0\r\nx", 4)},
      // The toolkit announces the whole paragraph as changed on every step
      // of a composition: the byte and the letters beside it stay as they are.
      {"an input method's composition beside the byte and the letters", BytesOf("NULL\0", 5),
       [&] { CaretAfter(8), Preedit("x"), Preedit("xy"), Compose("xy"); }, BytesOf("NULL\0xy", 7)},
      {"a click that ends a composition beside them", BytesOf("NULL\0", 5),
       [&] { CaretAfter(8), Preedit("x"), Click({2, 2}); }, BytesOf("NULL\0", 5)},
      {"a composition with a line break beside them", BytesOf("NULL\0", 5),
       [&] { CaretAfter(8), Preedit("x"), Compose("x\ny"); }, BytesOf("NULL\0x\r\ny", 9)},
      {"an input method's text in place of the letter before the caret", BytesOf("ab\0", 3),
       [&] { CaretAfter(2), Compose("c", -1, 1); }, BytesOf("ac\0", 3)},
      {"nothing pasted into the byte's letters", {0x00},
       [&] {
         QGuiApplication::clipboard()->setText("");
         CaretAfter(2), box->paste();
       },
       {0x00}},
      {"NULL pasted from elsewhere", {'A'},
       [&] {
         QGuiApplication::clipboard()->setText("NULL");
         CaretAfter(1), box->paste();
       },
       BytesOf("ANULL")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Show(c.start);
    const int marksBefore = MarkedLetters(box->document());
    c.edit();
    EXPECT_EQ(BoxBytes(), c.want);
    EXPECT_EQ(MarkedLetters(box->document()), 4 * static_cast<int>(std::count(c.want.begin(), c.want.end(), 0)));
    ExpectLaidOut();
    while (box->document()->isUndoAvailable()) Undo();
    EXPECT_EQ(BoxBytes(), c.start);
    EXPECT_EQ(MarkedLetters(box->document()), marksBefore);
  }
}

// Every edit of a box holding many 00 bytes (beside the letters NULL, over
// more than one chunk of marks) gives the bytes the edit makes; its undo
// brings back the bytes and the marks it took, and its redo the edit again,
// step by step, also where the edit moves display breaks after the bytes it
// went before.
TEST_F(ConsoleBoxEdit, EditsOfABoxFullOf00BytesUndoAndRedoExactly) {
  Bytes start;
  for (int i = 0; i < 9000; ++i) {
    const uint8_t unit[] = {'a', 0x00, 'N', 'U', 'L', 'L', 0x00, 0x00, 'b', 0x0D, 0x0A};
    start.push_back(i % 40 == 39 ? 0x0A : unit[i % sizeof unit]);
  }
  // A byte 00 just before a display break the edit moves: 'a', 00 and 124 y.
  Bytes line{'a', 0x00};
  line.insert(line.end(), 124, 'y');
  const auto bytes = [](const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); };
  const auto joined = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The text's position of a byte offset of `start` (a 00 is four characters, CR LF one).
  const auto at = [](const Bytes& b, size_t offset) {
    int n = 0;
    for (size_t i = 0; i < offset; ++i) {
      if (b[i] == 0x0D && i + 1 < b.size() && b[i + 1] == 0x0A) {
        ++i;
        ++n;
      } else {
        n += b[i] == 0x00 ? 4 : 1;
      }
    }
    return n;
  };
  struct Case {
    const char* what;
    Bytes from;
    std::function<void()> edit;
    Bytes want;
    int steps = 1;
  } cases[] = {
      {"Select All and Delete", start,
       [&] {
         Key(Qt::Key_A, Qt::ControlModifier);
         Key(Qt::Key_Delete);
       },
       {}},
      {"a letter typed over a selection from inside one byte to inside another", start,
       [&] { Select(at(start, 1) + 2, at(start, 7) + 1), Type("q"); },
       joined(joined(bytes(start, 0, 1), BytesOf("NUq")), joined(BytesOf("ULL"), bytes(start, 8, start.size())))},
      {"typed before a byte 00 whose line's display break moves", line, [&] { CaretAfter(1), Type("b"); },
       joined(Bytes{'a', 'b', 0x00}, Bytes(124, 'y'))},
      {"Ctrl+X of the middle, Ctrl+V at the end", start,
       [&] {
         Select(at(start, 3000), at(start, 6000));
         Key(Qt::Key_X, Qt::ControlModifier);
         CaretAfter(static_cast<int>(box->boxText().size()));
         Key(Qt::Key_V, Qt::ControlModifier);
       },
       joined(joined(bytes(start, 0, 3000), bytes(start, 6000, start.size())), bytes(start, 3000, 6000)), 2},
      {"Enter over a selection of bytes 00", start,
       [&] { Select(at(start, 1), at(start, 8)), Key(Qt::Key_Return, Qt::NoModifier, "\r"); },
       joined(joined(bytes(start, 0, 1), BytesOf("\r\n")), bytes(start, 8, start.size()))},
      {"Backspace after a byte 00 leaves three of its letters", start,
       [&] { CaretAfter(at(start, 8)), Key(Qt::Key_Backspace); },
       joined(joined(bytes(start, 0, 7), BytesOf("NUL")), bytes(start, 8, start.size()))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Show(c.from);
    const int marksBefore = MarkedLetters(box->document());
    c.edit();
    EXPECT_TRUE(BoxBytes() == c.want) << BoxBytes().size() << " bytes, want " << c.want.size();
    const int marksAfter = MarkedLetters(box->document());
    EXPECT_EQ(marksAfter, 4 * static_cast<int>(std::count(c.want.begin(), c.want.end(), 0)));
    ExpectLaidOut();
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < c.steps; ++i) Undo();
      EXPECT_TRUE(BoxBytes() == c.from);
      EXPECT_EQ(MarkedLetters(box->document()), marksBefore);
      EXPECT_FALSE(box->document()->isUndoAvailable());
      for (int i = 0; i < c.steps; ++i) Redo();
      EXPECT_TRUE(BoxBytes() == c.want);
      EXPECT_EQ(MarkedLetters(box->document()), marksAfter);
      ExpectLaidOut();
    }
  }
}

namespace {

// The pixels of the box's screen in the rectangle of its positions [from,
// to) (one display line) that are the byte 00's pale ground.
int PaleGround(QPlainTextEdit* box, int from, int to) {
  QTextCursor c = box->textCursor();
  c.setPosition(from);
  const QRect a = box->cursorRect(c);
  c.setPosition(to);
  const QRect b = box->cursorRect(c);
  const QImage shot = box->viewport()->grab().toImage();
  int pale = 0;
  for (int y = a.top(); y <= a.bottom(); ++y)
    for (int x = a.left() + 1; x < b.left(); ++x)
      if (shot.pixelColor(x, y) == NullByteFormat().background().color()) ++pale;
  return pale;
}

}  // namespace

// The byte 00 shows as NULL on a pale ground, the letters NULL as plain
// letters; where the user selects the byte, the selection shows over it.
TEST_F(ConsoleBoxEdit, TheByteIsDrawnApartFromTheLetters) {
  Show({'x', 0x00, 'N', 'U', 'L', 'L', 'x'});
  QCoreApplication::processEvents();
  EXPECT_GT(PaleGround(box.get(), 1, 5), 20);
  EXPECT_EQ(PaleGround(box.get(), 5, 9), 0);
  Select(0, 6);
  EXPECT_EQ(PaleGround(box.get(), 1, 5), 0);
  // Undone edits bring the drawing back with the byte.
  CaretAfter(0);
  Select(1, 2);
  Key(Qt::Key_Delete);
  EXPECT_EQ(PaleGround(box.get(), 1, 5), 0);
  Undo();
  CaretAfter(0);
  const int shown = PaleGround(box.get(), 1, 5);
  EXPECT_GT(shown, 20);
  // An input method's composition before the byte: the letters are drawn
  // where they stand beyond it, whole.
  CaretAfter(1);
  Preedit("ab");
  EXPECT_GE(PaleGround(box.get(), 1, 5), shown * 9 / 10);
  Preedit("");
}

// A copy carries the byte 00 and the letters apart: pasted into the box it
// gives the same bytes; another program gets both as the letters NULL, the
// line ends as the bytes have them. Pasted into a box in hex mode, both are
// letters.
TEST_F(ConsoleBoxEdit, CopiesKeepTheByteApartFromTheLetters) {
  const Bytes start{'N', 'U', 'L', 'L', 0x00, 'x', 0x00, 0x0D, 0x0A, 'N', 'U', 'L', 'L'};
  Show(start);
  Select(0, static_cast<int>(box->boxText().size()));
  box->copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "NULLNULLxNULL\r\nNULL");
  CaretAfter(static_cast<int>(box->boxText().size()));
  box->paste();
  Bytes twice = start;
  twice.insert(twice.end(), start.begin(), start.end());
  EXPECT_EQ(BoxBytes(), twice);
  EXPECT_EQ(MarkedLetters(box->document()), 16);
  ExpectLaidOut();
  // Into the hex box: letters, so no byte is made up.
  box->setMode(BoxMode::Hex);
  box->setBoxText(u"");
  box->paste();
  EXPECT_EQ(ToQString(box->boxText()), "NULLNULLxNULL\nNULL");
  EXPECT_EQ(MarkedLetters(box->document()), 0);
  // A copy that ends inside a byte's letters gives those letters.
  box->setMode(BoxMode::Text);
  Show({'x', 0x00});
  Select(0, 3);
  box->copy();
  CaretAfter(5);
  box->paste();
  EXPECT_EQ(BoxBytes(), (Bytes{'x', 0x00, 'x', 'N', 'U'}));
  EXPECT_EQ(MarkedLetters(box->document()), 4);
  // The characters the notation keeps for the byte, pasted from elsewhere,
  // are no byte: the text cannot be sent or saved.
  QGuiApplication::clipboard()->setText(ToQString(kNullByteText));
  box->paste();
  EXPECT_EQ(NotationBytes(box->boxText()), std::nullopt);
}

// --- a model of the box's text, edited at random

namespace {

// The box's text as a technician expects it after edits by keys, clipboard
// and undo: a plain string, the byte 00 as kNullByteText, no layout.
class TextModel {
 public:
  explicit TextModel(Text text) : text_(std::move(text)) {}
  const Text& text() const { return text_; }

  // The start of the byte 00 whose characters lie on both sides of `i`.
  size_t NullAround(size_t i) const {
    for (size_t s = i >= 3 ? i - 3 : 0; s < i; ++s)
      if (s + kNullByteText.size() > i && TextView(text_).substr(s, kNullByteText.size()) == kNullByteText) return s;
    return Text::npos;
  }
  // The selection [a, b) goes; a byte 00 it cuts into is letters after.
  void Remove(size_t a, size_t b) {
    Unmark(NullAround(b));
    Unmark(NullAround(a));
    text_.erase(a, b - a);
  }
  // `s` goes in at i, letters and bytes as they are; a byte 00 it goes into
  // is letters after.
  void Insert(size_t i, TextView s) {
    Unmark(NullAround(i));
    text_.insert(i, s);
  }
  // The letters [from, to) were typed: a "NULL" of letters with one of them
  // in it is the byte 00.
  void Typed(size_t from, size_t to) {
    for (size_t at = from >= 3 ? from - 3 : 0; at < to && at < text_.size(); ++at)
      if (TextView(text_).substr(at, kNullLetters.size()) == kNullLetters) text_.replace(at, kNullLetters.size(), kNullByteText);
  }
  // A copy of [a, b): a byte 00 cut at either end is letters there.
  Text Copy(size_t a, size_t b) const {
    Text copy = text_.substr(a, b - a);
    for (size_t k = 0; k < copy.size();) {
      if (TextView(copy).substr(k, kNullByteText.size()) == kNullByteText) {
        k += kNullByteText.size();
        continue;
      }
      if (IsNullByteChar(copy[k])) copy[k] = static_cast<char16_t>(copy[k] - kNullByteShift);
      ++k;
    }
    return copy;
  }

  // Undo steps: the text before each.
  void Step() {
    undo_.push_back(text_);
    redo_.clear();
  }
  void Undo() {
    if (undo_.empty()) return;
    redo_.push_back(std::exchange(text_, undo_.back()));
    undo_.pop_back();
  }
  void Redo() {
    if (redo_.empty()) return;
    undo_.push_back(std::exchange(text_, redo_.back()));
    redo_.pop_back();
  }
  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }

 private:
  void Unmark(size_t s) {
    if (s != Text::npos) text_.replace(s, kNullByteText.size(), kNullLetters);
  }

  Text text_;
  std::vector<Text> undo_, redo_;
};

std::string Visible(TextView t) {
  std::string out;
  for (char16_t c : t) {
    if (IsNullByteChar(c))
      out += static_cast<char>(std::tolower(static_cast<char>(c - kNullByteShift)));  // the byte's letters in lower case
    else if (c == u'\n')
      out += "\\n";
    else if (c == kLoneLfSymbol)
      out += "<LF>";
    else if (c == kLoneCrSymbol)
      out += "<CR>";
    else
      out += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return out;
}

}  // namespace

// Hundreds of edits at random over a text of 00 bytes, letters N U L L,
// line ends and lines longer than a display line: typing (one key at a
// time, in and beside the byte's letters, over selections), an input
// method's text, Backspace, Delete, Enter, Copy, Cut, Paste of the box's own
// copies and of another program's letters, Undo and Redo. After each, the box
// holds what a plain model of its text holds, the bytes Save File writes
// are that text's, its layout is a fresh one's, and undo and redo are
// available where the model has steps.
TEST_F(ConsoleBoxEdit, RandomEditsKeepTheBytesOfAPlainModel) {
  std::mt19937 random(20240601);
  const auto pick = [&](size_t n) { return static_cast<size_t>(random() % std::max<size_t>(n, 1)); };
  Bytes start;
  for (int i = 0; i < 700; ++i) {
    static const uint8_t kSome[] = {'N', 'U', 'L', 'L', 0x00, 0x00, 'x', 'N', 'U', 'L', 0x0D, 0x0A, 'y', 0x0A, 0x0D};
    // Long lines now and then, so display breaks fall among the bytes.
    start.push_back(i % 300 < 200 ? (i % 7 == 3 ? 0x00 : "NUxLNUL"[i % 7]) : kSome[pick(sizeof kSome)]);
  }
  Show(start);
  TextModel model(box->boxText());
  ASSERT_EQ(Visible(model.text()), Visible(NotationText(start)));
  QClipboard* clipboard = QGuiApplication::clipboard();
  std::optional<Text> copied;  // the model's clipboard: the box's copy, or another program's text
  int typingAt = -1;           // the caret after the last typed key, while typing goes on
  std::vector<std::string> log;
  const auto shown = [&] {
    std::string s;
    for (size_t k = log.size() > 12 ? log.size() - 12 : 0; k < log.size(); ++k) s += "\n  " + log[k];
    return s;
  };
  for (int round = 0; round < 400; ++round) {
    const size_t n = model.text().size();
    const size_t a = pick(n + 1), b = std::min(n, a + pick(12));
    const bool select = random() % 3 == 0 && b > a;
    const bool pastBreaks = random() % 2;
    const auto place = [&] {
      if (select)
        Select(static_cast<int>(a), static_cast<int>(b));
      else
        Caret(static_cast<int>(a), pastBreaks);
    };
    const size_t from = a, to = select ? b : a;
    const int op = static_cast<int>(pick(100));
    std::string what;
    if (op < 35) {
      // Keys that type, one at a time.
      place();
      const int keys = 1 + static_cast<int>(pick(4));
      size_t at = from;
      what = "type at " + std::to_string(from) + (select ? ".." + std::to_string(to) : "") + " \"";
      for (int k = 0; k < keys; ++k) {
        const char16_t c = u"NULLNUxL"[pick(8)];
        const bool overSelection = box->textCursor().hasSelection();
        if (overSelection || typingAt != box->textCursor().position()) model.Step();
        if (overSelection) model.Remove(from, to);
        model.Insert(at, TextView(&c, 1));
        model.Typed(at, at + 1);
        ++at;
        Type(QString(QChar(c)));
        typingAt = overSelection ? -1 : box->textCursor().position();
        what += static_cast<char>(c);
      }
      what += "\"";
    } else {
      typingAt = -1;
      if (op < 45) {
        // An input method's text, composed a letter at a time; the first
        // step of a composition takes the selection away.
        place();
        const QString commit = random() % 2 ? "NULL" : "ULx";
        const bool clicked = random() % 4 == 0;  // a click elsewhere ends it: nothing comes
        what = std::string(clicked ? "composition ended by a click" : "compose") + " at " + std::to_string(from) +
               (select ? ".." + std::to_string(to) : "");
        if (select) {
          model.Step();
          model.Remove(from, to);
        }
        for (int k = 1; k < commit.size(); ++k) Preedit(commit.left(k));
        if (clicked) {
          Click({2, 2});
        } else {
          model.Step();
          model.Insert(from, ToText(commit));
          model.Typed(from, from + static_cast<size_t>(commit.size()));
          Compose(commit);
        }
      } else if (op < 60) {
        const bool backspace = random() % 2;
        place();
        what = std::string(backspace ? "Backspace" : "Delete") + " at " + std::to_string(from) +
               (select ? ".." + std::to_string(to) : "");
        if (select) {
          model.Step();
          model.Remove(from, to);
        } else if (backspace ? from > 0 : from < n) {
          model.Step();
          model.Remove(backspace ? from - 1 : from, backspace ? from : from + 1);
        }
        Key(backspace ? Qt::Key_Backspace : Qt::Key_Delete);
      } else if (op < 65) {
        place();
        what = "Enter at " + std::to_string(from) + (select ? ".." + std::to_string(to) : "");
        model.Step();
        model.Remove(from, to);
        model.Insert(from, u"\n");
        Key(Qt::Key_Return, Qt::NoModifier, "\r");
      } else if (op < 75) {
        if (!select) continue;
        const bool cut = random() % 2;
        place();
        what = std::string(cut ? "Cut " : "Copy ") + std::to_string(from) + ".." + std::to_string(to);
        copied = model.Copy(from, to);
        if (cut) {
          model.Step();
          model.Remove(from, to);
        }
        Key(cut ? Qt::Key_X : Qt::Key_C, Qt::ControlModifier);
      } else if (op < 85) {
        if (random() % 4 == 0) {
          // Another program's text: its "NULL" is letters.
          const QString other = random() % 2 ? "xNULL" : "LNU";
          clipboard->setText(other);
          copied = ToText(other);
        }
        if (!copied || copied->empty()) continue;
        place();
        what = "Paste at " + std::to_string(from) + (select ? ".." + std::to_string(to) : "") + " \"" +
               Visible(*copied) + "\"";
        model.Step();
        model.Remove(from, to);
        model.Insert(from, *copied);
        Key(Qt::Key_V, Qt::ControlModifier);
      } else if (op < 94) {
        what = "Undo";
        model.Undo();
        Undo();
      } else {
        what = "Redo";
        model.Redo();
        Redo();
      }
    }
    log.push_back(std::to_string(round) + ": " + what);
    QCoreApplication::processEvents();
    const Text now = box->boxText();
    ASSERT_EQ(Visible(now), Visible(model.text())) << shown();
    ASSERT_EQ(NotationBytes(box->boxTextWhilePainting()), NotationBytes(model.text())) << shown();
    ASSERT_EQ(Utf8(Display()), Utf8(DisplayText(now, BoxMode::Text))) << shown();
    ASSERT_EQ(box->document()->isUndoAvailable(), model.canUndo()) << shown();
    ASSERT_EQ(box->document()->isRedoAvailable(), model.canRedo()) << shown();
  }
  // Undone to the start, and redone to the end, step by step.
  for (int way = 0; way < 2; ++way) {
    for (int step = 0; way == 0 ? model.canUndo() : model.canRedo(); ++step) {
      if (way == 0)
        model.Undo(), Undo();
      else
        model.Redo(), Redo();
      ASSERT_EQ(Visible(box->boxText()), Visible(model.text())) << (way == 0 ? "undo " : "redo ") << step;
    }
    EXPECT_EQ(BoxBytes(), way == 0 ? start : NotationBytes(model.text()).value_or(Bytes{}));
  }
}
