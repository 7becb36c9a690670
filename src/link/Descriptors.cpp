/*
 * Fills closed descriptors 0 to 2 with /dev/null and gives SIGXFSZ a handler that does nothing, as
 * process-wide setup.
 */
#include "link/Descriptors.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

void EnsureStdDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      int n = open("/dev/null", O_RDWR);
      // When n equals fd, open already filled the closed slot, since it takes the lowest free
      // descriptor, so no copy is needed.
      if (n >= 0 && n != fd) {
        dup2(n, fd);
        close(n);
      }
    }
  }
}

namespace {
void FileSizeSignalDoesNothing(int) {}
}  // namespace

void FailWritesPastFileSizeLimit() {
  struct sigaction action {};
  action.sa_handler = FileSizeSignalDoesNothing;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGXFSZ, &action, nullptr);
}
