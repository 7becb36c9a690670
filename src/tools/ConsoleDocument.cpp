#include "tools/ConsoleDocument.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <algorithm>
#include <span>
#include <vector>

#include "tools/ConsoleMarks.h"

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
// at or after `paragraphsFrom`, a position of the display text, or at one
// of its first `firstBreaks` breaks), a paragraph's end. A
// character takes the format of the break before it, so the runs change
// only where a display break follows a break of the text or the other way
// round: an LF-only text is one run a paragraph. The byte 00 goes in as its
// letters; where they went is noted (marks()).
class DisplayWriter {
 public:
  DisplayWriter(QTextCursor& cursor, ParagraphFill fill, size_t paragraphsFrom = Text::npos, int firstBreaks = 0)
      : cursor_(cursor), fill_(fill), paragraphsFrom_(paragraphsFrom), firstBreaks_(firstBreaks),
        at_(cursor.position()) {}

  void write(TextView display) {
    const size_t n = display.size();
    for (size_t i = 0; i < n;) {
      const char16_t c = display[i];
      if (c != u'\n' && c != kDisplayBreak && !IsNullByteChar(c)) {
        // A run of characters that go in as they are.
        size_t j = i + 1;
        while (j < n && display[j] != u'\n' && display[j] != kDisplayBreak && !IsNullByteChar(display[j])) ++j;
        run_.append(reinterpret_cast<const QChar*>(display.data() + i), static_cast<qsizetype>(j - i));
        at_ += static_cast<int>(j - i);
        fill_.chars += static_cast<int>(j - i);
        i = j;
        continue;
      }
      if (IsNullByteChar(c)) {
        if (c == kNullByteText[0] && display.substr(i, kNullByteText.size()) == kNullByteText) {
          static constexpr QChar kLetters[] = {u'N', u'U', u'L', u'L'};
          marks_.push_back(at_);
          run_.append(kLetters, kNullMarkLength);
          at_ += kNullMarkLength;
          fill_.chars += kNullMarkLength;
          i += kNullByteText.size();
          continue;
        }
        run_.push_back(QChar(static_cast<char16_t>(c - kNullByteShift)));  // a part of one: its letter
        ++at_;
        ++fill_.chars;
        ++i;
        continue;
      }
      const Run kind = c == kDisplayBreak ? Run::Display : Run::Text;
      ++at_;
      if (fill_.full() || i >= paragraphsFrom_ || firstBreaks_ > 0) {
        if (firstBreaks_ > 0) --firstBreaks_;
        flush();
        cursor_.insertBlock(QTextBlockFormat(), Format(kind));
        fill_ = ParagraphFill{};
      } else {
        setRun(kind);
        run_.push_back(QChar(kLineSeparator16));
        ++fill_.chars;
        ++fill_.lines;
      }
      runKind_ = kind;
      ++i;
    }
    flush();
  }

  // The positions of the byte 00's first letters written.
  MarkList& marks() { return marks_; }

 private:
  enum class Run { Text, Display };

  static QTextCharFormat Format(Run kind) { return kind == Run::Display ? DisplayBreakFormat() : TextBreakFormat(); }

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
  size_t paragraphsFrom_;
  int firstBreaks_;
  int at_;  // the document's position of the next character
  QString run_;
  Run runKind_ = Run::Text;
  MarkList marks_;
};

namespace {

// Writes the characters of one paragraph's positions [from, to) (not its
// end) at out, read as `as`, and returns where it ended. `marks`: the marks
// whose letters may lie there, ascending. `spans`: for the screen's text,
// where the byte 00's letters went, as offsets from `base`.
char16_t* ReadParagraph(const QTextBlock& block, int from, int to, ReadAs as, std::span<const int> marks,
                        char16_t* out, const char16_t* base, std::vector<NullSpan>* spans) {
  size_t next = 0;  // the first mark that may hold a letter at or after the position read
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    const int start = fragment.position();
    const int lo = std::max(start, from), hi = std::min(start + fragment.length(), to);
    if (lo >= hi) continue;
    const bool display = IsDisplayBreak(fragment.charFormat());
    const QString text = fragment.text();
    const char16_t* at = reinterpret_cast<const char16_t*>(text.utf16()) - start;  // at[p]: the position p's
    for (int p = lo; p < hi;) {
      while (next < marks.size() && marks[next] + kNullMarkLength <= p) ++next;
      const int plainEnd = next < marks.size() ? std::clamp(marks[next], p, hi) : hi;
      for (; p < plainEnd; ++p) {
        const char16_t c = at[p];
        if (c < kLineSeparator16) [[likely]] {
          *out++ = c;
        } else if (c == kLineSeparator16) {
          if (!display)
            *out++ = u'\n';
          else if (as == ReadAs::Display)
            *out++ = kDisplayBreak;
        } else {
          // No character of a text: not read as a break or a byte 00.
          *out++ = c == kDisplayBreak || IsNullByteChar(c) ? u'\uFFFD' : c;
        }
      }
      if (p >= hi) break;
      // The byte 00's letters (or those of it that lie here).
      const int letters = std::min(marks[next] + kNullMarkLength, hi) - p;
      if (as == ReadAs::Screen) {
        if (spans) {
          const int offset = static_cast<int>(out - base);
          if (!spans->empty() && spans->back().at + spans->back().length == offset)
            spans->back().length += letters;
          else
            spans->push_back({offset, letters});
        }
        for (int k = 0; k < letters; ++k) *out++ = at[p + k];
      } else {
        for (int k = 0; k < letters; ++k) *out++ = static_cast<char16_t>(at[p + k] + kNullByteShift);
      }
      p += letters;
    }
  }
  return out;
}

// The break that ends the paragraph before `block`.
char16_t BreakBefore(const QTextBlock& block) {
  return IsDisplayBreak(block.charFormat()) ? kDisplayBreak : u'\n';
}

// The marks that may hold letters in [from, to).
std::vector<int> MarksIn(const NullMarks* marks, int from, int to) {
  if (!marks || marks->list().empty()) return {};
  return marks->list().in(from - (kNullMarkLength - 1), to);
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
  format.setForeground(QColor(0x00, 0x4E, 0xA8));
  format.setBackground(QColor(0xDD, 0xE8, 0xF6));
  return format;
}

namespace {

// A new document of the display text that `write` puts through its writer,
// without undo history (and none kept afterwards unless `undo`), handed to
// `owner`.
template <typename Write>
QTextDocument* BuildWith(const Write& write, const QFont& font, bool undo, QThread* owner) {
  auto* doc = new QTextDocument;
  doc->setDefaultFont(font);
  doc->setUndoRedoEnabled(false);
  {
    QTextCursor cursor(doc);
    // One edit: the document announces its change once, not once a run.
    cursor.beginEditBlock();
    DisplayWriter writer(cursor, ParagraphFill{});
    write(writer);
    cursor.endEditBlock();
    // The marks follow the document's changes from here on; moved with it.
    NullMarks::Of(doc)->assign(std::move(writer.marks()));
  }
  doc->setUndoRedoEnabled(undo);
  doc->setModified(false);
  doc->moveToThread(owner);
  return doc;
}

}  // namespace

QTextDocument* BuildDocument(TextView display, const QFont& font, bool undo, QThread* owner) {
  return BuildWith([&](DisplayWriter& writer) { writer.write(display); }, font, undo, owner);
}

QTextDocument* BuildTextDocument(std::span<const uint8_t> bytes, const QFont& font, bool undo, QThread* owner) {
  return BuildWith(
      [&](DisplayWriter& writer) {
        // The writer keeps its place in the paragraph between the parts.
        NotationLines lines(bytes);
        Text part;
        while (lines.next(part, 64 * 1024)) writer.write(part);
      },
      font, undo, owner);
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
  // since the writer keeps its place in the paragraph between the parts; a
  // byte 00 is not cut in two.
  constexpr size_t kPart = 64 * 1024;
  QElapsedTimer timer;
  timer.start();
  while (at_ < display_.size()) {
    size_t end = std::min(at_ + kPart, display_.size());
    while (end < display_.size() && IsNullByteChar(display_[end]) && display_[end] != kNullByteText[0]) ++end;
    writer_->write(display_.substr(at_, end - at_));
    at_ = end;
    if (timer.elapsed() >= ms) break;
  }
  return at_ >= display_.size();
}

MarkList DisplayInserter::takeMarks() { return std::move(writer_->marks()); }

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

void AppendDisplay(QTextDocument* doc, TextView display, int lastLines, int firstLines) {
  if (display.empty()) return;
  // The byte 00's marks: those there are follow the edit as it reports it;
  // made with the first byte.
  NullMarks* marks = NullMarks::Of(doc, false);
  const NullMarks::Manual manual(marks);
  QTextCursor cursor(doc);
  cursor.movePosition(QTextCursor::End);
  const int start = cursor.position();
  cursor.beginEditBlock();
  // The breaks of the last lines end paragraphs.
  const char16_t breaks[] = {u'\n', kDisplayBreak};
  size_t from = display.size();
  for (int n = 0; n < std::max(lastLines, 1) && from > 0; ++n) {
    const size_t at = display.find_last_of(TextView(breaks, 2), from - 1);
    if (at == TextView::npos) break;
    from = at;
  }
  DisplayWriter writer(cursor, LastParagraphFill(doc), from < display.size() ? from : Text::npos, firstLines);
  writer.write(display);
  cursor.endEditBlock();
  if (!marks && writer.marks().empty()) return;
  if (!marks) marks = NullMarks::Of(doc);
  MarkList added = std::move(writer.marks());
  added.shift(-start);
  marks->edited(start, 0, cursor.position() - start, std::move(added));
  marks->commit();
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
// kind (one character for one, so no position moves). Each edit is reported
// to `marks`.
void SplitFullParagraphs(QTextDocument* doc, int from, int to, NullMarks* marks) {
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
    if (marks) marks->edited(p, 1, 1);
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

}  // namespace

bool RelayOut(QTextDocument* doc, int from, int to, BoxMode mode) {
  const RelayOutPlan plan = PlanRelayOut(doc, from, to, mode);
  if (!plan.changes()) return false;
  // The breaks go in and out apart from each other in one edit block: each
  // is reported to the marks as it is made.
  NullMarks* marks = NullMarks::Of(doc, false);
  const NullMarks::Manual manual(marks);
  QTextCursor cursor(doc);
  // Part of the edit before: one undo step takes both back.
  cursor.joinPreviousEditBlock();
  const int start = plan.start;
  // From the last to the first: the positions before an edit stay valid.
  for (auto e = plan.edits.rbegin(); e != plan.edits.rend(); ++e) {
    const int p = start + static_cast<int>(e->position);
    cursor.setPosition(p);
    if (e->insert) {
      cursor.insertText(QString(QChar::LineSeparator), DisplayBreakFormat());
      if (marks) marks->edited(p, 0, 1);
    } else {
      cursor.setPosition(p + 1, QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
      if (marks) marks->edited(p, 1, 0);
    }
  }
  if (plan.split) SplitFullParagraphs(doc, start, plan.end + plan.grown, marks);
  cursor.endEditBlock();
  if (marks) marks->commit();
  return true;
}

bool MarkTypedNulls(QTextDocument* doc, int from, int to) {
  if (from >= to) return false;  // nothing typed: a deletion makes no byte
  const int letters = static_cast<int>(kNullLetters.size());
  const NullMarks* had = NullMarks::Of(static_cast<const QTextDocument*>(doc));
  std::vector<int> found;
  const int lo = std::max(from - (letters - 1), 0);
  const int hi = std::min(to + (letters - 1), doc->characterCount() - 1);
  for (QTextBlock b = doc->findBlock(lo); b.isValid() && b.position() <= hi; b = b.next()) {
    const QString text = b.text();
    const qsizetype first = std::max(lo - b.position(), 0);
    for (qsizetype i = text.indexOf(QLatin1String("NULL"), first); i >= 0 && b.position() + i < to;
         i = text.indexOf(QLatin1String("NULL"), i + 1)) {
      const int at = b.position() + static_cast<int>(i);
      if (at + letters <= from) continue;  // none of its letters typed
      // Letters of a byte 00 already, in whole or in part: not made again.
      if (!MarksIn(had, at, at + letters).empty()) continue;
      found.push_back(at);
    }
  }
  if (found.empty()) return false;
  NullMarks* marks = NullMarks::Of(doc);
  marks->mark(found);
  marks->commit();
  return true;
}

Text ReadDisplay(const QTextDocument* doc, int from, int to) {
  DisplayReader reader(doc, ReadAs::Display, from, to);
  reader.read(INT_MAX);
  return reader.take();
}

int LastLineColumn(const QTextDocument* doc) {
  const QString text = doc->lastBlock().text();
  return static_cast<int>(text.size() - 1 - text.lastIndexOf(QChar::LineSeparator));
}

DisplayReader::DisplayReader(const QTextDocument* doc, ReadAs as, int from, int to)
    : doc_(doc),
      marks_(NullMarks::Of(doc)),
      as_(as),
      from_(std::max(from, 0)),
      to_(std::min(to, doc->characterCount() - 1)) {  // the last paragraph end is no break
  // Reading never makes more characters than it reads. The room is taken
  // at once and filled as the slices go: a text's room is zeroed as it is
  // reached, so no slice zeroes the whole of a long one.
  const qsizetype room = std::max(to_ - from_, 0);
  if (as_ == ReadAs::Screen)
    screen_.resize(room);  // left as it is until written
  else
    out_.reserve(static_cast<size_t>(room));
}

char16_t* DisplayReader::buffer() {
  return as_ == ReadAs::Screen ? reinterpret_cast<char16_t*>(screen_.data()) : out_.data();
}

bool DisplayReader::read(int ms) {
  if (from_ >= to_) return true;
  QElapsedTimer timer;
  timer.start();
  char16_t* base = buffer();
  char16_t* out = base + written_;
  QTextBlock b = block_ < 0 ? doc_->findBlock(from_) : doc_->findBlockByNumber(block_);
  if (block_ < 0) block_ = b.blockNumber();
  bool done = true;
  for (; b.isValid() && b.position() <= to_; b = b.next(), ++block_) {
    if (as_ != ReadAs::Screen) {
      // Room for the break before b and its characters.
      const size_t had = static_cast<size_t>(out - base), need = had + static_cast<size_t>(b.length()) + 1;
      if (out_.size() < need) {
        out_.resize(std::min(out_.capacity(), std::max(need, out_.size() + 64 * 1024)));
        base = out_.data();
        out = base + had;
      }
    }
    const int end = b.position() - 1;  // the break before b
    if (end >= from_ && end < to_) {
      const char16_t c = BreakBefore(b);
      if (c != kDisplayBreak || as_ == ReadAs::Display) *out++ = c;
    }
    const int lo = std::max(from_, b.position()), hi = std::min(to_, b.position() + b.length() - 1);
    if (lo < hi) out = ReadParagraph(b, lo, hi, as_, MarksIn(marks_, lo, hi), out, base, &spans_);
    if (timer.elapsed() >= ms) {
      ++block_;
      done = !b.next().isValid() || b.next().position() > to_;
      break;
    }
  }
  written_ = static_cast<size_t>(out - base);
  return done;
}

Text DisplayReader::take() {
  out_.resize(written_);
  return std::move(out_);
}

QString DisplayReader::takeScreen() {
  screen_.resize(static_cast<qsizetype>(written_));
  return std::move(screen_);
}

}  // namespace torva::tools
