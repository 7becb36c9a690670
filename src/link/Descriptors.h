// Every program and test main calls this first: descriptors 0, 1 and 2 are
// opened on /dev/null where they are closed, so that no port handle is ever 0
// (the link treats a handle of 0 or less as "no port").
#pragma once

void EnsureStdDescriptors();

// A write past the file-size limit (ulimit -f) then fails with EFBIG, and its
// caller says the file could not be written, instead of SIGXFSZ ending the
// process. The signal is caught by a handler that does nothing, not ignored:
// an ignored signal stays ignored in every program the process starts (the
// help viewer, the desktop's opener), while a caught one is back at its
// default there once the program is executed.
void FailWritesPastFileSizeLimit();
