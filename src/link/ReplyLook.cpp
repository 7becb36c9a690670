#include "link/ReplyLook.h"

#include <algorithm>

#include "link/Clock.h"
#include "link/EepromControl.h"
#include "link/PortState.h"

namespace torva::link {

int ReplyLookMs(uint64_t questionAt, uint64_t replyAt) {
  if (replyAt <= questionAt) return 0;
  return static_cast<int>(std::min<uint64_t>(replyAt - questionAt, kMostReplyLookMs));
}

bool NothingBeyondReply(int kind, int handle, int lookMs) {
  switch (kind) {
    case PortCOM:
    case PortUSB:
    case PortUSBPrinter: {
      if (handle <= 0) return false;
      // On a serial line never less than the quiet that sees a byte following
      // the reply as the line brings it.
      const int waitMicros = std::max(ReplyQuietMicros(kind), std::max(lookMs, 0) * 1000);
      return LookBeyondReply(kind, handle, waitMicros) == 0;
    }
    default:
      return true;
  }
}

bool ReadWholeReply(int kind, int handle, uint8_t* buffer, int length, int timeoutMs, uint64_t questionAt) {
  if (!POSReadPort(kind, handle, buffer, length, timeoutMs)) return false;
  return NothingBeyondReply(kind, handle, ReplyLookMs(questionAt, torva::TickMs()));
}

}  // namespace torva::link
