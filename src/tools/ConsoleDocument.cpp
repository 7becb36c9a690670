#include "tools/ConsoleDocument.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <algorithm>
#include <vector>

namespace torva::tools {

// Where a paragraph ends: at the first line break once it holds
// kParagraphChars characters or kParagraphLines lines.
struct ParagraphFill {
  int chars = 0;  // characters so far, its line separators counted
  int lines = 1;
  bool full() const { return chars >= kParagraphChars || lines >= kParagraphLines; }
};

namespace {

constexpr char16_t kLineSeparator16 = u'\u2028';

// The fill of the document's last paragraph.
ParagraphFill LastParagraphFill(const QTextDocument* doc) {
  const QString text = doc->lastBlock().text();
  ParagraphFill fill;
  fill.chars = static_cast<int>(text.size());
  fill.lines = 1 + static_cast<int>(text.count(QChar::LineSeparator));
  return fill;
}

}  // namespace

// Writes a display text through a cursor: its characters in runs of one
// format, each break a line separator or, where the paragraph is full (or
// at `paragraphEnd`, a position of the display text), a paragraph's end. A
// character takes the format of the break before it, so the runs change
// only where a display break follows a break of the text or the other way
// round, and around the byte 00's marked letters: an LF-only text is one run
// a paragraph.
class DisplayWriter {
 public:
  DisplayWriter(QTextCursor& cursor, ParagraphFill fill, size_t paragraphEnd = Text::npos)
      : cursor_(cursor), fill_(fill), paragraphEnd_(paragraphEnd) {}

  void write(TextView display) {
    for (size_t i = 0; i < display.size(); ++i) {
      const char16_t c = display[i];
      if (c != u'\n' && c != kDisplayBreak) {
        if (IsNullByteChar(c)) {
          setRun(Run::Null);
          run_.push_back(QChar(static_cast<char16_t>(c - kNullByteShift)));
        } else {
          if (runKind_ == Run::Null) setRun(lastBreak_);
          run_.push_back(QChar(c));
        }
        ++fill_.chars;
        continue;
      }
      const Run kind = c == kDisplayBreak ? Run::Display : Run::Text;
      if (fill_.full() || i == paragraphEnd_) {
        flush();
        cursor_.insertBlock(QTextBlockFormat(), Format(kind));
        fill_ = ParagraphFill{};
      } else {
        setRun(kind);
        run_.push_back(QChar(kLineSeparator16));
        ++fill_.chars;
        ++fill_.lines;
      }
      runKind_ = lastBreak_ = kind;
    }
    flush();
  }

 private:
  enum class Run { Text, Display, Null };

  static QTextCharFormat Format(Run kind) {
    return kind == Run::Display ? DisplayBreakFormat() : kind == Run::Null ? NullByteFormat() : TextBreakFormat();
  }

  void setRun(Run kind) {
    if (kind == runKind_) return;
    flush();
    runKind_ = kind;
  }

  void flush() {
    if (run_.isEmpty()) return;
    cursor_.insertText(run_, Format(runKind_));
    run_.clear();
  }

  QTextCursor& cursor_;
  ParagraphFill fill_;
  size_t paragraphEnd_;
  QString run_;
  Run runKind_ = Run::Text;
  Run lastBreak_ = Run::Text;
};

namespace {

// Appends the display text of one paragraph's positions [from, to) to out,
// without its display breaks unless `displayBreaks`.
void ReadParagraph(const QTextBlock& block, int from, int to, bool displayBreaks, Text& out) {
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    const int start = fragment.position();
    const int lo = std::max(start, from), hi = std::min(start + fragment.length(), to);
    if (lo >= hi) continue;
    const bool display = IsDisplayBreak(fragment.charFormat());
    const bool nullByte = IsNullByte(fragment.charFormat());
    const QString text = fragment.text();
    for (int i = lo - start; i < hi - start; ++i) {
      const char16_t c = text.at(i).unicode();
      if (c == kLineSeparator16) {
        if (!display)
          out.push_back(u'\n');
        else if (displayBreaks)
          out.push_back(kDisplayBreak);
      } else if (c == kDisplayBreak || IsNullByteChar(c))
        out.push_back(u'\uFFFD');  // no character of a text: not read as a break or a byte 00
      else if (nullByte && IsNullByteChar(static_cast<char16_t>(c + kNullByteShift)))
        out.push_back(static_cast<char16_t>(c + kNullByteShift));
      else
        out.push_back(c);
    }
  }
}

// The break that ends the paragraph before `block`.
char16_t BreakBefore(const QTextBlock& block) {
  return IsDisplayBreak(block.charFormat()) ? kDisplayBreak : u'\n';
}

}  // namespace

QTextCharFormat DisplayBreakFormat() {
  QTextCharFormat format;
  format.setProperty(kDisplayBreakProperty, true);
  return format;
}

QTextCharFormat TextBreakFormat() { return QTextCharFormat(); }

bool IsDisplayBreak(const QTextCharFormat& format) { return format.boolProperty(kDisplayBreakProperty); }

QTextCharFormat NullByteFormat() {
  // Drawn as a token of its own: the letters in blue on a pale ground.
  QTextCharFormat format;
  format.setProperty(kNullByteProperty, true);
  format.setForeground(QColor(0x00, 0x4E, 0xA8));
  format.setBackground(QColor(0xDD, 0xE8, 0xF6));
  return format;
}

bool IsNullByte(const QTextCharFormat& format) { return format.boolProperty(kNullByteProperty); }

QTextDocument* BuildDocument(TextView display, const QFont& font, bool undo, QThread* owner) {
  auto* doc = new QTextDocument;
  doc->setDefaultFont(font);
  doc->setUndoRedoEnabled(false);
  {
    QTextCursor cursor(doc);
    // One edit: the document announces its change once, not once a run.
    cursor.beginEditBlock();
    DisplayWriter(cursor, ParagraphFill{}).write(display);
    cursor.endEditBlock();
  }
  doc->setUndoRedoEnabled(undo);
  doc->setModified(false);
  doc->moveToThread(owner);
  return doc;
}

DisplayInserter::DisplayInserter(QTextCursor& cursor, TextView display) : display_(display) {
  const QTextBlock block = cursor.block();
  const QStringView before = QStringView(block.text()).left(cursor.position() - block.position());
  ParagraphFill fill;
  fill.chars = static_cast<int>(before.size());
  fill.lines = 1 + static_cast<int>(before.count(QChar::LineSeparator));
  writer_ = std::make_unique<DisplayWriter>(cursor, fill);
}

DisplayInserter::~DisplayInserter() = default;

bool DisplayInserter::write(int ms) {
  // A part at a time: a display break where a part ends stays where it is,
  // since the writer keeps its place in the paragraph between the parts.
  constexpr size_t kPart = 64 * 1024;
  QElapsedTimer timer;
  timer.start();
  while (at_ < display_.size()) {
    const size_t n = std::min(kPart, display_.size() - at_);
    writer_->write(display_.substr(at_, n));
    at_ += n;
    if (timer.elapsed() >= ms) break;
  }
  return at_ >= display_.size();
}

int ColumnAt(const QTextDocument* doc, int position) {
  const QTextBlock block = doc->findBlock(position);
  if (!block.isValid()) return 0;
  const QString text = block.text();
  const int at = std::clamp(position - block.position(), 0, static_cast<int>(text.size()));
  return at - 1 - static_cast<int>(QStringView(text).left(at).lastIndexOf(QChar::LineSeparator));
}

Text EnteredText(const QString& text, BoxMode mode, Entered from) {
  const bool ownCopy = from == Entered::OwnCopy;
  Text in = ToText(text);
  if (ownCopy && mode == BoxMode::Text) {
    // Between the bytes, a part of one (a copy that began or ended inside
    // it) goes in as its letters.
    Text kept;
    kept.reserve(in.size());
    size_t at = 0;
    for (size_t next; (next = in.find(kNullByteText, at)) != Text::npos; at = next + kNullByteText.size())
      kept += ScreenText(TextView(in).substr(at, next - at)) + Text(kNullByteText);
    kept += ScreenText(TextView(in).substr(at));
    in = std::move(kept);
  } else if (ownCopy) {
    in = ScreenText(in);  // hex has no 00 in letters
  }
  Text out;
  out.reserve(in.size());
  const size_t n = in.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = in[i];
    switch (c) {
      case u'\r':
        if (i + 1 < n && in[i + 1] == u'\n') {
          out.push_back(u'\n');
          ++i;
        } else {
          out.push_back(mode == BoxMode::Text ? kLoneCrSymbol : u'\n');
        }
        break;
      case u'\n':
        // Another program's LF alone is its byte; one typed is a line break.
        out.push_back(mode == BoxMode::Text && from == Entered::Pasted ? kLoneLfSymbol : u'\n');
        break;
      case kLineSeparator:
      case kParagraphSeparator:
        out.push_back(u'\n');
        break;
      case kDisplayBreak:
      case u'\uFDD0':  // the document's frame marks, which it takes for paragraph ends
      case u'\uFDD1':
        out.push_back(u'\uFFFD');
        break;
      default:
        // From elsewhere the byte 00's characters are no character of the notation.
        out.push_back(!ownCopy && IsNullByteChar(c) ? u'\uFFFD' : c);
    }
  }
  return out;
}

int64_t ByteCount(TextView text, BoxMode mode) {
  int64_t n = 0;
  if (mode == BoxMode::Hex) {
    for (char16_t c : text) n += c != u' ' && c != u'\n';
    return n / 2;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n') {
      n += 2;
    } else {
      if (text.compare(i, kNullByteText.size(), kNullByteText) == 0) i += kNullByteText.size() - 1;
      ++n;
    }
  }
  return n;
}

void AppendDisplay(QTextDocument* doc, TextView display) {
  if (display.empty()) return;
  QTextCursor cursor(doc);
  cursor.movePosition(QTextCursor::End);
  cursor.beginEditBlock();
  const char16_t breaks[] = {u'\n', kDisplayBreak};
  const size_t lastBreak = display.find_last_of(TextView(breaks, 2));
  DisplayWriter(cursor, LastParagraphFill(doc), lastBreak).write(display);
  cursor.endEditBlock();
}

namespace {

bool OverBounds(const QTextBlock& b) {
  return b.length() > kParagraphLimit || b.text().count(QChar::LineSeparator) >= kParagraphLines;
}

bool HasFullParagraph(const QTextDocument* doc, int from, int to) {
  for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() <= to; b = b.next())
    if (OverBounds(b)) return true;
  return false;
}

// Splits the paragraphs of [from, to] that are over their bounds: a line
// separator where a paragraph is full becomes a paragraph end of the same
// kind (one character for one, so no position moves).
void SplitFullParagraphs(QTextDocument* doc, int from, int to) {
  std::vector<int> ends;
  for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
    if (!OverBounds(b)) continue;
    const QString text = b.text();
    ParagraphFill fill;
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (text.at(i) != QChar::LineSeparator) {
        ++fill.chars;
      } else if (fill.full()) {
        ends.push_back(b.position() + static_cast<int>(i));
        fill = ParagraphFill{};
      } else {
        ++fill.chars;
        ++fill.lines;
      }
    }
  }
  QTextCursor cursor(doc);
  for (int p : ends) {
    cursor.setPosition(p + 1);
    const bool display = IsDisplayBreak(cursor.charFormat());  // the separator's, before the cursor
    cursor.setPosition(p, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.insertBlock(QTextBlockFormat(), display ? DisplayBreakFormat() : TextBreakFormat());
  }
}

// What a new layout of the paragraphs around [from, to] changes.
struct RelayOutPlan {
  int start = 0, end = 0;  // the paragraphs' positions
  std::vector<DisplayBreakEdit> edits;
  int grown = 0;  // characters the edits add
  bool split = false;
  bool changes() const { return !edits.empty() || split; }
};

RelayOutPlan PlanRelayOut(const QTextDocument* doc, int from, int to, BoxMode mode) {
  RelayOutPlan plan;
  QTextBlock first = doc->findBlock(std::max(from, 0));
  QTextBlock last = doc->findBlock(std::max(std::min(to, doc->characterCount() - 1), 0));
  if (!first.isValid() || !last.isValid()) return plan;
  if (first.previous().isValid()) first = first.previous();
  if (last.next().isValid()) last = last.next();
  plan.start = first.position();
  plan.end = last.position() + last.length() - 1;
  const Text now = ReadDisplay(doc, plan.start, plan.end);
  const Text want = DisplayText(WithoutDisplayBreaks(now), mode, 0, last.next().isValid());
  plan.edits = DisplayBreakEdits(now, want);
  plan.grown = static_cast<int>(want.size()) - static_cast<int>(now.size());
  plan.split = !plan.edits.empty() || HasFullParagraph(doc, plan.start, plan.end);
  return plan;
}

// The marked letters of one paragraph, by their position in it (line
// separators are never marked: a break is no letter).
std::vector<bool> MarkedLetters(const QTextBlock& block) {
  std::vector<bool> marked(static_cast<size_t>(std::max(block.length() - 1, 0)), false);
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    if (!IsNullByte(fragment.charFormat())) continue;
    const QString text = fragment.text();
    for (int i = 0; i < fragment.length(); ++i)
      if (text.at(i) != QChar::LineSeparator)
        marked[static_cast<size_t>(fragment.position() - block.position() + i)] = true;
  }
  return marked;
}

// The positions of the paragraphs [start, end] whose marks go: each marked
// letter that is not one of four marked letters "NULL" in a row.
std::vector<int> StrayNullMarks(const QTextDocument* doc, int start, int end) {
  std::vector<int> stray;
  for (QTextBlock b = doc->findBlock(start); b.isValid() && b.position() <= end; b = b.next()) {
    const std::vector<bool> marked = MarkedLetters(b);
    const QString text = b.text();
    const int n = static_cast<int>(marked.size());
    for (int i = 0; i < n;) {
      if (!marked[static_cast<size_t>(i)]) {
        ++i;
        continue;
      }
      bool whole = i + 4 <= n && QStringView(text).mid(i, 4) == QLatin1String("NULL");
      for (int k = 1; whole && k < 4; ++k) whole = marked[static_cast<size_t>(i + k)];
      if (whole) {
        i += 4;
      } else {
        stray.push_back(b.position() + i);
        ++i;
      }
    }
  }
  return stray;
}

void SetLetterFormat(QTextCursor& cursor, int position, int length, const QTextCharFormat& format) {
  cursor.setPosition(position);
  cursor.setPosition(position + length, QTextCursor::KeepAnchor);
  cursor.setCharFormat(format);
}

}  // namespace

bool RelayOut(QTextDocument* doc, int from, int to, BoxMode mode) {
  const RelayOutPlan first = PlanRelayOut(doc, from, to, mode);
  const std::vector<int> stray = StrayNullMarks(doc, first.start, first.end);
  if (stray.empty() && !first.changes()) return false;
  QTextCursor cursor(doc);
  // Part of the edit before: one undo step takes both back.
  cursor.joinPreviousEditBlock();
  // The marks are mended first: a letter set free is laid out as a letter.
  for (int p : stray) SetLetterFormat(cursor, p, 1, TextBreakFormat());
  const RelayOutPlan plan = stray.empty() ? first : PlanRelayOut(doc, from, to, mode);
  const int start = plan.start;
  // From the last to the first: the positions before an edit stay valid.
  for (auto e = plan.edits.rbegin(); e != plan.edits.rend(); ++e) {
    const int p = start + static_cast<int>(e->position);
    cursor.setPosition(p);
    if (e->insert) {
      cursor.insertText(QString(QChar::LineSeparator), DisplayBreakFormat());
    } else {
      cursor.setPosition(p + 1, QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
    }
  }
  if (plan.split) SplitFullParagraphs(doc, start, plan.end + plan.grown);
  cursor.endEditBlock();
  return true;
}

bool MarkTypedNulls(QTextDocument* doc, int from, int to) {
  if (from >= to) return false;  // nothing typed: a deletion makes no byte
  const int letters = static_cast<int>(kNullLetters.size());
  std::vector<int> found;
  const int lo = std::max(from - (letters - 1), 0);
  const int hi = std::min(to + (letters - 1), doc->characterCount() - 1);
  for (QTextBlock b = doc->findBlock(lo); b.isValid() && b.position() <= hi; b = b.next()) {
    const QString text = b.text();
    const std::vector<bool> marked = MarkedLetters(b);
    const qsizetype first = std::max(lo - b.position(), 0);
    for (qsizetype i = text.indexOf(QLatin1String("NULL"), first); i >= 0 && b.position() + i < to;
         i = text.indexOf(QLatin1String("NULL"), i + 1)) {
      const int at = b.position() + static_cast<int>(i);
      if (at + letters <= from) continue;  // none of its letters typed
      bool plain = true;
      for (int k = 0; plain && k < letters; ++k) plain = !marked[static_cast<size_t>(i + k)];
      if (!plain) continue;
      found.push_back(at);
    }
  }
  if (found.empty()) return false;
  QTextCursor cursor(doc);
  cursor.joinPreviousEditBlock();
  for (int at : found) SetLetterFormat(cursor, at, letters, NullByteFormat());
  cursor.endEditBlock();
  return true;
}

Text ReadDisplay(const QTextDocument* doc, int from, int to) {
  Text out;
  from = std::max(from, 0);
  to = std::min(to, doc->characterCount() - 1);  // the document's last paragraph end is no break
  if (from >= to) return out;
  out.reserve(static_cast<size_t>(to - from));
  for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
    const int end = b.position() - 1;  // the break before b
    if (end >= from && end < to) out.push_back(BreakBefore(b));
    ReadParagraph(b, from, to, true, out);
  }
  return out;
}

int LastLineColumn(const QTextDocument* doc) {
  const QString text = doc->lastBlock().text();
  return static_cast<int>(text.size() - 1 - text.lastIndexOf(QChar::LineSeparator));
}

DisplayReader::DisplayReader(const QTextDocument* doc, bool displayBreaks, int from, int to)
    : doc_(doc),
      displayBreaks_(displayBreaks),
      from_(std::max(from, 0)),
      to_(std::min(to, doc->characterCount() - 1)) {  // the last paragraph end is no break
  out_.reserve(static_cast<size_t>(std::max(to_ - from_, 0)));
}

bool DisplayReader::read(int ms) {
  if (from_ >= to_) return true;
  QElapsedTimer timer;
  timer.start();
  QTextBlock b = block_ < 0 ? doc_->findBlock(from_) : doc_->findBlockByNumber(block_);
  if (block_ < 0) block_ = b.blockNumber();
  for (; b.isValid() && b.position() <= to_; b = b.next(), ++block_) {
    const int end = b.position() - 1;  // the break before b
    if (end >= from_ && end < to_) {
      const char16_t c = BreakBefore(b);
      if (c != kDisplayBreak || displayBreaks_) out_.push_back(c);
    }
    ReadParagraph(b, std::max(from_, b.position()), std::min(to_, b.position() + b.length() - 1), displayBreaks_,
                  out_);
    if (timer.elapsed() >= ms) {
      ++block_;
      return !b.next().isValid() || b.next().position() > to_;
    }
  }
  return true;
}

}  // namespace torva::tools
