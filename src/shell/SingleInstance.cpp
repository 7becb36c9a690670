#include "shell/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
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
}  // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent) : QObject(parent), folder_(folder) {
  if (folder_.isEmpty()) folder_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder_.isEmpty()) folder_ = QDir::tempPath();
}

SingleInstance::~SingleInstance() {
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
  if (TryBecomeFirst()) return true;
  // The lock file stands, and the lock did not call it stale: its owner runs
  // here, or its file says nothing the lock can check (empty after a crash
  // between its creation and its write, or naming another host). A left
  // lock is taken over at once; a running owner is asked to come forward.
  if (TakeOverLeftLock()) return true;
  if (AskFirstToComeForward(timeoutMs)) return false;
  // Its owner did not answer: it may have ended meanwhile, it hangs or it is
  // stopped; or the file was one too young to judge a moment ago.
  if (TakeOverLeftLock()) return true;
  std::fprintf(stderr,
               "TORVAConsole: the single-instance lock %s is held by a process that does not answer; "
               "starting without it\n",
               QFile::encodeName(LockPath()).constData());
  return true;
}

bool SingleInstance::StartListening() {
  if (!lock_ || server_) return false;
  // We hold the lock, so a socket file left there belongs to a process that
  // has ended.
  QLocalServer::removeServer(SocketPath());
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
          emit raiseRequested();
          // The later start waits for this before it ends.
          peer->write(kAnswer, sizeof kAnswer - 1);
          peer->disconnectFromServer();
        } else if (said->size() >= qsizetype(sizeof kRequest) || said->contains('\n')) {
          peer->disconnectFromServer();
        }
      });
    }
  });
  return server_->listen(SocketPath());
}

// Plain POSIX here: the second instance ends before any application object
// exists, so it needs no display and no event loop.
bool SingleInstance::AskFirstToComeForward(int timeoutMs) const {
  const QByteArray path = QFile::encodeName(SocketPath());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (static_cast<size_t>(path.size()) >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));

  const uint64_t deadline = torva::TickMs() + static_cast<uint64_t>(timeoutMs);
  auto left = [deadline] {
    const uint64_t now = torva::TickMs();
    return now >= deadline ? 0 : static_cast<int>(deadline - now);
  };
  int fd = -1;
  for (;;) {
    // Without blocking: the queue of a first instance that stopped
    // accepting fills up, and a blocking connect would then wait for ever;
    // this one fails (EAGAIN) and is tried again until the deadline.
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
    close(fd);
    if (left() == 0) return false;
    usleep(50 * 1000);  // the first instance may not listen yet, or not accept
  }
  // The kernel takes the request into the socket's buffer whether or not
  // the first instance ever reads it (it may be stopped or hung): only its
  // answer says it came forward.
  bool answered = false;
  if (send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kRequest - 1)) {
    QByteArray heard;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      const int ready = poll(&p, 1, left());
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char buffer[64];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      heard.append(buffer, n);
      if (heard.contains(kAnswer)) {
        answered = true;
        break;
      }
    }
  }
  close(fd);
  return answered;
}
