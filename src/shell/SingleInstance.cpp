#include "shell/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "link/Clock.h"

namespace {
constexpr char kName[] = "TORVAConsole";
constexpr char kRequest[] = "raise\n";
// What the first instance writes back once it has come forward.
constexpr char kAnswer[] = "raised\n";
// What it writes back instead once the program has been asked to quit
// (Exit, its main window closed, the session's end): it will not come
// forward, and its lock is free a moment later.
constexpr char kEnding[] = "quitting\n";

// How long the first instance holds a request's connection open after it
// answered "raised": an Exit handled in that time (the click and the request
// came in the same moment, as when the console was busy) still reaches the
// later start as "quitting", so it does not end beside a console that ends.
constexpr int kRaisedHoldMs = 500;
// How long a later start waits, after "raised", for the first instance to
// let the connection go or to say it is ending.
constexpr int kRaisedWaitMs = kRaisedHoldMs + 1500;

// How often a start looks again at a lock and a socket that are not ready.
constexpr int kRetryMs = 50;
// How long a start waits for the lock of a console that said it is ending.
constexpr int kEndingWaitMs = 5000;

// The room for a path in a socket address, its closing zero included.
constexpr size_t kSocketPathRoom = sizeof(sockaddr_un{}.sun_path);

// The toolkit creates a lock file and takes its flock a moment later, then
// writes the owner in: an empty file, or one that names no process, may be
// in that moment. Only one older than this is taken for a crash's leftover.
constexpr int kYoungLockMs = 1000;

// Whether the lock file's bytes name its owner as the toolkit writes it: a
// process number on the first line, then the program's and the host's.
bool NamesAnOwner(const QByteArray& bytes) {
  const QList<QByteArray> lines = bytes.split('\n');
  if (lines.size() < 4) return false;  // three lines, each ended
  bool number = false;
  return lines[0].toLongLong(&number) > 0 && number;
}

// How long ago the file was last written, in ms, either way of the clock
// (a clock set back makes a file look written in the future).
int64_t AgeMs(const struct stat& st) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t ms = (int64_t(now.tv_sec) - int64_t(st.st_mtim.tv_sec)) * 1000 +
                     (int64_t(now.tv_nsec) - int64_t(st.st_mtim.tv_nsec)) / 1000000;
  return ms < 0 ? -ms : ms;
}

// Milliseconds left until a deadline of torva::TickMs().
int LeftMs(uint64_t deadline) {
  const uint64_t now = torva::TickMs();
  return now >= deadline ? 0 : static_cast<int>(std::min<uint64_t>(deadline - now, 1u << 30));
}

void SleepMs(int ms) {
  if (ms > 0) usleep(static_cast<useconds_t>(ms) * 1000);
}
}  // namespace

// The path that names the socket to bind and connect. A socket address
// holds at most 107 bytes of path: a longer one (a runtime folder deep in a
// long path) is named through a descriptor of its folder, as
// /proc/self/fd/N/TORVAConsole, which is the same file. The descriptor lives
// as long as this object, so a server listening at such a path keeps it
// until it has closed (and removed) its socket.
class SingleInstance::SocketName {
 public:
  explicit SocketName(const QString& folder) {
    const QByteArray direct = QFile::encodeName(folder + "/" + kName);
    if (static_cast<size_t>(direct.size()) < kSocketPathRoom) {
      path_ = direct;
      return;
    }
    folderFd_ = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ >= 0) path_ = "/proc/self/fd/" + QByteArray::number(folderFd_) + "/" + kName;
  }
  ~SocketName() {
    if (folderFd_ >= 0) ::close(folderFd_);
  }
  SocketName(const SocketName&) = delete;
  SocketName& operator=(const SocketName&) = delete;

  // Empty when the folder cannot be opened.
  const QByteArray& Path() const { return path_; }
  // False when there is no path.
  bool Address(sockaddr_un& addr) const {
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path_.isEmpty() || static_cast<size_t>(path_.size()) >= kSocketPathRoom) return false;
    std::memcpy(addr.sun_path, path_.constData(), static_cast<size_t>(path_.size()));
    return true;
  }

 private:
  QByteArray path_;
  int folderFd_ = -1;
};

SingleInstance::SingleInstance(const QString& folder, QObject* parent) : QObject(parent), folder_(folder) {
  if (folder_.isEmpty()) folder_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder_.isEmpty()) folder_ = QDir::tempPath();
}

SingleInstance::~SingleInstance() {
  // The socket goes first (a start that then finds the lock free finds no
  // socket of this console either), through the name it was made with.
  if (server_) server_->close();
  if (lock_) lock_->unlock();
}

QString SingleInstance::LockPath() const { return folder_ + "/" + kName + ".lock"; }
QString SingleInstance::SocketPath() const { return folder_ + "/" + kName; }

bool SingleInstance::TryBecomeFirst() {
  QDir().mkpath(folder_);
  lock_ = std::make_unique<QLockFile>(LockPath());
  // A lock is stale only when its process is gone, however long it was held.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) return true;
  const QLockFile::LockError error = lock_->error();
  lock_.reset();
  // Only a lock that another process holds means another console. A lock
  // file that cannot be made (a full disk, a folder that takes no file)
  // says nothing about other consoles: this one starts, without the guard,
  // and without the socket a later start would look for.
  if (error == QLockFile::LockFailedError) return false;
  std::fprintf(stderr, "TORVAConsole: the single-instance lock %s could not be taken (%s); starting without it\n",
               QFile::encodeName(LockPath()).constData(),
               error == QLockFile::PermissionError ? "no permission" : "the file cannot be written");
  return true;
}

bool SingleInstance::TakeOverLeftLock() {
  // The owner of a lock holds the lock file's flock(2) as long as it runs
  // (the toolkit takes it just after creating the file, before it writes its
  // name in), and the toolkit removes a lock file only once it holds that
  // flock itself. So a file whose flock this process gets belongs to nobody
  // running, unless it is so young that its creator has not taken the flock
  // yet: then it is empty, or names nobody yet, and is left alone (taking
  // its flock now would make the creator's own flock fail, and it would run
  // unguarded). Everything is judged on one open file, and the name is
  // removed only while it still names that file, under its flock.
  const QByteArray path = QFile::encodeName(LockPath());
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened {};
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
    char buffer[512];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    const QByteArray bytes(buffer, n > 0 ? n : 0);
    const bool young = !NamesAnOwner(bytes) && AgeMs(opened) < kYoungLockMs;
    struct stat named {};
    if (!young && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.constData(), &named) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
      removed = ::unlink(path.constData()) == 0;
  }
  ::close(fd);
  if (!removed) return false;

  lock_ = std::make_unique<QLockFile>(LockPath());
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) {
    std::fprintf(stderr, "TORVAConsole: took over the single-instance lock %s, which no running process held\n",
                 QFile::encodeName(LockPath()).constData());
    return true;
  }
  lock_.reset();
  return false;
}

bool SingleInstance::BecomeFirstUnlessAnotherAnswers(int timeoutMs) {
  // The lock file stands, and the lock did not call it stale: its owner runs
  // here, or its file says nothing the lock can check (empty after a crash
  // between its creation and its write, or naming another host). A left
  // lock is taken over at once; a running owner is asked to come forward.
  // Its owner may be ending meanwhile, or still starting (not listening
  // yet): the lock is tried again between the requests, so a start beside a
  // console that is ending becomes the first once that one has gone, and
  // never ends because of it.
  uint64_t deadline = torva::TickMs() + static_cast<uint64_t>(timeoutMs);
  bool ending = false;
  for (;;) {
    if (TryBecomeFirst() || TakeOverLeftLock()) return NoOtherConsoleComesForward(timeoutMs);
    if (!ending) {
      const Answer answer = Ask(LeftMs(deadline));
      if (answer == Answer::Raised) return false;
      if (answer == Answer::Ending) {
        // It will not come forward: its lock is what this start waits for.
        ending = true;
        deadline = torva::TickMs() + kEndingWaitMs;
      }
    }
    if (LeftMs(deadline) == 0) break;
    SleepMs(std::min(LeftMs(deadline), kRetryMs));
  }
  if (TryBecomeFirst() || TakeOverLeftLock()) return NoOtherConsoleComesForward(timeoutMs);
  if (ending)
    std::fprintf(stderr,
                 "TORVAConsole: the single-instance lock %s is held by a console that is ending but has not ended "
                 "within %d s; starting without it\n",
                 QFile::encodeName(LockPath()).constData(), kEndingWaitMs / 1000);
  else
    std::fprintf(stderr,
                 "TORVAConsole: the single-instance lock %s is held by a process that does not answer; "
                 "starting without it\n",
                 QFile::encodeName(LockPath()).constData());
  return true;
}

bool SingleInstance::NoOtherConsoleComesForward(int timeoutMs) {
  // Without the lock (its file cannot be made) this console touches no
  // socket, so it asks nobody.
  if (!lock_) return true;
  // The lock is this process's now, yet a console may still listen at the
  // socket: one whose lock file was deleted while it ran, or one ending
  // after a lock file deleted. Its socket is not taken before it is asked.
  switch (Ask(timeoutMs)) {
    case Answer::Raised:
      // It is the first instance: this start gives the lock up again and
      // ends.
      lock_.reset();
      return false;
    case Answer::Ending: {
      // It removes its socket as it ends; the socket of this console must
      // not be the one it removes.
      const uint64_t deadline = torva::TickMs() + kEndingWaitMs;
      while (SomeoneListens() && LeftMs(deadline) > 0) SleepMs(std::min(LeftMs(deadline), kRetryMs));
      return true;
    }
    case Answer::NoListener:  // none, or a socket file a crash left
    case Answer::Busy:        // a listener that does not answer keeps its
    case Answer::Unanswered:  // socket (StartListening says so)
      return true;
  }
  return true;
}

bool SingleInstance::StartListening() {
  if (!lock_ || server_) return false;
  auto cannotListen = [this](const char* why) {
    std::fprintf(stderr,
                 "TORVAConsole: cannot listen at %s (%s); a later start will run a second console instead of "
                 "bringing this one forward\n",
                 QFile::encodeName(SocketPath()).constData(), why);
    return false;
  };
  listenName_ = std::make_unique<SocketName>(folder_);
  if (listenName_->Path().isEmpty()) return cannotListen("its folder cannot be opened");
  const QString name = QFile::decodeName(listenName_->Path());
  // We hold the lock, so a socket file there belongs to a process that has
  // ended, unless a process still listens at it: one that was asked to come
  // forward and did not answer (a console whose lock file was deleted, now
  // stopped or hung). Its socket stays.
  if (SomeoneListens()) return cannotListen("another process listens there and does not answer");
  QLocalServer::removeServer(name);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      // The request may come in pieces; a peer that sends anything else is
      // let go.
      auto said = std::make_shared<QByteArray>();
      connect(peer, &QLocalSocket::readyRead, this, [this, peer, said] {
        *said += peer->readAll();
        if (said->contains(kRequest)) {
          if (ending_) {
            // Asked to quit: coming forward now would leave nothing on the
            // screen, since both this console and the later start would end.
            peer->write(kEnding, sizeof kEnding - 1);
            emit toldEnding();
            peer->disconnectFromServer();
          } else {
            emit raiseRequested();
            // The later start waits for this before it ends.
            peer->write(kAnswer, sizeof kAnswer - 1);
            peer->flush();
            // Held open a moment: a quit handled meanwhile tells this start
            // that the console is ending after all (see eventFilter).
            raisedPeers_.append(QPointer<QLocalSocket>(peer));
            QTimer::singleShot(kRaisedHoldMs, peer, [peer] { peer->disconnectFromServer(); });
          }
        } else if (said->size() >= qsizetype(sizeof kRequest) || said->contains('\n')) {
          peer->disconnectFromServer();
        }
      });
    }
  });
  // Every request of the quit passes here (Exit, the main window's close box
  // and the session's end all send the application its Quit event), before
  // the event loop answers anything more.
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
  if (!server_->listen(name)) {
    const QByteArray why = server_->errorString().toLocal8Bit();
    delete server_;
    server_ = nullptr;
    return cannotListen(why.constData());
  }
  return true;
}

bool SingleInstance::eventFilter(QObject* watched, QEvent* event) {
  // From the quit on, later starts are told that this console is ending. It
  // stays so: a quit called off by a window that refused to close has
  // closed the main window already, so this console has nothing to bring
  // forward, and a later start is better off running.
  if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
    ending_ = true;
    // A start told "raised" a moment ago is still listening: it must not
    // end now, since this console ends too.
    for (const QPointer<QLocalSocket>& peer : std::as_const(raisedPeers_)) {
      if (!peer || peer->state() != QLocalSocket::ConnectedState) continue;
      peer->write(kEnding, sizeof kEnding - 1);
      peer->flush();
      peer->disconnectFromServer();
      emit toldEnding();
    }
    raisedPeers_.clear();
  }
  return false;
}

bool SingleInstance::AskFirstToComeForward(int timeoutMs) const {
  const uint64_t deadline = torva::TickMs() + static_cast<uint64_t>(timeoutMs);
  for (;;) {
    const Answer answer = Ask(LeftMs(deadline));
    if (answer == Answer::Raised) return true;
    // Taken but not answered, or ending: nothing more to wait for here.
    if (answer == Answer::Unanswered || answer == Answer::Ending) return false;
    // The first instance may not listen yet, or not accept.
    if (LeftMs(deadline) == 0) return false;
    SleepMs(std::min(LeftMs(deadline), kRetryMs));
  }
}

bool SingleInstance::SomeoneListens() const {
  const SocketName name(folder_);
  sockaddr_un addr{};
  if (!name.Address(addr)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  const bool listens = connected || errno == EAGAIN;  // EAGAIN: its queue is full
  close(fd);
  return listens;
}

// Plain POSIX here: the second instance ends before any application object
// exists, so it needs no display and no event loop.
SingleInstance::Answer SingleInstance::Ask(int timeoutMs) const {
  const SocketName name(folder_);
  sockaddr_un addr{};
  if (!name.Address(addr)) return Answer::NoListener;
  // Without blocking: the queue of a first instance that stopped accepting
  // fills up, and a blocking connect would then wait for ever; this one
  // fails (EAGAIN).
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Answer::NoListener;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const bool busy = errno == EAGAIN;
    close(fd);
    return busy ? Answer::Busy : Answer::NoListener;
  }
  // The kernel takes the request into the socket's buffer whether or not
  // the first instance ever reads it (it may be stopped or hung): only its
  // answer says it came forward.
  Answer answer = Answer::Unanswered;
  if (send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kRequest - 1)) {
    uint64_t deadline = torva::TickMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
    QByteArray heard;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      const int ready = poll(&p, 1, LeftMs(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char buffer[64];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      heard.append(buffer, n);
      if (heard.contains(kEnding)) {
        answer = Answer::Ending;
        break;
      }
      if (answer != Answer::Raised && heard.contains(kAnswer)) {
        // It came forward; it holds the connection a moment more and says
        // "quitting" there if an Exit is handled meanwhile, else lets go.
        answer = Answer::Raised;
        deadline = torva::TickMs() + kRaisedWaitMs;
      }
    }
  }
  close(fd);
  return answer;
}
