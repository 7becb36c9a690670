// The console's one file writer and one file reader, on their own: every
// target a user can choose, written for real (a full disk through a child
// process's file-size limit), and reads that never wait on a FIFO, even one
// put at the path just before the open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "ChildProcess.h"
#include "FileTargets.h"
#include "gui/FileAccess.h"

using torva::gui::FileWrite;
using torva::gui::ReadRegularFile;
using torva::gui::WriteWholeFile;
using torva::test::Describe;
using torva::test::Entries;
using torva::test::FifoRescue;
using torva::test::RunInChild;
using torva::test::WriteEnd;
using torva::test::WriteTarget;
using torva::test::WriteToEveryTarget;

namespace {

const QByteArray kOld("1b735c31e708 old settings", 25);
const QByteArray kNew(180, '\x5A');

const char* Name(FileWrite w) {
  switch (w) {
    case FileWrite::Written: return "Written";
    case FileWrite::OpenFailed: return "OpenFailed";
    case FileWrite::WriteFailed: return "WriteFailed";
  }
  return "?";
}

const char* Expected(WriteEnd end) {
  switch (end) {
    case WriteEnd::Written: return "Written";
    case WriteEnd::Refused: return "OpenFailed";
    case WriteEnd::WriteFailed: return "WriteFailed";
  }
  return "?";
}

class FileAccessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString Path(const char* name) const { return dir.filePath(name); }
  QTemporaryDir dir;
};

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

// Every target but the plain file ends without a file written, and what
// stood there stands there still, byte for byte, with no temporary file left
// beside it.
TEST_F(FileAccessTest, WriterOnEveryTarget) {
  const torva::test::WriteTargets targets(dir.path(), kOld);
  WriteToEveryTarget(
      targets, [](const WriteTarget& t) { return std::string(Name(WriteWholeFile(t.path, kNew))); },
      [](const WriteTarget& t) { return QString(Expected(t.end)); }, kNew);
}

// The write that fails on a full disk fails in the same way for a file
// larger than the toolkit's buffer, which is written past it at once.
TEST_F(FileAccessTest, FullDiskWithALargeFile) {
  const QString path = Path("large.prn");
  ASSERT_TRUE(WriteFile(path, kOld));
  const QByteArray large(1 << 20, 'x');
  const auto run = RunInChild([&] { return std::string(Name(WriteWholeFile(path, large))); }, {.noFileSpace = true});
  ASSERT_TRUE(run.ended) << run.answer;
  EXPECT_EQ(run.answer, "WriteFailed");
  EXPECT_EQ(Describe(path), "a file of 25 bytes: " + kOld.toHex(' ').toStdString());
  EXPECT_EQ(Entries(dir.path()), QStringList{"large.prn"});
}

// A link to a regular file is written through: the file changes, the link
// stays.
TEST_F(FileAccessTest, WriterFollowsALinkToAFile) {
  ASSERT_TRUE(WriteFile(Path("real.pes"), kOld));
  ASSERT_EQ(::symlink(QFile::encodeName(Path("real.pes")).constData(), QFile::encodeName(Path("link.pes")).constData()),
            0);
  EXPECT_EQ(WriteWholeFile(Path("link.pes"), kNew), FileWrite::Written);
  EXPECT_EQ(Describe(Path("link.pes")), "a link to " + Path("real.pes").toStdString() + ", a file of 180 bytes: " +
                                            kNew.toHex(' ').toStdString());
}

// What the reader gives back, and where it gives nothing: none of these
// waits, neither the FIFO without a writer nor the device without an end.
TEST_F(FileAccessTest, ReaderTakesOnlyRegularFiles) {
  ASSERT_TRUE(WriteFile(Path("file.pes"), "abcdef"));
  const auto all = ReadRegularFile(Path("file.pes"), 100);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->data, "abcdef");
  EXPECT_EQ(all->size, 6);
  const auto start = ReadRegularFile(Path("file.pes"), 4);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->data, "abcd");
  EXPECT_EQ(start->size, 6);
  const auto sizeOnly = ReadRegularFile(Path("file.pes"), 0);
  ASSERT_TRUE(sizeOnly);
  EXPECT_TRUE(sizeOnly->data.isEmpty());
  EXPECT_EQ(sizeOnly->size, 6);
  ASSERT_TRUE(WriteFile(Path("empty.pes"), ""));
  ASSERT_TRUE(ReadRegularFile(Path("empty.pes"), 100));
  EXPECT_TRUE(ReadRegularFile(Path("empty.pes"), 100)->data.isEmpty());

  const QString fifo = Path("fifo.pes");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  ASSERT_EQ(::symlink(QFile::encodeName(fifo).constData(), QFile::encodeName(Path("link-to-fifo.pes")).constData()),
            0);
  for (const QString& path : {fifo, Path("link-to-fifo.pes"), QString("/dev/zero"), Path("missing.pes"), dir.path(),
                              QString()}) {
    SCOPED_TRACE(path.toStdString());
    FifoRescue rescue(fifo);
    EXPECT_FALSE(ReadRegularFile(path, 100));
    EXPECT_FALSE(rescue.stop()) << "the read waited on the FIFO";
  }
}

// The race that checking the name first leaves open: the name is a regular
// file until just before the open, when a FIFO is renamed over it. What was
// opened is refused, at once.
TEST_F(FileAccessTest, ReaderRefusesAFifoRenamedOverThePathBeforeTheOpen) {
  const QString path = Path("settings.pes");
  const QString fifo = Path("waiting.fifo");
  ASSERT_TRUE(WriteFile(path, "abc"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  int hooks = 0;
  const torva::gui::ScopedBeforeFileOpen swap([&](const QString& opened) {
    ++hooks;
    EXPECT_EQ(opened, path);
    EXPECT_EQ(::rename(QFile::encodeName(fifo).constData(), QFile::encodeName(path).constData()), 0);
  });
  FifoRescue rescue(path);
  EXPECT_FALSE(ReadRegularFile(path, 100));
  EXPECT_FALSE(rescue.stop()) << "the read waited on the FIFO";
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(Describe(path), "a FIFO");
}

// A file that grows while it is read, here by 1 MiB just after it was opened
// (as a log another program appends to): the read stops at the limit asked
// for, and says the size the file had when it was opened. With no limit the
// reader once read on for as long as the file grew.
TEST_F(FileAccessTest, ReaderStopsAtTheLimitWhileTheFileGrows) {
  const QString path = Path("growing.prn");
  ASSERT_TRUE(WriteFile(path, QByteArray(10, 'a')));
  const torva::gui::ScopedAfterFileOpen grow([&](const QString&) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    ASSERT_EQ(f.write(QByteArray(1 << 20, 'b')), 1 << 20);
  });
  struct Case {
    qint64 limit;
    qint64 read;
  };
  for (const Case& c : {Case{4, 4}, Case{10, 10}, Case{11, 11}, Case{100000, 100000}, Case{0, 0}, Case{-1, 0}}) {
    SCOPED_TRACE(c.limit);
    ASSERT_TRUE(WriteFile(path, QByteArray(10, 'a')));
    const auto file = ReadRegularFile(path, c.limit);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size, 10);
    EXPECT_EQ(file->data.size(), c.read);
    EXPECT_EQ(file->data.left(10), QByteArray(10, 'a').left(c.read));
    EXPECT_EQ(file->data.count('b'), std::max<qint64>(c.read - 10, 0));
  }
}

// Which links in a sticky, world-writable folder the writer follows: the
// kernel's rule (fs.protected_symlinks), whatever the machine's setting. The
// folder and the links belong to other users here, so it needs root.
TEST_F(FileAccessTest, WriterFollowsALinkInAStickyFolderOnlyWhereTheKernelWould) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can plant another user's link";
  constexpr uid_t kFolderOwner = 65533, kStranger = 65534;
  const QString target = Path("mine.pes");
  auto make = [&](const char* name, mode_t mode, uid_t folderOwner) {
    const QString folder = Path(name);
    EXPECT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
    EXPECT_EQ(::chown(QFile::encodeName(folder).constData(), folderOwner, folderOwner), 0);
    return folder;
  };
  auto link = [&](const QString& at, const QString& to, uid_t owner) {
    EXPECT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()), 0);
    EXPECT_EQ(::lchown(QFile::encodeName(at).constData(), owner, owner), 0);
    return at;
  };
  const QString sticky = make("sticky", 01777, kFolderOwner);
  const QString open = make("open", 0777, kFolderOwner);
  const QString closed = make("closed", 01755, kFolderOwner);
  const QString chain = Path("chain.pes");
  link(chain, link(sticky + "/stranger-in-chain.pes", target, kStranger), ::geteuid());
  const QString throughFolder = link(sticky + "/folder", dir.path(), kStranger) + "/mine.pes";
  struct Case {
    const char* name;
    QString path;
    bool refused;
  };
  const Case cases[] = {
      {"a stranger's link in a sticky folder", link(sticky + "/stranger.pes", target, kStranger), true},
      {"our own link there", link(sticky + "/ours.pes", target, ::geteuid()), false},
      {"the folder owner's link there", link(sticky + "/owner.pes", target, kFolderOwner), false},
      {"a stranger's link in a folder that is not sticky", link(open + "/stranger.pes", target, kStranger), false},
      {"a stranger's link in a sticky folder others cannot write", link(closed + "/stranger.pes", target, kStranger),
       false},
      {"our link to a stranger's link in a sticky folder", chain, true},
      {"a file reached through a stranger's link to a folder", throughFolder, true},
      {"a new file beside a stranger's link", sticky + "/new.pes", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(target, kOld));
    EXPECT_EQ(torva::gui::PassesForeignLinkInStickyFolder(c.path), c.refused);
    EXPECT_STREQ(Name(WriteWholeFile(c.path, kNew)), c.refused ? "OpenFailed" : "Written");
    QFile f(c.refused ? target : c.path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), c.refused ? kOld : kNew);
  }
}

// Another user swaps a plain file and a link to a file of ours at the name
// an export writes, by rename, as fast as they can, in a shared sticky
// folder. Whatever stands at the name when the writer looks, the file the
// link names is never written: the writer either replaces the plain file (or
// the link itself) or refuses the link. Root plants the other user's link.
TEST_F(FileAccessTest, WriterNeverWritesThroughALinkRenamedInDuringTheWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can plant another user's link";
  const QString shared = Path("shared");
  ASSERT_EQ(::mkdir(QFile::encodeName(shared).constData(), 01777), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
  const QString victim = Path("mine.pes");
  ASSERT_TRUE(WriteFile(victim, kOld));
  const QByteArray name = QFile::encodeName(shared + "/export.pes");
  const QByteArray plainTmp = QFile::encodeName(shared + "/plain.tmp");
  const QByteArray linkTmp = QFile::encodeName(shared + "/link.tmp");
  const QByteArray victimName = QFile::encodeName(victim);

  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread renamer([&] {
    while (!stop.load()) {
      const int fd = ::open(plainTmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd >= 0) {
        (void)!::write(fd, "plain", 5);
        ::close(fd);
        ::rename(plainTmp.constData(), name.constData());
      }
      if (::symlink(victimName.constData(), linkTmp.constData()) == 0) {
        ::lchown(linkTmp.constData(), torva::test::kOtherUser, torva::test::kOtherUser);
        ::rename(linkTmp.constData(), name.constData());
      }
      swaps.fetch_add(1);
    }
  });
  // Bounded in count and in time, whichever comes first.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int written = 0, refused = 0, other = 0, attempts = 0;
  for (; attempts < 3000 && std::chrono::steady_clock::now() < until; ++attempts) {
    switch (WriteWholeFile(QFile::decodeName(name), kNew)) {
      case FileWrite::Written: ++written; break;
      case FileWrite::OpenFailed: ++refused; break;
      case FileWrite::WriteFailed: ++other; break;
    }
  }
  stop = true;
  renamer.join();
  EXPECT_EQ(Describe(victim), "a file of 25 bytes: " + kOld.toHex(' ').toStdString())
      << "written through the link: " << written << " written, " << refused << " refused of " << attempts;
  EXPECT_EQ(other, 0);
  EXPECT_GT(swaps.load(), 0);
  // No temporary file of the writer is left in the folder.
  for (const QString& entry : Entries(shared))
    EXPECT_TRUE(entry == "export.pes" || entry == "plain.tmp" || entry == "link.tmp") << entry.toStdString();
  std::printf("[ race ] %d exports: %d written, %d refused; %ld swaps\n", attempts, written, refused, swaps.load());
}

// What the written file is: a replaced file keeps its permissions, a new one
// gets what the umask leaves; a link that names nothing is refused (nothing
// is made at its end), while a new name in a folder reached through our own
// link is made; a relative path is written where it points.
TEST_F(FileAccessTest, WriterKeepsPermissionsAndMakesNothingAtADanglingLink) {
  ASSERT_TRUE(WriteFile(Path("private.pes"), kOld));
  ASSERT_EQ(::chmod(QFile::encodeName(Path("private.pes")).constData(), 0640), 0);
  EXPECT_EQ(WriteWholeFile(Path("private.pes"), kNew), FileWrite::Written);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(Path("private.pes")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  const mode_t mask = ::umask(027);
  EXPECT_EQ(WriteWholeFile(Path("new.pes"), kNew), FileWrite::Written);
  ::umask(mask);
  ASSERT_EQ(::stat(QFile::encodeName(Path("new.pes")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  ASSERT_EQ(::symlink(QFile::encodeName(Path("nowhere.pes")).constData(),
                      QFile::encodeName(Path("dangling.pes")).constData()),
            0);
  EXPECT_EQ(WriteWholeFile(Path("dangling.pes"), kNew), FileWrite::OpenFailed);
  EXPECT_EQ(Describe(Path("nowhere.pes")), "nothing");
  // Dangling through a link to a folder on its way.
  ASSERT_EQ(::mkdir(QFile::encodeName(Path("real")).constData(), 0755), 0);
  ASSERT_EQ(::symlink("real", QFile::encodeName(Path("alias")).constData()), 0);
  ASSERT_EQ(::symlink("alias/nowhere.pes", QFile::encodeName(Path("dangling-2.pes")).constData()), 0);
  EXPECT_EQ(WriteWholeFile(Path("dangling-2.pes"), kNew), FileWrite::OpenFailed);
  EXPECT_EQ(Describe(Path("real/nowhere.pes")), "nothing");

  EXPECT_EQ(WriteWholeFile(Path("alias/../alias/made.pes"), kNew), FileWrite::Written);
  EXPECT_EQ(Describe(Path("real/made.pes")), "a file of 180 bytes: " + kNew.toHex(' ').toStdString());

  const QString cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  EXPECT_EQ(WriteWholeFile("real/relative.pes", kOld), FileWrite::Written);
  EXPECT_EQ(WriteWholeFile("real", kOld), FileWrite::OpenFailed);
  EXPECT_EQ(WriteWholeFile("missing/new.pes", kOld), FileWrite::OpenFailed);
  ASSERT_TRUE(QDir::setCurrent(cwd));
  EXPECT_EQ(Describe(Path("real/relative.pes")), "a file of 25 bytes: " + kOld.toHex(' ').toStdString());
  EXPECT_EQ(Entries(Path("real")), (QStringList{"made.pes", "relative.pes"}));
}

// The temporary file's name does not grow with the file's: every name the
// file system takes (up to 255 bytes) is written, a new file and one that
// exists, and nothing else is left in the folder. Names of 247 bytes and
// more were once refused, the temporary name being 9 bytes longer.
TEST_F(FileAccessTest, WriterTakesEveryNameTheFileSystemTakes) {
  QStringList names;
  for (const int length : {1, 200, 246, 247, 250, 254, 255}) {
    SCOPED_TRACE(length);
    const QString fresh = QString(length - 1, 'n') + "1";
    const QString old = QString(length - 1, 'o') + "2";
    ASSERT_TRUE(WriteFile(Path(old.toLatin1().constData()), kOld));
    EXPECT_STREQ(Name(WriteWholeFile(dir.filePath(fresh), kNew)), "Written");
    EXPECT_STREQ(Name(WriteWholeFile(dir.filePath(old), kNew)), "Written");
    EXPECT_EQ(Describe(dir.filePath(old)), "a file of 180 bytes: " + kNew.toHex(' ').toStdString());
    names << fresh << old;
  }
  // One byte more than the file system takes: nothing is made.
  EXPECT_STREQ(Name(WriteWholeFile(dir.filePath(QString(256, 'x')), kNew)), "OpenFailed");
  names.sort();
  EXPECT_EQ(Entries(dir.path()), names);
}

// A write ended before its end (the process killed once its temporary file
// holds every byte) leaves the old file whole and its temporary file beside
// it, a ".torva-" name; the next write of that file removes it, while a
// leftover of another file in the folder stays until that file is written.
// The temporary file of a write still running, in another process, is kept.
TEST_F(FileAccessTest, NextWriteRemovesWhatAnEndedWriteLeft) {
  ASSERT_TRUE(WriteFile(Path("x.pes"), kOld));
  ASSERT_TRUE(WriteFile(Path("y.pes"), kOld));
  auto killedWhileWriting = [&](const char* name) {
    const auto run = RunInChild(
        [&] {
          const torva::gui::ScopedBeforeFileReplace die([](const QString&) { ::raise(SIGKILL); });
          return std::string(Name(WriteWholeFile(Path(name), kNew)));
        },
        {});
    EXPECT_FALSE(run.ended) << run.answer;
  };
  auto leftovers = [&] {
    QStringList out;
    for (const QString& entry : Entries(dir.path()))
      if (entry.startsWith(".torva-")) out << entry;
    return out;
  };
  killedWhileWriting("x.pes");
  const QStringList ofX = leftovers();
  ASSERT_EQ(ofX.size(), 1) << ofX.join(" ").toStdString();
  killedWhileWriting("y.pes");
  QStringList ofY = leftovers();
  ofY.removeOne(ofX[0]);
  ASSERT_EQ(ofY.size(), 1);
  EXPECT_EQ(Describe(Path("x.pes")), "a file of 25 bytes: " + kOld.toHex(' ').toStdString());
  EXPECT_EQ(Describe(Path("y.pes")), "a file of 25 bytes: " + kOld.toHex(' ').toStdString());

  EXPECT_EQ(WriteWholeFile(Path("x.pes"), kNew), FileWrite::Written);
  EXPECT_EQ(leftovers(), ofY);

  // This process is mid-write of y.pes when another writes it too: the
  // other removes the leftover of the ended write, never ours.
  QStringList seenDuringOurWrite;
  std::string otherWrite;
  {
    const torva::gui::ScopedBeforeFileReplace meanwhile([&](const QString&) {
      const auto run = RunInChild(
          [&] {
            const torva::gui::ScopedBeforeFileReplace none(nullptr);
            return std::string(Name(WriteWholeFile(Path("y.pes"), kOld)));
          },
          {});
      otherWrite = run.ended ? run.answer : "not ended: " + run.answer;
      seenDuringOurWrite = leftovers();
    });
    EXPECT_EQ(WriteWholeFile(Path("y.pes"), kNew), FileWrite::Written);
  }
  EXPECT_EQ(otherWrite, "Written");
  ASSERT_EQ(seenDuringOurWrite.size(), 1) << seenDuringOurWrite.join(" ").toStdString();
  EXPECT_NE(seenDuringOurWrite[0], ofY[0]);
  EXPECT_EQ(Describe(Path("y.pes")), "a file of 180 bytes: " + kNew.toHex(' ').toStdString());
  EXPECT_EQ(Entries(dir.path()), (QStringList{"x.pes", "y.pes"}));
}

namespace {

// A folder an ordinary user can reach (the test's own is root's alone), with
// files given to users: only root can make it.
class UsersFolder {
 public:
  UsersFolder() { ::chmod(QFile::encodeName(dir_.path()).constData(), 0755); }
  QString Make(const char* name, uid_t owner, gid_t group, mode_t mode, const QByteArray* bytes) {
    const QString path = dir_.filePath(name);
    if (bytes) {
      QFile f(path);
      EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(*bytes) == bytes->size());
    } else {
      EXPECT_TRUE(QDir().mkpath(path));
    }
    EXPECT_EQ(::chown(QFile::encodeName(path).constData(), owner, group), 0);
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    return path;
  }

 private:
  QTemporaryDir dir_;
};

}  // namespace

// A file that is replaced keeps its owner, group and permission bits as far
// as the writer may give them: root writing a user's file leaves it the
// user's; where the group cannot be given (a group the user is not in), the
// user's own group gets no more than others had, so no one gains a right to
// the file. (Before, root's write made the file root's.)
TEST_F(FileAccessTest, ReplacedFileKeepsItsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give files to other users";
  using torva::test::kOrdinaryUser;
  using torva::test::kOtherUser;
  using torva::test::Ownership;
  UsersFolder users;
  users.Make("mine", kOrdinaryUser, kOrdinaryUser, 0755, nullptr);
  users.Make("shared", kOtherUser, kOtherUser, 0777, nullptr);
  struct Case {
    const char* name;
    QString path;
    long long asUser;
    std::string after;
  };
  const std::string user = std::to_string(kOrdinaryUser), other = std::to_string(kOtherUser);
  const Case cases[] = {
      {"root writes a user's file",
       users.Make("mine/by-root.pes", kOrdinaryUser, kOrdinaryUser, 0640, &kOld), -1,
       "owner " + user + ":" + user + ", mode 0640"},
      {"the user's own file of a group the user is not in",
       users.Make("mine/their-group.pes", kOrdinaryUser, kOtherUser, 0660, &kOld), kOrdinaryUser,
       "owner " + user + ":" + user + ", mode 0600"},
      {"another user's file that everybody may write",
       users.Make("shared/open.pes", kOtherUser, kOtherUser, 0646, &kOld), kOrdinaryUser,
       "owner " + user + ":" + user + ", mode 0666"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = RunInChild([&] { return std::string(Name(WriteWholeFile(c.path, kNew))); },
                                {.asUser = c.asUser});
    ASSERT_TRUE(run.ended) << run.answer;
    EXPECT_EQ(run.answer, "Written");
    EXPECT_EQ(Ownership(c.path), c.after);
    EXPECT_EQ(Describe(c.path), "a file of 180 bytes: " + kNew.toHex(' ').toStdString());
  }
}

// Another file renamed in at the name while the bytes are written, by a
// user who may write the folder but not that file: the writer looks again
// before its rename and refuses, and the file stands as it was put there.
TEST_F(FileAccessTest, WriterChecksAFileRenamedInAtTheNameDuringTheWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give files to other users";
  using torva::test::kOrdinaryUser;
  using torva::test::kOtherUser;
  UsersFolder users;
  const QString shared = users.Make("shared", kOtherUser, kOtherUser, 0777, nullptr);
  const QString target = users.Make("shared/export.pes", kOrdinaryUser, kOrdinaryUser, 0644, &kOld);
  const QByteArray theirBytes("theirs");
  const QString theirs = users.Make("shared/theirs.pes", kOtherUser, kOtherUser, 0644, &theirBytes);
  const auto run = RunInChild(
      [&] {
        const torva::gui::ScopedBeforeFileReplace swap([&](const QString&) {
          ::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(target).constData());
        });
        return std::string(Name(WriteWholeFile(target, kNew)));
      },
      {.asUser = kOrdinaryUser});
  ASSERT_TRUE(run.ended) << run.answer;
  EXPECT_EQ(run.answer, "OpenFailed");
  EXPECT_EQ(Describe(target), "a file of 6 bytes: " + theirBytes.toHex(' ').toStdString());
  EXPECT_EQ(torva::test::Ownership(target),
            "owner " + std::to_string(kOtherUser) + ":" + std::to_string(kOtherUser) + ", mode 0644");
  EXPECT_EQ(Entries(shared), QStringList{"export.pes"});
}
