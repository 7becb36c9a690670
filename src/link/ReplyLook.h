// The look beyond a reply of known length, and how long it lasts.
//
// A reply is the bytes that come first after its question, and it stands only
// when nothing comes behind them. A byte there is the surplus of an overlong
// reply, or the reply's own last byte behind a byte the printer sent by
// itself, so that the bytes taken are shifted: either way they may not be the
// value, and the read fails.
//
// Two bytes the printer sends by itself just after a question pass for its
// reply whole; the real reply then comes one turn of the printer later, and
// how much later depends on the printer and on the machine (a loaded machine
// holds either side up by tens of milliseconds), not on how fast the bytes
// taken came. A reply that came faster than the printer can answer is a
// reason to look longer, never shorter. So every look behind the last reply
// of an exchange lasts ReplyLookMicros: at least kReplyLookFloorMs, and at
// least twice the longest reply the exchange saw.
//
// One rule for every reader of a fixed reply: the one-question reads of the
// service tools and the status dispatch (a setting read for a threshold, a
// paper type, a check-enable flag or a status mode; the fixed replies of the
// printer information and the A/D frame) and a settings Get's closing look
// (SettingLink::EndGet).
#pragma once

#include <cstdint>

namespace torva::link {

// The least look beyond the last reply of an exchange, however fast its
// replies came. A printer answers a setting read within a few milliseconds;
// a technician does not notice this on one read or one Get.
inline constexpr int kReplyLookFloorMs = 100;

// How long to look beyond the last reply of an exchange on a port of `kind`,
// in microseconds: at least kReplyLookFloorMs and at least twice the longest
// reply seen in the exchange (longestReplyMicros, each from its question
// going out to its last byte, pauses before the read included), at most the
// exchange's read time-out (timeoutMs); on a serial port never less than the
// quiet that sees a byte following the reply as the line brings it
// (ReplyQuietMicros, EepromControl.h).
int ReplyLookMicros(int kind, int64_t longestReplyMicros, int timeoutMs);

// Right after a reply was read from the open port of `kind`: looks for more
// for lookMicros (0: once, without waiting), through LookBeyondReply
// (EepromControl.h), the look a settings Get takes behind its replies.
//   - Serial: waits in poll for input, never less than one and a half
//     characters at the configured speed (a byte that follows the reply as the
//     line brings it is on its way for at most one character).
//   - USB device, USB printer and the VD-K773 custom channel: what the layer
//     kept from a transfer or the device hands over within the look, in whole
//     milliseconds (the ...Waiting reads of USBUnit.h).
//   - Other kinds (nibble mode reads only with its library's whole receive
//     time-out): nothing is looked at.
// True when nothing came. False when something came, with what is there
// thrown away, or when the port failed.
bool NothingBeyondReply(int kind, int handle, int lookMicros);

// The exact read of a fixed-length reply with the look behind it:
// POSReadPort of `length` bytes within timeoutMs, then NothingBeyondReply for
// ReplyLookMicros of this one reply (from questionAt, a TickMs() value taken
// as the question went out, to now). False when the reply did not come whole
// or something came behind it.
bool ReadWholeReply(int kind, int handle, uint8_t* buffer, int length, int timeoutMs, uint64_t questionAt);

}  // namespace torva::link
