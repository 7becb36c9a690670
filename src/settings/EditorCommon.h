// Small pieces every settings editor family shares without widgets: the
// integer conversion of the edits, the printer-state line, and the staged
// copy a Get reads into.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace torva::settings {

// A decimal 32-bit integer with an optional sign, after trimming blanks.
std::optional<int> ParseInt32(const std::string& text);

// The printer-state line of Get and Save: " light motor load," for a speed of
// 100 or less, " heavy TPH load," for a darkness above 110.
struct StateLine {
  std::string text;
  bool olive = false;
};
void AppendSpeedNote(std::string& state, int speed);
void AppendDarknessNote(std::string& state, int darkness);
// " Normal." when nothing was appended, else the last comma becomes "." and
// the line is olive.
StateLine CloseStateLine(std::string state);

// A settings Get is one transaction. Everything it reads goes into a staged
// copy of what the editor holds for the printer: what its controls show, and
// what it keeps beside them, the bytes of a setting that no control shows
// but that a later Save or Export writes back or a later Get or dialog reads
// (the VD-K773's switch word, the two-bank family's high bytes, the second
// series' switch-word high byte). Only a Get that stands whole (every
// setting read and taken, no byte the printer sent unasked) commits the
// copy; a Get that fails, whatever the reason, drops it, so the controls,
// the kept values and Save's state stay as they were before it, and Save and
// Export never write back a value the printer did not give in a whole Get.
//
// An editor gives its current values to the constructor, runs the reads on
// staged(), and hands a commit of the whole copy to Close.
template <class Values>
class StagedGet {
 public:
  explicit StagedGet(Values current) : staged_(std::move(current)) {}
  StagedGet(const StagedGet&) = delete;
  StagedGet& operator=(const StagedGet&) = delete;

  // What the Get's reads go into.
  Values& staged() { return staged_; }
  // Calls commit with the copy when the Get stood whole; returns whole.
  template <class Commit>
  bool Close(bool whole, Commit&& commit) {
    if (whole) std::forward<Commit>(commit)(std::as_const(staged_));
    return whole;
  }

 private:
  Values staged_;
};

// What an editor holds for the printer, where what it keeps beside its
// controls is not part of the controls' state.
template <class Shown, class Kept>
struct EditorValues {
  Shown shown;  // what the controls show
  Kept kept;    // what the editor keeps beside them
  bool operator==(const EditorValues&) const = default;
};

}  // namespace torva::settings
