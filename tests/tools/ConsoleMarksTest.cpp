// Where a box's text holds the byte 00: the list of positions, and its
// keeping up with a document's edits and their undo and redo.
#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <random>
#include <vector>

#include "tools/ConsoleMarks.h"

using namespace torva::tools;

namespace {

// The same edit on a plain vector of positions.
void Replace(std::vector<int>& plain, int pos, int removed, int added, const std::vector<int>& marks,
             std::vector<int>* taken) {
  std::vector<int> out;
  for (int m : plain) {
    if (m < pos)
      out.push_back(m);
    else if (m < pos + removed)
      taken->push_back(m - pos);
  }
  for (int m : marks) out.push_back(pos + m);
  for (int m : plain)
    if (m >= pos + removed) out.push_back(m + added - removed);
  plain = out;
}

MarkList ListOf(const std::vector<int>& positions) {
  MarkList list;
  list.assign(positions);
  return list;
}

}  // namespace

// Many edits at random over thousands of positions (so over many chunks):
// the list holds what a plain vector does, what an edit takes out is what it
// held there, and putting it back undoes the edit.
TEST(MarkList, EditsAtRandomKeepWhatAPlainListKeeps) {
  std::mt19937 random(4242);
  std::vector<int> plain;
  for (int p = 0; p < 60000; p += 4 + static_cast<int>(random() % 3)) plain.push_back(p);
  MarkList list = ListOf(plain);
  for (int round = 0; round < 400; ++round) {
    const int end = plain.empty() ? 100 : plain.back() + 10;
    const int pos = static_cast<int>(random() % static_cast<unsigned>(end));
    // Now and then a wide one, which takes whole chunks.
    const int removed = static_cast<int>(random() % (round % 10 == 0 ? 20000u : 40u));
    const int added = static_cast<int>(random() % 50);
    std::vector<int> marks;
    for (int m = 0; m + 4 <= added; m += 4 + static_cast<int>(random() % 4))
      if (random() % 2) marks.push_back(m);
    std::vector<int> takenPlain;
    Replace(plain, pos, removed, added, marks, &takenPlain);
    MarkList taken;
    list.replace(pos, removed, added, ListOf(marks), &taken);
    ASSERT_EQ(list.size(), plain.size()) << "round " << round;
    ASSERT_EQ(list.in(0, INT32_MAX), plain) << "round " << round;
    ASSERT_EQ(taken.in(INT32_MIN, INT32_MAX), takenPlain) << "round " << round;
    ASSERT_EQ(list.last(), plain.empty() ? -1 : plain.back());
    // Which mark holds a position after its first letter, also across the
    // chunks' edges.
    for (int k = 0; k < 20; ++k) {
      const int p = static_cast<int>(random() % static_cast<unsigned>(end + 8));
      const auto after = std::lower_bound(plain.begin(), plain.end(), p);
      const int want = after != plain.begin() && p < *(after - 1) + kNullMarkLength ? *(after - 1) : -1;
      ASSERT_EQ(list.around(p), want) << "round " << round << ", position " << p;
    }
    if (round % 7 == 0) {
      // Undone: what the edit brought goes, what it took comes back.
      const std::vector<int> before = plain;
      std::vector<int> back;
      Replace(plain, pos, added, removed, takenPlain, &back);
      MarkList brought;
      list.replace(pos, added, removed, std::move(taken), &brought);
      ASSERT_EQ(list.in(0, INT32_MAX), plain);
      ASSERT_EQ(brought.in(INT32_MIN, INT32_MAX), marks);
    }
  }
  // Which mark holds a position inside its letters.
  const std::vector<int> some{3, 10, 14};
  const MarkList few = ListOf(some);
  const struct {
    int position, around;
  } cases[] = {{3, -1}, {4, 3}, {6, 3}, {7, -1}, {10, -1}, {13, 10}, {14, -1}, {15, 14}, {18, -1}, {0, -1}};
  for (const auto& c : cases) EXPECT_EQ(few.around(c.position), c.around) << c.position;
}

// A document's announced edits move the marks; one that touches a mark's
// letters takes the mark. Committed to the edit's undo step, undo and redo
// bring the marks back with the text.
TEST(NullMarks, FollowTheDocumentAndItsUndoSteps) {
  QTextDocument doc;
  doc.documentLayout();  // a document announces its changes once it has a layout
  QTextCursor cursor(&doc);
  cursor.insertText("aNULLbNULLc");  // the byte 00 at 1, letters at 6
  doc.clearUndoRedoStacks();
  NullMarks* marks = NullMarks::Of(&doc);
  const std::vector<int> start{1};
  {
    MarkList list;
    list.assign(start);
    marks->assign(std::move(list));
  }
  const auto at = [&] { return marks->list().in(0, INT32_MAX); };
  struct Step {
    const char* what;
    int from, to;  // the selection the edit replaces
    const char* text;
    std::vector<int> want;
  } steps[] = {
      {"typed before the byte", 0, 0, "xy", {3}},
      {"typed after it", 7, 7, "z", {3}},
      {"typed into it", 5, 5, "q", {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const std::vector<int> before = at();
    const QString textBefore = doc.toPlainText();
    QTextCursor edit(&doc);
    edit.setPosition(s.from);
    edit.setPosition(s.to, QTextCursor::KeepAnchor);
    edit.beginEditBlock();
    edit.insertText(s.text);
    edit.endEditBlock();
    marks->commit();
    EXPECT_EQ(at(), s.want);
    doc.undo();
    EXPECT_EQ(doc.toPlainText(), textBefore);
    EXPECT_EQ(at(), before);
    doc.redo();
    EXPECT_EQ(at(), s.want);
  }
  // Undone back to the start, step by step.
  while (doc.isUndoAvailable()) doc.undo();
  EXPECT_EQ(doc.toPlainText(), "aNULLbNULLc");
  EXPECT_EQ(at(), start);
}
