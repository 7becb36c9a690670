// The console's answer to the file-size limit (ulimit -f): a write past it
// fails with EFBIG instead of SIGXFSZ ending the console, and the programs
// the console starts (the help viewer through the desktop's opener) get the
// signal at its default, as any program started from a shell. An ignored
// signal would have stayed ignored in them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "link/Descriptors.h"

namespace {

// What the child saw, sent back whole through a pipe.
struct Seen {
  ssize_t firstWrite = 0;   // 10 bytes asked, 4 allowed
  ssize_t secondWrite = 0;  // past the limit
  int secondError = 0;
  bool caught = false;      // the console's own disposition is a handler
  unsigned long long ignored = 0, caughtMask = 0;  // SigIgn and SigCgt of the program started
  bool read = false;        // the program's status was read
};

// The hexadecimal mask after `key` in /proc/PID/status text.
unsigned long long MaskAfter(const char* status, const char* key) {
  const char* at = std::strstr(status, key);
  return at ? std::strtoull(at + std::strlen(key), nullptr, 16) : ~0ull;
}

// Runs in the forked child: only calls that are safe after fork in a
// process that had other threads (no allocation).
void ChildBody(const char* file, int report) {
  Seen seen;
  FailWritesPastFileSizeLimit();
  struct sigaction now {};
  sigaction(SIGXFSZ, nullptr, &now);
  seen.caught = now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL;

  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit four = saved;
  four.rlim_cur = 4;
  setrlimit(RLIMIT_FSIZE, &four);
  const int fd = open(file, O_WRONLY | O_TRUNC | O_CLOEXEC);
  seen.firstWrite = write(fd, "0123456789", 10);
  seen.secondWrite = write(fd, "0123456789", 10);
  seen.secondError = errno;
  close(fd);
  setrlimit(RLIMIT_FSIZE, &saved);

  // A program started as the desktop's opener is: fork and exec.
  int out[2];
  if (pipe(out) == 0) {
    const pid_t program = fork();
    if (program == 0) {
      dup2(out[1], 1);
      execl("/bin/cat", "cat", "/proc/self/status", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    static char status[16384];
    size_t got = 0;
    for (ssize_t n; got < sizeof status - 1 && (n = read(out[0], status + got, sizeof status - 1 - got)) > 0;)
      got += static_cast<size_t>(n);
    status[got] = 0;
    close(out[0]);
    int ended = 0;
    waitpid(program, &ended, 0);
    seen.read = got > 0 && WIFEXITED(ended) && WEXITSTATUS(ended) == 0;
    seen.ignored = MaskAfter(status, "SigIgn:");
    seen.caughtMask = MaskAfter(status, "SigCgt:");
  }
  (void)!write(report, &seen, sizeof seen);
  _exit(0);
}

}  // namespace

TEST(FileSizeSignal, WritePastTheLimitFailsAndProgramsStartedGetTheDefault) {
  char file[] = "/tmp/torva-fsize-XXXXXX";
  const int made = mkstemp(file);
  ASSERT_GE(made, 0);
  close(made);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) ChildBody(file, report[1]);
  close(report[1]);
  Seen seen;
  const ssize_t n = read(report[0], &seen, sizeof seen);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  unlink(file);
  // The child ended by itself: the signal did not end it.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  ASSERT_EQ(n, static_cast<ssize_t>(sizeof seen));
  EXPECT_TRUE(seen.caught);
  EXPECT_EQ(seen.firstWrite, 4);
  EXPECT_EQ(seen.secondWrite, -1);
  EXPECT_EQ(seen.secondError, EFBIG) << std::strerror(seen.secondError);
  ASSERT_TRUE(seen.read);
  const unsigned long long bit = 1ull << (SIGXFSZ - 1);
  EXPECT_EQ(seen.ignored & bit, 0u) << std::hex << "SigIgn " << seen.ignored;
  EXPECT_EQ(seen.caughtMask & bit, 0u) << std::hex << "SigCgt " << seen.caughtMask;
}
