// One tray icon for a minimised status dialog and its main window.
//
// Some window managers (openbox among them) iconify a modal dialog's parent
// with the dialog, and the dialog with its parent, so both windows are told
// they were minimised, in either order, or only one of them is told. The
// window told first goes to the tray with its icon and takes the other one
// with it; the other adds none, and comes back with it.
//
// The first test plays the window manager's part on the offscreen platform;
// the one named OnX11 needs a real X display with openbox and a tray
// (scripts/x11-tests.sh runs it under Xvfb with openbox and trayer).
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <QDialog>
#include <QGuiApplication>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include "ShellFixture.h"
#include "link/PortState.h"
#include "shell/MainForm.h"
#include "status/HardwareStatus.h"
#include "status/StatusDialog.h"

namespace {

using shelltest::WaitFor;
using torva::status::StatusDialog;

int VisibleIcons(const TMainForm& main, const StatusDialog& d) {
  return (main.TrayIconVisible() ? 1 : 0) + (d.TrayIconVisible() ? 1 : 0);
}

// Lets every deferred step queued so far (each window's way into the tray)
// run: a zero-time timer queued now fires after them.
void RunQueuedSteps() {
  bool done = false;
  QTimer::singleShot(0, [&] { done = true; });
  WaitFor([&] { return done; }, 5000);
}

// Counts the events of one type that the program itself sends a widget
// (not the window system's notices).
class EventCounter : public QObject {
 public:
  EventCounter(QWidget* w, QEvent::Type type, int& count) : type_(type), count_(count) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == type_ && !e->spontaneous()) ++count_;
    return false;
  }

 private:
  QEvent::Type type_;
  int& count_;
};

class TrayOneIcon : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    Language = "English";
    PrinterName = 3;
  }
  void TearDown() override {
    StatusDialog::trayAvailableOverride.reset();
    bMinimize = false;
    ShellTest::TearDown();
  }
};

// The orders in which the window manager may tell the two windows that they
// were iconified, as it does it: 'M' the main window, 'D' the dialog, '.'
// the deferred steps run meanwhile. A window may never be told at all: openbox
// brings the dialog back with the main window that un-iconifies on its way
// into the tray, and the toolkit, reading the dialog's state only then,
// finds it normal ("M"). The dialog then stayed on screen beside the main
// window's icon, and its modality swallowed the click on that icon, so the
// main window stayed hidden.
TEST_F(TrayOneIcon, WhicheverOrderTheWindowsAreToldIn) {
  TMainForm::trayAvailableOverride = true;
  StatusDialog::trayAvailableOverride = true;
  TMainForm& main = Open();
  main.show();
  struct Order {
    const char* told;
    bool mainsIcon;  // whose icon stands for both
  };
  const Order orders[] = {
      {"MD", true}, {"DM", false}, {"M", true}, {"D", false}, {"M.D", true}, {"D.M", false},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(std::string("told: ") + order.told);
    THardwareStatusForm d(&main);
    d.SetupForModel(3);
    d.show();
    int dialogShown = 0;
    EventCounter shows(&d, QEvent::Show, dialogShown);
    for (const char* step = order.told; *step; ++step) {
      if (*step == '.') {
        RunQueuedSteps();
        continue;
      }
      QWidget* w = *step == 'M' ? static_cast<QWidget*>(&main) : &d;
      w->setWindowState(w->windowState() | Qt::WindowMinimized);
    }
    ASSERT_TRUE(WaitFor([&] { return !main.isVisible() && !d.isVisible() && bMinimize.load(); }, 5000))
        << "main visible " << main.isVisible() << ", dialog visible " << d.isVisible();
    RunQueuedSteps();
    EXPECT_EQ(VisibleIcons(main, d), 1);
    EXPECT_EQ(main.TrayIconVisible(), order.mainsIcon);
    EXPECT_EQ(d.TrayIconVisible(), !order.mainsIcon);
    EXPECT_FALSE(main.isVisible());
    EXPECT_FALSE(d.isVisible());

    // A click on the one icon brings both back, the dialog once.
    dialogShown = 0;
    if (order.mainsIcon)
      main.TrayIconActivated(QSystemTrayIcon::Trigger);
    else
      emit d.TrayIcon()->activated(QSystemTrayIcon::Trigger);
    RunQueuedSteps();
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(main.isMinimized()) << "back as an ordinary window, not iconified";
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.isMinimized());
    EXPECT_EQ(dialogShown, 1);
    EXPECT_FALSE(bMinimize.load());
    EXPECT_EQ(VisibleIcons(main, d), 0);

    // The next minimise starts afresh: the dialog alone, then both again.
    d.setWindowState(d.windowState() | Qt::WindowMinimized);
    ASSERT_TRUE(WaitFor([&] { return d.TrayIconVisible(); }, 5000));
    RunQueuedSteps();
    EXPECT_EQ(VisibleIcons(main, d), 1);
    EXPECT_FALSE(main.isVisible());
    emit d.TrayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(d.isVisible());
    d.ExitClick();
  }
  // With the dialog closed the main window takes its own icon again, and
  // goes alone.
  main.setWindowState(main.windowState() | Qt::WindowMinimized);
  ASSERT_TRUE(WaitFor([&] { return main.TrayIconVisible(); }, 5000));
  EXPECT_FALSE(main.isVisible());
  main.TrayIconActivated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(main.isVisible());
}

// A modal dialog that is not a status dialog (the port setting, an editor,
// a message box) cannot go into the tray: hidden, its run would end. The
// main window minimised while one runs went into the tray alone, and left
// the dialog on the screen (or, iconified with it, out of sight) with its
// modality swallowing the click on the icon. Now the main window stays, its
// minimise undone, as long as such a dialog runs; then it goes as before.
TEST_F(TrayOneIcon, AnotherModalDialogKeepsTheMainWindowOutOfTheTray) {
  TMainForm::trayAvailableOverride = true;
  TMainForm& main = Open();
  main.show();
  {
    QDialog other(&main);
    other.setWindowModality(Qt::ApplicationModal);
    other.show();
    main.setWindowState(main.windowState() | Qt::WindowMinimized);
    RunQueuedSteps();
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(main.isMinimized());
    EXPECT_FALSE(main.TrayIconVisible());
    EXPECT_FALSE(bMinimize.load());
    EXPECT_TRUE(other.isVisible());
  }
  main.setWindowState(main.windowState() | Qt::WindowMinimized);
  ASSERT_TRUE(WaitFor([&] { return main.TrayIconVisible(); }, 5000));
  EXPECT_FALSE(main.isVisible());
  main.TrayIconActivated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(main.isVisible());
  EXPECT_FALSE(main.isMinimized());
}

// Whether a window manager runs on the display (it names its check window
// on the root window).
bool WindowManagerRuns() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return false;
  xcb_connection_t* c = x11->connection();
  const char name[] = "_NET_SUPPORTING_WM_CHECK";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
  if (!atom) return false;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_get_property_reply_t* prop =
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
  const bool runs = prop && xcb_get_property_value_length(prop) == 4;
  free(prop);
  free(atom);
  return runs;
}

// A request answered by the X server: every event it sent before is in.
void XRoundTrip() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return;
  xcb_connection_t* c = x11->connection();
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// What the minimise button of a window's frame asks of the window manager
// (ICCCM: WM_CHANGE_STATE with IconicState, sent to the root window).
void AskWindowManagerToIconify(WId window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return;
  xcb_connection_t* c = x11->connection();
  const char name[] = "WM_CHANGE_STATE";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
  if (!atom) return;
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = static_cast<xcb_window_t>(window);
  ev.type = atom->atom;
  ev.data.data32[0] = 3;  // IconicState
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
  free(atom);
}

// Whether the X server shows the window (mapped, and its parents too).
bool OnScreen(WId window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return false;
  xcb_connection_t* c = x11->connection();
  xcb_get_window_attributes_reply_t* a =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(window)), nullptr);
  const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  free(a);
  return viewable;
}

// Where the X server shows a window whose parent is not the root window
// (a tray icon taken into the tray), in root coordinates; nullopt while it
// is not so.
std::optional<QRect> EmbeddedAt(WId window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !OnScreen(window)) return std::nullopt;
  xcb_connection_t* c = x11->connection();
  const auto w = static_cast<xcb_window_t>(window);
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
  const bool embedded = tree && tree->parent != tree->root;
  const xcb_window_t root = tree ? tree->root : 0;
  free(tree);
  if (!embedded) return std::nullopt;
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
  xcb_translate_coordinates_reply_t* at =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
  std::optional<QRect> rect;
  if (g && at) rect = QRect(at->dst_x, at->dst_y, g->width, g->height);
  free(g);
  free(at);
  return rect;
}

// A real click of the first mouse button on the middle of the tray icon
// that shows, as the user makes it (through the X server, so the toolkit's
// modality rules apply to it), until `clicked` counts one. The icon must be
// in the tray first: the toolkit draws it in a window of its own, which the
// tray takes in a moment after it is shown (until then the window stands at
// the screen's corner), and the tray may still move it when the icon shown
// before it leaves: a click that found no icon is made again where the icon
// is then, as the user would.
bool ClickTheIcon(const int& clicked) {
  const int before = clicked;
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::optional<QRect> at;
    auto docked = [&at] {
      QList<QWidget*> icons;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("QSystemTrayIconSys")) icons << w;
      at = icons.size() == 1 ? EmbeddedAt(icons[0]->winId()) : std::nullopt;
      return at.has_value();
    };
    if (!WaitFor(docked, 10000)) return false;
    const QPoint middle = at->center();
    if (QProcess::execute("xdotool", {"mousemove", QString::number(middle.x()), QString::number(middle.y()),
                                      "click", "1"}) != 0)
      return false;
    if (WaitFor([&] { return clicked > before; }, 1000)) return true;
  }
  return false;
}

// The user minimises the status dialog from its frame, many times over:
// openbox iconifies the main window with it and brings it back with the
// main window that un-iconifies on its way into the tray, so in a few tries
// in a hundred the dialog was never told, stayed on screen beside the main
// window's icon, and the click on that icon did not bring the main window
// back. Every try must end with both windows off the screen and one icon,
// and a real click on it brings both back.
TEST_F(TrayOneIcon, UnderAWindowManagerOnX11) {
  // Run by scripts/x11-tests.sh, which gives it the display; elsewhere there
  // is nothing to test against.
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "not on an X display";
  ASSERT_TRUE(WaitFor(WindowManagerRuns, 10000)) << "no window manager on the display";
  ASSERT_TRUE(WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000)) << "no tray on the display";
  TMainForm& main = Open();
  main.show();
  ASSERT_TRUE(WaitFor([&] { return main.windowHandle() && main.windowHandle()->isExposed(); }, 10000));
  for (int attempt = 0; attempt < 40; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    THardwareStatusForm d(&main);
    d.SetupForModel(2);
    // Modal, as the main window opens it: the window manager ties a modal
    // dialog to its parent.
    d.setWindowModality(Qt::ApplicationModal);
    d.show();
    // Settled, as when the user reaches for its minimise button: shown and
    // active (a request to activate it still under way would make the
    // window manager bring it straight back).
    ASSERT_TRUE(WaitFor(
        [&] { return d.windowHandle() && d.windowHandle()->isExposed() && OnScreen(d.winId()) && d.isActiveWindow(); },
        10000));
    AskWindowManagerToIconify(d.winId());
    ASSERT_TRUE(WaitFor(
        [&] { return VisibleIcons(main, d) > 0 && !OnScreen(main.winId()) && !OnScreen(d.winId()); }, 5000))
        << "main window on screen " << OnScreen(main.winId()) << ", dialog on screen " << OnScreen(d.winId())
        << ", icons " << VisibleIcons(main, d);
    // Whatever the window manager reported of the two iconifies has arrived
    // after a round trip to the server, and the steps it started have run.
    XRoundTrip();
    RunQueuedSteps();
    XRoundTrip();
    RunQueuedSteps();
    EXPECT_EQ(VisibleIcons(main, d), 1);
    EXPECT_FALSE(OnScreen(main.winId()));
    EXPECT_FALSE(OnScreen(d.winId()));

    // The one icon, whichever window's it is, brings both back.
    int clicked = 0;
    for (QSystemTrayIcon* icon : {main.findChild<QSystemTrayIcon*>(), d.TrayIcon()})
      if (icon) QObject::connect(icon, &QSystemTrayIcon::activated, &d, [&clicked] { ++clicked; });
    ASSERT_TRUE(ClickTheIcon(clicked));
    ASSERT_TRUE(WaitFor([&] { return OnScreen(main.winId()) && OnScreen(d.winId()); }, 10000))
        << "main window on screen " << OnScreen(main.winId()) << ", dialog on screen " << OnScreen(d.winId());
    EXPECT_FALSE(main.isMinimized());
    EXPECT_FALSE(bMinimize.load());
    EXPECT_EQ(VisibleIcons(main, d), 0);
    d.ExitClick();
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
