// Single instance with two real processes of the built program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstring>
#include <functional>
#include <future>
#include <vector>

#include "ShellFixture.h"
#include "shell/SingleInstance.h"

namespace {

// A listening socket at the console's socket path that is not a console: it
// tells whether a start connected to it (a connection waits in its queue),
// and answers as a console does when asked to. With a backlog below 0 it
// only binds and closes: the socket file a crashed console leaves, where
// nothing listens.
class SocketStandIn {
 public:
  explicit SocketStandIn(const QString& path, int backlog = 8) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    unlink(name.constData());  // a socket file an ended console left
    std::memcpy(addr.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const bool bound = fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    if (backlog < 0) {
      Close();
      listening_ = bound;
      return;
    }
    listening_ = bound && listen(fd_, backlog) == 0;
  }
  ~SocketStandIn() {
    if (fd_ >= 0) close(fd_);
  }
  bool Listening() const { return listening_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Whether a connection waits to be accepted (never blocks).
  bool Asked() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }
  // Accepts one connection (within timeoutMs), reads the request and
  // answers `reply` (empty: closes without an answer) after running
  // `atRequest`; the request read.
  QByteArray AnswerOne(int timeoutMs, const QByteArray& reply = "raised\n",
                       const std::function<void()>& atRequest = {}) const {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return {};
    const int peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return {};
    QByteArray heard;
    char buffer[64];
    while (!heard.contains('\n')) {
      pollfd q{peer, POLLIN, 0};
      if (poll(&q, 1, timeoutMs) != 1) break;
      const ssize_t n = read(peer, buffer, sizeof buffer);
      if (n <= 0) break;
      heard.append(buffer, n);
    }
    if (atRequest) atRequest();
    if (heard == "raise\n" && !reply.isEmpty()) (void)!write(peer, reply.constData(), static_cast<size_t>(reply.size()));
    close(peer);
    return heard;
  }

 private:
  int fd_ = -1;
  bool listening_ = false;
};

// Sets a file's time of last change that many seconds back.
void AgeFile(const QString& path, int seconds) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const timespec times[2] = {{now.tv_sec - seconds, 0}, {now.tv_sec - seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = shelltest::MakeTempDir();
    ASSERT_FALSE(root.isEmpty());
    chmod(root.toLocal8Bit().constData(), 0700);  // a runtime folder must be private
    env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", root);
    env.insert("XDG_CONFIG_HOME", root + "/config");
    env.insert("TORVA_REPORT_RAISE", "1");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
  }
  void TearDown() override {
    for (QProcess* p : {&first, &second}) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
    QDir(root).removeRecursively();
  }
  void Start(QProcess& p) {
    p.setProcessEnvironment(env);
    p.setProgram(QString(TORVA_BINARY_DIR) + "/TORVAConsole");
    p.start();
    ASSERT_TRUE(p.waitForStarted(5000));
  }
  // Waits, on the process's own output, until it has printed `word`; false
  // when it ended or went quiet for timeoutMs first. What it printed is
  // kept in `said`.
  bool WaitToSay(QProcess& p, const QByteArray& word, QByteArray& said, int timeoutMs = 30000) {
    QElapsedTimer t;
    t.start();
    while (!said.contains(word)) {
      const qint64 left = timeoutMs - t.elapsed();
      if (left <= 0 || !p.waitForReadyRead(static_cast<int>(left))) break;
      said += p.readAllStandardOutput();
    }
    said += p.readAllStandardOutput();
    return said.contains(word);
  }
  // Runs the console to show its window once: it saves a picture of the
  // window to its standard output, a pipe, and ends. True when it ended with
  // status 0 after a picture; what it said on standard error goes to `said`.
  bool RunShown(QProcess& p, QByteArray& said) {
    QProcessEnvironment shot = env;
    shot.remove("TORVA_REPORT_RAISE");
    shot.insert("TORVA_SCREENSHOT", "/dev/stdout");
    p.setProcessEnvironment(shot);
    p.setProgram(QString(TORVA_BINARY_DIR) + "/TORVAConsole");
    p.start();
    if (!p.waitForFinished(60000)) return false;
    said = p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 &&
           p.readAllStandardOutput().startsWith("\x89PNG");
  }
  void WriteLock(const QByteArray& content) { shelltest::WriteFile(root + "/TORVAConsole.lock", content); }
  QString root;
  QProcessEnvironment env;
  QProcess first, second;
};

}  // namespace

// Also in a runtime folder whose socket path is longer than a socket
// address takes (107 bytes): the first console once held the lock there but
// could not listen, said nothing, and every later start ran a second console.
TEST_F(SingleInstanceTest, SecondStartEndsAtOnceAndRaisesTheFirst) {
  if (!QFileInfo(QString(TORVA_BINARY_DIR) + "/TORVAConsole").isExecutable()) GTEST_SKIP() << "not built";
  const QString longFolder = root + "/" + QString(100, 'r');
  ASSERT_TRUE(QDir().mkpath(longFolder));
  chmod(QFile::encodeName(longFolder).constData(), 0700);
  for (const QString& folder : {root, longFolder}) {
    SCOPED_TRACE(folder.toStdString());
    env.insert("XDG_RUNTIME_DIR", folder);
    Start(first);
    // The first instance says when it listens.
    QByteArray out;
    ASSERT_TRUE(WaitToSay(first, "listening", out)) << first.readAllStandardError().toStdString();
    ASSERT_TRUE(QFileInfo::exists(folder + "/TORVAConsole"));

    QElapsedTimer t;
    t.start();
    Start(second);
    ASSERT_TRUE(second.waitForFinished(5000)) << second.readAllStandardError().toStdString();
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    EXPECT_TRUE(WaitToSay(first, "raised", out, 5000)) << out.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    // Once the first one has ended, a new start is a first instance again.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    QProcess third;
    third.setProcessEnvironment(env);
    third.setProgram(QString(TORVA_BINARY_DIR) + "/TORVAConsole");
    third.start();
    ASSERT_TRUE(third.waitForStarted(5000));
    EXPECT_FALSE(third.waitForFinished(1500));  // stays up: it is the only one
    third.kill();
    third.waitForFinished(5000);
  }
}

// A first console that cannot answer (stopped here; a hung one is the
// same to the socket): the kernel still takes the request into the socket,
// which once counted as delivered, so the second start ended at once with
// status 0, no window and no word. Now it waits 2 s for the answer, then
// runs without the guard, shows its window and says so; the first keeps
// its lock.
TEST_F(SingleInstanceTest, AStoppedFirstConsoleDoesNotSwallowTheSecond) {
  if (!QFileInfo(QString(TORVA_BINARY_DIR) + "/TORVAConsole").isExecutable()) GTEST_SKIP() << "not built";
  Start(first);
  QByteArray out;
  ASSERT_TRUE(WaitToSay(first, "listening", out)) << first.readAllStandardError().toStdString();
  const QByteArray lock = shelltest::ReadFile(root + "/TORVAConsole.lock");
  ASSERT_FALSE(lock.isEmpty());
  ASSERT_EQ(kill(static_cast<pid_t>(first.processId()), SIGSTOP), 0);

  QByteArray said;
  EXPECT_TRUE(RunShown(second, said)) << "no window was shown: " << said.toStdString();
  EXPECT_TRUE(said.contains("is held by a process that does not answer; starting without it")) << said.toStdString();
  EXPECT_EQ(shelltest::ReadFile(root + "/TORVAConsole.lock"), lock);

  // Woken, the first one is still the first instance: a later start is
  // answered and ends.
  ASSERT_EQ(kill(static_cast<pid_t>(first.processId()), SIGCONT), 0);
  QProcess third;
  third.setProcessEnvironment(env);
  third.setProgram(QString(TORVA_BINARY_DIR) + "/TORVAConsole");
  third.start();
  ASSERT_TRUE(third.waitForFinished(10000)) << third.readAllStandardError().toStdString();
  EXPECT_EQ(third.exitCode(), 0);
  EXPECT_TRUE(third.readAllStandardOutput().isEmpty());
}

TEST(SingleInstanceGuard, LockIsTakenOnceAndTheSecondAsksTheFirst) {
  const QString dir = shelltest::MakeTempDir();
  ASSERT_FALSE(dir.isEmpty());
  {
    SingleInstance firstGuard(dir);
    ASSERT_TRUE(firstGuard.TryBecomeFirst());
    SingleInstance secondGuard(dir);
    EXPECT_FALSE(secondGuard.TryBecomeFirst());
    // Not listening yet: the request cannot be delivered.
    EXPECT_FALSE(secondGuard.AskFirstToComeForward(100));

    ASSERT_TRUE(firstGuard.StartListening());
    int raised = 0;
    QObject::connect(&firstGuard, &SingleInstance::raiseRequested, [&raised] { ++raised; });
    // The first answers from its event loop, which runs here meanwhile.
    auto asked = std::async(std::launch::async, [&] { return secondGuard.AskFirstToComeForward(10000); });
    ASSERT_TRUE(shelltest::WaitFor([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                   20000));
    EXPECT_TRUE(asked.get());
    EXPECT_EQ(raised, 1);  // it came forward before it answered
  }
  // Released with the first guard.
  {
    SingleInstance later(dir);
    EXPECT_TRUE(later.TryBecomeFirst());
  }
  QDir(dir).removeRecursively();
}

// Only a lock that another process holds means another console. A lock file
// that cannot be made (here its folder is a file) starts this one as the
// first, without the guard, with a line on standard error; it once took
// itself for a second console and ended without a window.
TEST(SingleInstanceGuard, ALockThatCannotBeWrittenStartsAsTheFirst) {
  const QString dir = shelltest::MakeTempDir();
  ASSERT_FALSE(dir.isEmpty());
  const QString notAFolder = dir + "/file";
  shelltest::WriteFile(notAFolder, "not a folder");
  SingleInstance guard(notAFolder);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(guard.TryBecomeFirst());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("TORVAConsole: the single-instance lock " + guard.LockPath().toStdString() +
                      " could not be taken"),
            std::string::npos)
      << said;
  // No guard: nothing listens, so no other console's socket is touched.
  EXPECT_FALSE(guard.StartListening());
  QDir(dir).removeRecursively();
}

// The program itself with no room for file data (a file-size limit of 0, as
// on a full disk), started with the signal that such a write raises at its
// default, which ends a process: the program ignores it, so its write of the
// lock file fails with EFBIG instead, and it comes up with its window, which
// it shows by saving a picture of it to its standard output, a pipe. Started
// so, the console once ended with SIGXFSZ at its first write past the limit.
TEST_F(SingleInstanceTest, NoRoomForTheLockFileStillStartsTheConsole) {
  if (!QFileInfo(QString(TORVA_BINARY_DIR) + "/TORVAConsole").isExecutable()) GTEST_SKIP() << "not built";
  first.setChildProcessModifier([] {
    signal(SIGXFSZ, SIG_DFL);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  QByteArray said;
  EXPECT_TRUE(RunShown(first, said)) << "no window was shown (" << first.exitStatus() << ", " << first.exitCode()
                                     << "): " << said.toStdString();
  EXPECT_TRUE(said.contains("could not be taken")) << said.toStdString();
}

// Lock files that no running console holds but the lock cannot judge stale:
// an empty one (a crash between its creation and its write, a second ago or
// more) and one naming another host (a home folder shared between machines),
// beside the socket file the crash left. Every start once took them for
// another console, asked it in vain for 2 s and ended with status 0 and no
// window. Now the start takes the lock over at once: it shows its window,
// and it is the first instance that a later start brings forward (the left
// socket file, where nothing listens, is its own now).
TEST_F(SingleInstanceTest, ALockNoRunningConsoleHoldsIsTakenOver) {
  if (!QFileInfo(QString(TORVA_BINARY_DIR) + "/TORVAConsole").isExecutable()) GTEST_SKIP() << "not built";
  struct Case {
    const char* name;
    QByteArray lock;
  };
  const Case cases[] = {
      {"an empty lock file", ""},
      {"a lock naming another host", "4242\nTORVAConsole\nanother-host.example\n"},
      {"a lock that is no lock", QByteArray("\0\xff garbage", 10)},
  };
  const QString lockPath = root + "/TORVAConsole.lock";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The window is shown: a picture of it comes on standard output.
    WriteLock(c.lock);
    AgeFile(lockPath, 5);
    ASSERT_TRUE(SocketStandIn(root + "/TORVAConsole", -1).Listening());
    QProcess shown;
    QByteArray said;
    EXPECT_TRUE(RunShown(shown, said)) << "no window was shown: " << said.toStdString();
    EXPECT_TRUE(said.contains("took over the single-instance lock")) << said.toStdString();

    // It is the first instance: a later start ends at once and raises it.
    WriteLock(c.lock);
    AgeFile(lockPath, 5);
    ASSERT_TRUE(SocketStandIn(root + "/TORVAConsole", -1).Listening());
    Start(first);
    QByteArray out;
    ASSERT_TRUE(WaitToSay(first, "listening", out)) << first.readAllStandardError().toStdString();
    Start(second);
    ASSERT_TRUE(second.waitForFinished(10000)) << second.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(WaitToSay(first, "raised", out, 10000)) << out.toStdString();
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
  }
}

// A lock file that is empty, or names no owner yet, and that no process
// holds may be one a starting console has just made: the toolkit takes the
// file's flock a moment after creating it. While such a file is younger than
// a second, the start asks the console that is coming up (a stand-in at the
// socket answers here) and ends; the file stays. (It was once taken for a
// crash's leftover at once, so two consoles could start.) A second old, it
// is a leftover: taken over at once, and the lock is then this process's
// own. Only then is whatever listens at the socket asked to come forward
// (before the socket is taken): the stand-in finds the lock taken over when
// the request comes, and answers nothing, as a console that is gone.
TEST(SingleInstanceGuard, AnUnheldLockWithoutOwnerIsTakenOverOnlyOnceASecondOld) {
  for (const QByteArray& content : {QByteArray(), QByteArray("not a lock\n"), QByteArray("\0\0\0", 3)}) {
    for (const bool old : {false, true}) {
      SCOPED_TRACE(content.toHex().toStdString() + (old ? ", a second old" : ", just made"));
      const QString dir = shelltest::MakeTempDir();
      ASSERT_FALSE(dir.isEmpty());
      {
        SingleInstance later(dir);
        shelltest::WriteFile(later.LockPath(), content);
        if (old) AgeFile(later.LockPath(), 2);
        SocketStandIn standIn(later.SocketPath());
        ASSERT_TRUE(standIn.Listening());
        ::testing::internal::CaptureStderr();
        auto started = std::async(std::launch::async, [&] { return later.BecomeFirstUnlessAnotherAnswers(10000); });
        QByteArray lockAtRequest;
        EXPECT_EQ(standIn.AnswerOne(10000, old ? "" : "raised\n",
                                    [&] { lockAtRequest = shelltest::ReadFile(later.LockPath()); }),
                  "raise\n");
        const bool first = started.get();
        const std::string said = ::testing::internal::GetCapturedStderr();
        if (!old) {
          EXPECT_FALSE(first);
          EXPECT_TRUE(QFileInfo::exists(later.LockPath()));
          EXPECT_EQ(shelltest::ReadFile(later.LockPath()), content);
        } else {
          EXPECT_TRUE(first);
          EXPECT_NE(said.find("took over the single-instance lock"), std::string::npos) << said;
          EXPECT_TRUE(lockAtRequest.startsWith(QByteArray::number(QCoreApplication::applicationPid()) + "\n"))
              << "asked before the lock was taken over: " << lockAtRequest.toStdString();
          EXPECT_FALSE(standIn.Asked()) << "asked twice";
          qint64 pid = 0;
          QString host, app;
          EXPECT_TRUE(QLockFile(later.LockPath()).getLockInfo(&pid, &host, &app));
          EXPECT_EQ(pid, QCoreApplication::applicationPid());
          EXPECT_FALSE(SingleInstance(dir).TryBecomeFirst());
        }
      }
      QDir(dir).removeRecursively();
    }
  }
}

// A first instance that has stopped accepting, with its queue of waiting
// connections full (every start asked it once more): the request cannot
// even be made, and the start gives up at its deadline. A blocking connect
// once waited there for ever, with no window.
TEST(SingleInstanceGuard, AFullQueueDoesNotHoldTheStart) {
  const QString dir = shelltest::MakeTempDir();
  ASSERT_FALSE(dir.isEmpty());
  {
    SingleInstance later(dir);
    SocketStandIn stuck(later.SocketPath(), 0);
    ASSERT_TRUE(stuck.Listening());
    // Earlier starts, never accepted, until the queue takes no more.
    std::vector<int> waiting;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(later.SocketPath());
    std::memcpy(addr.sun_path, name.constData(), static_cast<size_t>(name.size()));
    for (int i = 0; i < 64; ++i) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ASSERT_GE(fd, 0);
      waiting.push_back(fd);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) break;
    }
    ASSERT_LT(waiting.size(), 64u) << "the queue never filled";

    auto asked = std::async(std::launch::async, [&] { return later.AskFirstToComeForward(300); });
    const bool gaveUp = asked.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    stuck.Close();  // frees a call that still waits, so the test ends either way
    EXPECT_TRUE(gaveUp) << "the start waited on the full queue";
    EXPECT_FALSE(asked.get());
    for (const int fd : waiting) close(fd);
  }
  QDir(dir).removeRecursively();
}

// A lock that a running process holds is never taken over, however long it
// keeps silent: the later start runs without the guard and says so (it
// never ends without a window when nobody came forward). Once the holder
// listens, a start is brought to it again.
TEST(SingleInstanceGuard, AHolderThatDoesNotAnswerKeepsItsLock) {
  const QString dir = shelltest::MakeTempDir();
  ASSERT_FALSE(dir.isEmpty());
  {
    SingleInstance holder(dir);
    ASSERT_TRUE(holder.TryBecomeFirst());
    const QByteArray lock = shelltest::ReadFile(holder.LockPath());
    ASSERT_FALSE(lock.isEmpty());

    SingleInstance later(dir);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(later.BecomeFirstUnlessAnotherAnswers(100));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("is held by a process that does not answer; starting without it"), std::string::npos)
        << said;
    EXPECT_FALSE(later.StartListening());  // no guard, no socket
    EXPECT_EQ(shelltest::ReadFile(holder.LockPath()), lock);

    ASSERT_TRUE(holder.StartListening());
    int raised = 0;
    QObject::connect(&holder, &SingleInstance::raiseRequested, [&raised] { ++raised; });
    SingleInstance third(dir);
    auto started = std::async(std::launch::async, [&] { return third.BecomeFirstUnlessAnotherAnswers(10000); });
    ASSERT_TRUE(shelltest::WaitFor(
        [&] { return started.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000));
    EXPECT_FALSE(started.get());
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(shelltest::ReadFile(holder.LockPath()), lock);

    // Listening, but its event loop does not run (here: this thread waits
    // in the call): the request is taken into the socket and never read, so
    // no answer comes, and the start runs without the guard.
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(SingleInstance(dir).BecomeFirstUnlessAnotherAnswers(300));
    const std::string unanswered = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(unanswered.find("does not answer; starting without it"), std::string::npos) << unanswered;
    EXPECT_EQ(shelltest::ReadFile(holder.LockPath()), lock);
  }
  QDir(dir).removeRecursively();
}

namespace {

// What a start hears when it asks at the socket: connects, sends the
// request and reads until the console closes (or timeoutMs passes).
QByteArray AskRaw(const QString& socketPath, int timeoutMs) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(socketPath);
  std::memcpy(addr.sun_path, name.constData(), static_cast<size_t>(name.size()));
  QByteArray heard;
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
      write(fd, "raise\n", 6) == 6) {
    char buffer[64];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) != 1) break;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      heard.append(buffer, n);
    }
  }
  if (fd >= 0) close(fd);
  return heard;
}

// Runs the event loop (the first console answers from it) until `f` is done.
template <class T>
T Await(std::future<T>& f) {
  EXPECT_TRUE(shelltest::WaitFor([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                 30000));
  return f.get();
}

// Takes the application's Quit event after the consoles' guards have seen
// it, so the test program goes on running.
class QuitCatcher : public QObject {
 public:
  QuitCatcher() { QCoreApplication::instance()->installEventFilter(this); }
  ~QuitCatcher() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    return event->type() == QEvent::Quit && watched == QCoreApplication::instance();
  }
};

// The program is asked to quit, as Exit and the main window's close box ask.
void AskTheProgramToQuit() {
  QEvent quit(QEvent::Quit);
  QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
}

}  // namespace

// A console that has been asked to quit (Exit) but whose event loop still
// runs its last pass answers a later start that it is ending, never that it
// came forward: it once answered "raised", the start ended with status 0 and
// no window, and then the console ended too, leaving nothing on the screen.
TEST(SingleInstanceGuard, AConsoleAskedToQuitSaysItIsEnding) {
  const QString dir = shelltest::MakeTempDir();
  ASSERT_FALSE(dir.isEmpty());
  {
    QuitCatcher catcher;  // installed first, so it sees the Quit last
    SingleInstance console(dir);
    ASSERT_TRUE(console.TryBecomeFirst());
    ASSERT_TRUE(console.StartListening());
    int raised = 0, toldEnding = 0;
    QObject::connect(&console, &SingleInstance::raiseRequested, [&raised] { ++raised; });
    QObject::connect(&console, &SingleInstance::toldEnding, [&toldEnding] { ++toldEnding; });

    auto before = std::async(std::launch::async, [&] { return AskRaw(console.SocketPath(), 10000); });
    EXPECT_EQ(Await(before), "raised\n");
    EXPECT_EQ(raised, 1);

    AskTheProgramToQuit();
    auto after = std::async(std::launch::async, [&] { return AskRaw(console.SocketPath(), 10000); });
    EXPECT_EQ(Await(after), "quitting\n");
    EXPECT_EQ(raised, 1) << "it came forward while ending";
    EXPECT_EQ(toldEnding, 1);
    auto asked = std::async(std::launch::async, [&] { return SingleInstance(dir).AskFirstToComeForward(10000); });
    EXPECT_FALSE(Await(asked));
  }
  QDir(dir).removeRecursively();
}

// An Exit handled just after a request was answered "raised" (the click and
// the request reached a busy console at once): the start once ended on that
// answer, then the console ended too, and nothing was left on the screen.
// The console holds the answered connection a moment and says there that it
// is ending; the start then becomes the first once the console has gone. A
// request answered with no Exit after it still ends the start.
TEST(SingleInstanceGuard, AnExitJustAfterAnsweringRaisedTellsTheStartItIsEnding) {
  const QString dir = shelltest::MakeTempDir();
  ASSERT_FALSE(dir.isEmpty());
  {
    QuitCatcher catcher;
    auto console = std::make_unique<SingleInstance>(dir);
    ASSERT_TRUE(console->TryBecomeFirst());
    ASSERT_TRUE(console->StartListening());
    bool quitOnRaise = false;
    int raised = 0, toldEnding = 0;
    QObject::connect(console.get(), &SingleInstance::raiseRequested, [&] {
      ++raised;
      if (quitOnRaise) QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
    });
    QObject::connect(console.get(), &SingleInstance::toldEnding, [&toldEnding] { ++toldEnding; });

    SingleInstance plain(dir);
    auto ended = std::async(std::launch::async, [&] { return plain.BecomeFirstUnlessAnotherAnswers(10000); });
    EXPECT_FALSE(Await(ended)) << "a start beside a running console ran";
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(toldEnding, 0);

    quitOnRaise = true;
    SingleInstance later(dir);
    auto started = std::async(std::launch::async, [&] { return later.BecomeFirstUnlessAnotherAnswers(10000); });
    ASSERT_TRUE(shelltest::WaitFor([&] { return toldEnding > 0; }, 30000));
    EXPECT_EQ(raised, 2);
    const bool ranEarly = started.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    console.reset();
    EXPECT_FALSE(ranEarly) << "it ended, or ran, before the console had gone";
    EXPECT_TRUE(started.get());
    EXPECT_TRUE(later.StartListening());
  }
  QDir(dir).removeRecursively();
}

// A start beside a console that holds the lock but is ending: told so, or
// answered nothing at all (its event loop had ended, it closed the socket
// and then gave up its lock). The start once tried only to take over a left
// lock after that, found none, and ran without the guard (or, told
// "raised", ended). Now it keeps trying the lock and becomes the first
// instance once the other has gone, without a word on standard error.
TEST(SingleInstanceGuard, AStartBesideAnEndingConsoleBecomesTheFirstOnceItHasGone) {
  for (const QByteArray& reply : {QByteArray("quitting\n"), QByteArray()}) {
    SCOPED_TRACE(reply.isEmpty() ? "no answer" : "told it is ending");
    const QString dir = shelltest::MakeTempDir();
    ASSERT_FALSE(dir.isEmpty());
    {
      auto ending = std::make_unique<SingleInstance>(dir);
      ASSERT_TRUE(ending->TryBecomeFirst());
      auto socket = std::make_unique<SocketStandIn>(ending->SocketPath());
      ASSERT_TRUE(socket->Listening());

      SingleInstance later(dir);
      ::testing::internal::CaptureStderr();
      auto started = std::async(std::launch::async, [&] { return later.BecomeFirstUnlessAnotherAnswers(10000); });
      EXPECT_EQ(socket->AnswerOne(10000, reply), "raise\n");
      // The ending console goes: its socket first, then its lock.
      socket->Close();
      const bool ranEarly = started.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
      ending.reset();
      const bool first = started.get();
      EXPECT_FALSE(ranEarly) << "it ran before the lock was free";
      const std::string said = ::testing::internal::GetCapturedStderr();
      EXPECT_TRUE(first);
      EXPECT_FALSE(SingleInstance(dir).TryBecomeFirst()) << "it runs without holding the lock";
      EXPECT_EQ(said.find("starting without it"), std::string::npos) << said;
      EXPECT_TRUE(later.StartListening());
    }
    QDir(dir).removeRecursively();
  }
}

// The socket path of a runtime folder deep in a long path does not fit a
// socket address (107 bytes): the console once held the lock there but
// could not listen, and said nothing. Now it listens at the same file,
// reached through its folder, and a later start brings it forward; when it
// ends, the socket file goes.
TEST(SingleInstanceGuard, ASocketPathTooLongForAnAddressIsListenedAtAllTheSame) {
  const QString root = shelltest::MakeTempDir();
  ASSERT_FALSE(root.isEmpty());
  const QString dir = root + "/" + QString(110, 'd');
  ASSERT_TRUE(QDir().mkpath(dir));
  {
    SingleInstance console(dir);
    ASSERT_GT(QFile::encodeName(console.SocketPath()).size(), 107);
    ASSERT_TRUE(console.TryBecomeFirst());
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(console.StartListening());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    int raised = 0;
    QObject::connect(&console, &SingleInstance::raiseRequested, [&raised] { ++raised; });
    struct stat st {};
    ASSERT_EQ(lstat(QFile::encodeName(console.SocketPath()).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // the user's alone

    SingleInstance later(dir);
    auto started = std::async(std::launch::async, [&] { return later.BecomeFirstUnlessAnotherAnswers(10000); });
    EXPECT_FALSE(Await(started));
    EXPECT_EQ(raised, 1);
  }
  EXPECT_FALSE(QFileInfo::exists(dir + "/TORVAConsole"));
  EXPECT_TRUE(SingleInstance(dir).TryBecomeFirst());
  QDir(root).removeRecursively();
}

// A lock file deleted while its console runs: a start takes a new lock, but
// before it does anything to the socket it asks whoever listens there to
// come forward. It once removed the running console's socket and ran as a
// second guarded console. Now: a console that comes forward is the first
// (the start gives its new lock up and ends; the console stays reachable);
// one that is ending is waited for until it has removed its socket, so it
// does not remove the new one's; one that does not answer keeps its socket,
// and the start, unable to listen, says so.
TEST(SingleInstanceGuard, ALockFileDeletedUnderARunningConsole) {
  const QString dir = shelltest::MakeTempDir();
  ASSERT_FALSE(dir.isEmpty());
  {
    QuitCatcher catcher;
    auto console = std::make_unique<SingleInstance>(dir);
    ASSERT_TRUE(console->TryBecomeFirst());
    ASSERT_TRUE(console->StartListening());
    int raised = 0, toldEnding = 0;
    QObject::connect(console.get(), &SingleInstance::raiseRequested, [&raised] { ++raised; });
    QObject::connect(console.get(), &SingleInstance::toldEnding, [&toldEnding] { ++toldEnding; });
    ASSERT_TRUE(QFile::remove(console->LockPath()));

    // Running: it comes forward, and the start ends.
    SingleInstance later(dir);
    auto started = std::async(std::launch::async, [&] { return later.BecomeFirstUnlessAnotherAnswers(10000); });
    EXPECT_FALSE(Await(started));
    EXPECT_EQ(raised, 1);
    EXPECT_FALSE(QFileInfo::exists(console->LockPath())) << "the start kept the lock it gave up";
    auto again = std::async(std::launch::async, [&] { return SingleInstance(dir).AskFirstToComeForward(10000); });
    EXPECT_TRUE(Await(again)) << "the console's socket is gone";
    EXPECT_EQ(raised, 2);

    // Ending: the start waits until its socket is gone, then listens.
    AskTheProgramToQuit();
    SingleInstance next(dir);
    auto nextStarted = std::async(std::launch::async, [&] { return next.BecomeFirstUnlessAnotherAnswers(10000); });
    ASSERT_TRUE(shelltest::WaitFor([&] { return toldEnding > 0; }, 30000));
    console.reset();
    EXPECT_TRUE(nextStarted.get());
    EXPECT_TRUE(next.StartListening());
    int nextRaised = 0;
    QObject::connect(&next, &SingleInstance::raiseRequested, [&nextRaised] { ++nextRaised; });
    auto reached = std::async(std::launch::async, [&] { return SingleInstance(dir).AskFirstToComeForward(10000); });
    EXPECT_TRUE(Await(reached)) << "the ending console removed the new one's socket";
    EXPECT_EQ(nextRaised, 1);
  }
  QDir(dir).removeRecursively();
}

// A process listening at the socket that never answers, with no lock file
// (a console stopped or hung after its lock file was deleted): the start
// takes the lock and runs, but leaves that socket alone and says on
// standard error that it cannot listen. So does a first console whose
// socket cannot be made at all (here a folder stands at its name).
TEST(SingleInstanceGuard, AConsoleThatCannotListenSaysSo) {
  const QString dir = shelltest::MakeTempDir();
  ASSERT_FALSE(dir.isEmpty());
  {
    SingleInstance later(dir);
    SocketStandIn silent(later.SocketPath());
    ASSERT_TRUE(silent.Listening());
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(later.BecomeFirstUnlessAnotherAnswers(300));
    EXPECT_FALSE(later.StartListening());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("TORVAConsole: cannot listen at " + later.SocketPath().toStdString() +
                        " (another process listens there and does not answer)"),
              std::string::npos)
        << said;
    struct stat st {};
    ASSERT_EQ(lstat(QFile::encodeName(later.SocketPath()).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode)) << "its socket was removed";
  }
  QDir(dir).removeRecursively();
  const QString other = shelltest::MakeTempDir();
  ASSERT_FALSE(other.isEmpty());
  {
    SingleInstance console(other);
    ASSERT_TRUE(QDir().mkpath(console.SocketPath() + "/in-the-way"));
    ASSERT_TRUE(console.TryBecomeFirst());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(console.StartListening());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("TORVAConsole: cannot listen at " + console.SocketPath().toStdString()), std::string::npos)
        << said;
  }
  QDir(other).removeRecursively();
}
