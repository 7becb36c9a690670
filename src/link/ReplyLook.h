// The look beyond a reply of known length.
//
// A reply is the bytes that come first after its question, and it stands only
// when nothing comes behind them. A byte there is the surplus of an overlong
// reply, or the reply's own last byte behind a byte the printer sent by
// itself, so that the bytes taken are shifted: either way they may not be the
// value, and the read fails. Used by the one-question exchanges of the
// service tools and the status dispatch (a setting read for a threshold, a
// paper type or a status mode; the fixed replies of the printer information
// and the A/D frame).
#pragma once

#include <cstdint>

namespace torva::link {

// The longest look beyond a reply, however long the exchange took.
inline constexpr int kMostReplyLookMs = 100;

// How long to look beyond a reply: as long as its exchange took, from the
// question going out (questionAt) to the reply's last byte (replyAt), both
// TickMs() values, at most kMostReplyLookMs. Bytes the printer sends by
// themselves after a question come before its reply; a reply they were taken
// for is still to come, about one exchange's time after its question.
int ReplyLookMs(uint64_t questionAt, uint64_t replyAt);

// Right after a reply was read from the open port of `kind`: looks for more
// for lookMs (0: once, without waiting), through LookBeyondReply
// (EepromControl.h), the look a settings Get takes behind its replies.
//   - Serial: waits in poll for input, never less than one and a half
//     characters at the configured speed (a byte that follows the reply as the
//     line brings it is on its way for at most one character).
//   - USB device, USB printer and the VD-K773 custom channel: what the layer
//     kept from a transfer or the device hands over within lookMs (the
//     ...Waiting reads of USBUnit.h).
//   - Other kinds (nibble mode reads only with its library's whole receive
//     time-out): nothing is looked at.
// True when nothing came. False when something came, with what is there
// thrown away, or when the port failed.
bool NothingBeyondReply(int kind, int handle, int lookMs);

// The exact read of a fixed-length reply with that look behind it:
// POSReadPort of `length` bytes within timeoutMs, then NothingBeyondReply for
// ReplyLookMs(questionAt, now). False when the reply did not come whole or
// something came behind it.
bool ReadWholeReply(int kind, int handle, uint8_t* buffer, int length, int timeoutMs, uint64_t questionAt);

}  // namespace torva::link
