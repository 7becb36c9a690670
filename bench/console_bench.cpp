// Timing of the command console (the real TPrintTestForm, offscreen), each
// figure beside an independent floor taken in the same run; the event loop
// waits for what it measures (signals and timers), it never spins:
//   1. the CPU the console uses with Display on over a silent
//      pseudo-terminal (the reader polls every 500 ms), its event loop idle in
//      exec(); floor: the same console window shown with Display off, and a
//      plain thread that waits in poll() on the same kind of terminal for
//      500 ms at a time. Target: under 0.5 % of one core.
//   2. a byte from the simulated printer to its hex in the Receive box with
//      Display on, sent at random moments; floor: a plain poll() reader of a
//      pseudo-terminal, woken by one byte. Target: 1100 ms at worst (the
//      reader's polling gap).
//   3. a 50000-byte reply on the USB device, from the Send that starts the
//      reader to the hex shown; floor: a plain client of the USB socket that
//      opens the device and reads the same reply. Target: under 300 ms.
//   4. Open File of four shapes (text with LF line ends, text without a line
//      break, random bytes, text with CR LF line ends) of 1, 4 and 16 MiB in
//      hex mode and in text mode, and the Input's switch from each mode to
//      the other right after: from the click to the Input filled, and the
//      longest the window went without running its 10 ms timer meanwhile
//      (the stretch after the last tick counted). Floors: a plain read() of
//      the file (Open File), a plain loop writing the bytes as hex digits
//      (to hex) and one reading those digits back into bytes (to text).
//      Target: under 2 s, the window answering at least every 100 ms.
//   5. the Receive box taking a long stream of LF-only text (4 and 16 MiB)
//      with Display on, in text mode and in hex mode: from the first byte
//      written to the last shown, and the window's longest pause. Floors: a
//      bare box, a plain QPlainTextEdit of the Receive box's size and font
//      that a plain reader thread of another pseudo-terminal feeds the same
//      stream, batched as the console batches (what has come, up to 64 KiB,
//      one append), shown as the same text on the screen (rendered by a plain
//      loop here; the two screens' texts are compared), and a
//      plain reader alone. Then the box holding it switched to the other mode
//      (no floor). Targets: at most 1.1x the bare box, the window answering
//      at least every 100 ms (and the switch under 2 s).
//   6. Send (over a pseudo-terminal drained by a plain reader) and Save File
//      of a 16 MiB Input in hex mode and in text mode: from the click to the
//      last byte written, and the window's longest pause; floors: a plain
//      write() of the bytes to the same kind of terminal with the same
//      drain, and a plain write() and fsync() of a file. Target: the window
//      answering at least every 100 ms.
//   7. Paste (the Input's paste, as Ctrl+V) of 1 and 16 MiB of letters and
//      digits without a line break into the empty Input, in text mode and in
//      hex mode (hex digits there), then Save File, whose bytes must be the
//      pasted ones; from the paste to the Input filled, and the window's
//      longest pause. Floor: a bare QPlainTextEdit given the same text broken
//      into lines of 128 characters (insertPlainText), so the toolkit lays
//      out only short paragraphs. Target: the window answering at least
//      every 100 ms.
//   8. Select All and Copy of the Input holding 16 MiB (hex and text mode,
//      the shapes of 7.), from the click to the clipboard holding the text,
//      and the window's longest pause; floor: a bare QPlainTextEdit holding
//      the same text in lines of 128 characters, Select All and Copy (the
//      toolkit's own copy). Then the Receive box holding an LF stream in
//      text mode (512 KiB and the stream size of 5.): Select All, Copy,
//      pasted into the cleared Input; the Input saved must give the bytes
//      streamed. Target: the window answering at least every 100 ms. On X11
//      (QT_QPA_PLATFORM=xcb) also the copy of 16 MiB taken by another
//      program (this one, with --read-clipboard): the toolkit's own cost.
// Figures are the median and the minimum of the runs, and the worst pause
// of all runs; each line says how many runs it took, the same at every size.
// In each run the arms (the console and its floors) go in a rotated order,
// so no arm always runs first, or always after another warmed the caches.
// Pauses scaled: none (no printer delay is on these roads).
//
//   console_bench [seconds of idle polling, default 10] [runs, default 5]
//                 [largest MiB of 4., default 16] [largest MiB of the stream of 5., default 16]
//                 ["paste": only 7. and 8.]
// Build in Release for meaningful figures.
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
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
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

// 2, floor: a plain reader woken by one byte, 20 times.
std::vector<double> PlainWakeUps() {
  PlainPty pty;
  std::vector<double> out;
  if (!pty.open()) return out;
  const int fd = pty.held;
  for (int i = 0; i < 20; ++i) {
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

// The figures of one road over the runs: times, pauses and the floor's times.
struct Road {
  std::vector<double> times, pauses, floors;
  bool ok = true;  // every run did what it should
};

void PrintRoad(const char* number, const std::string& what, const Road& r, const char* floor) {
  const Stats t = Of(r.times), p = Of(r.pauses), f = Of(r.floors);
  const bool met = r.ok && t.median < 2000 && p.worst <= 100;
  char floorText[160] = "";
  if (floor) std::snprintf(floorText, sizeof floorText, "; floor (%s): median %.1f ms", floor, f.median);
  std::printf(
      "%s %s, %zu runs: median %.0f ms, min %.0f ms; window unanswered at most %.0f ms (median of the runs' "
      "longest %.0f ms)%s [target under 2 s, answering every 100 ms: %s]%s\n",
      number, what.c_str(), r.times.size(), t.median, t.min, p.worst, p.median, floorText, met ? "met" : "MISSED",
      r.ok ? "" : " [WRONG RESULT]");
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

// 4. Open File in hex mode, the switch to text, Open File in text mode and
// the switch to hex, `runs` times on one console.
void OpenAndSwitch(const std::string& dir, const Shape& shape, size_t mib, int runs, bool* ok) {
  const size_t size = mib << 20;
  const Bytes data = shape.make(size);
  const std::string path = dir + "/shape.prn";
  if (!WriteFileBytes(path, data)) {
    *ok = false;
    return;
  }
  ResetPortState();
  Language = "English";
  Road openHex, toText, openText, toHex;
  {
    TPrintTestForm c;
    c.show();
    IdleFor(50);
    QCheckBox* hex = c.findChild<QCheckBox*>("HexFormatCheckBox");
    torva::gui::ScopedFileDialogs dialogs(
        [&](const torva::gui::FileDialogRequest&) { return QString::fromStdString(path); });
    const QString wantHex = QString::fromStdU16String(torva::tools::HexFileText(data));
    const QString wantText =
        QString::fromStdU16String(torva::tools::ScreenText(torva::tools::NotationText(data)));
    PauseMeter meter;
    auto measure = [&](Road& road, const std::function<void()>& act, const QString& want) {
      meter.start();
      act();
      const auto [ms, gap] = meter.stop();
      road.times.push_back(ms);
      road.pauses.push_back(gap);
      road.ok =
          road.ok && c.inputText().size() >= want.size() - want.size() / 200;  // the hex switch adds a space
    };
    for (int r = 0; r < runs; ++r) {
      // The console's four steps in their order (each needs the one before),
      // and the floors, rotated around them.
      const std::function<void()> console = [&] {
        hex->setChecked(true);
        measure(
            openHex, [&] { c.PrintFileButtonClick(); }, wantHex);
        openHex.ok = openHex.ok && c.inputText() == wantHex;
        measure(
            toText, [&] { hex->click(); }, wantText);
        toText.ok = toText.ok && !hex->isChecked() && c.inputText() == wantText;
        measure(
            openText, [&] { c.PrintFileButtonClick(); }, wantText);
        openText.ok = openText.ok && c.inputText() == wantText;
        measure(
            toHex, [&] { hex->click(); }, wantHex);
        toHex.ok = toHex.ok && hex->isChecked();
      };
      const std::function<void()> reads = [&] {
        openHex.floors.push_back(PlainReadMs(path, size));
        openText.floors.push_back(PlainReadMs(path, size));
      };
      const std::function<void()> digits = [&] {
        const double h0 = NowMs();
        const std::u16string text = PlainHex(data);
        toHex.floors.push_back(NowMs() - h0);
        const double u0 = NowMs();
        const bool same = PlainUnhex(text) == data;
        toText.floors.push_back(same ? NowMs() - u0 : -1);
      };
      RunArms({console, reads, digits}, r);
    }
    c.ExitButtonClick();
  }
  const std::string what = std::to_string(mib) + " MiB of " + shape.name;
  PrintRoad("4.", "Open File, hex mode, " + what, openHex, "plain read()");
  PrintRoad("4.", "switch to text, " + what, toText, "plain hex digits read back");
  PrintRoad("4.", "Open File, text mode, " + what, openText, "plain read()");
  PrintRoad("4.", "switch to hex, " + what, toHex, "plain hex digits written");
  for (const Road* r : {&openHex, &toText, &openText, &toHex})
    *ok = *ok && r->ok && Of(r->times).median < 2000 && Of(r->pauses).worst <= 100;
  std::remove(path.c_str());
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

// Floor of 7.: a bare editor takes the text in short lines.
std::pair<double, double> BarePaste(const QString& lines) {
  QPlainTextEdit bare;
  bare.resize(400, 200);
  bare.show();
  IdleFor(30);
  PauseMeter meter;
  meter.start();
  bare.insertPlainText(lines);
  bare.ensureCursorVisible();
  IdleFor(0);
  return meter.stop();
}

// Floor of 8.: a bare editor holding the text in short lines copies it all.
std::pair<double, double> BareCopy(const QString& lines) {
  QPlainTextEdit bare;
  bare.resize(400, 200);
  bare.setPlainText(lines);
  bare.show();
  IdleFor(30);
  PauseMeter meter;
  meter.start();
  bare.selectAll();
  bare.copy();
  const bool whole = QGuiApplication::clipboard()->text().size() == lines.size();
  const auto r = meter.stop();
  return whole ? r : std::pair<double, double>{-1, r.second};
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

void PasteAndCopy(const std::string& dir, int runs, bool* ok) {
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
      Road paste, save, copy, undo, redo, handOver;
      for (int r = 0; r < runs; ++r) {
        TPrintTestForm c;
        c.show();
        c.findChild<QCheckBox*>("HexFormatCheckBox")->setChecked(hex);
        QPlainTextEdit* input = c.findChild<QPlainTextEdit*>("CommandCombo");
        input->setFocus();
        IdleFor(30);
        clipboard->setText(text);
        PauseMeter meter;
        meter.start();
        input->paste();
        const auto [ms, gap] = meter.stop();
        paste.times.push_back(ms);
        paste.pauses.push_back(gap);
        paste.ok = paste.ok && c.inputText().size() == text.size();
        paste.floors.push_back(BarePaste(lines).first);
        {
          torva::gui::ScopedFileDialogs dialogs(
              [&](const torva::gui::FileDialogRequest&) { return QString::fromStdString(out); });
          meter.start();
          c.SaveFileButtonClick();
          const auto [sms, sgap] = meter.stop();
          save.times.push_back(sms);
          save.pauses.push_back(sgap);
          save.ok = save.ok && ReadFileBytes(out) == want;
          std::remove(out.c_str());
        }
        meter.start();
        input->undo();
        const auto [ums, ugap] = meter.stop();
        undo.times.push_back(ums);
        undo.pauses.push_back(ugap);
        undo.ok = undo.ok && c.inputText().isEmpty();
        meter.start();
        input->redo();
        const auto [rms, rgap] = meter.stop();
        redo.times.push_back(rms);
        redo.pauses.push_back(rgap);
        redo.ok = redo.ok && c.inputText().size() == text.size();
        if (mib == 16) {
          clipboard->clear();
          meter.start();
          input->selectAll();
          input->copy();
          const auto [cms, cgap] = meter.stop();
          copy.times.push_back(cms);
          copy.pauses.push_back(cgap);
          copy.ok = copy.ok && clipboard->text() == text;
          if (QGuiApplication::platformName() == "xcb") {
            input->selectAll();
            input->copy();
            bool whole = false;
            const auto [hms, hgap] = HandOver(text.size(), &whole);
            handOver.times.push_back(hms);
            handOver.pauses.push_back(hgap);
            handOver.ok = handOver.ok && whole;
          }
          copy.floors.push_back(BareCopy(lines).first);
        }
        c.ExitButtonClick();
      }
      const std::string what = std::to_string(mib) + " MiB without a line break, " + (hex ? "hex" : "text") + " mode";
      PrintRoad("7.", "paste of " + what, paste, "bare editor taking it in 128-character lines");
      PrintRoad("7.", "Save File after the paste of " + what, save, nullptr);
      PrintRoad("7.", "undo of the paste of " + what, undo, nullptr);
      PrintRoad("7.", "redo of the paste of " + what, redo, nullptr);
      bool met = paste.ok && save.ok && undo.ok && redo.ok && Of(paste.pauses).worst <= 100 &&
                 Of(save.pauses).worst <= 100;
      if (mib == 16) {
        PrintRoad("8.", "Select All and Copy of " + what, copy, "bare editor's Select All and Copy");
        if (!handOver.times.empty())
          PrintRoad("8.", "that copy taken by another program (X11; the toolkit's cost, no target)", handOver,
                    nullptr);
        met = met && copy.ok && Of(copy.pauses).worst <= 100;
      }
      *ok = *ok && met;
    }
  }
}

// 8. The Receive box's copy pasted back into the Input.
void ReceiveCopyPasted(const std::string& dir, size_t kib, int runs, bool* ok) {
  const Bytes data = Lines(kib << 10, 79, {0x0A});
  const size_t shown =
      torva::tools::DisplayText(torva::tools::NotationText(data), torva::tools::BoxMode::Text).size();
  const std::string out = dir + "/pasted.prn";
  Road copy, paste;
  for (int r = 0; r < runs; ++r) {
    PlainPty pty;
    if (!pty.open()) {
      paste.ok = false;
      break;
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
                                 [&] { return static_cast<size_t>(doc->characterCount() - 1) >= shown; }, 60000);
    }
    c.DisplayButtonClick();
    PauseMeter meter;
    meter.start();
    receive->selectAll();
    receive->copy();
    const auto [cms, cgap] = meter.stop();
    copy.times.push_back(cms);
    copy.pauses.push_back(cgap);
    input->setFocus();
    meter.start();
    input->paste();
    const auto [pms, pgap] = meter.stop();
    paste.times.push_back(pms);
    paste.pauses.push_back(pgap);
    {
      torva::gui::ScopedFileDialogs dialogs(
          [&](const torva::gui::FileDialogRequest&) { return QString::fromStdString(out); });
      c.SaveFileButtonClick();
      paste.ok = paste.ok && ReadFileBytes(out) == data;
      std::remove(out.c_str());
    }
    c.ExitButtonClick();
  }
  const std::string what = std::to_string(kib) + " KiB of an LF stream, text mode";
  PrintRoad("8.", "Receive box's Select All and Copy, " + what, copy, nullptr);
  PrintRoad("8.", "that copy pasted into the Input, saved bytes the streamed ones, " + what, paste, nullptr);
  *ok = *ok && copy.ok && paste.ok && Of(copy.pauses).worst <= 100 && Of(paste.pauses).worst <= 100;
}

}  // namespace

int main(int argc, char** argv) {
  EnsureStdDescriptors();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--read-clipboard") == 0) return ReadClipboard();
  const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
  const size_t openMiB = argc > 3 ? static_cast<size_t>(std::max(1, atoi(argv[3]))) : 16;
  const size_t streamMiB = argc > 4 ? static_cast<size_t>(std::max(1, atoi(argv[4]))) : 16;
  char tmpl[] = "/tmp/torva-console-bench-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 1;
  SetProgramFolderForTests(dir);
  MessageRecorder messages;
  ResetPortState();
  Language = "English";
  bool ok = true;
  const bool pasteOnly = argc > 5 && std::strcmp(argv[5], "paste") == 0;

  // 1.
  if (pasteOnly) goto paste;
  {
    const double console = IdleConsoleCpuPercent(seconds);
    const double floor = IdlePollFloorCpuPercent(seconds);
    std::printf("1. console with Display on, silent line, %d s: %.3f%% of one core; floor (plain poll() every "
                "500 ms): %.3f%% [target under 0.5%%: %s]\n",
                seconds, console, floor, console >= 0 && console < 0.5 ? "met" : "MISSED");
    ok = ok && console >= 0 && console < 0.5;
  }

  // 2.
  {
    torva::sim::SimPrinter printer(0);
    printer.startSerial(std::string(dir) + "/com1");
    UseTerminal(std::string(dir) + "/com1");
    TPrintTestForm console;
    console.show();
    console.DisplayButtonClick();
    QTextDocument* doc = console.findChild<QPlainTextEdit*>("ReceiveMemo")->document();
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> pause(0, 1100);
    std::vector<double> delays;
    for (int i = 0; i < 20; ++i) {
      IdleFor(pause(rng));
      const qsizetype before = doc->characterCount();
      const double t0 = NowMs();
      printer.sendUnsolicited({static_cast<uint8_t>(i)});
      if (!WaitForSignal(doc, &QTextDocument::contentsChanged, [&] { return doc->characterCount() > before; }, 5000))
        break;
      delays.push_back(NowMs() - t0);
    }
    console.ExitButtonClick();
    const Stats s = Of(delays), f = Of(PlainWakeUps());
    std::printf("2. printer byte to its hex in the Receive box: %zu bytes, median %.1f ms, min %.1f ms, worst "
                "%.1f ms; floor (plain poll() reader woken by a byte): median %.3f ms, worst %.3f ms "
                "[target worst 1100 ms: %s]\n",
                delays.size(), s.median, s.min, s.worst, f.median, f.worst,
                delays.size() == 20 && s.worst <= 1100.0 ? "met" : "MISSED");
    ok = ok && delays.size() == 20 && s.worst <= 1100.0;
  }

  // 3.
  {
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
  for (size_t mib : {size_t{1}, size_t{4}, size_t{16}}) {
    if (mib > openMiB) break;
    for (const Shape& shape : kShapes)
      OpenAndSwitch(dir, shape, mib, runs, &ok);
  }

  // 5.
  for (size_t mib : {size_t{4}, size_t{16}})
    if (mib <= streamMiB) ReceiveStream(mib, runs, &ok);

  // 6.
  SendAndSave(dir, runs, &ok);

paste:
  // 7. and 8.
  PasteAndCopy(dir, 3, &ok);
  for (size_t kib : {size_t{512}, std::min<size_t>(streamMiB, 4) << 10}) ReceiveCopyPasted(dir, kib, 3, &ok);

  std::printf("   failure messages: %zu\n", messages.messages().size());
  QDir(dir).removeRecursively();
  return ok ? 0 : 2;
}
