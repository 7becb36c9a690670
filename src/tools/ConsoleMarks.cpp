#include "tools/ConsoleMarks.h"

#include <QAbstractUndoItem>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <utility>

namespace torva::tools {

namespace {

// Positions a chunk holds at most when it is made; chunks that get small are
// merged with a neighbour.
constexpr size_t kChunk = 2048;

}  // namespace

// --- MarkList

size_t MarkList::chunkFrom(int position) const {
  return static_cast<size_t>(
      std::partition_point(chunks_.begin(), chunks_.end(), [&](const Chunk& c) { return c.last() < position; }) -
      chunks_.begin());
}

std::vector<int>::const_iterator MarkList::Chunk::from(int position) const {
  // Compared as positions: a bound may lie far from the chunk's base.
  return std::partition_point(at.begin(), at.end(), [&](int a) { return int64_t{base} + a < position; });
}

std::vector<int> MarkList::in(int from, int to) const {
  std::vector<int> out;
  for (size_t i = chunkFrom(from); i < chunks_.size() && chunks_[i].first() < to; ++i) {
    const Chunk& c = chunks_[i];
    for (auto it = c.from(from), end = c.from(to); it != end; ++it) out.push_back(c.base + *it);
  }
  return out;
}

int MarkList::last() const { return chunks_.empty() ? -1 : chunks_.back().last(); }

int MarkList::around(int position) const {
  // The last mark before `position`.
  const size_t i = chunkFrom(position);
  int before = -1;
  if (i < chunks_.size() && chunks_[i].first() < position) {
    const Chunk& c = chunks_[i];
    before = c.base + *(c.from(position) - 1);
  } else if (i > 0) {
    before = chunks_[i - 1].last();
  }
  return before >= 0 && position < before + kNullMarkLength ? before : -1;
}

size_t MarkList::splitAt(int position) {
  const size_t i = chunkFrom(position);
  if (i == chunks_.size() || chunks_[i].first() >= position) return i;
  Chunk& c = chunks_[i];
  const auto it = c.at.begin() + (c.from(position) - c.at.cbegin());
  Chunk right;
  right.base = c.base;
  right.at.assign(it, c.at.end());
  c.at.erase(it, c.at.end());
  chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(right));
  return i + 1;
}

void MarkList::mergeAround(size_t from, size_t to) {
  for (size_t k = from; k + 1 < chunks_.size() && k < to;) {
    Chunk& a = chunks_[k];
    const Chunk& b = chunks_[k + 1];
    const bool small = a.at.size() < kChunk / 2 || b.at.size() < kChunk / 2;
    if (!small || a.at.size() + b.at.size() > kChunk) {
      ++k;
      continue;
    }
    const int shift = b.base - a.base;
    for (int v : b.at) a.at.push_back(v + shift);
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(k) + 1);
    --to;
  }
}

void MarkList::replace(int pos, int removed, int added, MarkList marks, MarkList* taken) {
  const size_t i = splitAt(pos);
  const size_t j = removed > 0 ? splitAt(pos + removed) : i;
  if (taken) {
    taken->chunks_.clear();
    taken->size_ = 0;
  }
  for (size_t k = i; k < j; ++k) {
    Chunk& c = chunks_[k];
    size_ -= c.at.size();
    if (!taken) continue;
    taken->size_ += c.at.size();
    c.base -= pos;
    taken->chunks_.push_back(std::move(c));
  }
  chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(i), chunks_.begin() + static_cast<std::ptrdiff_t>(j));
  if (const int delta = added - removed; delta != 0)
    for (size_t k = i; k < chunks_.size(); ++k) chunks_[k].base += delta;
  for (Chunk& c : marks.chunks_) c.base += pos;
  size_ += marks.size_;
  const size_t fresh = marks.chunks_.size();
  chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(marks.chunks_.begin()),
                 std::make_move_iterator(marks.chunks_.end()));
  mergeAround(i > 0 ? i - 1 : 0, i + fresh + 1);
}

void MarkList::assign(std::span<const int> ascending) {
  chunks_.clear();
  size_ = ascending.size();
  for (size_t at = 0; at < ascending.size(); at += kChunk) {
    Chunk c;
    c.at.assign(ascending.begin() + static_cast<std::ptrdiff_t>(at),
                ascending.begin() + static_cast<std::ptrdiff_t>(std::min(at + kChunk, ascending.size())));
    chunks_.push_back(std::move(c));
  }
}

void MarkList::push_back(int position) {
  if (chunks_.empty() || chunks_.back().at.size() >= kChunk) {
    Chunk c;
    c.base = position;
    chunks_.push_back(std::move(c));
  }
  Chunk& last = chunks_.back();
  last.at.push_back(position - last.base);
  ++size_;
}

// --- NullMarks

// One undo step's edits of the marks, replayed with the step's text.
class NullMarkStep : public QAbstractUndoItem {
 public:
  NullMarkStep(NullMarks* marks, std::vector<MarkEdit> edits) : marks_(marks), edits_(std::move(edits)) {}
  void undo() override {
    if (marks_) marks_->replay(edits_, true);
  }
  void redo() override {
    if (marks_) marks_->replay(edits_, false);
  }

 private:
  // The document deletes its undo items after its children.
  QPointer<NullMarks> marks_;
  std::vector<MarkEdit> edits_;
};

NullMarks::NullMarks(QTextDocument* doc) : QObject(doc), doc_(doc) {
  connect(doc, &QTextDocument::contentsChange, this, &NullMarks::onContentsChange);
}

NullMarks* NullMarks::Of(QTextDocument* doc, bool make) {
  if (!doc) return nullptr;
  if (auto* marks = doc->findChild<NullMarks*>(QString(), Qt::FindDirectChildrenOnly)) return marks;
  return make ? new NullMarks(doc) : nullptr;
}

const NullMarks* NullMarks::Of(const QTextDocument* doc) {
  return doc ? doc->findChild<NullMarks*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void NullMarks::assign(MarkList marks) {
  list_ = std::move(marks);
  pending_.clear();
  ++version_;
}

void NullMarks::onContentsChange(int pos, int removed, int added) {
  if (replaying_) {
    // The undo step's own edits of the marks came with it.
    replaying_ = false;
    return;
  }
  if (manual_ > 0) return;
  // A layout set on the document announces it whole as added: no edit.
  if (removed == 0 && added == doc_->characterCount()) return;
  edited(pos, removed, added);
  if (!pending_.empty() && !commitQueued_) {
    // The box commits its edits as it makes them; an edit made around it
    // cannot be joined to its undo step afterwards, so an undo would not
    // bring the marks back with the text: the history goes then.
    commitQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          commitQueued_ = false;
          if (pending_.empty()) return;
          pending_.clear();
          doc_->clearUndoRedoStacks();
        },
        Qt::QueuedConnection);
  }
}

void NullMarks::edited(int pos, int removed, int added, MarkList marks) {
  // A mark whose letters the edit touches goes whole: the edit is widened to
  // its letters, which stay as letters where the edit did not take them.
  int from = pos, end = pos + removed;
  if (const int m = list_.around(pos); m >= 0) from = m;
  if (const int m = list_.around(end); m >= 0) end = m + kNullMarkLength;
  // An edit after every mark that brings none changes nothing here, now or
  // when it is undone (the marks are then as they were when it was made).
  if (marks.empty() && list_.last() < from) return;
  MarkEdit edit;
  edit.pos = from;
  edit.removed = end - from;
  edit.added = added + (pos - from) + (end - pos - removed);
  marks.shift(pos - from);
  edit.after = std::move(marks);
  apply(std::move(edit));
}

void NullMarks::mark(std::span<const int> positions) {
  for (int p : positions) {
    MarkEdit edit;
    edit.pos = p;
    edit.removed = edit.added = kNullMarkLength;
    edit.after.push_back(0);
    apply(std::move(edit));
  }
}

void NullMarks::apply(MarkEdit edit) {
  list_.replace(edit.pos, edit.removed, edit.added, std::move(edit.after), &edit.before);
  ++version_;
  if (!doc_->isUndoRedoEnabled()) return;  // nothing takes it back
  pending_.push_back(std::move(edit));
}

void NullMarks::commit() {
  if (pending_.empty()) return;
  std::vector<MarkEdit> edits;
  edits.swap(pending_);
  // No undo step holds the edits (a cleared document): none takes them back.
  if (!doc_->isUndoRedoEnabled() || doc_->availableUndoSteps() == 0) return;
  if (doc_->isRedoAvailable()) {
    // The last change was no edit but an undo: the edits cannot be joined to
    // a step of theirs, and an undo would no longer bring the marks back.
    doc_->clearUndoRedoStacks();
    return;
  }
  QTextCursor cursor(doc_);
  cursor.joinPreviousEditBlock();
  doc_->appendUndoItem(new NullMarkStep(this, std::move(edits)));
  cursor.endEditBlock();
}

void NullMarks::replay(std::vector<MarkEdit>& edits, bool undo) {
  replaying_ = true;
  // The marks each edit took out come back, and those it brought go into
  // the step, for the way back.
  if (undo) {
    for (auto e = edits.rbegin(); e != edits.rend(); ++e)
      list_.replace(e->pos, e->added, e->removed, std::move(e->before), &e->after);
  } else {
    for (MarkEdit& e : edits) list_.replace(e.pos, e.removed, e.added, std::move(e.after), &e.before);
  }
  ++version_;
}

}  // namespace torva::tools
