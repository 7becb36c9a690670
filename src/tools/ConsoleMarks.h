// Where a box's text holds the byte 00. In text mode a box shows the byte as
// the letters "NULL", and the document holds just those letters: which of
// them are the byte is kept beside the document, as the position of each
// byte's first letter, and drawn by the box only for the lines on the screen.
// A character format for each byte would split the document into a run per
// byte, and the toolkit copies, removes, undoes and redoes a text run by run:
// a box full of 00 bytes would hold the window for seconds on any edit.
//
// The positions follow every change of the document and its undo and redo:
//   - a change the document announces is taken as one edit in a row (what
//     the editor's own edits are): the marks before it stay, those after it
//     move with it, a mark whose letters it touches goes (its letters that
//     stay are letters), and what it puts in holds no mark;
//   - code that makes several edits apart in one edit block, or puts in
//     text with the byte, reports each edit itself inside a Manual scope;
//   - the edits noted are joined to the document's undo step by commit(),
//     so undo and redo take them back and bring them again with the text.
// No widget here.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

class QTextDocument;

namespace torva::tools {

// The letters of one byte 00.
inline constexpr int kNullMarkLength = 4;

// Ascending positions, kept in chunks so that an edit moves the positions
// after it by changing one offset a chunk.
class MarkList {
 public:
  MarkList() = default;
  MarkList(MarkList&& other) noexcept : chunks_(std::move(other.chunks_)), size_(std::exchange(other.size_, 0)) {
    other.chunks_.clear();
  }
  MarkList& operator=(MarkList&& other) noexcept {
    chunks_ = std::move(other.chunks_);
    other.chunks_.clear();
    size_ = std::exchange(other.size_, 0);
    return *this;
  }
  MarkList(const MarkList&) = delete;
  MarkList& operator=(const MarkList&) = delete;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The positions in [from, to), ascending.
  std::vector<int> in(int from, int to) const;
  // The mark whose letters hold `position` after their first: m < position <
  // m + kNullMarkLength; -1 when none.
  int around(int position) const;
  // The last position; -1 when there is none.
  int last() const;
  // The positions [pos, pos + removed) become [pos, pos + added): the marks
  // in the first go (into *taken, relative to pos, when given), those at or
  // after pos + removed move by added - removed, and `marks` (relative to pos,
  // each below added) come in. The marks move between the lists a chunk at a
  // time, so a change of millions of marks takes no time to speak of.
  void replace(int pos, int removed, int added, MarkList marks, MarkList* taken = nullptr);
  void assign(std::span<const int> ascending);
  // Appends a position after the last.
  void push_back(int position);
  // Moves every position by `delta`.
  void shift(int delta) {
    for (Chunk& c : chunks_) c.base += delta;
  }

 private:
  struct Chunk {
    int base = 0;
    std::vector<int> at;  // positions base + at[i], ascending, never empty
    int first() const { return base + at.front(); }
    int last() const { return base + at.back(); }
    // The first of its positions at or after `position`.
    std::vector<int>::const_iterator from(int position) const;
  };
  // The first chunk whose last position is at least `position`.
  size_t chunkFrom(int position) const;
  // Splits the chunks so that one starts at the first position >= `position`;
  // returns that chunk's index (chunks_.size() when none).
  size_t splitAt(int position);
  void mergeAround(size_t from, size_t to);

  std::vector<Chunk> chunks_;
  size_t size_ = 0;
};

// One edit of a document, as the marks see it: the positions [pos, pos +
// removed) became [pos, pos + added); `before` and `after` are the marks of
// the two, relative to pos, of which the one the document does not hold now
// is kept (the other is in the document's list).
struct MarkEdit {
  int pos = 0, removed = 0, added = 0;
  MarkList before, after;
};

// The byte 00's marks of one document: its child, following its changes.
class NullMarks : public QObject {
  Q_OBJECT

 public:
  // The document's marks; made when there are none yet and `make`.
  static NullMarks* Of(QTextDocument* doc, bool make = true);
  static const NullMarks* Of(const QTextDocument* doc);

  const MarkList& list() const { return list_; }
  // Changes with every change of the marks (a box redraws them then).
  uint64_t version() const { return version_; }
  // Sets the marks of a document just built (no undo history).
  void assign(MarkList marks);

  // While one lives, the document's announcements are not taken: the code
  // that edits reports its edits (edited(), mark()).
  class Manual {
   public:
    explicit Manual(NullMarks* marks) : marks_(marks) {
      if (marks_) ++marks_->manual_;
    }
    ~Manual() {
      if (marks_) --marks_->manual_;
    }
    Manual(const Manual&) = delete;
    Manual& operator=(const Manual&) = delete;

   private:
    QPointer<NullMarks> marks_;
  };
  bool manual() const { return manual_ > 0; }

  // An edit made: [pos, pos + removed) became [pos, pos + added), whose
  // marks are `marks` (relative to pos). A mark whose letters the edit
  // touches goes.
  void edited(int pos, int removed, int added, MarkList marks = {});
  // Letters that stay become the byte 00: marks at these positions (each on
  // letters no mark holds).
  void mark(std::span<const int> positions);
  // Joins the edits noted since the last commit to the document's last undo
  // step, which must be theirs (a document without undo keeps none). The
  // box commits its edits as it makes them; edits left uncommitted until
  // the window's events run again cannot be joined to their step any more,
  // and the document's undo history goes then.
  void commit();

 private:
  explicit NullMarks(QTextDocument* doc);
  friend class NullMarkStep;
  void onContentsChange(int pos, int removed, int added);
  // Applies an edit, and notes it for the undo step when it matters.
  void apply(MarkEdit edit);
  // Undo or redo of a step's edits (the document replays its text).
  void replay(std::vector<MarkEdit>& edits, bool undo);

  QTextDocument* doc_;
  MarkList list_;
  std::vector<MarkEdit> pending_;
  int manual_ = 0;
  bool replaying_ = false;
  bool commitQueued_ = false;
  uint64_t version_ = 0;
};

}  // namespace torva::tools
