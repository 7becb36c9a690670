/*
 * Turns one console line into a ConsoleCommand and then applies that command to a SimPrinter,
 * returning the text to print. ParseConsoleCommand splits the line into words, picks the command
 * from the first word in any case, checks the arguments with the hex and decimal helpers, and on a
 * bad line returns an Error command that carries the message. Parsing never touches the printer;
 * RunConsoleCommand alone calls the printer's setters and getters, and it reads values back so the
 * reply shows what the printer now holds. FormatHex, ParseHexBytes, FormatLogEntry and
 * FormatCaptureReport are shared by both steps and also serve callers elsewhere.
 */
#include "sim/ConsoleCommands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

#include "sim/SimInternal.h"

namespace torva::sim {

// Returned whole by help; its examples follow the forms ParseConsoleCommand accepts, so the two
// change together.
const char kConsoleHelp[] =
    "Commands (ADDR, VALUE and bytes in hex; BANK 1 or 2, default 1):\n"
    "  status [HEX...]         show or set the status record, e.g. status 00 00 01 00\n"
    "  get ADDR [BANK]         show a setting, e.g. get 16\n"
    "  set ADDR VALUE [BANK]   set a setting, e.g. set 06 0096 2\n"
    "  fault KIND [ADDR] [count N] [ms N]\n"
    "                          fault the replies: KIND noreply, short, late, long, early (a byte\n"
    "                          just before the reply), garbage or hangup;\n"
    "                          with ADDR only reads of that address; count: how many replies\n"
    "                          (default: until cleared); ms: how late for late (default 500)\n"
    "  fault stray [ADDR] [after] [ms N] [count N] [bytes HEX...]\n"
    "                          send bytes by themselves (default 01 00) as soon as the question\n"
    "                          is taken, or with after N ms after the reply (default 0)\n"
    "  fault none [ADDR]       clear every fault, or the fault of one address\n"
    "  fault usbwrite N        the N-th USB write from now on takes no byte (1: the next one)\n"
    "  send HEX...             send bytes unasked on every connection\n"
    "  log [N]                 the last N frames received (default 10)\n"
    "  power                   power cycle: memory kept, automatic status off, 8 data bits\n"
    "  hangup                  drop every connection\n"
    "  model CODE              become another model (0..18), with its default settings\n"
    "  delay MS                delay before each reply\n"
    "  capture raw|commands    raw: take every byte as data, answer nothing (a download);\n"
    "                          commands: parse and answer again (the default)\n"
    "  capture save FILE       as capture raw, and every byte taken also goes to FILE\n"
    "  capture report          what the capture took: bytes, CRC-32, SHA-256, first and last bytes\n"
    "  version TEXT            the firmware version the printer reports\n"
    "  ad [HEX...]             show or set the A/D samples answered to 10 04 30, e.g. ad FF 80 00 66 B3 19\n"
    "  threshold HEX           the mark threshold the next calibration finds, e.g. threshold 80\n"
    "  help                    this text\n"
    "  quit                    stop the simulator\n";

namespace {

using Kind = ConsoleCommand::Kind;

std::string Lower(std::string s) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 0x7F, which a plain char
  // would pass as negative.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> Words(const std::string& line) {
  // Runs of blanks give no empty words, so any word in the result has at least one character, and
  // ParseConsoleCommand can read w[0][0] whenever the list is not empty.
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Hex with an optional 0x, at most maxDigits digits.
bool ParseHexNumber(std::string s, size_t maxDigits, int& out) {
  // The prefix is stripped only when something follows it: "0x" alone keeps both characters and
  // then fails on 'x'.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
  // The digit limit is counted after the prefix is stripped, so "0x1F" passes with maxDigits 2.
  // Two digits give 00..FF and four give 0000..FFFF; an empty word fails.
  if (s.empty() || s.size() > maxDigits) return false;
  int v = 0;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    // For example, "1F" gives 1*16 + 15 = 31.
    v = v * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
  }
  // out is written only on success, so on failure the caller's value stays as it was.
  out = v;
  return true;
}

bool ParseDecimal(const std::string& s, int lo, int hi, int& out) {
  // Nine digits at most keep v below 10^9, inside int. No sign is accepted, so no negative value
  // parses.
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

// The message is the command's only content; RunConsoleCommand prints it followed by a newline.
ConsoleCommand Error(std::string why) {
  ConsoleCommand c;
  c.kind = Kind::Error;
  c.error = std::move(why);
  return c;
}

// Everything after the first word, as one string.
std::string Rest(const std::vector<std::string>& words) {
  std::string s;
  // Each word gets a trailing blank, which ParseHexBytes skips as a separator.
  for (size_t i = 1; i < words.size(); ++i) s += words[i] + " ";
  return s;
}

bool ParseBank(const std::vector<std::string>& w, size_t at, ConsoleCommand& c) {
  // A bank that was not typed leaves c.bank at the command's default; a typed bank must be 1 or 2.
  if (w.size() <= at) return true;
  return ParseDecimal(w[at], 1, 2, c.bank);
}

ConsoleCommand ParseFault(const std::vector<std::string>& w) {
  if (w.size() < 2) return Error("fault: which kind? noreply, short, late, long, early, stray, garbage, hangup, usbwrite or none");
  ConsoleCommand c;
  c.kind = Kind::Fault;
  const std::string kind = Lower(w[1]);
  // usbwrite takes exactly one number, 0..1000000, where 0 clears the fault; no other option
  // applies to it.
  if (kind == "usbwrite") {
    c.kind = Kind::UsbWriteFault;
    if (w.size() != 3 || !ParseDecimal(w[2], 0, 1000000, c.value))
      return Error("fault: fault usbwrite N, the N-th USB write from now on (1: the next one; 0 clears it)");
    return c;
  }
  // Several kinds accept aliases, so "clear", "off", "shortreply" and the like parse to the same
  // values.
  if (kind == "none" || kind == "clear" || kind == "off") {
    c.fault.kind = Fault::None;
  } else if (kind == "noreply") {
    c.fault.kind = Fault::NoReply;
  } else if (kind == "short" || kind == "shortreply") {
    c.fault.kind = Fault::ShortReply;
  } else if (kind == "late" || kind == "latereply") {
    c.fault.kind = Fault::LateReply;
  } else if (kind == "long" || kind == "longreply") {
    c.fault.kind = Fault::LongReply;
  } else if (kind == "early") {
    c.fault.kind = Fault::EarlyByte;
  } else if (kind == "stray") {
    c.fault.kind = Fault::StrayBytes;
  } else if (kind == "garbage") {
    c.fault.kind = Fault::Garbage;
  } else if (kind == "hangup") {
    c.fault.kind = Fault::Hangup;
  } else {
    return Error("fault: unknown kind '" + w[1] + "' (noreply, short, late, long, early, stray, garbage, hangup, usbwrite, none)");
  }
  for (size_t i = 2; i < w.size(); ++i) {
    const std::string word = Lower(w[i]);
    // count and ms take the next word as their number and skip it with the ++i below. A missing
    // number is an error.
    if (word == "count" || word == "ms") {
      if (i + 1 >= w.size()) return Error("fault: " + word + " needs a number");
      int n = 0;
      if (word == "count" && !ParseDecimal(w[i + 1], 1, 1000000, n))
        return Error("fault: count is a number of replies, 1 or more");
      if (word == "ms" && !ParseDecimal(w[i + 1], 0, 600000, n))
        return Error("fault: ms is a time in milliseconds, 0..600000");
      // ms goes to the stray gap for stray and to lateMs for every other kind, so "fault stray
      // after ms 20" sets the gap.
      if (word == "count") {
        c.fault.count = n;
      } else if (c.fault.kind == Fault::StrayBytes) {
        c.fault.strayGapMs = n;
      } else {
        c.fault.lateMs = n;
      }
      ++i;
    } else if (c.fault.kind == Fault::StrayBytes && word == "after") {
      c.fault.strayAfter = true;
    } else if (c.fault.kind == Fault::StrayBytes && word == "bytes") {
      // The rest of the line is the bytes.
      std::string hex;
      // bytes consumes every word left on the line, so the loop stops after it.
      for (size_t j = i + 1; j < w.size(); ++j) hex += w[j] + " ";
      Bytes stray;
      // An empty byte list is rejected here, because ParseHexBytes accepts empty text.
      if (!ParseHexBytes(hex, stray) || stray.empty()) return Error("fault: bytes needs one or more bytes in hex");
      c.fault.stray = std::move(stray);
      break;
    } else if (c.address < 0 && i == 2 && ParseHexNumber(w[i], 2, c.address)) {
      // the address whose reads get the fault
    } else {
      return Error("fault: not understood: '" + w[i] + "' (ADDR in hex, then count N, ms N)");
    }
  }
  // "fault none" with no address becomes ClearFaults. With an address, it stays a Fault of kind
  // None, which clears that address alone.
  if (c.fault.kind == Fault::None && c.address < 0) c.kind = Kind::ClearFaults;
  return c;
}

std::string Hex2(int v) {
  char buf[8];
  // The mask keeps the low byte only, so Hex2(0x1FF) gives "FF"; Hex4 below keeps the low 16 bits
  // the same way.
  std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
  return buf;
}

std::string Hex4(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
  return buf;
}

// The names are the words the parser takes first, so a printed fault can be typed back as it
// reads. None leaves the switch and gets "none" at the end.
const char* FaultName(Fault f) {
  switch (f) {
    case Fault::NoReply:
      return "noreply";
    case Fault::ShortReply:
      return "short";
    case Fault::LateReply:
      return "late";
    case Fault::Garbage:
      return "garbage";
    case Fault::Hangup:
      return "hangup";
    case Fault::LongReply:
      return "long";
    case Fault::EarlyByte:
      return "early";
    case Fault::StrayBytes:
      return "stray";
    case Fault::None:
      break;
  }
  return "none";
}

std::string StatusLine(const SimPrinter& printer, size_t given);

}  // namespace

// Uppercase two-digit bytes with single blanks between them: {0x1B, 0x6A} gives "1B 6A", and no
// bytes give "". Three characters per byte cover each pair and its blank.
std::string FormatHex(const Bytes& bytes) {
  std::string s;
  s.reserve(bytes.size() * 3);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) s += ' ';
    s += Hex2(bytes[i]);
  }
  return s;
}

// Hex digits are collected across blank, comma, colon and tab and then paired in order. So "1B6A",
// "1B:6A" and "1 B6A" all give 1B 6A, and an odd digit count fails. Empty text succeeds with no
// bytes. out is replaced only on success.
bool ParseHexBytes(const std::string& text, Bytes& out) {
  std::string digits;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c)))
      digits += c;
    else if (c != ' ' && c != ',' && c != ':' && c != '\t')
      return false;
  }
  if (digits.size() % 2) return false;
  Bytes bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    int v = 0;
    // The result is ignored because every digit was checked above.
    ParseHexNumber(digits.substr(i, 2), 2, v);
    bytes.push_back(static_cast<uint8_t>(v));
  }
  out = std::move(bytes);
  return true;
}

// The time is given in seconds since start, with millisecond precision. maxBytes 0 means no limit;
// with 24, a 30-byte frame prints 24 bytes and then " ... (30 bytes)".
std::string FormatLogEntry(const LogEntry& e, std::chrono::steady_clock::time_point start, size_t maxBytes) {
  const double t = std::chrono::duration<double>(e.time - start).count();
  char head[96];
  // snprintf cuts a long channel or name to fit the 96-byte head.
  std::snprintf(head, sizeof head, "[%10.3f] %-6s <- %-16s ", t, e.channel.c_str(), e.name.c_str());
  // A positive length marks a burst of raw capture. length is its full size, while frame holds
  // only its start, which is why " ..." is added when length is larger.
  if (e.length > 0) {
    // A burst of raw capture: its size first, then what it began with.
    std::string line = head + std::to_string(e.length) + " bytes: " + FormatHex(e.frame);
    if (e.length > e.frame.size()) line += " ...";
    if (!e.note.empty()) line += " (" + e.note + ")";
    return line;
  }
  if (maxBytes == 0 || e.frame.size() <= maxBytes) return head + FormatHex(e.frame);
  return head + FormatHex(Bytes(e.frame.begin(), e.frame.begin() + static_cast<long>(maxBytes))) + " ... (" +
         std::to_string(e.frame.size()) + " bytes)";
}

namespace {

// The status record(s) after `status`; `given` is how many bytes were typed
// (0: none).
std::string StatusLine(const SimPrinter& printer, size_t given) {
  const size_t length = static_cast<size_t>(printer.statusLength());
  // The note on the typed length is added only when some bytes were typed and the count fits none
  // of this model's records.
  if (printer.model() == 12) {
    // The VD-K773 keeps two: the four bytes it answers to 1D 61 and the six
    // of its custom status (1D E0); the length typed says which is set.
    std::string out = "status: automatic (1D 61) " + FormatHex(printer.autoStatusRecord()) + ", custom (1D E0) " +
                      FormatHex(printer.statusRecord());
    if (given != 0 && given != 4 && given != length) out += " (four bytes set the first record, six the second)";
    return out + "\n";
  }
  std::string out = "status: " + FormatHex(printer.statusRecord());
  // For example, typing three bytes on a model with a four-byte record adds "(this model's record
  // has 4 bytes)".
  if (given != 0 && given != length) out += " (this model's record has " + std::to_string(length) + " bytes)";
  return out + "\n";
}

}  // namespace

std::string FormatCaptureReport(const CaptureReport& r) {
  char crc[16];
  // The CRC always prints as eight uppercase hex digits.
  std::snprintf(crc, sizeof crc, "%08X", r.crc32);
  std::string out = std::string("capture: ") + (r.on ? "on" : "ended") + ", " + std::to_string(r.count) +
                    " bytes in " + std::to_string(r.bursts) + (r.bursts == 1 ? " burst\n" : " bursts\n");
  out += std::string("  CRC-32  ") + crc + "\n";
  out += "  SHA-256 " + r.sha256 + "\n";
  // first and last are shown only once something was captured; the file lines appear only when a
  // capture file was named.
  if (r.count > 0) {
    out += "  first   " + FormatHex(r.first) + "\n";
    out += "  last    " + FormatHex(r.last) + "\n";
  }
  if (!r.file.empty()) {
    out += "  saved to " + r.file;
    if (!r.fileError.empty()) out += " (writing it failed: " + r.fileError + ")";
    out += "\n";
  }
  return out;
}

ConsoleCommand ParseConsoleCommand(const std::string& line) {
  const std::vector<std::string> w = Words(line);
  ConsoleCommand c;
  // Blank lines and lines starting with '#' return the command as constructed, which names no
  // action.
  if (w.empty() || w[0][0] == '#') return c;
  const std::string cmd = Lower(w[0]);
  if (cmd == "help" || cmd == "?") {
    c.kind = Kind::Help;
  } else if (cmd == "status") {
    if (w.size() == 1) {
      c.kind = Kind::ShowStatus;
    } else {
      c.kind = Kind::SetStatus;
      // The status bytes may use any separators ParseHexBytes accepts.
      if (!ParseHexBytes(Rest(w), c.bytes)) return Error("status: not hex bytes, e.g. status 00 00 01 00");
    }
  } else if (cmd == "get") {
    c.kind = Kind::Get;
    if (w.size() < 2 || w.size() > 3) return Error("get: get ADDR [BANK], e.g. get 16");
    if (!ParseHexNumber(w[1], 2, c.address)) return Error("get: the address is hex, 00..FF");
    if (!ParseBank(w, 2, c)) return Error("get: the bank is 1 or 2");
  } else if (cmd == "set") {
    c.kind = Kind::Set;
    if (w.size() < 3 || w.size() > 4) return Error("set: set ADDR VALUE [BANK], e.g. set 06 0096");
    if (!ParseHexNumber(w[1], 2, c.address)) return Error("set: the address is hex, 00..FF");
    if (!ParseHexNumber(w[2], 4, c.value)) return Error("set: the value is hex, 0000..FFFF");
    if (!ParseBank(w, 3, c)) return Error("set: the bank is 1 or 2");
  } else if (cmd == "fault") {
    // fault returns here, so it skips the no-arguments check at the end.
    return ParseFault(w);
  } else if (cmd == "send") {
    c.kind = Kind::Send;
    if (w.size() < 2 || !ParseHexBytes(Rest(w), c.bytes) || c.bytes.empty())
      return Error("send: hex bytes to send, e.g. send 7E 00");
  } else if (cmd == "log") {
    c.kind = Kind::Log;
    // The default of 10 is set before parsing, so a bare "log" uses it.
    c.value = 10;
    if (w.size() > 2 || (w.size() == 2 && !ParseDecimal(w[1], 1, 100000, c.value)))
      return Error("log: log [N], N entries from the end (default 10)");
  } else if (cmd == "power" || cmd == "powercycle") {
    c.kind = Kind::Power;
  } else if (cmd == "hangup") {
    c.kind = Kind::Hangup;
  } else if (cmd == "model") {
    c.kind = Kind::Model;
    if (w.size() != 2 || !ParseDecimal(w[1], 0, 18, c.value)) return Error("model: model CODE, 0..18");
  } else if (cmd == "delay") {
    c.kind = Kind::Delay;
    if (w.size() != 2 || !ParseDecimal(w[1], 0, 600000, c.value))
      return Error("delay: delay MS, 0..600000");
  } else if (cmd == "capture") {
    c.kind = Kind::Capture;
    // A missing subcommand gives an empty string and falls to the error below.
    const std::string how = w.size() >= 2 ? Lower(w[1]) : std::string();
    if (how == "save") {
      c.kind = Kind::CaptureSave;
      // The rest of the line is the file name, blanks and all.
      const size_t at = line.find(w[1]) + w[1].size();
      const size_t from = line.find_first_not_of(" \t", at);
      if (from == std::string::npos) return Error("capture: capture save FILE");
      c.text = line.substr(from);
      while (!c.text.empty() && std::isspace(static_cast<unsigned char>(c.text.back()))) c.text.pop_back();
      return c;
    }
    // report must stand alone; "capture report x" falls to the error below.
    if (how == "report" && w.size() == 2) {
      c.kind = Kind::CaptureReport;
      return c;
    }
    if ((how != "raw" && how != "commands") || w.size() != 2)
      return Error("capture: capture raw, capture commands, capture save FILE or capture report");
    // RunConsoleCommand reads 1 as raw and 0 as commands.
    c.value = how == "raw" ? 1 : 0;
  } else if (cmd == "version") {
    c.kind = Kind::Version;
    if (w.size() != 2) return Error("version: version TEXT, e.g. version V1.02.3");
    // The version is a single word, so it can hold no blanks.
    c.text = w[1];
  } else if (cmd == "ad") {
    // A bare ad shows the samples; with words after it, they must be one or more hex bytes.
    c.kind = w.size() == 1 ? Kind::ShowAD : Kind::SetAD;
    if (c.kind == Kind::SetAD && (!ParseHexBytes(Rest(w), c.bytes) || c.bytes.empty()))
      return Error("ad: hex sample bytes, one per sensor, e.g. ad FF 80 00 66 B3 19");
  } else if (cmd == "threshold") {
    c.kind = Kind::Threshold;
    if (w.size() != 2 || !ParseHexNumber(w[1], 2, c.value)) return Error("threshold: threshold HEX, 00..FF");
  } else if (cmd == "quit" || cmd == "exit") {
    c.kind = Kind::Quit;
  } else {
    return Error("unknown command '" + w[0] + "' (help lists the commands)");
  }
  // Every kind not listed must be a bare word, so "power now" is rejected. The listed kinds
  // checked their own arguments above; ShowStatus and ShowAD are reached only with one word.
  if (c.kind != Kind::SetStatus && c.kind != Kind::Send && c.kind != Kind::Get && c.kind != Kind::Set &&
      c.kind != Kind::Log && c.kind != Kind::Model && c.kind != Kind::Delay && c.kind != Kind::Capture &&
      c.kind != Kind::Version && c.kind != Kind::SetAD && c.kind != Kind::Threshold && w.size() > 1)
    return Error(w[0] + ": takes no arguments");
  return c;
}

std::string RunConsoleCommand(SimPrinter& printer, const ConsoleCommand& c,
                              std::chrono::steady_clock::time_point start) {
  std::string out;
  switch (c.kind) {
    case Kind::Empty:
    case Kind::Quit:
      // Quit gives no text here and does nothing to the printer.
      return {};
    case Kind::Error:
      return c.error + "\n";
    case Kind::Help:
      return kConsoleHelp;
    case Kind::SetStatus:
      printer.setStatusRecord(c.bytes);
      // The typed length is passed on so a length that fits no record gets its note.
      return StatusLine(printer, c.bytes.size());
    case Kind::ShowStatus:
      return StatusLine(printer, 0);
    case Kind::Set:
      // The value is cut to 16 bits. The case falls through to Get, so the reply shows the setting
      // as read back from the printer.
      printer.setSetting(c.address, static_cast<uint16_t>(c.value), c.bank);
      [[fallthrough]];
    case Kind::Get:
      return "setting " + Hex2(c.address) + " (bank " + std::to_string(c.bank) +
             ") = " + Hex4(printer.setting(c.address, c.bank)) + "\n";
    case Kind::Fault: {
      // A fault with an address touches only that address's reads. A None on an address clears it
      // and returns early.
      if (c.address >= 0) {
        printer.setAddressFault(c.address, c.fault);
        if (c.fault.kind == Fault::None) return "fault on address " + Hex2(c.address) + " cleared\n";
      } else {
        printer.setFault(c.fault);
      }
      out = std::string("fault: ") + FaultName(c.fault.kind);
      if (c.fault.kind == Fault::LateReply) out += " by " + std::to_string(c.fault.lateMs) + " ms";
      if (c.fault.kind == Fault::StrayBytes) {
        out += " " + FormatHex(c.fault.stray);
        out += c.fault.strayAfter ? " " + std::to_string(c.fault.strayGapMs) + " ms after the reply"
                                  : std::string(" as soon as the question is taken");
      }
      out += c.address >= 0 ? " on reads of address " + Hex2(c.address) : std::string(" on every reply");
      // A count not above zero is reported as lasting until cleared; the parser itself only
      // accepts counts of 1 or more.
      out += c.fault.count > 0 ? ", the next " + std::to_string(c.fault.count) : std::string(", until cleared");
      return out + "\n";
    }
    case Kind::ClearFaults:
      printer.clearFault();
      return "faults cleared\n";
    case Kind::Send:
      printer.sendUnsolicited(c.bytes);
      return "sent " + FormatHex(c.bytes) + "\n";
    case Kind::Log: {
      const std::vector<LogEntry> log = printer.log();
      // In raw capture, the empty-log message points to the capture report instead.
      if (log.empty()) return printer.rawCapture() ? "log: empty (capture raw: capture report shows what came)\n"
                                                   : "log: empty\n";
      // n is at least 1 and at most the log's size. With "log 10" and 4 entries, all 4 show,
      // headed by how many earlier frames were dropped, if any.
      const size_t n = std::min(log.size(), static_cast<size_t>(std::max(1, c.value)));
      if (n == log.size() && printer.logForgotten() > 0)
        out += "(" + std::to_string(printer.logForgotten()) + " earlier frames forgotten)\n";
      // Each frame is cut to 24 bytes, with its full size given after it.
      for (size_t i = log.size() - n; i < log.size(); ++i) out += FormatLogEntry(log[i], start, 24) + "\n";
      return out;
    }
    case Kind::Power:
      printer.powerCycle();
      return "power cycled: memory kept, automatic status off, 8 data bits\n";
    case Kind::Hangup:
      printer.hangUp();
      return "connections dropped\n";
    case Kind::Model:
      printer.setModel(c.value);
      return "model " + std::to_string(c.value) + " (" + ModelName(c.value) + "), default settings, status " +
             FormatHex(printer.statusRecord()) + "\n";
    case Kind::Delay:
      printer.setReplyDelayMs(c.value);
      // The delay is read back from the printer rather than echoed from the command.
      return "reply delay " + std::to_string(printer.replyDelayMs()) + " ms\n";
    case Kind::Capture:
      // Switching to commands mode prints the final report only when raw capture was on before.
      if (c.value == 0) {
        const bool was = printer.rawCapture();
        printer.setRawCapture(false);
        return was ? "capture commands: frames are parsed and answered; the capture ended:\n" +
                         FormatCaptureReport(printer.captureReport())
                   : "capture commands: frames are parsed and answered\n";
      }
      printer.setRawCapture(true);
      return "capture raw: bytes are counted, nothing is parsed or answered (capture report shows them)\n";
    case Kind::CaptureSave: {
      std::string why;
      // The reason saveCapture gives for a failure is shown in the message.
      if (!printer.saveCapture(c.text, &why)) return "capture save: cannot write " + c.text + ": " + why + "\n";
      return "capture save: every byte taken goes to " + c.text +
             "; nothing is parsed or answered (capture report shows them)\n";
    }
    case Kind::CaptureReport:
      return FormatCaptureReport(printer.captureReport());
    case Kind::UsbWriteFault:
      printer.setWriteFault(c.value);
      // 0 clears the USB write fault; any other N is reported as the N-th write from now.
      return c.value == 0 ? std::string("fault usbwrite cleared\n")
                          : "fault: USB write " + std::to_string(c.value) +
                                " from now on takes no byte (answered with 0 bytes written)\n";
    case Kind::Version:
      printer.setFirmwareVersion(c.text);
      return "firmware version " + printer.firmwareVersion() + "\n";
    case Kind::SetAD:
      // Falls through so the reply shows the samples as the printer now holds them.
      printer.setADSamples(c.bytes);
      [[fallthrough]];
    case Kind::ShowAD:
      return "A/D samples: " + FormatHex(printer.adSamples()) + "\n";
    case Kind::Threshold:
      printer.setCalibratedThreshold(static_cast<uint8_t>(c.value));
      return "mark threshold after calibration: " + Hex2(printer.calibratedThreshold()) + "\n";
  }
  // Reached only by a kind value outside the switch.
  return {};
}

}  // namespace torva::sim
