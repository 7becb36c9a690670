/*
 * Turns a port kind and the input mode into a SendPlan, holds the table of the fixed service
 * commands, and builds the bilingual Notice lines. PlanSend and FixedCommandRoute map the same
 * port constants to a WriteRoute. PlanSend also uses the SendFlags from the recogniser to decide
 * whether a reader starts and whether it waits first. The write-failure lines share WriteFailure,
 * whose only switch is the closing mark of the Chinese line.
 */
#include "tools/ConsoleCommands.h"

namespace torva::tools {

namespace {

// The two parallel kinds, which several Notice lines treat differently from the other kinds.
bool IsParallel(int portType) { return portType == PortLPT || portType == PortNibbleLPT; }

// The configured port name goes into both languages, and chineseMark adds the full-width
// exclamation mark to the Chinese line only.
LinePair WriteFailure(int portType, bool chineseMark) {
  const std::string name = torva::link::ConfiguredPortName(portType);
  return {"Write " + name + " port error!", "端口 " + name + " 发送数据失败" + (chineseMark ? "！" : "")};
}

}  // namespace

// The plan starts from its defaults, route None and no reader, so a kind without a case writes
// nothing.
SendPlan PlanSend(int portType, bool hexMode, const SendFlags& flags) {
  SendPlan p;
  switch (portType) {
    case PortCOM:
      p.route = WriteRoute::Common;
      // Only a hex Send changes the serial write time-out; a text Send leaves it as it is.
      if (hexMode) p.serialWriteTimeoutMs = kHexSendSerialWriteTimeoutMs;
      break;
    case PortLPT:
      p.route = WriteRoute::Common;
      break;
    case PortNibbleLPT:
    case PortUSBPrinter:
      p.route = WriteRoute::Common;
      p.recognise = hexMode;
      // These two kinds start the reader after every Send; only the wait depends on the flags.
      p.startReader = true;
      p.waitBeforeReader = hexMode && flags.wait;
      p.closeOnFailure = true;
      break;
    case PortUSB:
      p.route = WriteRoute::Common;
      p.recognise = hexMode;
      p.usbTimeouts = hexMode;
      // A hex Send reads an answer only after a command that makes one; a
      // text Send always looks.
      p.startReader = !hexMode || flags.reply || flags.special;
      // The wait applies only when a reader starts. Example: a hex 1B 6A 00 sets reply and wait,
      // so the reader starts after kReplyWaitMs.
      p.waitBeforeReader = hexMode && p.startReader && flags.wait;
      p.closeOnFailure = true;
      break;
    case PortNet:
      p.route = WriteRoute::Net;
      break;
    case PortDriver:
      p.route = WriteRoute::Spooler;
      break;
    default:
      break;
  }
  return p;
}

// A function-local static is built once, so the references that FixedCommandOf returns stay valid
// for the program's life.
const std::vector<FixedCommandRow>& FixedCommands() {
  static const std::vector<FixedCommandRow> rows = {
      {FixedCommand::Reset, "PrinterResetButton", {0x10, 0x04, 0x0A}, 0xC0, "Reset printer Successfully!",
       "复位指令发送成功！"},
      {FixedCommand::ClearError, "ClearButton", {0x10, 0x04, 0x0B}, 0xC1, "Clear Error Successfully!",
       "排错指令发送成功！"},
      {FixedCommand::Cut, "CutButton", {0x1D, 0x56, 0x42, 0x10}, 0, "Cut paper successfully!", "切纸指令发送成功！"},
      {FixedCommand::Feed, "FeedPaperButton", {0x0A}, 0, "Feed paper successfully!", "进纸指令发送成功！"},
      {FixedCommand::SelfTest, "SelfTestButton", {0x1D, 0x28, 0x41, 0x02, 0x00, 0x02, 0x02}, 0,
       "Print self-test Successfully!", "打印自检页指令发送成功！"},
      {FixedCommand::BundlerPresent, "BundlerPresentMenu", {0x1B, 0x63, 0x5B}, 0,
       "Bundler presents papers successfully!", "容纸器吐纸指令发送成功！"},
      {FixedCommand::BundlerRetract, "BundlerRetractMenu", {0x1B, 0x63, 0x5C}, 0,
       "Bundler retracts papers successfully!", "容纸器回收指令发送成功！"},
  };
  return rows;
}

// Linear search over the table; an id that is not found yields the first row, Reset.
const FixedCommandRow& FixedCommandOf(FixedCommand id) {
  for (const FixedCommandRow& r : FixedCommands())
    if (r.id == id) return r;
  return FixedCommands().front();
}

// The same kinds as PlanSend, but only the route is decided here.
WriteRoute FixedCommandRoute(int portType) {
  switch (portType) {
    case PortCOM:
    case PortLPT:
    case PortNibbleLPT:
    case PortUSB:
    case PortUSBPrinter:
      return WriteRoute::Common;
    case PortNet:
      return WriteRoute::Net;
    case PortDriver:
      return WriteRoute::Spooler;
    default:
      return WriteRoute::None;
  }
}

LinePair FixedSuccessLine(FixedCommand id, int portType) {
  const FixedCommandRow& row = FixedCommandOf(id);
  LinePair line{row.english, row.chinese};
  // Clear Error keeps its row's capitalised "Successfully" only on the serial and parallel kinds.
  if (id == FixedCommand::ClearError && portType != PortCOM && !IsParallel(portType))
    line.english = "Clear Error successfully!";
  return line;
}

LinePair SendSuccessLine() { return {"Execute command successfully!", "指令发送成功！"}; }

// The Chinese line gets its closing mark on every kind but the parallel ones.
LinePair SendFailureLine(int portType) { return WriteFailure(portType, !IsParallel(portType)); }

LinePair FixedFailureLine(FixedCommand id, int portType) {
  // Only Bundler Retract on a parallel kind drops the mark: a Cut on LPT keeps it, unlike a Send
  // there.
  return WriteFailure(portType, !(IsParallel(portType) && id == FixedCommand::BundlerRetract));
}

// PortNet and any kind without a case fall to default and get empty texts.
LinePair OpenFailureLine(int portType) {
  const std::string name = torva::link::ConfiguredPortName(portType);
  switch (portType) {
    case PortCOM:
      return {"Can't open " + name + " port", "端口 " + name + " 通讯错误！"};
    case PortLPT:
    case PortNibbleLPT:
      return {"Can't open" + name + " port!", "端口" + name + " 通讯错误！"};
    case PortUSB:
    case PortUSBPrinter:
    case PortDriver:
      return {"Can't open " + name + " port!", "端口 " + name + " 通讯错误！"};
    default:
      return {};
  }
}

LinePair DataFormatErrorLine() { return {"Data format error!", "输入含有非法字符！"}; }

LinePair FileTooLargeLine(const std::string& quotedName) {
  return {"The file " + quotedName + " is larger than 16 MiB: the console opens files of up to 16 MiB.",
          "文件 " + quotedName + " 大于 16 MiB，控制台只能打开不超过 16 MiB 的文件。"};
}

LinePair PasteTooLargeLine() {
  return {"The pasted text would make the Input larger than 16 MiB: the Input holds up to 16 MiB.",
          "粘贴的内容将使发送区大于 16 MiB，发送区只能容纳不超过 16 MiB 的内容。"};
}

LinePair ReceiveFailureLine() { return {"Fail to Receive Data", "获取数据失败"}; }

// Fields are {asked, accepted1, accepted2}. Only VDK772 and VDK9034 accept a second count (4). A
// VDK773 asks for 6 bytes and accepts 6 with k773Custom, or 4 without it.
UsbStatusAsk UsbDeviceStatusAsk(int model, bool k773Custom) {
  switch (model) {
    case ModelVDK772:
    case ModelVDK9034:
      return {8, 8, 4};
    case ModelVDK773:
      return k773Custom ? UsbStatusAsk{6, 6, -1} : UsbStatusAsk{6, 4, -1};
    default:
      return {4, 4, -1};
  }
}

}  // namespace torva::tools
