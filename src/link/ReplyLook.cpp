/*
 * Sizes and takes the look behind a fixed-length reply. ReadWholeReply reads the bytes and
 * measures the time since the question. It then passes ReplyLookMicros of that time to
 * NothingBeyondReply, which looks only on serial and USB kinds.
 */
#include "link/ReplyLook.h"

#include <algorithm>

#include "link/Clock.h"
#include "link/EepromControl.h"
#include "link/PortState.h"

namespace torva::link {

int ReplyLookMicros(int kind, int64_t longestReplyMicros, int timeoutMs) {
  const int64_t floor = int64_t{kReplyLookFloorMs} * 1000;
  // Example: a 30 ms reply gives 60000 µs, below the 100000 floor, so 100000; an 80 ms reply gives
  // 160000.
  int64_t look = std::max(floor, 2 * std::max<int64_t>(longestReplyMicros, 0));
  look = std::min(look, int64_t{std::max(timeoutMs, 0)} * 1000);
  // The serial quiet is applied after the time-out cap, so it wins even over a shorter time-out.
  return static_cast<int>(std::max<int64_t>(look, ReplyQuietMicros(kind)));
}

bool NothingBeyondReply(int kind, int handle, int lookMicros) {
  switch (kind) {
    case PortCOM:
    case PortUSB:
    case PortUSBPrinter: {
      if (handle <= 0) return false;
      // On a serial line never less than the quiet that sees a byte following
      // the reply as the line brings it.
      const int waitMicros = std::max(ReplyQuietMicros(kind), std::max(lookMicros, 0));
      return LookBeyondReply(kind, handle, waitMicros) == 0;
    }
    default:
      return true;
  }
}

bool ReadWholeReply(int kind, int handle, uint8_t* buffer, int length, int timeoutMs, uint64_t questionAt) {
  if (!POSReadPort(kind, handle, buffer, length, timeoutMs)) return false;
  const uint64_t now = torva::TickMs();
  const int64_t tookMicros = now > questionAt ? static_cast<int64_t>(now - questionAt) * 1000 : 0;
  return NothingBeyondReply(kind, handle, ReplyLookMicros(kind, tookMicros, timeoutMs));
}

}  // namespace torva::link
