#include "gui/FileAccess.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace torva::gui {

namespace {
std::function<void(const QString&)> g_beforeOpen;
std::function<void(const QString&)> g_afterOpen;
std::function<void(const QString&)> g_beforeReplace;

// Closes the descriptor when the read or the write ends, however it ends.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(-1); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes the one held, holds `fd`.
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Hands the descriptor over: no longer closed here.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};
}  // namespace

bool PathExists(const QString& path) {
  struct stat st {};
  return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool ExistsAndIsNotRegular(const QString& path) {
  if (!PathExists(path)) return false;
  // stat follows a link to what it names.
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode);
}

namespace {

// The names of a path, in order; empty names and "." left out.
std::deque<std::string> PathNames(const std::string& path) {
  std::deque<std::string> names;
  size_t at = 0;
  while (at <= path.size()) {
    const size_t slash = std::min(path.find('/', at), path.size());
    std::string name = path.substr(at, slash - at);
    if (!name.empty() && name != ".") names.push_back(std::move(name));
    at = slash + 1;
  }
  return names;
}

// The kernel's rule for a link in a sticky, world-writable folder: it is
// followed only by its owner, or when it belongs to the folder's owner.
bool ForeignLinkInStickyFolder(const struct stat& folder, const struct stat& link) {
  const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return shared && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid;
}

// Where a whole-file write lands: the folder it is made in, held open, and
// the name in that folder. Every later step works relative to the folder
// descriptor, so what was checked is what is written, whatever is renamed
// meanwhile.
struct Destination {
  int folder = -1;      // O_PATH descriptor of the folder; the caller closes it
  std::string name;     // the final name in it
  bool exists = false;  // a regular file stands at the name
  // What stands there, when it exists: its permission bits, owner, group and
  // identity.
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  dev_t dev = 0;
  ino_t ino = 0;
};

// Why a path gives no destination.
enum class Refusal {
  None,
  ForeignLink,  // it leads through another user's link in a shared sticky folder
  NotWritable,  // the file is one this process may not write (read-only, another user's)
  Other,        // a folder missing, something not a regular file at the end, a loop of links
};

// Whether this process may write the file opened (O_PATH) as `fd`: what its
// effective user and capabilities allow, ACLs, a read-only mount and an
// immutable file included, asked of the very file that was checked, not of
// its name. The rename that replaces a file needs only the folder's write
// permission, so without this a user's read-only file, or another user's
// file in a folder everybody may write, would be replaced.
bool MayWriteOpened(int fd) {
  if (::faccessat(fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0) return true;
  // A kernel without faccessat2 takes no AT_EMPTY_PATH: ask through the
  // descriptor's name in /proc, which is the same file.
  if (errno != EINVAL && errno != ENOSYS) return false;
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  return ::faccessat(AT_FDCWD, self, W_OK, AT_EACCESS) == 0;
}

// Resolves the path name by name, as the kernel would, but on descriptors of
// its own: each name is opened without following it (O_PATH|O_NOFOLLOW) and
// what was opened is asked what it is, so a link is seen as a link and its
// owner checked before it is followed, and a folder once reached cannot be
// swapped for another. A link's target is walked in place of the link; ".."
// climbs from where a link led. The final name is looked at without being
// followed when it is not a link: a plain file, or nothing (a new file). A
// final name that is a link is followed like any other, so our own link to a
// file writes that file, in its own folder.
std::optional<Destination> Resolve(const QString& path, Refusal& why) {
  why = Refusal::Other;
  const std::string whole = QFile::encodeName(path).toStdString();
  std::deque<std::string> names = PathNames(whole);
  // The folder reached so far; replaced as the walk goes on.
  Descriptor held(::open(whole.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (held.get() < 0) return std::nullopt;
  int links = 0;
  bool finalIsLink = false;
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    const bool last = names.empty();
    const int fd = ::openat(held.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // A new file is made at the final name, but not at the end of a
      // dangling link.
      if (errno != ENOENT || !last || finalIsLink) return std::nullopt;
      Destination d;
      d.name = name;
      d.folder = held.release();
      why = Refusal::None;
      return d;
    }
    Descriptor opened(fd);
    struct stat st {};
    if (::fstat(opened.get(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) {
      struct stat in {};
      if (::fstat(held.get(), &in) != 0) return std::nullopt;
      if (ForeignLinkInStickyFolder(in, st)) {
        why = Refusal::ForeignLink;
        return std::nullopt;
      }
      // A loop of links ends the walk, as the kernel's ELOOP would.
      if (++links > 40) return std::nullopt;
      char target[PATH_MAX];
      const ssize_t n = ::readlinkat(opened.get(), "", target, sizeof target);
      if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) return std::nullopt;
      const std::string to(target, static_cast<size_t>(n));
      if (to.front() == '/') {
        held.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (held.get() < 0) return std::nullopt;
      }
      const std::deque<std::string> more = PathNames(to);
      names.insert(names.begin(), more.begin(), more.end());
      // Once the final name is a link, every name after it is that link's:
      // a final name missing there is the end of a dangling link.
      if (last) finalIsLink = true;
      // A link to "/" or "." leaves no final name: no file can be made there.
      if (names.empty()) return std::nullopt;
      continue;
    }
    if (last) {
      // A FIFO or a device would be replaced by a regular file (the
      // temporary file is renamed over it), or, behind a link, its node
      // would; a folder cannot be.
      if (!S_ISREG(st.st_mode)) return std::nullopt;
      if (!MayWriteOpened(opened.get())) {
        why = Refusal::NotWritable;
        return std::nullopt;
      }
      Destination d;
      d.name = name;
      d.exists = true;
      d.mode = st.st_mode & 0777;  // never a set-user-ID bit on what we write
      d.uid = st.st_uid;
      d.gid = st.st_gid;
      d.dev = st.st_dev;
      d.ino = st.st_ino;
      d.folder = held.release();
      why = Refusal::None;
      return d;
    }
    if (!S_ISDIR(st.st_mode)) return std::nullopt;
    held.reset(opened.release());
  }
  return std::nullopt;  // no final name: the root, or a path of "." alone
}

// The temporary file of a write: ".torva-", a hash of the final name, the
// writer's process id and random letters, as ".torva-0123456789abcdef-4242-
// aB3dE6gH". Its length does not depend on the final name's, so every name
// the file system takes can be written (a name of 255 bytes with a suffix
// added would be one it refuses). A write that is ended before its rename
// (the process killed, the machine down) leaves such a file beside the
// target; the next write of the same name in that folder knows it by the
// hash, and knows its writer has gone by the process id.
constexpr char kTemporaryPrefix[] = ".torva-";

// The part of the temporary names that names the target: FNV-1a of the
// final name, in 16 hex digits, between the prefix and the process id.
std::string TemporaryStem(const std::string& name) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : name) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char out[64];
  std::snprintf(out, sizeof out, "%s%016llx-", kTemporaryPrefix, static_cast<unsigned long long>(hash));
  return out;
}

// A temporary name for a write of `name` by this process that no one can
// guess ahead.
std::string TemporaryName(const std::string& name) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[8] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::memcpy(random, &now, std::min(sizeof random, sizeof now));
  }
  std::string out = TemporaryStem(name) + std::to_string(::getpid()) + "-";
  for (unsigned char r : random) out += kLetters[r % (sizeof kLetters - 1)];
  return out;
}

// Removes, in the folder, what ended writes of `d.name` left: regular files
// with this target's temporary names whose writer process no longer exists,
// that belong to this user (or to the target's owner, to whom a write gives
// its temporary file). A write still running, in this process or another,
// keeps its file; so does a file whose process id has been taken again since.
// A folder that cannot be listed is left as it is.
void RemoveLeftovers(int folder, const Destination& d) {
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  DIR* dir = ::fdopendir(listed);
  if (!dir) {
    ::close(listed);
    return;
  }
  const std::string stem = TemporaryStem(d.name);
  std::vector<std::string> ended;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string entryName = entry->d_name;
    if (entryName.compare(0, stem.size(), stem) != 0) continue;
    // The writer's process id, up to the '-' before the random letters.
    const size_t dash = entryName.find('-', stem.size());
    if (dash == std::string::npos || dash == stem.size() || dash - stem.size() > 9) continue;
    const std::string digits = entryName.substr(stem.size(), dash - stem.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    if (pid <= 0 || pid == ::getpid()) continue;
    // EPERM: it runs, as another user.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entryName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_uid != ::geteuid() && !(d.exists && st.st_uid == d.uid)) continue;
    ended.push_back(entryName);
  }
  for (const std::string& name : ended) ::unlinkat(::dirfd(dir), name.c_str(), 0);
  ::closedir(dir);
}

// Gives the temporary file of a replacement the old file's owner, group and
// permission bits, as far as this process may. Where it may not give the
// group (a file of another user's group that we may write), the group it
// gets is allowed no more than the old file allowed others, so no one reads
// or writes it who could not before.
bool TakeOverOwnerAndMode(int fd, const Destination& d) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  mode_t mode = d.mode;
  if (st.st_uid != d.uid || st.st_gid != d.gid) {
    if (::fchown(fd, d.uid, d.gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), d.gid) != 0)
      mode = (mode & ~static_cast<mode_t>(070)) | ((mode & 07) << 3);
  }
  return ::fchmod(fd, mode) == 0;
}

// Whether what stands at the final name now may still be replaced: it is
// what was checked, or nothing, or a link (the rename replaces the link
// itself, never what it names); anything else put there meanwhile is
// checked as the first was.
bool StillReplaceable(int folder, const Destination& d) {
  const int fd = ::openat(folder, d.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  const Descriptor now(fd);
  struct stat st {};
  if (::fstat(now.get(), &st) != 0) return false;
  if (d.exists && st.st_dev == d.dev && st.st_ino == d.ino) return true;
  if (S_ISLNK(st.st_mode)) return true;
  return S_ISREG(st.st_mode) && MayWriteOpened(now.get());
}

bool WriteAll(int fd, const char* data, qint64 size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, static_cast<size_t>(std::min<qint64>(size, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

}  // namespace

bool PassesForeignLinkInStickyFolder(const QString& path) {
  if (path.isEmpty()) return false;
  Refusal why = Refusal::None;
  const std::optional<Destination> d = Resolve(path, why);
  if (d) ::close(d->folder);
  return why == Refusal::ForeignLink;
}

FileWrite WriteWholeFile(const QString& path, const char* data, qint64 size) {
  if (path.isEmpty() || size < 0) return FileWrite::OpenFailed;
  // One step from the check to the write: the folder is held open, the
  // final name looked at without following it, and the temporary file made
  // and renamed over the name relative to that folder. Another user who
  // swaps a link in at the name meanwhile has the rename replace their link,
  // never write through it.
  Refusal why = Refusal::None;
  const std::optional<Destination> d = Resolve(path, why);
  if (!d) return FileWrite::OpenFailed;
  const Descriptor folder(d->folder);
  RemoveLeftovers(folder.get(), *d);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = TemporaryName(d->name);
    // O_EXCL: never a name that exists, never through a link. A file that
    // is replaced keeps its permissions; a new one gets what the umask
    // leaves of rw for all, as any new file.
    fd = ::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  d->exists ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) return FileWrite::OpenFailed;
  }
  if (fd < 0) return FileWrite::OpenFailed;
  // Every step is checked down to the disk; at the first error the
  // temporary file goes and the old file stays as it was.
  bool complete = (!d->exists || TakeOverOwnerAndMode(fd, *d)) && WriteAll(fd, data, size) && ::fsync(fd) == 0;
  complete = ::close(fd) == 0 && complete;
  if (complete && g_beforeReplace) g_beforeReplace(path);
  // A file put at the name while the bytes were written is checked too.
  if (complete && !StillReplaceable(folder.get(), *d)) {
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    return FileWrite::OpenFailed;
  }
  if (complete && ::renameat(folder.get(), temporary.c_str(), folder.get(), d->name.c_str()) == 0)
    return FileWrite::Written;
  ::unlinkat(folder.get(), temporary.c_str(), 0);
  return FileWrite::WriteFailed;
}

FileWrite WriteWholeFile(const QString& path, const QByteArray& data) {
  return WriteWholeFile(path, data.constData(), data.size());
}

FileWrite WriteWholeFile(const QString& path, const std::vector<uint8_t>& data) {
  return WriteWholeFile(path, reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
}

int OpenRegularFile(const QString& path, struct stat* st) {
  if (path.isEmpty()) return -1;
  if (g_beforeOpen) g_beforeOpen(path);
  // Opened without waiting: a FIFO's open would wait for a writer. What was
  // opened is then asked what it is; asking the name first and opening it
  // after leaves a moment in which a FIFO can be renamed over the path.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat own {};
  struct stat* const info = st ? st : &own;
  if (::fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
    ::close(fd);
    return -1;
  }
  if (g_afterOpen) g_afterOpen(path);
  return fd;
}

std::optional<FileContents> ReadRegularFile(const QString& path, qint64 limit) {
  struct stat st {};
  const Descriptor fd(OpenRegularFile(path, &st));
  if (fd.get() < 0) return std::nullopt;

  FileContents out;
  out.size = static_cast<qint64>(st.st_size);
  const qint64 want = std::max<qint64>(limit, 0);
  out.data.resize(std::min(want, out.size));
  qint64 got = 0;
  // Up to the limit, whatever the file's size: one that grows while it is
  // read is read past its first size, but never past what was asked.
  while (got < want) {
    if (got == out.data.size()) out.data.resize(std::min(want, got + 64 * 1024));
    const ssize_t n = ::read(fd.get(), out.data.data() + got, static_cast<size_t>(out.data.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += n;
  }
  out.data.resize(got);
  return out;
}

ScopedFileHook::ScopedFileHook(std::function<void(const QString&)>& slot, std::function<void(const QString& path)> hook)
    : slot_(slot), saved_(std::move(slot)) {
  slot_ = std::move(hook);
}

ScopedFileHook::~ScopedFileHook() { slot_ = std::move(saved_); }

ScopedBeforeFileOpen::ScopedBeforeFileOpen(std::function<void(const QString& path)> hook)
    : ScopedFileHook(g_beforeOpen, std::move(hook)) {}

ScopedAfterFileOpen::ScopedAfterFileOpen(std::function<void(const QString& path)> hook)
    : ScopedFileHook(g_afterOpen, std::move(hook)) {}

ScopedBeforeFileReplace::ScopedBeforeFileReplace(std::function<void(const QString& path)> hook)
    : ScopedFileHook(g_beforeReplace, std::move(hook)) {}

}  // namespace torva::gui
