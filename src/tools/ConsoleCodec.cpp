/*
 * Converts between byte strings and the console's two UTF-16 notations, hex text and text
 * notation, and lays those texts out in display lines. NotationText and NotationBytes are the two
 * directions of the text notation. ReceivedText applies NotationText to successive reads and
 * carries a trailing CR between them in heldCr_. NotationLines builds the same text-mode display
 * text as DisplayText(NotationText(bytes)) a part at a time, resuming from at_ and column_.
 * DisplayText inserts kDisplayBreak marks, WithoutDisplayBreaks removes them, and
 * DisplayBreakEdits diffs two layouts; ReplyCommandRecogniser's flags, once set by feed, stay set
 * until reset.
 */
#include "tools/ConsoleCodec.h"

#include <algorithm>

namespace torva::tools {

namespace {

// Indexed by a nibble, 0 to 15; the string's terminating zero at index 16 is never read.
constexpr char16_t kDigits[] = u"0123456789ABCDEF";

// Either case is accepted; -1 marks every other character, and callers test for a negative value
// to reject it.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

bool IsLineBreak(char16_t c) { return c == u'\r' || c == u'\n' || c == kParagraphSeparator || c == kLineSeparator; }

// High nibble first: the byte 0x1B gives '1' then 'B'.
void AppendPair(Text& out, uint8_t b) {
  out.push_back(kDigits[b >> 4]);
  out.push_back(kDigits[b & 0x0F]);
}

}  // namespace

Text HexDump(std::span<const uint8_t> bytes, int column) {
  Text out;
  // Three characters per pair plus one newline per full line; the +1 covers the extra break that a
  // nonzero start column can cause.
  out.reserve(bytes.size() * 3 + bytes.size() / kDumpPairsPerLine + 1);
  // A negative column starts a fresh line, and one of 16 or more wraps: 20 becomes 4, so the first
  // break comes after 12 pairs.
  column = column < 0 ? 0 : column % kDumpPairsPerLine;
  for (uint8_t b : bytes) {
    AppendPair(out, b);
    out.push_back(u' ');
    // Example: with column 14 and three bytes, the break follows the second pair, and the third
    // pair starts the next line.
    if (++column == kDumpPairsPerLine) {
      out.push_back(u'\n');
      column = 0;
    }
  }
  return out;
}

Text HexFileText(std::span<const uint8_t> bytes) {
  Text out = HexDump(bytes);
  // The newline is there only when the byte count fills the last line; the space is taken off
  // after it. For three bytes, "01 02 03 " becomes "01 02 03", and no bytes give an empty text.
  if (!out.empty() && out.back() == u'\n') out.pop_back();
  if (!out.empty()) out.pop_back();  // the space after the last pair
  return out;
}

// Only characters are checked, so an odd number of digits still passes; ReadHexText then drops the
// last one.
bool IsHexText(TextView text) {
  for (char16_t c : text)
    if (c != u' ' && !IsLineBreak(c) && HexValue(c) < 0) return false;
  return true;
}

std::optional<Bytes> ReadHexText(TextView text) {
  Bytes out;
  out.reserve(text.size() / 2);
  // high holds a pending first digit, or -1 when none is pending. Separators may come between the
  // two digits, so "1 B" reads as 1B.
  int high = -1;
  for (char16_t c : text) {
    if (c == u' ' || IsLineBreak(c)) continue;
    const int v = HexValue(c);
    // One bad character rejects the whole text, and the bytes already read are discarded.
    if (v < 0) return std::nullopt;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;  // an odd last digit is dropped
}

Text NotationText(std::span<const uint8_t> bytes) {
  // Room for every byte, four characters for each 00; a CR LF pair takes one.
  const size_t n = bytes.size();
  Text out(n + 3 * static_cast<size_t>(std::count(bytes.begin(), bytes.end(), uint8_t{0})), u'\0');
  char16_t* o = out.data();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = bytes[i];
    // Every byte except 00, 0A and 0D becomes the char16_t of the same value.
    if (b > 0x0D || (b != 0x00 && b != 0x0A && b != 0x0D)) {
      *o++ = b;
    } else if (b == 0x00) {
      o = std::copy(kNullByteText.begin(), kNullByteText.end(), o);
    } else if (b == 0x0D && i + 1 < n && bytes[i + 1] == 0x0A) {
      *o++ = u'\n';
      // Skips the LF, which was consumed as the second half of the pair.
      ++i;
    } else {
      *o++ = b == 0x0D ? kLoneCrSymbol : kLoneLfSymbol;
    }
  }
  // o stops one character short of the end for each CR LF pair. Example: bytes 41 0D 0A 00
  // allocate 4+3=7 characters and write 1+1+4=6.
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

// Each kNullByteText character is shifted down by kNullByteShift, so it reads as a plain letter of
// "NULL"; other characters are kept.
Text ScreenText(TextView text) {
  Text out(text);
  for (char16_t& c : out)
    if (IsNullByteChar(c)) c = static_cast<char16_t>(c - kNullByteShift);
  return out;
}

Text OutsideText(TextView text) {
  // Each '\n' becomes two characters and every other character one, so the buffer is filled
  // exactly.
  Text out(text.size() + static_cast<size_t>(std::count(text.begin(), text.end(), u'\n')), u'\0');
  char16_t* o = out.data();
  for (char16_t c : text) {
    if (c == u'\n') {
      *o++ = u'\r';
      *o++ = u'\n';
    } else if (c == kLoneLfSymbol) {
      *o++ = u'\n';
    } else if (c == kLoneCrSymbol) {
      *o++ = u'\r';
    } else {
      *o++ = IsNullByteChar(c) ? static_cast<char16_t>(c - kNullByteShift) : c;
    }
  }
  return out;
}

// The replacement is as long as the letters, so the search resumes just past it: "NULLNULL"
// becomes two 00 bytes, and the matches never overlap.
Text TypedText(TextView text) {
  Text out(text);
  for (size_t at = 0; (at = out.find(kNullLetters, at)) != Text::npos; at += kNullLetters.size())
    out.replace(at, kNullLetters.size(), kNullByteText);
  return out;
}

Text ReceivedText::data(std::span<const uint8_t> bytes) {
  // n is the index of the first 00, or the size when there is none; nothing from that 00 on is
  // shown.
  size_t n = 0;
  while (n < bytes.size() && bytes[n] != 0x00) ++n;
  std::span<const uint8_t> shown = bytes.first(n);
  Text out;
  // A CR held from the previous read is decided first. An LF at the front completes the line break
  // and is consumed; any other first byte, or an empty shown part, makes it a lone mark.
  if (heldCr_) {
    heldCr_ = false;
    if (!shown.empty() && shown.front() == 0x0A) {
      out.push_back(u'\n');
      shown = shown.subspan(1);
    } else {
      out.push_back(kLoneCrSymbol);
    }
  }
  // Only a CR that is the read's last byte can be the first half of a pair;
  // one before a 00 is followed by the 00.
  if (!shown.empty() && shown.back() == 0x0D && n == bytes.size()) {
    heldCr_ = true;
    shown = shown.first(shown.size() - 1);
  }
  // By now shown excludes an LF consumed for a held CR and a trailing CR being held, so
  // NotationText sees neither half of a split pair.
  out += NotationText(shown);
  return out;
}

Text ReceivedText::converted(std::span<const uint8_t> bytes) {
  // Any CR held before is overwritten without being shown. Unlike data(), 00 bytes are kept and
  // shown as kNullByteText.
  heldCr_ = !bytes.empty() && bytes.back() == 0x0D;
  return NotationText(heldCr_ ? bytes.first(bytes.size() - 1) : bytes);
}

Text ReceivedText::flush() {
  if (!heldCr_) return {};
  heldCr_ = false;
  return Text(1, kLoneCrSymbol);
}

std::optional<Bytes> NotationBytes(TextView text) {
  Bytes out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // Only all four kNullByteText characters together are the byte 00. A lone shifted character is
    // above 0xFF, so it reaches the final branch and rejects the text.
    if (c == kNullByteText[0] && text.substr(i, kNullByteText.size()) == kNullByteText) {
      out.push_back(0x00);
      i += kNullByteText.size() - 1;
    } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      out.insert(out.end(), {0x0D, 0x0A});
      ++i;
    } else if (c == u'\n' || c == kParagraphSeparator || c == kLineSeparator) {
      // A bare LF or an editor separator gives 0D 0A, the same bytes as a CR LF pair.
      out.insert(out.end(), {0x0D, 0x0A});
    } else if (c == kLoneCrSymbol) {
      out.push_back(0x0D);
    } else if (c == kLoneLfSymbol) {
      out.push_back(0x0A);
    } else if (c <= 0xFF) {
      out.push_back(static_cast<uint8_t>(c));  // a lone CR is its own code, 0D
    } else {
      // A character above 0xFF that is not one of the marks has no byte, so the whole text is
      // rejected.
      return std::nullopt;
    }
  }
  return out;
}

Text DisplayText(TextView text, BoxMode mode, int column, bool endsAtBreak) {
  const bool textMode = mode == BoxMode::Text;
  // A character that needs a look: a break, the start of a "NULL" (text
  // mode), a surrogate pair, an LF mark (text mode). Runs of the others are
  // copied whole.
  const auto plain = [textMode](char16_t c) {
    // In text mode, 'N' and the first kNullByteText character end a run so that a possible "NULL"
    // is measured as one four-column unit.
    return c != u'\n' && c != kDisplayBreak && (c < 0xD800 || c > 0xDBFF) &&
           !(textMode && (c == u'N' || c == kNullByteText[0] || c == kLoneLfSymbol));
  };
  Text out;
  out.reserve(text.size() + text.size() / kDisplayLineChars + 1);
  // A start column above kDisplayLineChars counts as a full line, so a break goes before the first
  // character.
  int col = std::clamp(column, 0, kDisplayLineChars);
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const char16_t c = text[i];
    if (c == u'\n') {
      out.push_back(c);
      col = 0;
      ++i;
      continue;
    }
    if (c == kDisplayBreak) {  // no character of a text: a display break of an earlier layout
      ++i;
      continue;
    }
    // A full line gets its break only when another character follows, so a text that ends exactly
    // at column 128 gets no trailing break here.
    if (col >= kDisplayLineChars) {
      out.push_back(kDisplayBreak);
      col = 0;
    }
    if (plain(c)) {
      size_t j = i + 1;
      // room is the index at which the display line fills. Example: at col 120, a run starting at
      // i stops at i+8 at the latest.
      const size_t room = i + static_cast<size_t>(kDisplayLineChars - col);
      while (j < n && j < room && plain(text[j])) ++j;
      out.append(text.substr(i, j - i));
      col += static_cast<int>(j - i);
      i = j;
      continue;
    }
    size_t unit = 1;
    // In text mode, the letters "NULL" and the byte's kNullByteText are four-character units. A
    // high surrogate followed by a low one is a two-character unit, and anything else, a lone high
    // surrogate included, is one.
    if (textMode && ((c == u'N' && text.substr(i, kNullLetters.size()) == kNullLetters) ||
                     (c == kNullByteText[0] && text.substr(i, kNullByteText.size()) == kNullByteText)))
      unit = kNullLetters.size();
    else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
      unit = 2;
    // A unit that would cross the line end moves whole to the next line: at col 126 a NULL starts
    // a new display line. col > 0 keeps a unit from being moved off an empty line.
    if (col > 0 && col + static_cast<int>(unit) > kDisplayLineChars) {
      out.push_back(kDisplayBreak);
      col = 0;
    }
    out.append(text.substr(i, unit));
    col += static_cast<int>(unit);
    i += unit;
    // This break resets col even when a '\n' comes next, so that '\n' shows as an empty display
    // line.
    if (textMode && c == kLoneLfSymbol) {
      out.push_back(kDisplayBreak);
      col = 0;
    }
  }
  // Only one trailing break is dropped, such as the one after a final LF mark.
  if (endsAtBreak && !out.empty() && out.back() == kDisplayBreak) out.pop_back();
  return out;
}

Text WithoutDisplayBreaks(TextView display) {
  Text out;
  out.reserve(display.size());
  for (char16_t c : display)
    if (c != kDisplayBreak) out.push_back(c);
  return out;
}

// Consecutive calls continue from at_ and column_, so the parts concatenate into one display text.
// A part can pass chars by one unit plus a break, which the reserve allows for.
bool NotationLines::next(Text& out, size_t chars) {
  out.clear();
  const size_t n = bytes_.size();
  if (at_ >= n) return false;
  out.reserve(chars + kNullByteText.size() + 2);
  while (at_ < n && out.size() < chars) {
    const uint8_t b = bytes_[at_];
    // The lookahead reads the whole span, so a CR LF pair is never split across parts.
    if (b == 0x0D && at_ + 1 < n && bytes_[at_ + 1] == 0x0A) {
      out.push_back(u'\n');
      column_ = 0;
      at_ += 2;
      continue;
    }
    // The characters of this byte (or of the letters NULL, kept whole).
    const bool letters =
        b == 'N' && at_ + 3 < n && bytes_[at_ + 1] == 'U' && bytes_[at_ + 2] == 'L' && bytes_[at_ + 3] == 'L';
    // The letters count only when all four bytes are present, so a trailing "NUL" goes out byte by
    // byte. Both the byte 00 and the letters take four columns, matching DisplayText.
    const int unit = b == 0x00 || letters ? static_cast<int>(kNullLetters.size()) : 1;
    if (column_ > 0 && column_ + unit > kDisplayLineChars) {
      out.push_back(kDisplayBreak);
      column_ = 0;
    }
    column_ += unit;
    if (b == 0x00) {
      out.append(kNullByteText);
      ++at_;
    } else if (letters) {
      out.append(kNullLetters);
      at_ += kNullLetters.size();
    } else if (b == 0x0A) {
      out.push_back(kLoneLfSymbol);
      out.push_back(kDisplayBreak);
      column_ = 0;
      ++at_;
    } else {
      out.push_back(b == 0x0D ? kLoneCrSymbol : static_cast<char16_t>(b));
      ++at_;
    }
  }
  return true;
}

std::vector<DisplayBreakEdit> DisplayBreakEdits(TextView from, TextView to) {
  std::vector<DisplayBreakEdit> edits;
  size_t i = 0, j = 0;
  while (i < from.size() || j < to.size()) {
    // Matching characters come first, so a break that both texts hold at the same point is left as
    // it is.
    if (i < from.size() && j < to.size() && from[i] == to[j]) {
      ++i;
      ++j;
    } else if (i < from.size() && from[i] == kDisplayBreak) {
      edits.push_back({i, false});
      ++i;
    } else if (j < to.size() && to[j] == kDisplayBreak) {
      edits.push_back({i, true});
      ++j;
    } else {
      return {};  // not two layouts of one text: nothing is changed
    }
  }
  return edits;
}

// Only spaces are removed, so a line break keeps the text non-empty: "0\n" is not an empty Send.
bool IsEmptyHexSend(TextView text) {
  Text left;
  for (char16_t c : text)
    if (c != u' ') left.push_back(c);
  return left.empty() || left == u"0";
}

// The state returns to Start before the byte is looked at, so a byte that does not continue a
// match ends it and is not tried as a new first byte. Example: 1B 1B 76 sets nothing, because the
// second 1B only ends the first match.
void ReplyCommandRecogniser::feed(uint8_t b) {
  const State was = state_;
  state_ = State::Start;
  switch (was) {
    case State::Start:
      if (b == 0x1B) state_ = State::After1B;
      if (b == 0x1D) state_ = State::After1D;
      if (b == 0x10) state_ = State::After10;
      break;
    case State::After1B:
      if (b == 0x6A) state_ = State::Need1B6A;
      // 1B 76 is complete at two bytes, so reply_ is set here and the state stays Start.
      if (b == 0x76) reply_ = true;
      break;
    case State::After1D:
      if (b == 0x49) state_ = State::Need1D49;
      if (b == 0x72) state_ = State::Need1D72;
      if (b == 0x61) state_ = State::Need1D61;
      break;
    case State::After10:
      if (b == 0x04) state_ = State::Need1004;
      break;
    // Any third byte completes 1B 6A n.
    case State::Need1B6A:
      reply_ = true;
      wait_ = true;
      break;
    case State::Need1D49:
      if ((b >= 0x30 && b <= 0x33) || (b >= 0x41 && b <= 0x45) || b == 0x99) reply_ = true;
      break;
    case State::Need1D72:
      if (b == 0x01 || b == 0x02 || b == 0x31 || b == 0x32) reply_ = true;
      break;
    case State::Need1004:
      if (b >= 0x01 && b <= 0x04) reply_ = true;
      break;
    case State::Need1D61:
      // Only the low bit counts: 1D 61 03 sets special_, while 1D 61 02 does not.
      if (b & 1) special_ = true;
      break;
  }
}

}  // namespace torva::tools
