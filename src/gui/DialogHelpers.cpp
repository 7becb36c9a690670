/*
 * Small helpers for dialogs: a wait cursor held for a scope, radio-button groups and combo lists,
 * widths for number edits, and ways to run long work while windows keep painting. LimitTyping and
 * SetLargestNumber leave dynamic properties on an edit that LargestNumber reads, so FitNumberEdits
 * sizes an edit correctly only when called after them. RunWhilePainting and RunSlicesWhilePainting
 * show the wait cursor and filter out user input for the whole application until the work ends.
 */
#include "gui/DialogHelpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <thread>

#include "gui/UpDown.h"

namespace torva::gui {

// The override cursors stack, so nested WaitCursor objects each pop only their own on destruction.
WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

QButtonGroup* GroupOf(QWidget* box, QObject* owner) {
  auto* group = new QButtonGroup(owner);
  int id = 0;
  // Ids run 0, 1, 2 in the order of the box's direct children; a radio button inside a nested
  // widget gets no id.
  for (QRadioButton* b : box->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly)) group->addButton(b, id++);
  return group;
}

void Check(QButtonGroup* group, int id) {
  // An id with no button leaves the group's check unchanged.
  if (QAbstractButton* b = group->button(id)) b->setChecked(true);
}

void Fill(QComboBox* box, const std::vector<std::string>& items) {
  box->clear();
  for (const auto& item : items) box->addItem(QString::fromStdString(item));
}

namespace {
// The dynamic properties the number edits carry.
constexpr const char* kTypingLimit = "torvaTypingLimit";
constexpr const char* kLargestNumber = "torvaLargestNumber";
}  // namespace

void LimitTyping(QLineEdit* edit, int characters) {
  // The pattern accepts up to `characters` of any character, not only digits; the count is also
  // recorded for LargestNumber.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QString(".{0,%1}").arg(characters)), edit));
  edit->setProperty(kTypingLimit, characters);
}

void SetLargestNumber(QLineEdit* edit, const QString& largest) { edit->setProperty(kLargestNumber, largest); }

QString LargestNumber(const QLineEdit* edit) {
  const QVariant declared = edit->property(kLargestNumber);
  // A declared value wins even when a computed one would be wider.
  if (declared.isValid()) return declared.toString();
  const QFontMetrics fm(edit->font());
  QString widest;
  const auto consider = [&](const QString& text) {
    if (fm.horizontalAdvance(text) > fm.horizontalAdvance(widest)) widest = text;
  };
  // As many of the widest digit as the user may type.
  int digits = edit->property(kTypingLimit).isValid() ? edit->property(kTypingLimit).toInt() : 0;
  // 32767 is QLineEdit's default maxLength, so only a length set on purpose counts.
  if (digits == 0 && edit->maxLength() < 32767) digits = edit->maxLength();
  if (digits > 0) {
    QChar wide = '0';
    for (QChar c = '1'; c <= '9'; c = QChar(c.unicode() + 1))
      if (fm.horizontalAdvance(c) > fm.horizontalAdvance(wide)) wide = c;
    // With a limit of 4 and '8' the widest digit, the candidate is "8888".
    consider(QString(digits, wide));
  }
  if (const QWidget* window = edit->window()) {
    for (const UpDown* arrows : window->findChildren<UpDown*>()) {
      if (arrows->buddy() != edit) continue;
      // A spin buddy's bounds may be wider than the typed digits, as "-100" with its minus sign
      // against "99".
      consider(QString::number(arrows->minimum()));
      consider(QString::number(arrows->maximum()));
    }
  }
  // Empty when nothing limits the edit, which FitNumberEdits takes as no number edit.
  return widest;
}

namespace {
// The rectangle the edit's text is drawn in, as the edit itself lays it out.
QRect TextRect(const QLineEdit* edit, const QRect& rect) {
  QStyleOptionFrame opt;
  opt.initFrom(edit);
  opt.rect = rect;
  opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
  opt.midLineWidth = 0;
  opt.state |= QStyle::State_Sunken;
  if (edit->isReadOnly()) opt.state |= QStyle::State_ReadOnly;
  opt.features = QStyleOptionFrame::None;
  QRect r = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit);
  const QMargins m = edit->textMargins();
  // The edit keeps 2 pixels clear on either side of its text.
  constexpr int kHorizontalMargin = 2;
  // The style's contents rectangle does not include the edit's own text margins or its 2-pixel
  // inner padding, so both are taken off here.
  return r.adjusted(m.left() + kHorizontalMargin, 0, -(m.right() + kHorizontalMargin), 0);
}
}  // namespace

int TextRoom(const QLineEdit* edit) { return TextRect(edit, edit->rect()).width(); }

int TextNeed(const QLineEdit* edit, const QString& text) {
  const int cursor = edit->style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, edit);
  // At least one pixel is kept for the cursor, so it never covers the last digit.
  return QFontMetrics(edit->font()).horizontalAdvance(text) + std::max(cursor, 1);
}

void FitNumberEdits(QWidget* dialog) {
  for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
    const QString largest = LargestNumber(edit);
    if (largest.isEmpty()) continue;
    // What the frame and margins take at any width, plus the text.
    const QRect probe(0, 0, 200, 24);
    // If the 200-pixel probe leaves 188 for text, overhead is 12, and the need is 12 plus the text
    // and cursor widths.
    const int overhead = probe.width() - TextRect(edit, probe).width();
    const int need = overhead + TextNeed(edit, largest);
    if (edit->minimumWidth() < need) edit->setMinimumWidth(need);
    // Only raises the limits, so an edit already wide enough keeps its size.
    if (edit->maximumWidth() < need) edit->setMaximumWidth(need);
  }
}

QString Quoted(const QString& fileName) { return "\"" + fileName + "\""; }

namespace {
// Drops what the user does while a wait runs; everything else passes.
class InputDropper : public QObject {
 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::ContextMenu:
      case QEvent::InputMethod:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
      case QEvent::Drop:
        return true;
      case QEvent::Close:
        // Closes made by code pass, while the user's close box is dropped during the wait.
        return event->spontaneous();  // the window's close box
      default:
        return false;
    }
  }
};
}  // namespace

void RunWhilePainting(const std::function<void()>& work) {
  WaitCursor cursor;
  InputDropper dropper;
  QCoreApplication::instance()->installEventFilter(&dropper);
  QEventLoop loop;
  // The lambda captures by reference, so `work` and `loop` must outlive the thread, which the join
  // after the loop ensures.
  std::thread worker([&] {
    work();
    // Queued: seen by the loop even when it has not started yet.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // Paints and other non-input events are handled here until the worker's queued quit arrives.
  loop.exec();
  worker.join();
  QCoreApplication::instance()->removeEventFilter(&dropper);
}

void RunSlicesWhilePainting(const std::function<bool()>& slice) {
  // The first slice runs before any cursor or filter, and each later slice follows one pass of
  // pending events.
  if (slice()) return;  // done in one slice: nothing to wait for
  WaitCursor cursor;
  InputDropper dropper;
  QCoreApplication::instance()->installEventFilter(&dropper);
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  } while (!slice());
  QCoreApplication::instance()->removeEventFilter(&dropper);
}

void PaintNow(QWidget* widget) {
  if (!widget) return;
  QWidget* top = widget->window();
  // A hidden window is not repainted, but the events below are still processed.
  if (top->isVisible()) top->repaint();
  // Lets the window system show the painted pixels; user input stays queued.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace torva::gui
