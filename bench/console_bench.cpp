// Timing of the command console (the real TPrintTestForm, offscreen), each
// figure beside an independent floor taken in the same run; the event loop
// waits for what it measures (signals and timers), it never spins. Every
// arm runs --runs times (7 by default), and in each run the arms of a road
// (the console and its floors) go in an order rotated by the run, so no arm
// always runs first, or always after another warmed the caches.
//   1. the CPU the console uses with Display on over a silent
//      pseudo-terminal (the reader polls every 500 ms), its event loop idle in
//      exec(); floor: the same console window shown with Display off, and a
//      plain thread that waits in poll() on the same kind of terminal for
//      500 ms at a time. Target: under 0.5 % of one core.
//   2. a byte from the simulated printer to its hex in the Receive box with
//      Display on, sent at random moments, three a run; floor: a plain poll()
//      reader of a pseudo-terminal, woken by one byte. Target: 1100 ms at
//      worst (the reader's polling gap).
//   3. a 50000-byte reply on the USB device, from the Send that starts the
//      reader to the hex shown; floor: a plain client of the USB socket that
//      opens the device and reads the same reply. Target: under 300 ms.
//   4. Open File of seven shapes of 1, 4 and 16 MiB in hex mode and in text
//      mode, and the Input's switch from each mode to the other right after:
//      text with LF line ends, text without a line break, random bytes, text
//      with CR LF line ends, and three shapes full of the byte 00 (all 00;
//      every other byte 00, as raster data; the line "abc ", 00, " def NULL
//      x ", 00, 00, " y", CR LF over and over), each of these beside its
//      twin, the same file with every 00 the letter Z. From the click to the
//      Input filled, and the longest the window went without running its
//      10 ms timer meanwhile (the stretch after the last tick counted).
//      Floors: a plain read() of the file (Open File), a plain loop writing
//      the bytes as hex digits (to hex) and one reading those digits back
//      into bytes (to text); beside a shape with 00 bytes and its twin, the
//      toolkit alone given the text each one shows in text mode (rendered
//      by a plain loop) in paragraphs as the console gives them: a byte 00
//      is four letters on the screen, and the toolkit's time for them is a
//      ratio the console cannot go below. Targets: under 2 s, the window
//      answering at least every 100 ms; a shape with 00 bytes at most 1.5x
//      its twin.
//   5. the Receive box taking a long stream of LF-only text (1, 4 and 16 MiB)
//      with Display on, in text mode and in hex mode: from the first byte
//      written to the last shown, and the window's longest pause. Floors: a
//      bare box, a plain QPlainTextEdit of the Receive box's size and font
//      that a plain reader thread of another pseudo-terminal feeds the same
//      stream, batched as the console batches (what has come, up to 64 KiB,
//      one append), shown as the same text on the screen (rendered by a plain
//      loop here; the two screens' texts are compared), and a plain reader
//      alone. Then the box holding it switched to the other mode (no floor).
//      Targets: at most 1.1x the bare box, the window answering at least
//      every 100 ms (and the switch under 2 s).
//   6. Send (over a pseudo-terminal drained by a plain reader) and Save File
//      of a 16 MiB Input in hex mode and in text mode: from the click to the
//      last byte written, and the window's longest pause; floors: a plain
//      write() of the bytes to the same kind of terminal with the same
//      drain, and a plain write() and fsync() of a file. Target: the window
//      answering at least every 100 ms.
//   7. Paste (Ctrl+V, the console's own copy) of 1 and 16 MiB of letters and
//      digits without a line break into the empty Input, in text mode and in
//      hex mode (hex digits there), its undo and redo (Ctrl+Z, Ctrl+Shift+Z),
//      then Save File, whose bytes must be the pasted ones; each with the
//      window's longest pause. Floor: a bare QPlainTextEdit given the same
//      text broken into lines of 128 characters, its undo and redo. Target:
//      the window answering at least every 100 ms.
//   8. Select All and Copy of the Input holding 16 MiB (the shapes of 7.),
//      from the keys to the clipboard holding the text, and the window's
//      longest pause; floor: a plain copy of the same text, a bare
//      QPlainTextEdit's toPlainText() in a QMimeData given to the clipboard
//      (on X11 the console's Select All also gives the window system's
//      selection the text, as a text box there does).
//      Target: at most 1.5x the plain copy. Then the Receive box holding an
//      LF stream in text mode (512 KiB and 4 MiB): Select All, Copy, pasted
//      into the cleared Input, whose Save File must give the bytes streamed;
//      floors: the plain copy of a bare box holding the same text, and a bare
//      editor taking it. On X11 (QT_QPA_PLATFORM=xcb) also the 16 MiB copy
//      taken by another program (this one, with --read-clipboard): the
//      toolkit's own cost, no floor.
//   9. Edits of the Input holding a 16 MiB file full of the byte 00 (the
//      shapes of 4.) in text mode, as a user makes them by keys: Select All
//      and Delete, Ctrl+Z, Ctrl+Shift+Z, Ctrl+Z again; Select All and a
//      letter typed over it, and its undo; Select All and Ctrl+X, Ctrl+V of
//      that copy into the emptied Input, and the undo of each: the window's
//      longest pause of each; the Input's bytes are the file's at the end.
//      Floor: a bare QPlainTextEdit holding the same text as the screen shows
//      it (rendered by a plain loop), the same keys. Target: the window
//      answering at least every 100 ms.
//  10. The cursor keys over 1 000 lines in the Input (text mode): 1 000
//      typed lines, and one line of 128 000 letters (1 000 display lines):
//      Ctrl+Home, Down to the last line, End, Up to the first line, PageDown
//      to the end, Shift+Up 100 times; the time of all and the window's
//      longest pause. Floor: a bare QPlainTextEdit showing the same lines.
//      Target: the window answering at least every 100 ms.
//  11. On X11 only: a paste from another program, xclip holding the
//      clipboard (LF text of 1 and 16 MiB), into the empty Input (text mode)
//      by Ctrl+V: the time until the Input holds it and the window's longest
//      pause. Floors: a bare QPlainTextEdit's paste() of the same clipboard,
//      and the toolkit's read of it alone (QClipboard::text()); the console
//      cannot be faster than that read, which holds the window itself.
// Figures are the median and the minimum of the runs, and the worst pause
// of all runs; each line says how many runs it took.
// Pauses scaled: none (no printer delay is on these roads).
//
//   console_bench [--runs N] [--seconds S (idle polling of 1.)]
//                 [--open-mib M (largest size of 4.)] [--stream-mib M (of 5.)]
//                 [--only 1,2,...] (the roads to run; all by default)
// Build in Release for meaningful figures; 11. runs under xvfb-run with
// QT_QPA_PLATFORM=xcb.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QProcess>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gui/FileDialogs.h"
#include "gui/Messages.h"
#include "link/COMUnit.h"
#include "link/Clock.h"
#include "link/Descriptors.h"
#include "link/PortState.h"
#include "sim/SimPrinter.h"
#include "sim/UsbEndpoint.h"
#include "tools/ConsoleCodec.h"
#include "tools/GetBufThread.h"
#include "tools/PrintTest.h"

#include "PlainFloor.h"

namespace {

using plainfloor::NowMs;
using plainfloor::PlainPty;
using plainfloor::Stats;

// The console's port: the serial port on the terminal at `path`.
void UseTerminal(const std::string& path) {
  ResetPortState();
  Language = "English";
  PortType = PortCOM;
  ComParameter.Name = path;
}

// The figures of a set of runs, -1 each when there are none.
Stats Of(const std::vector<double>& v) { return plainfloor::Of(v, -1); }

// Runs the event loop until `signal` of `sender` fires and `done` holds, or
// ms pass; false on time-out. The loop sleeps in between.
template <typename Sender, typename Signal, typename Done>
bool WaitForSignal(Sender* sender, Signal signal, Done done, int ms) {
  if (done()) return true;
  QEventLoop loop;
  bool ok = false;
  QObject::connect(sender, signal, &loop, [&] {
    if (done()) {
      ok = true;
      loop.quit();
    }
  });
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  return ok || done();
}

// Lets the event loop run, idle, for ms.
void IdleFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the arms of run number `run`, in an order rotated by the run: each
// arm goes first in turn.
void RunArms(const std::vector<std::function<void()>>& arms, int run) {
  for (size_t i = 0; i < arms.size(); ++i) arms[(i + static_cast<size_t>(run)) % arms.size()]();
}

// The CPU time of the whole process while the event loop idles for
// `seconds`, in % of one core.
double IdleCpuPercent(int seconds) {
  const double cpu0 = plainfloor::RusageCpuSeconds();
  const double t0 = NowMs();
  IdleFor(seconds * 1000);
  const double cpu = plainfloor::RusageCpuSeconds() - cpu0;
  const double wall = (NowMs() - t0) / 1000;
  return cpu / wall * 100.0;
}

// 1. The console with Display on, a silent line, the loop idle in exec().
double IdleConsoleCpuPercent(int seconds) {
  PlainPty pty;
  if (!pty.open()) return -1;
  UseTerminal(pty.name);
  TPrintTestForm console;
  console.show();
  console.DisplayButtonClick();
  IdleFor(300);
  const double percent = IdleCpuPercent(seconds);
  console.ExitButtonClick();
  return percent;
}

// 1, floor: the same console window shown, Display off, and a plain thread
// waiting in poll() on a silent terminal.
double IdlePollFloorCpuPercent(int seconds) {
  PlainPty pty, window;
  if (!pty.open() || !window.open()) return -1;
  UseTerminal(window.name);
  TPrintTestForm console;
  console.show();
  IdleFor(300);
  const int fd = open(pty.name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    while (!stop) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 500);
    }
  });
  const double percent = IdleCpuPercent(seconds);
  stop = true;
  poller.join();
  close(fd);
  console.ExitButtonClick();
  return percent;
}

// 2, floor: a plain reader woken by one byte, `count` times.
std::vector<double> PlainWakeUps(int count) {
  PlainPty pty;
  std::vector<double> out;
  if (!pty.open()) return out;
  const int fd = pty.held;
  for (int i = 0; i < count; ++i) {
    double sent = 0;
    std::thread reader([&] {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 5000);
      uint8_t b;
      if (read(fd, &b, 1) == 1) out.push_back(NowMs() - sent);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const uint8_t b = static_cast<uint8_t>(i);
    sent = NowMs();
    const bool written = write(pty.master, &b, 1) == 1;
    reader.join();
    if (!written) break;
  }
  return out;
}

// 3, floor: open the device on the USB socket and read the reply, with the
// socket's plain framing.
double PlainUsbRead(torva::sim::SimPrinter& printer, const std::string& path, const std::vector<uint8_t>& data) {
  plainfloor::UsbClient client(-1);
  if (!client.connect(path) || !client.open()) return -1;
  printer.sendUnsolicited(data);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the reply is waiting in the device
  const double t0 = NowMs();
  plainfloor::Bytes got;
  const bool all = client.read(data.size(), 1000, &got);
  const double ms = NowMs() - t0;
  return all ? ms : -1;
}

// --- the window's pauses

// The longest the event loop goes without running a 10 ms timer, from
// start() to stop(), the stretch after the last tick counted; and the time.
class PauseMeter {
 public:
  PauseMeter() {
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      const double now = NowMs();
      gap_ = std::max(gap_, now - last_);
      last_ = now;
    });
    tick_.start(10);
  }
  void start() {
    IdleFor(30);  // the timer runs
    gap_ = 0;
    t0_ = last_ = NowMs();
  }
  // Total ms since start() and the longest pause.
  std::pair<double, double> stop() {
    const double end = NowMs();
    gap_ = std::max(gap_, end - last_);
    return {end - t0_, gap_};
  }

 private:
  QTimer tick_;
  double t0_ = 0, last_ = 0, gap_ = 0;
};

// The figures of one road over the runs: times and pauses, and its floor's.
struct Road {
  std::vector<double> times, pauses, floors, floorPauses;
  bool ok = true;  // every run did what it should
};

// One line for a road: its target is 2 s and the window answering every
// 100 ms, or, when `ratio` is given, that many times the floor at most and
// the window answering every 100 ms.
void PrintRoad(const char* number, const std::string& what, const Road& r, const char* floor, double ratio = 0) {
  const Stats t = Of(r.times), p = Of(r.pauses), f = Of(r.floors), fp = Of(r.floorPauses);
  const double times = f.median > 0 ? t.median / f.median : -1;
  const bool met =
      r.ok && p.worst <= 100 && (ratio > 0 ? times > 0 && times <= ratio : t.median < 2000);
  char floorText[200] = "";
  if (floor && !r.floorPauses.empty())
    std::snprintf(floorText, sizeof floorText, "; floor (%s): median %.1f ms, unanswered at most %.0f ms (console %.2fx)",
                  floor, f.median, fp.worst, times);
  else if (floor)
    std::snprintf(floorText, sizeof floorText, "; floor (%s): median %.1f ms (console %.2fx)", floor, f.median, times);
  char target[80];
  if (ratio > 0)
    std::snprintf(target, sizeof target, "at most %.1fx the floor, answering every 100 ms", ratio);
  else
    std::snprintf(target, sizeof target, "under 2 s, answering every 100 ms");
  std::printf(
      "%s %s, %zu runs: median %.0f ms, min %.0f ms; window unanswered at most %.0f ms (median of the runs' "
      "longest %.0f ms)%s [target %s: %s]%s\n",
      number, what.c_str(), r.times.size(), t.median, t.min, p.worst, p.median, floorText, target,
      met ? "met" : "MISSED", r.ok ? "" : " [WRONG RESULT]");
}

// --- 4. the shapes of a file

using Bytes = std::vector<uint8_t>;

struct Shape {
  const char* name;
  Bytes (*make)(size_t size);
};

Bytes Lines(size_t size, size_t width, const Bytes& end) {
  Bytes b;
  b.reserve(size + width);
  while (b.size() < size) {
    for (size_t i = 0; i < width && b.size() < size; ++i)
      b.push_back(static_cast<uint8_t>('A' + b.size() % 26));
    for (uint8_t e : end)
      if (b.size() < size) b.push_back(e);
  }
  return b;
}

// `unit` over and over, `size` bytes.
Bytes Repeated(size_t size, const Bytes& unit) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = unit[i % unit.size()];
  return b;
}

const Shape kShapes[] = {
    {"LF text", [](size_t n) { return Lines(n, 79, {0x0A}); }},
    {"text without a line break", [](size_t n) { return Lines(n, n, {}); }},
    {"random bytes",
     [](size_t n) {
       Bytes b(n);
       uint32_t x = 99;
       for (auto& v : b) v = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
       return b;
     }},
    {"CR LF text",
     [](size_t n) {
       return Lines(n, 62, {0x0D, 0x0A});
     }},
};

// Files full of the byte 00.
const Shape kNullShapes[] = {
    {"all 00", [](size_t n) { return Bytes(n, 0x00); }},
    {"every other byte 00",
     [](size_t n) {
       Bytes b(n, 0x00);
       for (size_t i = 0; i < n; i += 2) b[i] = static_cast<uint8_t>('A' + i / 2 % 26);
       return b;
     }},
    {"abc 00 def NULL x 00 00 y CR LF",
     [](size_t n) {
       const char unit[] = "abc \0 def NULL x \0\0 y\r\n";
       return Repeated(n, Bytes(unit, unit + sizeof unit - 1));
     }},
};

// The same file with every byte 00 the letter Z.
Bytes Twin(Bytes b) {
  for (auto& v : b)
    if (v == 0x00) v = 'Z';
  return b;
}

bool WriteFileBytes(const std::string& path, const Bytes& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

// Floor of Open File: the file read whole with read().
double PlainReadMs(const std::string& path, size_t size) {
  const double t0 = NowMs();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<uint8_t> buf(size + 1);
  size_t got = 0;
  for (ssize_t n; fd >= 0 && (n = read(fd, buf.data() + got, buf.size() - got)) > 0;)
    got += static_cast<size_t>(n);
  if (fd >= 0) close(fd);
  return got == size ? NowMs() - t0 : -1;
}

// Floors of the switches: the bytes written as hex digits in a plain loop,
// and those digits read back into bytes.
std::u16string PlainHex(const Bytes& b) {
  static const char16_t digits[] = u"0123456789ABCDEF";
  std::u16string out(b.size() * 3, u' ');
  for (size_t i = 0; i < b.size(); ++i) {
    out[3 * i] = digits[b[i] >> 4];
    out[3 * i + 1] = digits[b[i] & 15];
  }
  return out;
}
Bytes PlainUnhex(const std::u16string& t) {
  Bytes out;
  out.reserve(t.size() / 3);
  int high = -1;
  for (char16_t c : t) {
    const int v = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

// The text a box shows for a file in text mode, rendered by a plain loop
// (not the console's code): each byte its Latin-1 character, 00 the letters
// NULL, CR LF a line break, a lone CR or LF its mark, a line break after an
// LF mark and before a character (or a NULL) that would make a line longer
// than 128.
QString PlainFileText(const Bytes& b) {
  QString out;
  out.reserve(static_cast<qsizetype>(b.size() * 2));
  int column = 0;
  const auto put = [&](QStringView s) {
    if (column > 0 && column + s.size() > 128) {
      out += QLatin1Char('\n');
      column = 0;
    }
    out += s;
    column += static_cast<int>(s.size());
  };
  for (size_t i = 0; i < b.size(); ++i) {
    if (b[i] == 0x00) {
      put(u"NULL");
    } else if (b[i] == 0x0D && i + 1 < b.size() && b[i + 1] == 0x0A) {
      out += QLatin1Char('\n');
      column = 0;
      ++i;
    } else if (b[i] == 0x0D) {
      put(u"\u240D");
    } else if (b[i] == 0x0A) {
      put(u"\u240A");
      out += QLatin1Char('\n');
      column = 0;
    } else {
      const QChar c(b[i]);
      put(QStringView(&c, 1));
    }
  }
  return out;
}

// The four steps of 4. for one file, on a console of its own.
struct FileRoads {
  std::string name;
  Bytes data;
  std::string path;
  Road openHex, toText, openText, toHex;
  std::vector<double> bareDocument;  // the toolkit alone given the text-mode screen's text
};

// Floor of the text mode beside a twin: the toolkit alone given the text
// the screen shows (rendered by a plain loop, PlainFileText), as the console
// gives it: in paragraphs of at most 4096 characters, the lines in them
// apart by line separators; from a new document to the last paragraph in.
double BareDocumentMs(const QString& screen) {
  QStringList paragraphs;
  QString paragraph;
  for (QStringView line : QStringView(screen).split(QLatin1Char('\n'))) {
    if (!paragraph.isEmpty() && paragraph.size() + line.size() >= 4096) {
      paragraphs << paragraph;
      paragraph.clear();
    }
    if (!paragraph.isEmpty()) paragraph += QChar::LineSeparator;
    paragraph += line;
  }
  paragraphs << paragraph;
  const double t0 = NowMs();
  QTextDocument doc;
  doc.setUndoRedoEnabled(false);
  QTextCursor cursor(&doc);
  cursor.beginEditBlock();
  for (qsizetype i = 0; i < paragraphs.size(); ++i) {
    if (i) cursor.insertBlock();
    cursor.insertText(paragraphs[i]);
  }
  cursor.endEditBlock();
  return NowMs() - t0;
}

// Open File in hex mode, the switch to text, Open File in text mode and
// the switch to hex, `runs` times, each file on a console of its own; the
// files' consoles and the floors go in a rotated order in each run.
void OpenAndSwitch(const std::string& dir, std::vector<FileRoads>& files, size_t mib, int runs, bool* ok) {
  const size_t size = mib << 20;
  for (size_t k = 0; k < files.size(); ++k) {
    files[k].path = dir + "/shape" + std::to_string(k) + ".prn";
    if (!WriteFileBytes(files[k].path, files[k].data)) {
      *ok = false;
      return;
    }
  }
  ResetPortState();
  Language = "English";
  {
    std::vector<std::unique_ptr<TPrintTestForm>> consoles;
    for (size_t k = 0; k < files.size(); ++k) {
      consoles.push_back(std::make_unique<TPrintTestForm>());
      consoles.back()->show();
    }
    IdleFor(50);
    PauseMeter meter;
    std::vector<std::function<void()>> arms;
    for (size_t k = 0; k < files.size(); ++k) {
      arms.push_back([&, k] {
        FileRoads& f = files[k];
        TPrintTestForm& c = *consoles[k];
        QCheckBox* hex = c.findChild<QCheckBox*>("HexFormatCheckBox");
        torva::gui::ScopedFileDialogs dialogs(
            [&](const torva::gui::FileDialogRequest&) { return QString::fromStdString(f.path); });
        const QString wantHex = QString::fromStdU16String(torva::tools::HexFileText(f.data));
        const QString wantText =
            QString::fromStdU16String(torva::tools::ScreenText(torva::tools::NotationText(f.data)));
        const auto measure = [&](Road& road, const std::function<void()>& act) {
          meter.start();
          act();
          const auto [ms, gap] = meter.stop();
          road.times.push_back(ms);
          road.pauses.push_back(gap);
        };
        // The console's four steps in their order (each needs the one before).
        hex->setChecked(true);
        measure(f.openHex, [&] { c.PrintFileButtonClick(); });
        f.openHex.ok = f.openHex.ok && c.inputText() == wantHex;
        measure(f.toText, [&] { hex->click(); });
        f.toText.ok = f.toText.ok && !hex->isChecked() && c.inputText() == wantText;
        measure(f.openText, [&] { c.PrintFileButtonClick(); });
        f.openText.ok = f.openText.ok && c.inputText() == wantText;
        measure(f.toHex, [&] { hex->click(); });
        f.toHex.ok = f.toHex.ok && hex->isChecked() &&
                     c.inputText().size() >= wantHex.size();  // the switch ends on a space
      });
    }
    if (files.size() == 2) {
      std::vector<QString> screens;
      for (FileRoads& f : files) screens.push_back(PlainFileText(f.data));
      arms.push_back([&files, screens] {
        for (size_t k = 0; k < files.size(); ++k) files[k].bareDocument.push_back(BareDocumentMs(screens[k]));
      });
    }
    arms.push_back([&] {
      for (FileRoads& f : files) {
        f.openHex.floors.push_back(PlainReadMs(f.path, size));
        f.openText.floors.push_back(PlainReadMs(f.path, size));
      }
    });
    arms.push_back([&] {
      for (FileRoads& f : files) {
        const double h0 = NowMs();
        const std::u16string text = PlainHex(f.data);
        f.toHex.floors.push_back(NowMs() - h0);
        const double u0 = NowMs();
        const bool same = PlainUnhex(text) == f.data;
        f.toText.floors.push_back(same ? NowMs() - u0 : -1);
      }
    });
    for (int r = 0; r < runs; ++r) RunArms(arms, r);
    for (auto& c : consoles) c->ExitButtonClick();
  }
  for (FileRoads& f : files) {
    const std::string what = std::to_string(mib) + " MiB of " + f.name;
    PrintRoad("4.", "Open File, hex mode, " + what, f.openHex, "plain read()");
    PrintRoad("4.", "switch to text, " + what, f.toText, "plain hex digits read back");
    PrintRoad("4.", "Open File, text mode, " + what, f.openText, "plain read()");
    PrintRoad("4.", "switch to hex, " + what, f.toHex, "plain hex digits written");
    for (const Road* r : {&f.openHex, &f.toText, &f.openText, &f.toHex})
      *ok = *ok && r->ok && Of(r->times).median < 2000 && Of(r->pauses).worst <= 100;
    std::remove(f.path.c_str());
  }
  // A file with 00 bytes beside its twin.
  if (files.size() == 2) {
    const char* steps[] = {"Open File, hex mode", "switch to text", "Open File, text mode", "switch to hex"};
    const Road* a[] = {&files[0].openHex, &files[0].toText, &files[0].openText, &files[0].toHex};
    const Road* b[] = {&files[1].openHex, &files[1].toText, &files[1].openText, &files[1].toHex};
    const double bare = Of(files[0].bareDocument).median / Of(files[1].bareDocument).median;
    for (int i = 0; i < 4; ++i) {
      const double ratio = Of(a[i]->times).median / Of(b[i]->times).median;
      std::printf("4. %s, %zu MiB of %s beside its twin (00 as Z): %.2fx (the toolkit alone given the text-mode "
                  "screen's text of each: %.0f ms beside %.0f ms, %.2fx) [target at most 1.5x: %s]\n",
                  steps[i], mib, files[0].name.c_str(), ratio, Of(files[0].bareDocument).median,
                  Of(files[1].bareDocument).median, bare, ratio <= 1.5 ? "met" : "MISSED");
      *ok = *ok && ratio <= 1.5;
    }
  }
}

// --- 5. a long stream into the Receive box

// Writes `data` into the terminal's other end from a thread of its own, in
// pieces as a printer sends them; write() waits while the line is full.
class StreamWriter {
 public:
  StreamWriter(int master, const Bytes& data) {
    thread_ = std::thread([master, &data] {
      for (size_t at = 0; at < data.size();) {
        const size_t n = std::min<size_t>(4096, data.size() - at);
        const ssize_t w = write(master, data.data() + at, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        at += static_cast<size_t>(w);
      }
    });
  }
  ~StreamWriter() { thread_.join(); }

 private:
  std::thread thread_;
};

// Floor: a plain reader of a terminal takes the same stream.
double PlainStreamMs(const Bytes& data) {
  PlainPty pty;
  if (!pty.open()) return -1;
  std::vector<uint8_t> buf(data.size());
  const double t0 = NowMs();
  bool all = false;
  {
    StreamWriter writer(pty.master, data);
    all = plainfloor::ReadExact(pty.held, buf.data(), buf.size(), 5000);
  }
  return all && buf == data ? NowMs() - t0 : -1;
}

// The text the Receive box shows for a stream, rendered by a plain loop (not
// the console's code), a read at a time: hex, each byte as two digits and a
// space, a line break after sixteen; text, each byte its Latin-1 character,
// CR LF a line break, a lone CR or LF its mark (a CR at a read's end waits
// for the next read), a line break after each LF mark and before a character
// that would make a line longer than 128. A read's bytes after a 00 are not
// shown.
class PlainRender {
 public:
  explicit PlainRender(bool hex) : hex_(hex) {}
  QString read(const uint8_t* p, size_t n) {
    QString out;
    out.reserve(static_cast<qsizetype>(n * (hex_ ? 3 : 1) + n / 16 + 4));
    if (hex_) {
      static const char digits[] = "0123456789ABCDEF";
      for (size_t i = 0; i < n; ++i) {
        out += QLatin1Char(digits[p[i] >> 4]);
        out += QLatin1Char(digits[p[i] & 15]);
        out += QLatin1Char(' ');
        if (++column_ == 16) {
          out += QLatin1Char('\n');
          column_ = 0;
        }
      }
      return out;
    }
    size_t i = 0;
    if (heldCr_) {
      heldCr_ = false;
      if (n > 0 && p[0] == 0x0A) {
        out += QLatin1Char('\n');
        column_ = 0;
        i = 1;
      } else {
        put(out, QChar(0x240D));
      }
    }
    for (; i < n && p[i] != 0x00; ++i) {
      if (p[i] == 0x0D && i + 1 == n) {
        heldCr_ = true;
      } else if (p[i] == 0x0D && p[i + 1] == 0x0A) {
        out += QLatin1Char('\n');
        column_ = 0;
        ++i;
      } else if (p[i] == 0x0D) {
        put(out, QChar(0x240D));
      } else if (p[i] == 0x0A) {
        put(out, QChar(0x240A));
        out += QLatin1Char('\n');
        column_ = 0;
      } else {
        put(out, QChar(p[i]));
      }
    }
    return out;
  }

 private:
  void put(QString& out, QChar c) {
    if (column_ == 128) {
      out += QLatin1Char('\n');
      column_ = 0;
    }
    out += c;
    ++column_;
  }
  bool hex_;
  bool heldCr_ = false;
  int column_ = 0;
};

// A bare box: a plain QPlainTextEdit like the Receive box (size, font, line
// wrap, read-only, no undo), the view following the end. It takes the reads
// as the console's box does: whatever has come meanwhile, up to 64 KiB, in
// one append at its end.
class BareBox {
 public:
  BareBox(const QPlainTextEdit* like, bool hex) : render_(hex) {
    box_.setFont(like->font());
    box_.setLineWrapMode(like->lineWrapMode());
    box_.setReadOnly(true);
    box_.document()->setUndoRedoEnabled(false);
    box_.resize(like->size());
    box_.show();
  }
  // On any thread: a read has come.
  void take(const uint8_t* p, size_t n) {
    bool post = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      post = waiting_.empty();
      waiting_.insert(waiting_.end(), p, p + n);
    }
    if (post) QMetaObject::invokeMethod(&box_, [this] { show(); }, Qt::QueuedConnection);
  }
  QPlainTextEdit& box() { return box_; }

 private:
  void show() {
    Bytes batch;
    bool more = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const size_t n = std::min<size_t>(waiting_.size(), 64 * 1024);
      batch.assign(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
      waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
      more = !waiting_.empty();
    }
    QScrollBar* bar = box_.verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(box_.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(render_.read(batch.data(), batch.size()));
    if (atEnd) bar->setValue(bar->maximum());
    if (more) QMetaObject::invokeMethod(&box_, [this] { show(); }, Qt::QueuedConnection);
  }

  QPlainTextEdit box_;
  PlainRender render_;
  std::mutex mutex_;
  Bytes waiting_;
};

// Floor: the bare box fed the stream by a plain reader of a terminal; from
// the first byte written to the last shown. `screen` gets the box's text.
double BareBoxStreamMs(const QPlainTextEdit* like, bool hex, const Bytes& data, int shown, QString* screen) {
  PlainPty pty;
  if (!pty.open()) return -1;
  BareBox bare(like, hex);
  IdleFor(50);
  QTextDocument* doc = bare.box().document();
  const double t0 = NowMs();
  bool all = false;
  {
    StreamWriter writer(pty.master, data);
    std::thread reader([&] {
      std::vector<uint8_t> buf(1 << 16);
      for (size_t got = 0; got < data.size();) {
        pollfd p{pty.held, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return;
        const ssize_t n = read(pty.held, buf.data(), buf.size());
        if (n <= 0) return;
        got += static_cast<size_t>(n);
        bare.take(buf.data(), static_cast<size_t>(n));
      }
    });
    all = WaitForSignal(
        doc, &QTextDocument::contentsChanged, [&] { return doc->characterCount() - 1 >= shown; }, 120000);
    reader.join();
  }
  const double ms = NowMs() - t0;
  *screen = doc->toPlainText();
  return all ? ms : -1;
}

void ReceiveStream(size_t mib, int runs, bool* ok) {
  const Bytes data = Lines(mib << 20, 79, {0x0A});
  for (bool hex : {false, true}) {
    Road road, switched;
    std::vector<double> bare, plain;
    // What both boxes show, by the plain loop: as many characters as the
    // console's box holds (each display break one line separator).
    const QString want = PlainRender(hex).read(data.data(), data.size());
    const int shown = static_cast<int>(want.size());
    bool same = true;  // the console's screen and the bare box's hold the same text
    for (int r = 0; r < runs; ++r) {
      PlainPty pty;
      if (!pty.open()) {
        road.ok = false;
        break;
      }
      UseTerminal(pty.name);
      TPrintTestForm c;
      c.show();
      if (!hex) c.findChild<QCheckBox*>("HexFormatCheckBox1")->click();
      QPlainTextEdit* memo = c.findChild<QPlainTextEdit*>("ReceiveMemo");
      QTextDocument* doc = memo->document();
      const std::function<void()> console = [&] {
        c.DisplayButtonClick();
        PauseMeter meter;
        meter.start();
        {
          StreamWriter writer(pty.master, data);
          road.ok = road.ok && WaitForSignal(
                                   doc, &QTextDocument::contentsChanged,
                                   [&] { return doc->characterCount() - 1 >= shown; }, 120000);
        }
        const auto [ms, gap] = meter.stop();
        road.times.push_back(ms);
        road.pauses.push_back(gap);
        same = same && doc->toPlainText() == want;
        c.DisplayButtonClick();  // the reader stops: the other arms run beside no poller
      };
      const std::function<void()> bareBox = [&] {
        QString screen;
        bare.push_back(BareBoxStreamMs(memo, hex, data, shown, &screen));
        same = same && screen == want;
      };
      const std::function<void()> reader = [&] { plain.push_back(PlainStreamMs(data)); };
      RunArms({console, bareBox, reader}, r);
      // The box switched to the other mode, what it holds converted.
      QCheckBox* box = c.findChild<QCheckBox*>("HexFormatCheckBox1");
      PauseMeter meter;
      meter.start();
      box->click();
      const auto [switchMs, switchGap] = meter.stop();
      switched.times.push_back(switchMs);
      switched.pauses.push_back(switchGap);
      switched.ok = switched.ok && box->isChecked() == !hex &&
                    c.receiveText().size() >= static_cast<qsizetype>(data.size());
      c.ExitButtonClick();
    }
    const Stats t = Of(road.times), p = Of(road.pauses), b = Of(bare), f = Of(plain);
    const double ratio = b.median > 0 ? t.median / b.median : -1;
    const bool met = road.ok && same && p.worst <= 100 && ratio > 0 && ratio <= 1.1;
    std::printf(
        "5. Receive box, %s mode, %zu MiB of LF text streamed, %zu runs: median %.0f ms, min %.0f ms; window "
        "unanswered at most %.0f ms (median of the runs' longest %.0f ms); floors: bare box fed the same batches "
        "median %.0f ms, min %.0f ms (console %.2fx), plain reader of a terminal median %.1f ms [target at most "
        "1.1x the bare box, answering every 100 ms: %s]%s%s\n",
        hex ? "hex" : "text", mib, road.times.size(), t.median, t.min, p.worst, p.median, b.median, b.min, ratio,
        f.median, met ? "met" : "MISSED", road.ok ? "" : " [NOT SHOWN WHOLE]", same ? "" : " [SCREENS DIFFER]");
    *ok = *ok && met;
    PrintRoad("5.", std::string("the Receive box holding ") + std::to_string(mib) + " MiB switched to " +
                        (hex ? "text" : "hex"),
              switched, nullptr);
    *ok = *ok && switched.ok && Of(switched.times).median < 2000 && Of(switched.pauses).worst <= 100;
  }
}

// --- 6. Send and Save File of a large Input

// Drains the terminal's other end from a thread of its own until `size`
// bytes have come.
class Drain {
 public:
  Drain(int master, size_t size) {
    thread_ = std::thread([this, master, size] {
      std::vector<uint8_t> buf(1 << 16);
      while (got_ < size) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return;
        const ssize_t n = read(master, buf.data(), buf.size());
        if (n <= 0) return;
        got_ += static_cast<size_t>(n);
      }
    });
  }
  // Waits until the drain has ended; the bytes it took.
  size_t join() {
    thread_.join();
    return got_;
  }

 private:
  std::thread thread_;
  size_t got_ = 0;
};

void SendAndSave(const std::string& dir, int runs, bool* ok) {
  const size_t size = 16u << 20;
  for (bool hex : {true, false}) {
    const Bytes data = hex ? kShapes[2].make(size) : kShapes[0].make(size);
    const std::string in = dir + "/input.prn", out = dir + "/saved.prn";
    if (!WriteFileBytes(in, data)) {
      *ok = false;
      return;
    }
    Road send, save;
    for (int r = 0; r < runs; ++r) {
      PlainPty pty;
      if (!pty.open()) {
        send.ok = false;
        break;
      }
      UseTerminal(pty.name);
      TPrintTestForm c;
      c.show();
      c.findChild<QCheckBox*>("HexFormatCheckBox")->setChecked(hex);
      {
        torva::gui::ScopedFileDialogs dialogs(
            [&](const torva::gui::FileDialogRequest&) { return QString::fromStdString(in); });
        c.PrintFileButtonClick();
      }
      PauseMeter meter;
      const std::function<void()> consoleSend = [&] {
        Drain drain(pty.master, size);
        meter.start();
        c.ExcuteCommandButtonClick();
        const size_t got = drain.join();
        const auto [ms, gap] = meter.stop();
        send.times.push_back(ms);
        send.pauses.push_back(gap);
        send.ok = send.ok && got == size;
      };
      const std::function<void()> plainSend = [&] {
        // Floor: the same bytes written to the same kind of terminal, drained the same way.
        PlainPty floorPty;
        const int fd = floorPty.open() ? plainfloor::OpenRawTerminal(floorPty.name) : -1;
        Drain drain(floorPty.master, size);
        const double t0 = NowMs();
        const bool written = fd >= 0 && plainfloor::WriteAll(fd, data.data(), data.size());
        const bool all = drain.join() == size;
        send.floors.push_back(written && all ? NowMs() - t0 : -1);
        if (fd >= 0) close(fd);
      };
      const std::function<void()> consoleSave = [&] {
        {
          torva::gui::ScopedFileDialogs dialogs(
              [&](const torva::gui::FileDialogRequest&) { return QString::fromStdString(out); });
          meter.start();
          c.SaveFileButtonClick();
          const auto [ms, gap] = meter.stop();
          save.times.push_back(ms);
          save.pauses.push_back(gap);
        }
        FILE* f = std::fopen(out.c_str(), "rb");
        Bytes back(size + 1);
        const size_t n = f ? std::fread(back.data(), 1, back.size(), f) : 0;
        if (f) std::fclose(f);
        back.resize(n);
        save.ok = save.ok && back == data;
        std::remove(out.c_str());
      };
      const std::function<void()> plainSave = [&] {
        // Floor: the bytes written and flushed to a file with plain calls.
        const std::string plain = dir + "/plain.prn";
        const double t0 = NowMs();
        const int fd = open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool written = fd >= 0 && plainfloor::WriteAll(fd, data.data(), data.size()) && fsync(fd) == 0;
        if (fd >= 0) close(fd);
        save.floors.push_back(written ? NowMs() - t0 : -1);
        std::remove(plain.c_str());
      };
      RunArms({consoleSend, plainSend, consoleSave, plainSave}, r);
      c.ExitButtonClick();
    }
    const std::string what = std::string("16 MiB Input in ") + (hex ? "hex" : "text") + " mode";
    PrintRoad("6.", "Send of a " + what, send, "plain write() to a terminal");
    PrintRoad("6.", "Save File of a " + what, save, "plain write() and fsync()");
    *ok = *ok && send.ok && save.ok && Of(send.pauses).worst <= 100 && Of(save.pauses).worst <= 100;
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// --- keys, as the window system hands them to a box

void SendKey(QWidget* box, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(box, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(box, &release);
}

// The platform's own keys of a standard action (redo is Ctrl+Shift+Z on X11).
void SendStandard(QWidget* box, QKeySequence::StandardKey key) {
  const QKeyCombination c = QKeySequence(key)[0];
  SendKey(box, c.key(), c.keyboardModifiers());
}

// Measures `act` and what the window paints after it: its time and the
// window's longest pause go to the road's figures, or to its floor's.
void Timed(PauseMeter& meter, Road& road, bool floor, const std::function<void()>& act) {
  meter.start();
  act();
  QCoreApplication::processEvents();  // the window paints what changed
  const auto [ms, gap] = meter.stop();
  (floor ? road.floors : road.times).push_back(ms);
  (floor ? road.floorPauses : road.pauses).push_back(gap);
}

// A bare editor like the console's Input (size, font, line wrap).
void LikeInput(QPlainTextEdit& bare, const QPlainTextEdit* like) {
  bare.setFont(like->font());
  bare.setLineWrapMode(like->lineWrapMode());
  bare.resize(like->size());
  bare.show();
}

// --- 7. and 8. paste and copy

// Letters and digits without a line break (text mode; no U, so never the
// four letters that stand for a byte 00), or hex digits (hex mode).
QString PasteText(size_t size, bool hex) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTVWXYZabcdefghijklmnopqrstuvwxyz01234567890";
  static const char kHex[] = "0123456789ABCDEF";
  QString t(static_cast<qsizetype>(size), Qt::Uninitialized);
  uint32_t x = 7;
  for (qsizetype i = 0; i < t.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    t[i] = QLatin1Char(hex ? kHex[(x >> 24) % 16] : kLetters[(x >> 24) % 62]);
  }
  return t;
}

// The same text in lines of 128 characters, for the bare editors of the floors.
QString InLines(const QString& t) {
  QString out;
  out.reserve(t.size() + t.size() / 128 + 1);
  for (qsizetype i = 0; i < t.size(); i += 128) {
    if (i) out += QLatin1Char('\n');
    out += QStringView(t).mid(i, 128);
  }
  return out;
}

Bytes ReadFileBytes(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  Bytes back;
  if (!f) return back;
  uint8_t buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) back.insert(back.end(), buf, buf + n);
  std::fclose(f);
  return back;
}

// Save File of the console's Input to `path`, and the bytes written.
Bytes SavedInput(TPrintTestForm& c, const std::string& path) {
  torva::gui::ScopedFileDialogs dialogs(
      [&](const torva::gui::FileDialogRequest&) { return QString::fromStdString(path); });
  c.SaveFileButtonClick();
  Bytes saved = ReadFileBytes(path);
  std::remove(path.c_str());
  return saved;
}

// The floor of a copy: a plain copy of a bare editor's text, its
// toPlainText() in a QMimeData given to the clipboard.
void PlainCopy(const QPlainTextEdit& bare) {
  auto* data = new QMimeData;
  data->setText(bare.toPlainText());
  QGuiApplication::clipboard()->setMimeData(data);
}

// The other program of 8. on X11: takes the clipboard's text and prints its
// length.
int ReadClipboard() {
  std::printf("%lld\n", static_cast<long long>(QGuiApplication::clipboard()->text().size()));
  return 0;
}

// 8. on X11: another program takes the copy; the time until it has it all,
// and the window's longest pause while the toolkit hands it over.
std::pair<double, double> HandOver(qsizetype size, bool* whole) {
  QProcess reader;
  PauseMeter meter;
  meter.start();
  reader.start(QCoreApplication::applicationFilePath(), {"--read-clipboard"});
  WaitForSignal(&reader, &QProcess::finished, [&] { return reader.state() == QProcess::NotRunning; }, 60000);
  const auto r = meter.stop();
  *whole = reader.readAllStandardOutput().trimmed().toLongLong() == size;
  return r;
}

// 7. Paste, its undo and redo, and Save File.
void Paste(const std::string& dir, int runs, bool* ok) {
  ResetPortState();
  Language = "English";
  const std::string out = dir + "/pasted.prn";
  QClipboard* clipboard = QGuiApplication::clipboard();
  for (size_t mib : {size_t{1}, size_t{16}}) {
    for (bool hex : {false, true}) {
      const QString text = PasteText(mib << 20, hex);
      const QString lines = InLines(text);
      const QByteArray latin1 = text.toLatin1();
      const Bytes want = hex ? PlainUnhex(text.toStdU16String()) : Bytes(latin1.begin(), latin1.end());
      Road paste, undo, redo, save;
      PauseMeter meter;
      const std::function<void()> console = [&] {
        TPrintTestForm c;
        c.show();
        c.findChild<QCheckBox*>("HexFormatCheckBox")->setChecked(hex);
        QPlainTextEdit* input = c.findChild<QPlainTextEdit*>("CommandCombo");
        input->setFocus();
        IdleFor(30);
        clipboard->setText(text);
        Timed(meter, paste, false, [&] { SendStandard(input, QKeySequence::Paste); });
        paste.ok = paste.ok && c.inputText().size() == text.size();
        Timed(meter, undo, false, [&] { SendStandard(input, QKeySequence::Undo); });
        undo.ok = undo.ok && c.inputText().isEmpty();
        Timed(meter, redo, false, [&] { SendStandard(input, QKeySequence::Redo); });
        redo.ok = redo.ok && c.inputText().size() == text.size();
        torva::gui::ScopedFileDialogs dialogs(
            [&](const torva::gui::FileDialogRequest&) { return QString::fromStdString(out); });
        meter.start();
        c.SaveFileButtonClick();
        const auto [sms, sgap] = meter.stop();
        save.times.push_back(sms);
        save.pauses.push_back(sgap);
        save.ok = save.ok && ReadFileBytes(out) == want;
        std::remove(out.c_str());
        c.ExitButtonClick();
      };
      // Floor: a bare editor takes the text in short lines, and undoes and
      // redoes it.
      const std::function<void()> bare = [&] {
        QPlainTextEdit box;
        box.resize(400, 200);
        box.show();
        IdleFor(30);
        Timed(meter, paste, true, [&] {
          box.insertPlainText(lines);
          box.ensureCursorVisible();
        });
        Timed(meter, undo, true, [&] { SendStandard(&box, QKeySequence::Undo); });
        Timed(meter, redo, true, [&] { SendStandard(&box, QKeySequence::Redo); });
      };
      for (int r = 0; r < runs; ++r) RunArms({console, bare}, r);
      const std::string what = std::to_string(mib) + " MiB without a line break, " + (hex ? "hex" : "text") + " mode";
      PrintRoad("7.", "Ctrl+V of " + what, paste, "bare editor taking it in 128-character lines");
      PrintRoad("7.", "Ctrl+Z of the paste of " + what, undo, "bare editor's");
      PrintRoad("7.", "Ctrl+Shift+Z of the paste of " + what, redo, "bare editor's");
      PrintRoad("7.", "Save File after the paste of " + what, save, nullptr);
      for (const Road* r : {&paste, &undo, &redo, &save}) *ok = *ok && r->ok && Of(r->pauses).worst <= 100;
    }
  }
}

// 8. Select All and Copy of 16 MiB.
void Copy(int runs, bool* ok) {
  ResetPortState();
  Language = "English";
  QClipboard* clipboard = QGuiApplication::clipboard();
  for (bool hex : {false, true}) {
    const QString text = PasteText(16u << 20, hex);
    Road copy, handOver;
    PauseMeter meter;
    TPrintTestForm c;
    c.show();
    c.findChild<QCheckBox*>("HexFormatCheckBox")->setChecked(hex);
    QPlainTextEdit* input = c.findChild<QPlainTextEdit*>("CommandCombo");
    input->setFocus();
    clipboard->setText(text);
    input->paste();
    QPlainTextEdit bare;
    LikeInput(bare, input);
    bare.setPlainText(InLines(text));
    IdleFor(30);
    const std::function<void()> console = [&] {
      clipboard->clear();
      // The box changes between the runs (a letter typed at the end and taken
      // back), so each copy reads it again.
      SendKey(input, Qt::Key_End, Qt::ControlModifier);
      SendKey(input, Qt::Key_A, Qt::NoModifier, hex ? "0" : "a");
      SendKey(input, Qt::Key_Backspace);
      Timed(meter, copy, false, [&] {
        SendStandard(input, QKeySequence::SelectAll);
        SendStandard(input, QKeySequence::Copy);
      });
      copy.ok = copy.ok && clipboard->text() == text;
      if (QGuiApplication::platformName() == "xcb") {
        bool whole = false;
        const auto [hms, hgap] = HandOver(text.size(), &whole);
        handOver.times.push_back(hms);
        handOver.pauses.push_back(hgap);
        handOver.ok = handOver.ok && whole;
      }
    };
    const std::function<void()> plain = [&] {
      clipboard->clear();
      Timed(meter, copy, true, [&] { PlainCopy(bare); });
    };
    for (int r = 0; r < runs; ++r) RunArms({console, plain}, r);
    c.ExitButtonClick();
    const std::string what = std::string("16 MiB without a line break, ") + (hex ? "hex" : "text") + " mode";
    PrintRoad("8.", "Select All and Copy of " + what, copy, "plain copy: toPlainText() in a QMimeData", 1.5);
    if (!handOver.times.empty())
      PrintRoad("8.", "that copy taken by another program (X11; the toolkit's cost, no target)", handOver, nullptr);
    *ok = *ok && copy.ok && Of(copy.pauses).worst <= 100 && Of(copy.times).median <= 1.5 * Of(copy.floors).median;
  }
}

// 8. The Receive box's copy pasted back into the Input.
void ReceiveCopyPasted(const std::string& dir, size_t kib, int runs, bool* ok) {
  const Bytes data = Lines(kib << 10, 79, {0x0A});
  const QString screen = PlainRender(false).read(data.data(), data.size());
  const std::string out = dir + "/pasted.prn";
  QClipboard* clipboard = QGuiApplication::clipboard();
  Road copy, paste;
  PauseMeter meter;
  const std::function<void()> console = [&] {
    PlainPty pty;
    if (!pty.open()) {
      paste.ok = false;
      return;
    }
    UseTerminal(pty.name);
    TPrintTestForm c;
    c.show();
    c.findChild<QCheckBox*>("HexFormatCheckBox1")->click();
    c.findChild<QCheckBox*>("HexFormatCheckBox")->setChecked(false);
    c.DisplayButtonClick();
    QPlainTextEdit* receive = c.findChild<QPlainTextEdit*>("ReceiveMemo");
    QPlainTextEdit* input = c.findChild<QPlainTextEdit*>("CommandCombo");
    QTextDocument* doc = receive->document();
    {
      StreamWriter writer(pty.master, data);
      paste.ok = paste.ok && WaitForSignal(
                                 doc, &QTextDocument::contentsChanged,
                                 [&] { return doc->characterCount() - 1 >= screen.size(); }, 60000);
    }
    c.DisplayButtonClick();
    receive->setFocus();
    Timed(meter, copy, false, [&] {
      SendStandard(receive, QKeySequence::SelectAll);
      SendStandard(receive, QKeySequence::Copy);
    });
    input->setFocus();
    Timed(meter, paste, false, [&] { SendStandard(input, QKeySequence::Paste); });
    paste.ok = paste.ok && SavedInput(c, out) == data;
    c.ExitButtonClick();
  };
  // Floors: a bare box holding the same text copies it plainly, and a bare
  // editor takes that text.
  const std::function<void()> bare = [&] {
    QPlainTextEdit box, input;
    box.setReadOnly(true);
    box.resize(460, 80);
    box.setPlainText(screen);
    box.show();
    input.resize(460, 64);
    input.show();
    IdleFor(30);
    Timed(meter, copy, true, [&] { PlainCopy(box); });
    Timed(meter, paste, true, [&] { input.insertPlainText(clipboard->text()); });
  };
  for (int r = 0; r < runs; ++r) RunArms({console, bare}, r);
  const std::string what = std::to_string(kib) + " KiB of an LF stream, text mode";
  PrintRoad("8.", "Receive box's Select All and Copy, " + what, copy, "plain copy of a bare box");
  PrintRoad("8.", "that copy pasted into the Input, saved bytes the streamed ones, " + what, paste,
            "bare editor taking it");
  *ok = *ok && copy.ok && paste.ok && Of(copy.pauses).worst <= 100 && Of(paste.pauses).worst <= 100;
}

// --- 9. edits of an Input full of 00 bytes

void NullEdits(const std::string& dir, size_t mib, int runs, bool* ok) {
  ResetPortState();
  Language = "English";
  const char* const steps[] = {"Select All, Delete", "Ctrl+Z",
                               "Ctrl+Shift+Z",       "Ctrl+Z again",
                               "Select All, a letter typed over it", "its Ctrl+Z",
                               "Select All, Ctrl+X", "Ctrl+V of that copy into the emptied Input",
                               "Ctrl+Z of the paste", "Ctrl+Z of the cut"};
  constexpr int kSteps = 10;
  for (const Shape& shape : kNullShapes) {
    const Bytes data = shape.make(mib << 20);
    const std::string path = dir + "/nulls.prn", out = dir + "/nulls-saved.prn";
    if (!WriteFileBytes(path, data)) {
      *ok = false;
      return;
    }
    Road roads[kSteps];
    bool exact = true;
    TPrintTestForm c;
    c.show();
    c.findChild<QCheckBox*>("HexFormatCheckBox")->setChecked(false);
    {
      torva::gui::ScopedFileDialogs dialogs(
          [&](const torva::gui::FileDialogRequest&) { return QString::fromStdString(path); });
      c.PrintFileButtonClick();
    }
    QPlainTextEdit* input = c.findChild<QPlainTextEdit*>("CommandCombo");
    input->setFocus();
    QPlainTextEdit bare;
    LikeInput(bare, input);
    bare.setPlainText(PlainFileText(data));
    IdleFor(30);
    PauseMeter meter;
    const auto edits = [&](QPlainTextEdit* box, bool floor) {
      const auto step = [&](int i, const std::function<void()>& act) { Timed(meter, roads[i], floor, act); };
      step(0, [&] {
        SendStandard(box, QKeySequence::SelectAll);
        SendKey(box, Qt::Key_Delete);
      });
      step(1, [&] { SendStandard(box, QKeySequence::Undo); });
      step(2, [&] { SendStandard(box, QKeySequence::Redo); });
      step(3, [&] { SendStandard(box, QKeySequence::Undo); });
      step(4, [&] {
        SendStandard(box, QKeySequence::SelectAll);
        SendKey(box, Qt::Key_Q, Qt::NoModifier, "q");
      });
      step(5, [&] { SendStandard(box, QKeySequence::Undo); });
      step(6, [&] {
        SendStandard(box, QKeySequence::SelectAll);
        SendStandard(box, QKeySequence::Cut);
      });
      step(7, [&] { SendStandard(box, QKeySequence::Paste); });
      step(8, [&] { SendStandard(box, QKeySequence::Undo); });
      step(9, [&] { SendStandard(box, QKeySequence::Undo); });
    };
    const std::function<void()> console = [&] {
      edits(input, false);
      exact = exact && SavedInput(c, out) == data;
    };
    const std::function<void()> floor = [&] { edits(&bare, true); };
    for (int r = 0; r < runs; ++r) RunArms({console, floor}, r);
    c.ExitButtonClick();
    std::remove(path.c_str());
    const std::string what = std::to_string(mib) + " MiB of " + shape.name + ", text mode";
    for (int i = 0; i < kSteps; ++i) {
      roads[i].ok = exact;
      PrintRoad("9.", std::string(steps[i]) + ", " + what, roads[i], "bare editor holding the same text");
      *ok = *ok && exact && Of(roads[i].pauses).worst <= 100;
    }
  }
}

// --- 10. the cursor keys over 1 000 lines

void CursorKeys(int runs, bool* ok) {
  ResetPortState();
  Language = "English";
  QString typed;
  for (int i = 0; i < 1000; ++i) {
    if (i) typed += QLatin1Char('\n');
    typed += PasteText(40, false);
  }
  const QString longLine = PasteText(128000, false);
  const struct {
    const char* name;
    QString text, bareText;
  } texts[] = {{"1 000 typed lines", typed, typed}, {"one line of 1 000 display lines", longLine, InLines(longLine)}};
  for (const auto& t : texts) {
    Road road;
    PauseMeter meter;
    TPrintTestForm c;
    c.show();
    c.findChild<QCheckBox*>("HexFormatCheckBox")->setChecked(false);
    c.setInputText(t.text);
    QPlainTextEdit* input = c.findChild<QPlainTextEdit*>("CommandCombo");
    input->setFocus();
    QPlainTextEdit bare;
    LikeInput(bare, input);
    bare.setPlainText(t.bareText);
    IdleFor(30);
    const auto keys = [&](QPlainTextEdit* box, bool floor) {
      // Each key is an event of its own: the window paints between them.
      const auto key = [&](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        SendKey(box, k, mods);
        QCoreApplication::processEvents();
      };
      Timed(meter, road, floor, [&] {
        key(Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < 999; ++i) key(Qt::Key_Down);
        key(Qt::Key_End);
        for (int i = 0; i < 999; ++i) key(Qt::Key_Up);
        for (int i = 0, last = -1; i < 2000 && box->textCursor().position() != last; ++i) {
          last = box->textCursor().position();
          key(Qt::Key_PageDown);
        }
        for (int i = 0; i < 100; ++i) key(Qt::Key_Up, Qt::ShiftModifier);
      });
    };
    for (int r = 0; r < runs; ++r)
      RunArms({[&] { keys(input, false); }, [&] { keys(&bare, true); }}, r);
    road.ok = c.inputText() == t.text;  // the keys moved, nothing changed
    c.ExitButtonClick();
    PrintRoad("10.", std::string("Ctrl+Home, Down 999 times, End, Up 999 times, PageDown to the end, Shift+Up 100 "
                                 "times over ") + t.name,
              road, "bare editor showing the same lines");
    *ok = *ok && road.ok && Of(road.pauses).worst <= 100;
  }
}

// --- 11. a paste from another program (X11)

void OutsidePaste(const std::string& dir, int runs, bool* ok) {
  if (QGuiApplication::platformName() != "xcb") {
    std::printf("11. paste from another program: not on X11 (run under xvfb-run with QT_QPA_PLATFORM=xcb)\n");
    return;
  }
  ResetPortState();
  Language = "English";
  QClipboard* clipboard = QGuiApplication::clipboard();
  for (size_t mib : {size_t{1}, size_t{16}}) {
    const Bytes data = Lines(mib << 20, 79, {0x0A});
    const std::string path = dir + "/clipboard.txt";
    if (!WriteFileBytes(path, data)) {
      *ok = false;
      return;
    }
    Road paste, read;
    PauseMeter meter;
    for (int r = 0; r < runs; ++r) {
      // Another program holds the clipboard: xclip, in the foreground.
      QProcess xclip;
      const bool changed = [&] {
        QEventLoop loop;
        QObject::connect(clipboard, &QClipboard::dataChanged, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        xclip.start("xclip", {"-quiet", "-selection", "clipboard", "-i", QString::fromStdString(path)});
        if (!xclip.waitForStarted(5000)) return false;
        loop.exec();
        return !clipboard->ownsClipboard();
      }();
      if (!changed) {
        paste.ok = false;
        break;
      }
      const std::function<void()> console = [&] {
        TPrintTestForm c;
        c.show();
        c.findChild<QCheckBox*>("HexFormatCheckBox")->setChecked(false);
        QPlainTextEdit* input = c.findChild<QPlainTextEdit*>("CommandCombo");
        input->setFocus();
        IdleFor(30);
        Timed(meter, paste, false, [&] { SendStandard(input, QKeySequence::Paste); });
        paste.ok = paste.ok && c.inputText().size() == static_cast<qsizetype>(data.size());
        c.ExitButtonClick();
      };
      const std::function<void()> bare = [&] {
        QPlainTextEdit box;
        box.resize(460, 64);
        box.show();
        IdleFor(30);
        Timed(meter, paste, true, [&] { box.paste(); });
      };
      // The toolkit's read of the clipboard alone.
      const std::function<void()> text = [&] {
        Timed(meter, read, false, [&] {
          read.ok = read.ok && clipboard->text().size() == static_cast<qsizetype>(data.size());
        });
      };
      RunArms({console, bare, text}, r);
      xclip.kill();
      xclip.waitForFinished(5000);
    }
    std::remove(path.c_str());
    const std::string what = std::to_string(mib) + " MiB of LF text held by xclip, Ctrl+V into the Input, text mode";
    PrintRoad("11.", what, paste, "bare editor's paste()");
    PrintRoad("11.", std::to_string(mib) + " MiB: the toolkit's read of that clipboard alone (QClipboard::text())",
              read, nullptr);
    *ok = *ok && paste.ok && read.ok;
  }
}

}  // namespace

int main(int argc, char** argv) {
  EnsureStdDescriptors();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--read-clipboard") == 0) return ReadClipboard();
  int runs = 7, seconds = 3;
  size_t openMiB = 16, streamMiB = 16;
  std::vector<int> only;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--runs") {
      runs = std::max(1, atoi(value));
    } else if (option == "--seconds") {
      seconds = std::max(1, atoi(value));
    } else if (option == "--open-mib") {
      openMiB = static_cast<size_t>(std::max(1, atoi(value)));
    } else if (option == "--stream-mib") {
      streamMiB = static_cast<size_t>(std::max(1, atoi(value)));
    } else if (option == "--only") {
      for (const QString& n : QString::fromLocal8Bit(value).split(QLatin1Char(','))) only.push_back(n.toInt());
    } else {
      std::fprintf(stderr, "unknown option %s\n", option.c_str());
      return 1;
    }
  }
  const auto road = [&](int n) { return only.empty() || std::find(only.begin(), only.end(), n) != only.end(); };
  char tmpl[] = "/tmp/torva-console-bench-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 1;
  SetProgramFolderForTests(dir);
  MessageRecorder messages;
  ResetPortState();
  Language = "English";
  bool ok = true;
  std::printf("console_bench: %d runs a road, platform %s\n", runs, qPrintable(QGuiApplication::platformName()));

  // 1.
  if (road(1)) {
    std::vector<double> console, floor;
    for (int r = 0; r < runs; ++r)
      RunArms({[&] { console.push_back(IdleConsoleCpuPercent(seconds)); },
               [&] { floor.push_back(IdlePollFloorCpuPercent(seconds)); }},
              r);
    const Stats s = Of(console), f = Of(floor);
    std::printf("1. console with Display on, silent line, %d s, %zu runs: median %.3f%% of one core, worst %.3f%%; "
                "floor (plain poll() every 500 ms beside the console with Display off): median %.3f%% [target under "
                "0.5%%: %s]\n",
                seconds, console.size(), s.median, s.worst, f.median, s.worst >= 0 && s.worst < 0.5 ? "met" : "MISSED");
    ok = ok && s.worst >= 0 && s.worst < 0.5;
  }

  // 2.
  if (road(2)) {
    torva::sim::SimPrinter printer(0);
    printer.startSerial(std::string(dir) + "/com1");
    UseTerminal(std::string(dir) + "/com1");
    TPrintTestForm console;
    console.show();
    console.DisplayButtonClick();
    QTextDocument* doc = console.findChild<QPlainTextEdit*>("ReceiveMemo")->document();
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> pause(0, 1100);
    std::vector<double> delays, floor;
    bool all = true;
    for (int r = 0; r < runs; ++r) {
      const std::function<void()> consoleArm = [&] {
        for (int i = 0; i < 3 && all; ++i) {
          IdleFor(pause(rng));
          const qsizetype before = doc->characterCount();
          const double t0 = NowMs();
          printer.sendUnsolicited({static_cast<uint8_t>(r * 3 + i)});
          all = WaitForSignal(
              doc, &QTextDocument::contentsChanged, [&] { return doc->characterCount() > before; }, 5000);
          if (all) delays.push_back(NowMs() - t0);
        }
      };
      const std::function<void()> floorArm = [&] {
        const std::vector<double> w = PlainWakeUps(3);
        floor.insert(floor.end(), w.begin(), w.end());
      };
      RunArms({consoleArm, floorArm}, r);
    }
    console.ExitButtonClick();
    const Stats s = Of(delays), f = Of(floor);
    std::printf("2. printer byte to its hex in the Receive box: %zu bytes in %d runs, median %.1f ms, min %.1f ms, "
                "worst %.1f ms; floor (plain poll() reader woken by a byte): median %.3f ms, worst %.3f ms "
                "[target worst 1100 ms: %s]\n",
                delays.size(), runs, s.median, s.min, s.worst, f.median, f.worst,
                all && s.worst <= 1100.0 ? "met" : "MISSED");
    ok = ok && all && s.worst <= 1100.0;
  }

  // 3.
  if (road(3)) {
    torva::sim::SimPrinter printer(0);
    const std::string socket = std::string(dir) + "/usb.sock";
    torva::sim::StartUsbSocket(printer, socket, {});
    setenv("TORVA_USB_SIM", socket.c_str(), 1);
    std::vector<uint8_t> reply(50000);
    for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(i * 7);
    const QString want = QString::fromUtf16(torva::tools::HexDump(reply).c_str());
    std::vector<double> console, floor;
    bool whole = true;
    for (int r = 0; r < runs; ++r) {
      const std::function<void()> consoleArm = [&] {
        ResetPortState();
        Language = "English";
        PortType = PortUSB;
        USBParameter.X = 0;
        TPrintTestForm c;
        c.show();
        printer.sendUnsolicited(reply);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the reply is waiting in the device
        c.findChild<QCheckBox*>("HexFormatCheckBox")->setChecked(false);
        c.setInputText("x");
        QTextDocument* doc = c.findChild<QPlainTextEdit*>("ReceiveMemo")->document();
        const double t0 = NowMs();
        c.ExcuteCommandButtonClick();  // a text Send reads the answer
        const bool shown =
            WaitForSignal(doc, &QTextDocument::contentsChanged, [&] { return c.receiveText().size() >= want.size(); },
                          5000);
        console.push_back(NowMs() - t0);
        whole = whole && shown && c.receiveText() == want;
        c.ExitButtonClick();
      };
      RunArms({consoleArm, [&] { floor.push_back(PlainUsbRead(printer, socket, reply)); }}, r);
    }
    const Stats s = Of(console), f = Of(floor);
    std::printf("3. 50000-byte reply, Send to hex shown, %zu runs: median %.1f ms, min %.1f ms%s; floor (plain "
                "client of the USB socket reading it): median %.1f ms [target under 300 ms: %s]\n",
                console.size(), s.median, s.min, whole ? "" : " [NOT SHOWN WHOLE]", f.median,
                whole && s.median < 300.0 ? "met" : "MISSED");
    ok = ok && whole && s.median < 300.0;
  }

  // 4.
  if (road(4)) {
    for (size_t mib : {size_t{1}, size_t{4}, size_t{16}}) {
      if (mib > openMiB) break;
      for (const Shape& shape : kShapes) {
        std::vector<FileRoads> files(1);
        files[0].name = shape.name;
        files[0].data = shape.make(mib << 20);
        OpenAndSwitch(dir, files, mib, runs, &ok);
      }
      for (const Shape& shape : kNullShapes) {
            std::vector<FileRoads> files(2);
        files[0].name = shape.name;
        files[0].data = shape.make(mib << 20);
        files[1].name = std::string(shape.name) + ", its twin (00 as Z)";
        files[1].data = Twin(files[0].data);
        OpenAndSwitch(dir, files, mib, runs, &ok);
      }
    }
  }

  // 5.
  if (road(5))
    for (size_t mib : {size_t{1}, size_t{4}, size_t{16}})
      if (mib <= streamMiB) ReceiveStream(mib, runs, &ok);

  // 6.
  if (road(6)) SendAndSave(dir, runs, &ok);

  // 7. and 8.
  if (road(7)) Paste(dir, runs, &ok);
  if (road(8)) {
    Copy(runs, &ok);
    for (size_t kib : {size_t{512}, std::min<size_t>(streamMiB, 4) << 10}) ReceiveCopyPasted(dir, kib, runs, &ok);
  }

  // 9., 10. and 11.
  if (road(9)) NullEdits(dir, 16, runs, &ok);
  if (road(10)) CursorKeys(runs, &ok);
  if (road(11)) OutsidePaste(dir, runs, &ok);

  std::printf("   failure messages: %zu\n", messages.messages().size());
  QDir(dir).removeRecursively();
  return ok ? 0 : 2;
}
