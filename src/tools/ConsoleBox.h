// One of the console's two boxes (the Input and the Receive box): a plain
// text editor whose document is laid out in display lines (ConsoleDocument.h),
// so that no paragraph grows long whatever the bytes are.
//
// Its text is what the user sees less the display breaks: the text's own
// line breaks are '\n', and reading it back (Send, Save File, a mode switch,
// a copy) never turns a display break into a byte. Whatever the user does
// keeps that so: Enter (and Shift+Enter) types a line break of the text
// (CR LF in text mode); pasted or dropped text keeps its own line ends (an
// LF alone stays the byte 0A), whatever format the text beside it has; undo
// and redo bring display breaks back as they were. After
// each edit the paragraphs around it are laid out again, in the same undo
// step: a display break is never deleted on its own (Backspace and Delete
// skip it and delete the character beyond it), and a lone LF mark deleted
// takes its display break along, so the lines join. An undo step is the
// user's edit with its layout: undo and redo bring back laid-out texts.
//
// Text that comes in whole (a paste, a drop, middle-click, an input method's
// text, Enter) is laid out in display lines before it reaches the document,
// off the window's thread when it is long, so the window answers whatever
// its size; a box with a byte bound refuses text that would take it past
// the bound. A copy of a long selection is read a slice at a time while the
// window paints.
//
// In text mode the letters "NULL" the user types (keys or an input method)
// are the byte 00, drawn apart; letters that came from a file,
// the printer, a mode switch or a paste stay letters. A copy carries the
// difference to a paste in either box (kConsoleTextMime); other programs get
// the text with the byte 00 as "NULL" and, in text mode, the line ends its
// bytes have (OutsideText). Typing into or beside the byte's letters,
// or deleting one of them, leaves letters: the byte is its four letters
// together.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/ConsoleCodec.h"
#include "tools/ConsoleDocument.h"

class QTextDocument;

// The clipboard format of a console copy: the text (UTF-16, host order) with
// the byte 00 as kNullByteText.
inline constexpr char kConsoleTextMime[] = "application/x-torva-console-text";

class ConsoleBox : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit ConsoleBox(QWidget* parent = nullptr);

  // The layout rules the box keeps after an edit: hex or text mode.
  void setMode(torva::tools::BoxMode mode) { mode_ = mode; }
  torva::tools::BoxMode mode() const { return mode_; }

  // The box's text (no display breaks; line breaks '\n').
  torva::tools::Text boxText() const;
  // The same, read a slice at a time while the window keeps painting (user
  // input is dropped meanwhile): for a box that may hold many MiB.
  torva::tools::Text boxTextWhilePainting() const;
  // Shows `text` (no display breaks) laid out in the box's mode.
  void setBoxText(torva::tools::TextView text);
  // Puts a document built off the window's thread (BuildDocument) into the
  // box; the document it had goes.
  void install(QTextDocument* doc);
  // Appends a display text at the end, whatever the caret or selection; the
  // view follows the end only when it was showing it.
  void appendDisplay(torva::tools::TextView display);
  // The characters on the last display line.
  int lastLineColumn() const;
  // The most bytes the box takes from a paste, a drop or an input method (0:
  // no bound); text that would take it past them is refused (pasteRefused).
  void setByteLimit(int64_t bytes) { byteLimit_ = bytes; }

 signals:
  // Text that would take the box past its byte bound was not put in.
  void pasteRefused();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QMimeData* createMimeDataFromSelection() const override;
  void insertFromMimeData(const QMimeData* source) override;
  void dropEvent(QDropEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Follows the document's changes, so the edited positions are known.
  void watch();
  void noteChange(int position, int removed, int added);
  // Lays out the edited paragraphs again, in the last edit's undo step;
  // `typed`: the user typed the edit, so a "NULL" of its letters is 00.
  void relayOutEdited(bool typed = false);
  // Puts typed, pasted or dropped text in place of the selection of
  // `target` (the caret's when null), and takes out the selection of
  // `moved` in the same edit (a drop that moves). `from` says what its line
  // ends are (EnteredText): typed, the user's line breaks; pasted from
  // another program, its own line ends; a console copy, the text's, with
  // its kNullByteText the byte 00 (in text mode), where any other text goes
  // in as letters. One undo step with its layout.
  // `nulls`: the text is a copy of this console's as the screen shows it,
  // and these are its byte 00's letters.
  void insertTyped(const QString& text, torva::tools::Entered from = torva::tools::Entered::Typed,
                   QTextCursor target = {}, QTextCursor moved = {},
                   const std::vector<torva::tools::NullSpan>& nulls = {});
  // True when the box keeps to its byte bound with `bytes` put in place of
  // the positions [from, to) and of `moved`'s selection.
  bool fitsByteLimit(int64_t bytes, int from, int to, const QTextCursor& moved) const;
  // The text of the positions [from, to), read a slice at a time while the
  // window paints when it is long.
  torva::tools::Text textOf(int from, int to) const;
  // Runs the toolkit's handling of a composition's preedit, whose
  // announcements of a changed paragraph change no text: no edit is taken
  // from them (the text an input method commits is taken apart, as the box
  // makes it).
  void withoutEdits(const std::function<void()>& call);
  // Runs the toolkit's handling of a mouse event, through withoutEdits while
  // a composition shows (the click or drag ends it).
  void passMouse(const std::function<void()>& call);
  // Backspace and Delete over display breaks: the character beyond them.
  bool deleteBeyondDisplayBreaks(bool backward);
  // Draws the byte 00's letters of the lines on the screen apart, over what
  // the editor drew (in text mode the document holds them as letters,
  // ConsoleMarks.h).
  void paintNullMarks(const QRect& exposed);

  torva::tools::BoxMode mode_ = torva::tools::BoxMode::Hex;
  QPointer<QTextDocument> watched_;
  bool edited_ = false;
  bool relayingOut_ = false;
  bool composing_ = false;  // in withoutEdits
  int editedFrom_ = 0, editedTo_ = 0;
  int typingAt_ = -1;  // the caret after the characters typed last, while typing goes on there
  int64_t byteLimit_ = 0;
  bool startingDrag_ = false;  // a selection is taken up for a drag
  // The text of the selection copied last, while the box does not change
  // (on X11 a selection made by keys is copied for the window system's
  // selection, and a copy right after takes the same text).
  uint64_t changes_ = 0;  // changes of the box's text so far
  struct CopiedText {
    uint64_t changes = UINT64_MAX;  // changes_ when it was read
    int from = 0, to = 0;
    QString screen;
    std::vector<torva::tools::NullSpan> nulls;
  };
  mutable CopiedText copied_;
};
