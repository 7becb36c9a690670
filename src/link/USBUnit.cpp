/*
 * Keeps every open port of both USB libraries in one table keyed by handle, guarded by g_mu, and
 * sends each library call to its connection from the current backend. A call first copies the Port
 * out under the lock (Find or CustomPort), then works on the copy outside it. The copy's
 * shared_ptr keeps the connection alive even if Remove erases the entry meanwhile. Device ports
 * carry their own time-outs. Printer-library ports share one pair, and the single custom
 * connection, reached through g_customHandle, has its own.
 */
#include "link/USBUnit.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "link/UsbBackend.h"

namespace {

using torva::usb::PortClass;
using torva::usb::UsbConnection;

// A table entry; its copy in a running call holds a reference to the connection.
struct Port {
  std::shared_ptr<UsbConnection> conn;
  PortClass cls = PortClass::Device;
  int readMs = 0;  // device ports only; printers use the library's time-outs
  int writeMs = 0;
};

// The open ports by handle. Handles count up to kMaxHandle and then start again
// at 1, skipping those in use, so a stale handle does not soon name a new port.
constexpr int kMaxHandle = 0x7FFF;
std::mutex g_mu;
std::map<int, Port> g_ports;
int g_nextHandle = 1;
// Printer and custom time-outs are library-wide and read under g_mu at each call, so a SetTimeout
// or SetPortTimeout also changes ports already open.
int g_printerReadMs = UsbPrinter::kDefaultReadTimeoutMs;
int g_printerWriteMs = UsbPrinter::kDefaultWriteTimeoutMs;
int g_customReadMs = UsbPrinter::kDefaultReadTimeoutMs;
int g_customWriteMs = UsbPrinter::kDefaultWriteTimeoutMs;
// -1 when no custom connection is open; Remove resets it when that handle closes.
int g_customHandle = -1;

int AddPort(Port port) {
  std::lock_guard<std::mutex> lock(g_mu);
  // At most one full round of kMaxHandle tries, so -1 comes only when every handle 1..kMaxHandle
  // is in use. Example: with g_nextHandle at 0x7FFF and 1 in use, this call gives 0x7FFF and the
  // next skips 1 and gives 2.
  for (int tries = 0; tries < kMaxHandle; ++tries) {
    const int h = g_nextHandle;
    g_nextHandle = g_nextHandle >= kMaxHandle ? 1 : g_nextHandle + 1;
    if (!g_ports.count(h)) {
      g_ports.emplace(h, std::move(port));
      return h;
    }
  }
  return -1;
}

// The port of a handle, when it is open and of one of the classes given.
bool Find(int handle, std::initializer_list<PortClass> classes, Port& out) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = g_ports.find(handle);
  if (it == g_ports.end()) return false;
  // A handle of another class counts as not open, so a printer handle passed to a device call
  // fails like a closed one.
  if (std::find(classes.begin(), classes.end(), it->second.cls) == classes.end()) return false;
  out = it->second;
  return true;
}

bool Remove(int handle, std::initializer_list<PortClass> classes) {
  std::shared_ptr<UsbConnection> conn;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_ports.find(handle);
    if (it == g_ports.end()) return false;
    if (std::find(classes.begin(), classes.end(), it->second.cls) == classes.end()) return false;
    // The entry leaves the table before abort, so no new call can find it; abort itself runs after
    // g_mu is released.
    conn = std::move(it->second.conn);
    g_ports.erase(it);
    if (handle == g_customHandle) g_customHandle = -1;
  }
  // A call still running on another thread keeps its own reference; the
  // connection closes when that call has returned.
  conn->abort();
  return true;
}

int StatusCall(int handle, uint8_t* buffer, int asked, int* got, std::initializer_list<PortClass> classes) {
  // Zeroed first so every failure leaves 0 in *got; a count of 0 from the backend is a failure
  // too.
  if (got) *got = 0;
  Port p;
  if (!buffer || asked <= 0 || !Find(handle, classes, p)) return 0;
  const int n = p.conn->statusRecord(buffer, asked);
  if (n <= 0) return 0;
  if (got) *got = n;
  return 1;
}

bool CustomPort(Port& out, int& readMs, int& writeMs) {
  // The port and both custom time-outs are taken in one locked step, so they belong to the same
  // moment.
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = g_ports.find(g_customHandle);
  if (g_customHandle <= 0 || it == g_ports.end()) return false;
  out = it->second;
  readMs = g_customReadMs;
  writeMs = g_customWriteMs;
  return true;
}

}  // namespace

namespace UsbDevice {

namespace {
// OpenDeviceX, telling why no device opened.
int OpenDeviceAt(int index, torva::usb::OpenFailure* why) {
  if (why) *why = torva::usb::OpenFailure::Absent;
  // Only positions 0..7, as the backend's device positions.
  if (index < 0 || index > 7) return -1;
  auto conn = torva::usb::CurrentBackend().open(PortClass::Device, index, why);
  if (!conn) return -1;
  Port p;
  p.conn = std::move(conn);
  p.cls = PortClass::Device;
  // The same as SetUSBTimeouts(h, 20, 30): a 200 ms read and a 3000 ms write time-out.
  p.readMs = kDefaultReadTimeoutUnits * 10;
  p.writeMs = kDefaultWriteTimeoutUnits * 100;
  return AddPort(std::move(p));
}
}  // namespace

int OpenDeviceX(int index) { return OpenDeviceAt(index, nullptr); }

int CloseDevice(int handle) { return Remove(handle, {PortClass::Device}) ? 1 : 0; }

int GetPrinterInternalID(int handle) {
  Port p;
  if (!Find(handle, {PortClass::Device}, p)) return 0;
  return p.conn->internalId();
}

DeviceProbe ProbeDeviceX(int index) {
  DeviceProbe probe;
  if (index < 0 || index > 7) return probe;
  torva::usb::OpenFailure why = torva::usb::OpenFailure::Absent;
  const int h = OpenDeviceAt(index, &why);
  // Before a successful open, `answered` is false only when the open went unanswered. Once open,
  // it is decided below by whether the ID exchange left the connection lost.
  probe.answered = why != torva::usb::OpenFailure::NoAnswer;
  if (h <= 0) return probe;
  probe.found = true;
  Port p;
  if (Find(h, {PortClass::Device}, p)) {
    probe.id = p.conn->internalId();
    probe.answered = !p.conn->lost();
  }
  // The probe's own handle is closed again, so probing leaves no port open.
  CloseDevice(h);
  return probe;
}

int SetUSBTimeouts(int handle, int first, int second) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = g_ports.find(handle);
  if (it == g_ports.end() || it->second.cls != PortClass::Device) return 0;
  // Read units are clamped to 1..60000 (10 ms to 600 s), so 0 gives 10 ms and 20 gives 200 ms.
  // Write units are clamped to 1..6000 of 100 ms, also at most 600 s.
  it->second.readMs = std::clamp(first, 1, 600000 / 10) * 10;
  it->second.writeMs = std::clamp(second, 1, 600000 / 100) * 100;
  return 1;
}

int uWrite(int handle, int /*pipe*/, const uint8_t* buffer, int length) {
  Port p;
  // A zero length with a null buffer passes and reaches the backend; the pipe argument is ignored.
  if (length < 0 || (length > 0 && !buffer) || !Find(handle, {PortClass::Device}, p)) return -1;
  return p.conn->bulkWrite(buffer, length, p.writeMs);
}

int uRead(int handle, int /*pipe*/, uint8_t* buffer, int length) {
  Port p;
  if (length < 0 || (length > 0 && !buffer) || !Find(handle, {PortClass::Device}, p)) return -1;
  return p.conn->bulkRead(buffer, length, p.readMs);
}

int uReadWaiting(int handle, uint8_t* buffer, int length, int waitMs) {
  Port p;
  if (length < 0 || (length > 0 && !buffer) || !Find(handle, {PortClass::Device}, p)) return -1;
  // A negative wait counts as 0, the read that waits for nothing.
  return p.conn->bulkRead(buffer, length, std::max(0, waitMs));
}

int GetSpecStatus(int handle, uint8_t* buffer, int asked, int* got) {
  return StatusCall(handle, buffer, asked, got, {PortClass::Device});
}

int SendSpecCommand(int handle, int code) {
  Port p;
  if (!Find(handle, {PortClass::Device}, p)) return 0;
  return p.conn->vendorCommand(code) ? 1 : 0;
}

}  // namespace UsbDevice

namespace UsbPrinter {

int EnumUSBPrinter(char* buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  // The whole capacity is zeroed first; that gives the padding and the terminator.
  std::memset(buffer, 0, static_cast<size_t>(capacity));
  const auto names = torva::usb::CurrentBackend().printerNames();
  int used = 0, count = 0;
  for (const std::string& own : names) {
    const std::string name = ListedPrinterName(own);
    const int need = static_cast<int>(name.size()) + 1;  // the name and its '@'
    // Example: capacity 10 and names "AB", "CDEFGH": "AB@" needs 3+1 ≤ 10; the next needs 3+7+1 =
    // 11 > 10, so listing stops there. Stopping at the first misfit keeps each name's position
    // equal to its list index.
    if (used + need + 1 > capacity) break;               // keep the final zero
    std::memcpy(buffer + used, name.data(), name.size());
    buffer[used + static_cast<int>(name.size())] = '@';
    used += need;
    ++count;
  }
  return count;
}

std::string ListedPrinterName(std::string name) {
  std::replace(name.begin(), name.end(), '@', '_');
  return name;
}

int OpenUSBPrinter(const std::string& name) {
  if (name.empty()) return -1;
  auto& backend = torva::usb::CurrentBackend();
  // The list is fetched again here; the position of the first match (duplicates lose) is the index
  // open takes.
  const auto names = backend.printerNames();
  // Matched as listed: the user chose the name from EnumUSBPrinter's list.
  auto it = std::find_if(names.begin(), names.end(),
                         [&](const std::string& own) { return ListedPrinterName(own) == name; });
  if (it == names.end()) return -1;
  auto conn = backend.open(PortClass::Printer, static_cast<int>(it - names.begin()));
  if (!conn) return -1;
  Port p;
  p.conn = std::move(conn);
  p.cls = PortClass::Printer;
  return AddPort(std::move(p));
}

int SetTimeout(int first, int second) {
  std::lock_guard<std::mutex> lock(g_mu);
  // Values below 1 count as 1.
  g_printerReadMs = std::max(1, first);
  g_printerWriteMs = std::max(1, second);
  return 1;
}

int WriteUSBPrinter(int handle, const uint8_t* buffer, int length, int* written) {
  if (written) *written = 0;
  Port p;
  if (length < 0 || (length > 0 && !buffer) || !Find(handle, {PortClass::Printer}, p)) return 0;
  int ms;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    ms = g_printerWriteMs;
  }
  const int n = p.conn->bulkWrite(buffer, length, ms);
  // Only a negative count is a failure; a count of 0 is success with *written 0.
  if (n < 0) return 0;
  if (written) *written = n;
  return 1;
}

int ReadUSBPrinter(int handle, uint8_t* buffer, int length, int* read) {
  if (read) *read = 0;
  Port p;
  if (length < 0 || (length > 0 && !buffer) || !Find(handle, {PortClass::Printer}, p)) return 0;
  int ms;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    ms = g_printerReadMs;
  }
  const int n = p.conn->bulkRead(buffer, length, ms);
  if (n < 0) return 0;
  if (read) *read = n;
  return 1;
}

int ReadUSBPrinterWaiting(int handle, uint8_t* buffer, int length, int waitMs) {
  Port p;
  // Unlike ReadUSBPrinter, this returns the count directly and -1 on failure.
  if (length < 0 || (length > 0 && !buffer) || !Find(handle, {PortClass::Printer}, p)) return -1;
  return p.conn->bulkRead(buffer, length, std::max(0, waitMs));
}

int GetPrnStatus(int handle, uint8_t* buffer, int asked, int* got) {
  // Custom-mode handles are accepted here and in CloseUSBPrinter too.
  return StatusCall(handle, buffer, asked, got, {PortClass::Printer, PortClass::CustomPrinter});
}

int CloseUSBPrinter(int handle) {
  return Remove(handle, {PortClass::Printer, PortClass::CustomPrinter}) ? 1 : 0;
}

int OpenQfUSBPrinter(int printerId) {
  // The earlier custom connection is closed even when printerId is invalid, so a failed open
  // leaves none.
  CloseQfUSBPrinter();
  if (printerId < 1) return -1;
  // printerId is 1-based; printerNames positions are 0-based.
  auto conn = torva::usb::CurrentBackend().open(PortClass::CustomPrinter, printerId - 1);
  if (!conn) return -1;
  Port p;
  p.conn = std::move(conn);
  p.cls = PortClass::CustomPrinter;
  const int h = AddPort(std::move(p));
  // Only a real handle becomes the custom one; AddPort's -1 leaves g_customHandle at -1 from the
  // close above.
  if (h > 0) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_customHandle = h;
  }
  return h;
}

int SetPortTimeout(int first, int second) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_customReadMs = std::max(1, first);
  // Values below 1 count as 1, as in SetTimeout.
  g_customWriteMs = std::max(1, second);
  return 1;
}

int WriteQfUSBPrinter(const uint8_t* buffer, int length) {
  Port p;
  int readMs = 0, writeMs = 0;
  // -1 both when no custom connection is open and when the write fails.
  if (length < 0 || (length > 0 && !buffer) || !CustomPort(p, readMs, writeMs)) return -1;
  return p.conn->bulkWrite(buffer, length, writeMs);
}

int ReadQfUSBPrinter(uint8_t* buffer, int length) {
  Port p;
  int readMs = 0, writeMs = 0;
  if (length < 0 || (length > 0 && !buffer) || !CustomPort(p, readMs, writeMs)) return -1;
  return p.conn->bulkRead(buffer, length, readMs);
}

int ReadQfUSBPrinterWaiting(uint8_t* buffer, int length, int waitMs) {
  Port p;
  int readMs = 0, writeMs = 0;
  if (length < 0 || (length > 0 && !buffer) || !CustomPort(p, readMs, writeMs)) return -1;
  // A negative wait counts as 0, as in the other waiting reads.
  return p.conn->bulkRead(buffer, length, std::max(0, waitMs));
}

int CloseQfUSBPrinter() {
  int h;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    // The handle is copied under the lock; Remove takes g_mu again itself and resets
    // g_customHandle.
    h = g_customHandle;
  }
  return h > 0 && Remove(h, {PortClass::CustomPrinter}) ? 1 : 0;
}

}  // namespace UsbPrinter
