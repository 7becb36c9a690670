// The documents of the console's two boxes: a display text (ConsoleCodec.h)
// laid into a QTextDocument, and read back out of it. No widget here: a
// document is built off the window's thread and only then handed to a box.
//
// A display line ends in a line break of the document: a line separator
// (U+2028) inside a paragraph, or a paragraph's end. Lines are grouped into
// paragraphs of about kParagraphChars characters or kParagraphLines lines,
// since a document of very many paragraphs is slow to hand to a box and one
// of a single long paragraph is slow to lay out. A display break is a line
// break whose character format carries kDisplayBreakProperty; a line break
// without it is one of the text ('\n', in text mode CR LF). The property
// stays with its break through the editor's undo and redo, and goes with it
// when it is deleted; the box makes every break that the user types or
// pastes a line break of the text (ConsoleBox).
//
// The byte 00 in text mode (kNullByteText) is the letters "NULL", which the
// document's NullMarks (ConsoleMarks.h) note as the byte; the box draws them
// apart from the letters N U L L of the text. Only the four letters together
// are the byte: an edit that touches one of them leaves letters.
#pragma once

#include <QString>
#include <QTextCharFormat>
#include <QTextFormat>
#include <climits>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tools/ConsoleCodec.h"

class QFont;
class QTextCursor;
class QTextDocument;
class QThread;

namespace torva::tools {

class MarkList;
class NullMarks;

// The codec's text as a QString, and back.
inline QString ToQString(TextView t) {
  return QString::fromUtf16(t.data(), static_cast<qsizetype>(t.size()));
}
inline Text ToText(const QString& s) {
  return Text(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}

inline constexpr int kDisplayBreakProperty = QTextFormat::UserProperty + 0x0A;
inline constexpr int kParagraphChars = 4096;
inline constexpr int kParagraphLines = 256;
// No paragraph of a box built or appended to by these functions, nor of one
// the user edited (ConsoleBox), is longer (QTextBlock::length(), which counts
// the paragraph's end).
inline constexpr int kParagraphLimit = kParagraphChars + kDisplayLineChars + 1;

// The character formats of display breaks and of the text's own breaks.
QTextCharFormat DisplayBreakFormat();
QTextCharFormat TextBreakFormat();
bool IsDisplayBreak(const QTextCharFormat& format);
// How the byte 00's letters are drawn.
QTextCharFormat NullByteFormat();

// A document holding `display`, built where it is called and then handed to
// `owner` (the window's thread): its default font `font`, no undo history
// (and none kept afterwards unless `undo`), no layout yet, since a layout
// would take font engines from the building thread's cache, which goes when
// that thread ends.
QTextDocument* BuildDocument(TextView display, const QFont& font, bool undo, QThread* owner);
// The same for `bytes` in text mode (the display text of their notation),
// laid out a part at a time from the bytes.
QTextDocument* BuildTextDocument(std::span<const uint8_t> bytes, const QFont& font, bool undo, QThread* owner);

// Appends `display` at the end of `doc`, as one edit, its lines grouped on
// from the last paragraph's. Its last break ends a paragraph, so the
// paragraph the next append goes on in holds one display line at most: an
// append lays out again only what it adds and the line it goes on from,
// never a paragraph that grew over many appends. Its last `lastLines` lines
// and its first `firstLines` are paragraphs of one line each: a view that
// follows the end lays out only the lines it shows, not the long paragraph
// they would end, and on its way there from where it was, only the lines it
// passes within a few screens, not a long paragraph among them.
void AppendDisplay(QTextDocument* doc, TextView display, int lastLines = 1, int firstLines = 0);
// Writes a display text at a cursor (which has no selection), its lines
// grouped on from the paragraph's text before the cursor, as edits of the
// cursor's inside the caller's edit block, a part at a time: a long text goes
// in on the window's thread between its events. The cursor ends after it.
// The paragraph that then holds the text after the cursor may be over its
// bounds, and the display breaks around both ends may not be where
// DisplayText puts them: RelayOut at both ends mends that.
class DisplayWriter;
class DisplayInserter {
 public:
  DisplayInserter(QTextCursor& cursor, TextView display);
  ~DisplayInserter();
  // Writes on for about `ms`; true once the whole text is in.
  bool write(int ms);
  // Where the byte 00's first letters went.
  MarkList takeMarks();

 private:
  std::unique_ptr<DisplayWriter> writer_;
  TextView display_;
  size_t at_ = 0;
};

// The characters on the display line before `position`.
int ColumnAt(const QTextDocument* doc, int position);

// Where a text that goes into a box comes from.
enum class Entered {
  Typed,    // the keys (Enter) or an input method
  Pasted,   // another program's text: a paste, a drop or middle-click
  OwnCopy,  // a console copy (kConsoleTextMime)
};
// A text typed, pasted, dropped or committed by an input method, as a box
// holds it. In text mode what is pasted keeps its line ends: CR LF is a line
// break of the text ('\n', the bytes 0D 0A), a lone LF and a lone CR are
// their bytes (shown as their marks); what is typed is the user's line
// breaks: each LF, CR LF and the editor's paragraph and line separators is
// '\n' (Enter types CR LF), a lone CR the byte 0D. A console copy's line
// breaks are the text's own. In hex mode every line end is '\n', which is
// no byte there. The editor's separators from elsewhere are '\n' too (no
// byte has their character); the characters a document or a display text
// would take for a break of its own (kDisplayBreak, the frame marks) are
// U+FFFD, which no mode takes. A console copy's kNullByteText stays the
// byte 00 in text mode (a part of one, where the copy began or ended inside
// it, is its letters; in hex mode all are letters). Any other text's
// characters of kNullByteText are U+FFFD too: no character of the notation.
Text EnteredText(const QString& text, BoxMode mode, Entered from = Entered::Typed);
// The bytes a box's text (no display breaks) stands for in `mode`, counted
// without converting it: in text mode a character each, kNullByteText one, a
// line break two; in hex mode half the characters that are no space or line
// break. A character the mode has no byte for counts as one that it has.
int64_t ByteCount(TextView text, BoxMode mode);

// Lays out again the paragraphs that hold the positions [from, to] and the
// one before and after them, after an edit there: display breaks where
// DisplayText puts them in `mode`, and a paragraph grown past its bounds
// split at its line breaks. Only display breaks are put in or taken out, and
// line separators turned into paragraph ends: the text stays as it is, and
// so do the breaks before and after those paragraphs. What it changes joins
// the document's last edit, which must be an edit block (an edit of a
// QTextCursor between beginEditBlock and endEditBlock) for one undo step to
// take both back. True when it changed something.
bool RelayOut(QTextDocument* doc, int from, int to, BoxMode mode);

// After the user typed the positions [from, to) in text mode: each "NULL" in
// plain letters that holds a typed letter becomes the byte 00 (what the user
// types as "NULL" is 00), joining the document's last undo step as RelayOut
// does. True when it marked one.
bool MarkTypedNulls(QTextDocument* doc, int from, int to);


// The display text of the document's positions [from, to): the text's line
// breaks '\n', display breaks kDisplayBreak, the byte 00's letters as
// kNullByteText. A character kDisplayBreak or of kNullByteText in the text
// itself (pasted from elsewhere) is read as U+FFFD, which no mode takes
// either.
Text ReadDisplay(const QTextDocument* doc, int from, int to);
// The characters on the document's last display line.
int LastLineColumn(const QTextDocument* doc);

// How a document is read back.
enum class ReadAs {
  Display,  // its display text (ReadDisplay)
  Text,     // its text: the same without the display breaks
  Screen,   // the text as the screen shows it: the byte 00 as its letters, noted apart (NullSpan)
};
// Where letters of the byte 00 lie in a text read as the screen shows it.
struct NullSpan {
  int at = 0, length = 0;
};

// Reads a document's positions [from, to) (the whole document by default) a
// slice at a time, so a long one can be read on the window's thread between
// its events. The document must not change between the slices.
class DisplayReader {
 public:
  DisplayReader(const QTextDocument* doc, ReadAs as, int from = 0, int to = INT_MAX);
  // `displayBreaks`: the display text; else the text alone.
  DisplayReader(const QTextDocument* doc, bool displayBreaks, int from = 0, int to = INT_MAX)
      : DisplayReader(doc, displayBreaks ? ReadAs::Display : ReadAs::Text, from, to) {}
  // Reads on for about `ms`; true once all is read.
  bool read(int ms);
  Text take();
  // What ReadAs::Screen read, and where the byte 00's letters are in it.
  QString takeScreen();
  std::vector<NullSpan> takeNullSpans() { return std::move(spans_); }

 private:
  char16_t* buffer();

  const QTextDocument* doc_;
  const NullMarks* marks_;
  ReadAs as_;
  int from_, to_;
  int block_ = -1;  // the next paragraph's number, -1 before the first slice
  size_t written_ = 0;
  Text out_;
  QString screen_;
  std::vector<NullSpan> spans_;
};

}  // namespace torva::tools
