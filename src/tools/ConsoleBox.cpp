#include "tools/ConsoleBox.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <climits>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "gui/DialogHelpers.h"
#include "tools/ConsoleDocument.h"
#include "tools/ConsoleMarks.h"

using namespace torva::tools;

namespace {

// The character at `position` is a display break.
bool DisplayBreakAt(const QTextDocument* doc, int position) {
  const QChar c = doc->characterAt(position);
  if (c == QChar::ParagraphSeparator) {
    const QTextBlock next = doc->findBlock(position + 1);
    return next.isValid() && next.position() == position + 1 && IsDisplayBreak(next.charFormat());
  }
  if (c != QChar::LineSeparator) return false;
  QTextCursor after(const_cast<QTextDocument*>(doc));
  after.setPosition(position + 1);
  return IsDisplayBreak(after.charFormat());  // the format of the character before the cursor
}

// Where the text's line that holds `position` ends: at its line break (the
// display breaks on the way are no line ends of the text), in text mode at
// an LF mark, or at the end of the text.
int TextLineEnd(const QTextDocument* doc, int position, BoxMode mode) {
  const int last = doc->characterCount() - 1;
  for (QTextBlock block = doc->findBlock(position); block.isValid(); block = block.next()) {
    const QString text = block.text();
    for (int i = std::max(position - block.position(), 0); i <= text.size(); ++i) {
      const int at = block.position() + i;
      if (at >= last) return last;
      const QChar c = i < text.size() ? text[i] : QChar(QChar::ParagraphSeparator);
      if (mode == BoxMode::Text && c == QChar(kLoneLfSymbol)) return at;
      if ((c == QChar::LineSeparator || c == QChar::ParagraphSeparator) && !DisplayBreakAt(doc, at))
        return at;
    }
  }
  return last;
}

bool HoldsLineBreak(const QString& text) {
  for (QChar c : text)
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
        c == QChar::ParagraphSeparator)
      return true;
  return false;
}

// A console copy: the console's own form of the text (kConsoleTextMime: the
// byte 00 apart from letters), made only when a paste asks for it, and the
// text for every other program: as the screen shows it, with a text mode's
// line ends as its bytes have them (OutsideText), made only when a program
// asks for it. A paste into a console takes the screen text and its byte
// 00's spans as they are.
class ConsoleCopy : public QMimeData {
 public:
  ConsoleCopy(const QString& screen, std::vector<NullSpan> nulls, BoxMode mode)
      : screen_(screen), nulls_(std::move(nulls)), outsideLineEnds_(mode == BoxMode::Text) {
    if (!outsideLineEnds_) setText(screen_);
  }
  QStringList formats() const override {
    QStringList formats = QMimeData::formats();
    if (outsideLineEnds_) formats.prepend(QStringLiteral("text/plain"));
    return formats << QLatin1String(kConsoleTextMime);
  }
  const QString& screen() const { return screen_; }
  const std::vector<NullSpan>& nulls() const { return nulls_; }

 protected:
  QVariant retrieveData(const QString& mime, QMetaType type) const override {
    if (outsideLineEnds_ && mime == QLatin1String("text/plain")) {
      if (outside_.isNull()) {
        const TextView screen(reinterpret_cast<const char16_t*>(screen_.utf16()), static_cast<size_t>(screen_.size()));
        outside_ = ToQString(OutsideText(screen));
      }
      return outside_;
    }
    if (mime != QLatin1String(kConsoleTextMime)) return QMimeData::retrieveData(mime, type);
    if (own_.size() != screen_.size() * 2) {
      own_ = QByteArray(reinterpret_cast<const char*>(screen_.utf16()), screen_.size() * 2);
      auto* chars = reinterpret_cast<char16_t*>(own_.data());
      for (const NullSpan& span : nulls_)
        for (int k = 0; k < span.length; ++k) chars[span.at + k] = static_cast<char16_t>(chars[span.at + k] + kNullByteShift);
    }
    return own_;
  }

 private:
  QString screen_;
  std::vector<NullSpan> nulls_;
  bool outsideLineEnds_;
  mutable QString outside_;
  mutable QByteArray own_;
};

// The text a paste or a drop brings: a console copy's own (its byte 00 kept
// apart from letters: `nulls` where its letters are, when it is a copy of
// this console's), else the plain text, whose "NULL" is letters.
bool MimeText(const QMimeData* source, QString* text, bool* own, std::vector<NullSpan>* nulls) {
  if (const auto* copy = dynamic_cast<const ConsoleCopy*>(source)) {
    // Taken as it is: its own form is made off the window's thread.
    *text = copy->screen();
    *nulls = copy->nulls();
    *own = true;
    return true;
  }
  const QByteArray data = source->data(QLatin1String(kConsoleTextMime));
  *own = !data.isEmpty() && data.size() % 2 == 0;
  if (*own) {
    *text = QString(reinterpret_cast<const QChar*>(data.constData()), data.size() / 2);
    return true;
  }
  if (!source->hasText()) return false;
  *text = source->text();
  return true;
}

// An input method's composition shows at the caret.
bool Composing(const QTextCursor& caret) {
  const QTextLayout* layout = caret.block().layout();
  return layout && !layout->preeditAreaText().isEmpty();
}

// The text an input method's commit replaces: what it names around the caret
// (nothing by default), as the toolkit takes it: a position outside the text
// leaves the cursor where it was.
QTextCursor ReplacedByInput(QTextCursor cursor, const QInputMethodEvent& event) {
  const int last = cursor.document()->characterCount() - 1;
  cursor.setPosition(cursor.selectionStart());
  const auto move = [&](int to, QTextCursor::MoveMode mode) {
    if (to >= 0 && to <= last) cursor.setPosition(to, mode);
  };
  move(cursor.position() + event.replacementStart(), QTextCursor::MoveAnchor);
  move(cursor.position() + event.replacementLength(), QTextCursor::KeepAnchor);
  return cursor;
}

// A key that only moves the caret, the selection or the view: the arrows,
// Home, End, Page Up and Page Down with any modifiers, and whatever the
// platform binds to a move or a selection (Select All included).
bool MovesOnly(const QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      return true;
    default:
      break;
  }
  static constexpr QKeySequence::StandardKey kMoves[] = {
      QKeySequence::MoveToNextChar,
      QKeySequence::MoveToPreviousChar,
      QKeySequence::MoveToNextWord,
      QKeySequence::MoveToPreviousWord,
      QKeySequence::MoveToNextLine,
      QKeySequence::MoveToPreviousLine,
      QKeySequence::MoveToNextPage,
      QKeySequence::MoveToPreviousPage,
      QKeySequence::MoveToStartOfLine,
      QKeySequence::MoveToEndOfLine,
      QKeySequence::MoveToStartOfBlock,
      QKeySequence::MoveToEndOfBlock,
      QKeySequence::MoveToStartOfDocument,
      QKeySequence::MoveToEndOfDocument,
      QKeySequence::SelectNextChar,
      QKeySequence::SelectPreviousChar,
      QKeySequence::SelectNextWord,
      QKeySequence::SelectPreviousWord,
      QKeySequence::SelectNextLine,
      QKeySequence::SelectPreviousLine,
      QKeySequence::SelectNextPage,
      QKeySequence::SelectPreviousPage,
      QKeySequence::SelectStartOfLine,
      QKeySequence::SelectEndOfLine,
      QKeySequence::SelectStartOfBlock,
      QKeySequence::SelectEndOfBlock,
      QKeySequence::SelectStartOfDocument,
      QKeySequence::SelectEndOfDocument,
      QKeySequence::SelectAll,
      QKeySequence::Deselect,
  };
  return std::any_of(std::begin(kMoves), std::end(kMoves), [&](auto key) { return event->matches(key); });
}

// Text at least this long is made ready for the document off the window's
// thread, the window painting meanwhile.
constexpr qsizetype kPrepareOffThreadChars = 64 * 1024;

}  // namespace

ConsoleBox::ConsoleBox(QWidget* parent) : QPlainTextEdit(parent) { watch(); }

Text ConsoleBox::boxText() const {
  DisplayReader reader(document(), ReadAs::Text);
  reader.read(INT_MAX);
  return reader.take();
}

Text ConsoleBox::boxTextWhilePainting() const { return textOf(0, INT_MAX); }

Text ConsoleBox::textOf(int from, int to) const {
  DisplayReader reader(document(), ReadAs::Text, from, to);
  if (startingDrag_)
    reader.read(INT_MAX);  // the drag needs its data before the mouse moves on
  else
    torva::gui::RunSlicesWhilePainting([&] { return reader.read(8); });
  return reader.take();
}

void ConsoleBox::setBoxText(TextView text) {
  install(BuildDocument(DisplayText(text, mode_), font(), !isReadOnly(), thread()));
}

void ConsoleBox::install(QTextDocument* doc) {
  // The box owns the new document; the one it had goes with the old text
  // (the box deletes its first document itself, later ones are ours).
  const QPointer<QTextDocument> old = document();
  doc->setDocumentLayout(new QPlainTextDocumentLayout(doc));
  doc->setParent(this);
  setDocument(doc);
  if (old && old != doc && old->parent() == this) delete old.data();
  watch();
}

void ConsoleBox::appendDisplay(TextView display) {
  if (display.empty()) return;
  QScrollBar* bar = verticalScrollBar();
  const bool atEnd = bar->value() == bar->maximum();
  // The lines a view at the end shows are paragraphs of their own, and so
  // are the first lines added: the view measures its way from where it was
  // to the new end over a few screens' lines.
  const int shown = viewport()->height() / std::max(fontMetrics().lineSpacing(), 1) + 1;
  AppendDisplay(document(), display, atEnd ? shown : 1, atEnd ? 3 * shown : 0);
  if (atEnd) bar->setValue(bar->maximum());
}

int ConsoleBox::lastLineColumn() const { return LastLineColumn(document()); }

// --- the byte 00's marks on the screen

void ConsoleBox::paintEvent(QPaintEvent* event) {
  QPlainTextEdit::paintEvent(event);
  paintNullMarks(event->rect());
}

void ConsoleBox::paintNullMarks(const QRect& exposed) {
  const NullMarks* marks = NullMarks::Of(document());
  if (!marks || marks->list().empty()) return;
  // Each block on the screen that holds letters of a byte 00 is drawn again
  // where they lie, as the editor draws a selection: the pale ground, the
  // letters in blue, and over them the user's selection and the caret as
  // the editor drew them. No cursor of the document's is made for it (the
  // document moves every cursor it has on each of its changes).
  QPainter painter(viewport());
  const QAbstractTextDocumentLayout::PaintContext context = getPaintContext();
  const QTextCharFormat format = NullByteFormat();
  const bool editable = !isReadOnly() || (textInteractionFlags() & Qt::TextSelectableByKeyboard);
  const int bottom = viewport()->height();
  QPointF offset = contentOffset();
  for (QTextBlock block = firstVisibleBlock(); block.isValid() && offset.y() <= bottom; block = block.next()) {
    const QRectF rect = blockBoundingRect(block).translated(offset);
    if (!block.isVisible() || rect.bottom() < exposed.top() || rect.top() > exposed.bottom()) {
      offset.ry() += rect.height();
      continue;
    }
    const int position = block.position(), length = block.length();
    const std::vector<int> at = marks->list().in(position - (kNullMarkLength - 1), position + length);
    QTextLayout* layout = block.layout();
    if (!at.empty() && layout && layout->lineCount() > 0) {
      QList<QTextLayout::FormatRange> ranges;
      QPainterPath region;
      const QPointF origin = layout->position() + offset;
      // The letters [from, to) of the layout's text.
      const auto letters = [&](int from, int to) {
        if (from >= to) return;
        ranges.push_back({from, to - from, format});
        // They may go on in the next line where the box wraps.
        for (int i = layout->lineForTextPosition(from).lineNumber(); i >= 0 && i < layout->lineCount(); ++i) {
          const QTextLine line = layout->lineAt(i);
          const int lo = std::max(from, line.textStart()), hi = std::min(to, line.textStart() + line.textLength());
          if (lo >= hi) break;
          const qreal x0 = line.cursorToX(lo), x1 = line.cursorToX(hi);
          region.addRect(QRectF(std::min(x0, x1), line.y(), std::abs(x1 - x0), line.height()).translated(origin));
        }
      };
      // An input method's composition stands in the layout's text at its
      // place, not in the document's: the letters after it lie that much
      // further on there.
      const int preeditAt = layout->preeditAreaText().isEmpty() ? INT_MAX : layout->preeditAreaPosition();
      const int preedit = static_cast<int>(layout->preeditAreaText().size());
      for (int m : at) {
        const int from = std::max(m, position) - position;
        const int to = std::min(m + kNullMarkLength, position + length - 1) - position;
        letters(from, std::min(to, preeditAt));
        if (to > preeditAt) letters(std::max(from, preeditAt) + preedit, to + preedit);
      }
      // The user's selection (and any other) over them, as the editor has it.
      for (const QAbstractTextDocumentLayout::Selection& selection : context.selections) {
        const int from = selection.cursor.selectionStart() - position;
        const int to = selection.cursor.selectionEnd() - position;
        if (from < length && to > 0 && to > from) ranges.push_back({from, to - from, selection.format});
      }
      painter.save();
      painter.setClipPath(region, Qt::IntersectClip);
      layout->draw(&painter, offset, ranges, exposed);
      const bool caretHere = editable && context.cursorPosition >= position && context.cursorPosition < position + length;
      if (caretHere || (editable && context.cursorPosition < -1 && !layout->preeditAreaText().isEmpty())) {
        const int caret = context.cursorPosition < -1 ? layout->preeditAreaPosition() - (context.cursorPosition + 2)
                                                      : context.cursorPosition - position;
        layout->drawCursor(&painter, offset, caret, cursorWidth());
      }
      painter.restore();
    }
    offset.ry() += rect.height();
  }
}

// --- edits

void ConsoleBox::watch() {
  QTextDocument* doc = document();
  if (watched_ == doc) return;
  if (watched_) disconnect(watched_, nullptr, this, nullptr);
  watched_ = doc;
  edited_ = false;
  ++changes_;
  connect(doc, &QTextDocument::contentsChange, this, &ConsoleBox::noteChange);
}

void ConsoleBox::noteChange(int position, int removed, int added) {
  ++changes_;  // the text copied last is no longer the box's
  if (relayingOut_ || composing_) return;
  typingAt_ = -1;  // a typing key sets it again after its change
  const int end = position + added;
  if (!edited_) {
    edited_ = true;
    editedFrom_ = position;
    editedTo_ = end;
    return;
  }
  // The range noted before, moved through this change.
  const auto moved = [&](int p) {
    return p < position ? p : p >= position + removed ? p + added - removed : position;
  };
  editedFrom_ = std::min(moved(editedFrom_), position);
  editedTo_ = std::max(moved(editedTo_), end);
}

void ConsoleBox::relayOutEdited(bool typed) {
  if (relayingOut_) return;
  if (edited_) {
    edited_ = false;
    relayingOut_ = true;
    // The edited text, followed through its new layout: a display break put
    // in before the letters typed (where they no longer fit their display
    // line) moves them on.
    QTextCursor from(document()), to(document());
    from.setPosition(editedFrom_);
    to.setPosition(editedTo_);
    RelayOut(document(), editedFrom_, editedTo_, mode_);
    if (typed && mode_ == BoxMode::Text && MarkTypedNulls(document(), from.position(), to.position()))
      RelayOut(document(), from.position(), to.position(), mode_);
    relayingOut_ = false;
  }
  // The byte 00's marks moved by the edit go into its undo step.
  if (NullMarks* marks = NullMarks::Of(document(), false)) marks->commit();
}

void ConsoleBox::insertTyped(const QString& text, Entered from, QTextCursor target, QTextCursor moved,
                             const std::vector<NullSpan>& nulls) {
  QTextDocument* doc = document();
  if (target.isNull()) target = textCursor();
  // Laid out in display lines before it reaches the document: the toolkit
  // lays a changed paragraph out whole, and the cost of that grows with the
  // square of its length. Going on from the caret's display line.
  const BoxMode mode = mode_;
  const int column = ColumnAt(doc, target.selectionStart());
  Text display;
  int64_t bytes = 0;
  const int64_t limit = byteLimit_;
  const auto prepare = [&] {
    QString own;
    if (!nulls.empty()) {
      // A copy of this console's, as the screen shows it: its byte 00's
      // letters become the notation's.
      own = text;
      auto* chars = reinterpret_cast<char16_t*>(own.data());
      for (const NullSpan& span : nulls)
        for (int k = 0; k < span.length; ++k) chars[span.at + k] = static_cast<char16_t>(chars[span.at + k] + kNullByteShift);
    }
    const Text entered = EnteredText(nulls.empty() ? text : own, mode, from);
    bytes = ByteCount(entered, mode);
    if (limit <= 0 || bytes <= limit) display = DisplayText(entered, mode, column);
  };
  if (text.size() >= kPrepareOffThreadChars)
    torva::gui::RunWhilePainting(prepare);  // user input is dropped meanwhile: the document stays as it is
  else
    prepare();
  if (!fitsByteLimit(bytes, target.selectionStart(), target.selectionEnd(), moved)) {
    emit pasteRefused();
    return;
  }

  QTextCursor cursor = target;
  // The edit's parts lie apart: each is reported to the byte 00's marks as
  // it is made.
  NullMarks* marks = NullMarks::Of(doc);
  int start = 0;
  {
    const NullMarks::Manual manual(marks);
    cursor.beginEditBlock();
    for (QTextCursor* gone : {&moved, &cursor}) {
      if (gone->isNull() || !gone->hasSelection()) continue;
      const int at = gone->selectionStart(), length = gone->selectionEnd() - at;
      gone->removeSelectedText();
      marks->edited(at, length, 0);
    }
    start = cursor.position();
    // Long text goes in a part at a time, the window painting between the
    // parts (user input is dropped meanwhile); the edit block stays open, so
    // the document announces one change, and the toolkit lays out only the
    // paragraphs it shows.
    DisplayInserter inserter(cursor, display);
    if (display.size() >= static_cast<size_t>(kPrepareOffThreadChars))
      torva::gui::RunSlicesWhilePainting([&] { return inserter.write(8); });
    else
      inserter.write(INT_MAX);
    cursor.endEditBlock();
    MarkList added = inserter.takeMarks();
    added.shift(-start);
    marks->edited(start, 0, cursor.position() - start, std::move(added));
  }

  // Only the paragraphs at the two ends (and where a moved text was) may be
  // laid out other than DisplayText has them: the text between was laid out
  // above. In the same undo step.
  edited_ = false;
  relayingOut_ = true;
  QTextCursor begin(doc);  // where the text begins, through its new layout
  begin.setPosition(start);
  RelayOut(doc, start, start, mode_);
  RelayOut(doc, cursor.position(), cursor.position(), mode_);
  if (!moved.isNull()) RelayOut(doc, moved.position(), moved.position(), mode_);
  // What an input method typed as "NULL" is the byte 00, as in a shorter text.
  if (from == Entered::Typed && mode_ == BoxMode::Text) MarkTypedNulls(doc, begin.position(), cursor.position());
  relayingOut_ = false;
  edited_ = false;
  typingAt_ = -1;
  marks->commit();
  setTextCursor(cursor);
  ensureCursorVisible();
}

bool ConsoleBox::fitsByteLimit(int64_t bytes, int from, int to, const QTextCursor& moved) const {
  if (byteLimit_ <= 0) return true;
  if (bytes > byteLimit_) return false;
  // What stays of the box: a character is at most two bytes (a line break
  // in text mode), so a box far from the bound is not read.
  const int chars = document()->characterCount() - 1 - (to - from) -
                    (moved.isNull() ? 0 : moved.selectionEnd() - moved.selectionStart());
  if (bytes + 2 * static_cast<int64_t>(std::max(chars, 0)) <= byteLimit_) return true;
  // Else the text that stays is counted: around the selection (and the
  // moved text, which lies before or after it).
  std::vector<std::pair<int, int>> kept;
  int at = 0;
  std::vector<std::pair<int, int>> gone{{from, to}};
  if (!moved.isNull()) gone.emplace_back(moved.selectionStart(), moved.selectionEnd());
  std::sort(gone.begin(), gone.end());
  for (const auto& [a, b] : gone) {
    if (a > at) kept.emplace_back(at, a);
    at = std::max(at, b);
  }
  kept.emplace_back(at, INT_MAX);
  int64_t total = bytes;
  for (const auto& [a, b] : kept) total += ByteCount(textOf(a, b), mode_);
  return total <= byteLimit_;
}

bool ConsoleBox::deleteBeyondDisplayBreaks(bool backward) {
  const QTextDocument* doc = document();
  QTextCursor cursor = textCursor();
  const int at = cursor.position();
  int beyond = at;
  if (backward) {
    while (beyond > 0 && DisplayBreakAt(doc, beyond - 1)) --beyond;
    if (beyond == at || beyond == 0) return false;
    cursor.setPosition(beyond);
    cursor.beginEditBlock();  // an edit the new layout joins
    cursor.deletePreviousChar();
    cursor.endEditBlock();
    setTextCursor(cursor);
  } else {
    const int last = doc->characterCount() - 1;
    while (beyond < last && DisplayBreakAt(doc, beyond)) ++beyond;
    if (beyond == at || beyond == last) return false;
    cursor.setPosition(beyond);
    cursor.beginEditBlock();
    cursor.deleteChar();  // the caret stays before the display breaks
    cursor.endEditBlock();
  }
  relayOutEdited();
  ensureCursorVisible();
  return true;
}

void ConsoleBox::keyPressEvent(QKeyEvent* event) {
  watch();
  // A key that moves goes to the editor as it is, outside any edit block:
  // inside one the toolkit's cursor cannot see the display lines, so Up and
  // Down would go by paragraphs, End to a paragraph's end, and Page Down
  // nowhere.
  if (isReadOnly() || MovesOnly(event)) {
    QPlainTextEdit::keyPressEvent(event);
    return;
  }
  if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
    // Each step brings back a text as it was laid out.
    QPlainTextEdit::keyPressEvent(event);
    edited_ = false;
    typingAt_ = -1;
    return;
  }
  // The clipboard's roads run outside an edit block: a long text waits for
  // its preparation or reading while the window paints.
  if (event->matches(QKeySequence::Paste)) {
    paste();
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
    const bool cut = event->matches(QKeySequence::Cut);
    QTextCursor selection = textCursor();
    if (selection.hasSelection()) {
      copy();
      if (cut) {
        selection.beginEditBlock();
        selection.removeSelectedText();
        selection.endEditBlock();
        setTextCursor(selection);
        relayOutEdited();
        ensureCursorVisible();
      }
    }
    typingAt_ = -1;
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::DeleteEndOfLine)) {
    // Where the platform has the key (Ctrl+K on X11): deletes to the end of
    // the text's line, as in a plain text box. The editor would delete to
    // the end of the paragraph, which here holds many lines.
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::max(TextLineEnd(document(), cursor.position(), mode_), cursor.position()),
                       QTextCursor::KeepAnchor);
    if (cursor.hasSelection()) {
      cursor.beginEditBlock();
      cursor.removeSelectedText();
      cursor.endEditBlock();
      setTextCursor(cursor);
      relayOutEdited();
      ensureCursorVisible();
    }
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::InsertParagraphSeparator) ||
      event->matches(QKeySequence::InsertLineSeparator)) {
    insertTyped(QStringLiteral("\n"));
    event->accept();
    return;
  }
  const bool backspace =
      event->key() == Qt::Key_Backspace && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
  if ((backspace || event->matches(QKeySequence::Delete)) && !textCursor().hasSelection() &&
      deleteBeyondDisplayBreaks(backspace)) {
    event->accept();
    return;
  }
  // Whatever the key edits is an edit block, which the new layout it needs
  // joins: one undo step (the editor's own edit of a typed character or a
  // Backspace could not be joined). Characters typed in a row stay one step,
  // as the editor makes them.
  const QString text = event->text();
  // A key that types a character (a paste by key is no typing).
  const bool types = !text.isEmpty() && text.front().isPrint() &&
                     !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  const bool typing = types && !textCursor().hasSelection();
  QTextCursor step(document());
  if (typing && typingAt_ == textCursor().position())
    step.joinPreviousEditBlock();
  else
    step.beginEditBlock();
  edited_ = false;
  if (types) {
    // A typed character goes in here, as the editor would put it in: the
    // editor shows its caret at once, from the paragraph's layout, which
    // waits for the edit block's end; a caret that went past that layout's
    // text (a character typed before a paragraph's last one) took the
    // editor down where it had to scroll to it.
    QTextCursor cursor = textCursor();
    if (overwriteMode() && !cursor.hasSelection() && !cursor.atBlockEnd()) cursor.deleteChar();
    cursor.insertText(text);
    step.endEditBlock();  // the document announces the edit here
    setTextCursor(cursor);
    ensureCursorVisible();
    event->accept();
  } else {
    QPlainTextEdit::keyPressEvent(event);
    step.endEditBlock();
  }
  const bool changed = edited_;
  relayOutEdited(types);
  if (changed) typingAt_ = typing ? textCursor().position() : -1;
}

void ConsoleBox::inputMethodEvent(QInputMethodEvent* event) {
  watch();
  if (isReadOnly()) {
    QPlainTextEdit::inputMethodEvent(event);
    return;
  }
  // An edit of the text, also when a click that ends a composition sent it.
  const bool wasComposing = std::exchange(composing_, false);
  // The toolkit announces the caret's paragraph as changed whole at each
  // step of a composition (its preedit is drawn in the paragraph's layout),
  // whatever it changed: the byte 00's marks and the letters typed would be
  // taken from that for the whole paragraph. So the text the event changes
  // is changed here, as the toolkit would change it, and only the
  // composition's own part goes to the toolkit.
  const QString commit = event->commitString();
  const bool inserts = !commit.isEmpty() || event->replacementLength() > 0;
  const bool input = inserts || event->preeditString() != textCursor().block().layout()->preeditAreaText();
  if (inserts && (HoldsLineBreak(commit) || commit.size() > kDisplayLineChars)) {
    // Goes in as typed text, laid out before it reaches the document: in
    // place of the selection, else of what the input method names beside
    // the caret.
    insertTyped(commit, Entered::Typed,
                textCursor().hasSelection() ? textCursor() : ReplacedByInput(textCursor(), *event));
  } else if (inserts || (input && textCursor().hasSelection())) {
    // The selection goes, and the text committed comes: one edit.
    NullMarks* marks = NullMarks::Of(document());
    const NullMarks::Manual manual(marks);
    QTextCursor cursor = textCursor();
    edited_ = false;
    cursor.beginEditBlock();
    if (cursor.hasSelection()) {
      const int at = cursor.selectionStart(), length = cursor.selectionEnd() - at;
      cursor.removeSelectedText();
      marks->edited(at, length, 0);
    }
    if (inserts) {
      QTextCursor replaced = ReplacedByInput(cursor, *event);
      const int at = replaced.selectionStart(), length = replaced.selectionEnd() - at;
      replaced.insertText(commit);
      marks->edited(at, length, static_cast<int>(commit.size()));
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
    relayOutEdited(!commit.isEmpty());
    ensureCursorVisible();
  }
  // The composition's part: its preedit and the caret or selection in it.
  QInputMethodEvent rest(event->preeditString(), event->attributes());
  withoutEdits([&] { QPlainTextEdit::inputMethodEvent(&rest); });
  composing_ = wasComposing;
  event->accept();
}

void ConsoleBox::withoutEdits(const std::function<void()>& call) {
  const NullMarks::Manual manual(NullMarks::Of(document(), false));
  const bool was = composing_;
  composing_ = true;
  call();
  composing_ = was;
}

QMimeData* ConsoleBox::createMimeDataFromSelection() const {
  // What the selection holds of the text: a copy pasted into either box
  // gives the same bytes. A long selection is read a slice at a time while
  // the window paints, and the copy keeps that text, whatever the box does
  // afterwards.
  const QTextCursor cursor = textCursor();
  const int from = cursor.selectionStart(), to = cursor.selectionEnd();
  // On X11 a selection made by keys is copied for the window system's
  // selection already: a copy of it right after takes that text.
  if (copied_.changes != changes_ || copied_.from != from || copied_.to != to) {
    const uint64_t changes = changes_;
    DisplayReader reader(document(), ReadAs::Screen, from, to);
    if (startingDrag_)
      reader.read(INT_MAX);  // the drag needs its data before the mouse moves on
    else
      torva::gui::RunSlicesWhilePainting([&] { return reader.read(8); });
    std::vector<NullSpan> nulls = reader.takeNullSpans();
    const QString screen = reader.takeScreen();
    // Kept for the next copy only when the box did not change while read.
    if (changes != changes_) return new ConsoleCopy(screen, std::move(nulls), mode_);
    copied_ = {changes, from, to, screen, std::move(nulls)};
  }
  return new ConsoleCopy(copied_.screen, copied_.nulls, mode_);
}

void ConsoleBox::insertFromMimeData(const QMimeData* source) {
  if (isReadOnly() || !source) return;
  watch();
  QString text;
  bool own = false;
  std::vector<NullSpan> nulls;
  // An empty text changes nothing (as in the editor): not even the
  // selection, or the byte 00 whose letters the caret is in.
  if (MimeText(source, &text, &own, &nulls) && !text.isEmpty())
    insertTyped(text, own ? Entered::OwnCopy : Entered::Pasted, {}, {}, nulls);
}

void ConsoleBox::dropEvent(QDropEvent* event) {
  watch();
  const QMimeData* data = event->mimeData();
  QString text;
  bool own = false;
  std::vector<NullSpan> nulls;
  if (isReadOnly() || !data || !MimeText(data, &text, &own, &nulls) || text.isEmpty()) {
    QPlainTextEdit::dropEvent(event);
    relayOutEdited();
    return;
  }
  // As the editor drops, but through the road of a paste: the drop caret
  // goes, the text goes in where it was dropped, and a text moved within the
  // box leaves its place in the same undo step.
  QDragLeaveEvent leave;
  QPlainTextEdit::dragLeaveEvent(&leave);
  const QTextCursor at = cursorForPosition(event->position().toPoint());
  const bool fromHere = event->source() == this || event->source() == viewport();
  QTextCursor moved;
  if (fromHere && event->dropAction() == Qt::MoveAction && textCursor().hasSelection()) moved = textCursor();
  event->acceptProposedAction();
  insertTyped(text, own ? Entered::OwnCopy : Entered::Pasted, at, moved, nulls);
}

// A click or a drag of the mouse away from a composition ends it: the
// toolkit takes the preedit out of the paragraph's layout, once the input
// method committed it (through inputMethodEvent), and announces the paragraph
// as changed.
void ConsoleBox::passMouse(const std::function<void()>& call) {
  watch();
  if (Composing(textCursor()))
    withoutEdits(call);
  else
    call();
}

void ConsoleBox::mousePressEvent(QMouseEvent* event) {
  passMouse([&] { QPlainTextEdit::mousePressEvent(event); });
}

void ConsoleBox::mouseDoubleClickEvent(QMouseEvent* event) {
  passMouse([&] { QPlainTextEdit::mouseDoubleClickEvent(event); });
}

void ConsoleBox::mouseMoveEvent(QMouseEvent* event) {
  watch();
  if (Composing(textCursor())) {
    withoutEdits([&] { QPlainTextEdit::mouseMoveEvent(event); });
    return;
  }
  // A drag of the selection may start here; its data is read at once. A
  // text moved out of the box leaves it when the drag ends here: the lines
  // around where it was are laid out again, in the same undo step.
  startingDrag_ = true;
  QPlainTextEdit::mouseMoveEvent(event);
  startingDrag_ = false;
  relayOutEdited();
}

void ConsoleBox::contextMenuEvent(QContextMenuEvent* event) {
  watch();
  const std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
  relayOutEdited();  // nothing is left, but be sure the undo below sees only its own change
  const QAction* chosen = menu->exec(event->globalPos());
  const QString name = chosen ? chosen->objectName() : QString();
  if (name == QLatin1String("edit-undo") || name == QLatin1String("edit-redo"))
    edited_ = false;  // a text as it was laid out
  else
    relayOutEdited();
}
