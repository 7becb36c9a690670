// scripts/run.sh --simulator, as a newcomer starts it: the simulated printer
// it starts is reached on "COM1" and on "USB", as a USB device or, with
// --usb-printer, as a USB printer alone. A stand-in for the console
// (usb_list_printers) counts the USB devices and lists the USB printers it
// finds where the console would look, so the test needs no display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "RunScript.h"
#include "SimHelpers.h"

namespace {

struct ScriptCase {
  const char* options;  // for run.sh besides --simulator
  const char* devices;  // the stand-in's count of USB devices
  const char* shown;    // how run.sh says the dialog shows the USB socket
};

TEST(RunScript, SimulatorIsReachedOverUsbAndCom1) {
  // The simulated printer is a VD-K773 here, so the name listed on USB is
  // the one run.sh's printer answers, not a default. --usb-printer reaches
  // the simulator: no USB device then.
  const ScriptCase cases[] = {
      {"--model 12", "usb devices: 1\n", "(\"USB\" in the port dialog, listed as the USB device QFUSB-0)"},
      {"--model 12 --usb-printer", "usb devices: 0\n",
       "(\"USB\" in the port dialog, listed as a USB printer by its model name)"},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.options);
    simtest::TempDir dir;
    const auto [ok, out] =
        torva::test::RunScriptWithStandIn(dir.path, "tests/usb_list_printers", std::string("--simulator ") + c.options);
    EXPECT_TRUE(ok) << out;
    EXPECT_NE(out.find(c.devices), std::string::npos) << out;
    EXPECT_NE(out.find("usb printer: VD-K773\n"), std::string::npos) << out;
    EXPECT_NE(out.find("COM1: " + dir.path + "/torva-COM1-"), std::string::npos) << out;
    EXPECT_NE(out.find(c.shown), std::string::npos) << out;
  }
}

}  // namespace

namespace {

// One process as /proc tells it: its state letter, parent, process group and
// session; state 0 when it is gone.
struct ProcessInfo {
  char state = 0;
  long parent = 0, group = 0, session = 0;
};

ProcessInfo Inspect(long pid) {
  ProcessInfo info;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return info;
  // The name in parentheses may hold blanks: the fields follow its last ')'.
  std::istringstream rest(stat.substr(stat.rfind(')') + 1));
  rest >> info.state >> info.parent >> info.group >> info.session;
  return info;
}

// The process whose parent is `parent` and whose name starts with `name`;
// 0 when there is none.
long ChildNamed(long parent, const std::string& name) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string got;
    if (std::getline(comm, got) && got.rfind(name, 0) == 0 && Inspect(std::stol(pid)).parent == parent)
      return std::stol(pid);
  }
  return 0;
}

// Waits until `done` holds, at most timeoutMs.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const uint64_t deadline = simtest::NowMs() + static_cast<uint64_t>(timeoutMs);
  while (!done()) {
    if (simtest::NowMs() >= deadline) return false;
    usleep(10 * 1000);
  }
  return true;
}

// scripts/run.sh --simulator run in a terminal of its own (a pseudo-terminal
// whose foreground is the script, as a shell puts a command there), with a
// stand-in for the console: a shell script that says who it is, answers
// "ping" with "pong" and ends on "quit", both read from a FIFO.
class ScriptInATerminal {
 public:
  explicit ScriptInATerminal(const std::string& dir) : dir_(dir) {
    const std::string build = dir + "/build";
    std::filesystem::create_directory(build);
    std::filesystem::create_symlink(std::string(TORVA_BINARY_DIR) + "/torva-printer-sim", build + "/torva-printer-sim");
    {
      std::ofstream console(build + "/TORVAConsole");
      console << "#!/bin/bash\n"
                 "stat=$(</proc/$$/stat); set -- ${stat##*) }\n"
                 "echo \"console $$ group $3 session $4 input $(readlink /proc/$$/fd/0) end\"\n"
                 "exec 3<>'" << dir << "/console.fifo'\n"
                 "while read -r line <&3; do\n"
                 "  case \"$line\" in ping) echo pong ;; quit) exit 0 ;; esac\n"
                 "done\n";
    }
    std::filesystem::permissions(build + "/TORVAConsole", std::filesystem::perms::owner_all);
    mkfifo((dir + "/console.fifo").c_str(), 0600);

    // Everything the child needs is made before the fork: it only changes
    // folder and runs the script.
    const std::string script = std::string(TORVA_SOURCE_DIR) + "/scripts/run.sh";
    args_ = {"bash", script, "--no-build", "--simulator"};
    for (char** e = environ; *e; ++e) {
      const std::string var = *e;
      if (var.rfind("TORVA_USB_SIM=", 0) == 0 || var.rfind("TORVA_COM1=", 0) == 0 ||
          var.rfind("TORVA_BUILD=", 0) == 0 || var.rfind("XDG_RUNTIME_DIR=", 0) == 0)
        continue;
      env_.push_back(var);
    }
    env_.push_back("TORVA_BUILD=" + build);
    env_.push_back("XDG_RUNTIME_DIR=" + dir);
    std::vector<char*> argv, envp;
    for (std::string& a : args_) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env_) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string bash = "/bin/bash";
    int slave = -1;
    int gate[2] = {-1, -1};
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0 || pipe2(gate, O_CLOEXEC) != 0) return;
    // The terminal's own shell: it leads the terminal's session, runs the
    // script as the foreground job in a process group of its own and waits
    // for its end, as an interactive shell does. (Run straight from this
    // program, outside any shell of the terminal, the script's group would
    // be orphaned, and the kernel drops a Ctrl+Z sent to such a group.) Only
    // system calls between the fork and the exec.
    pid_ = fork();
    if (pid_ == 0) {
      close(master_);
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      const pid_t job = fork();
      if (job == 0) {
        setpgid(0, 0);
        char go = 0;
        if (read(gate[0], &go, 1) != 1) _exit(125);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2) close(slave);
        if (chdir(dir.c_str()) != 0) _exit(126);
        execve(bash.c_str(), argv.data(), envp.data());
        _exit(127);
      }
      setpgid(job, job);
      tcsetpgrp(slave, job);
      (void)!write(gate[1], "g", 1);
      int status = 0;
      while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
      }
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    close(slave);
    close(gate[0]);
    close(gate[1]);
  }
  ~ScriptInATerminal() {
    if (pid_ > 0 && !reaped_) {
      if (const long script = Script()) kill(-static_cast<pid_t>(script), SIGKILL);
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (consolePid_ > 0) kill(consolePid_, SIGKILL);
    if (master_ >= 0) close(master_);
  }

  bool Started() const { return pid_ > 0 && master_ >= 0; }
  // The script's process (the job of the terminal's shell); 0 when gone.
  long Script() const { return ChildNamed(pid_, "bash"); }
  // What the terminal showed so far, read on until it shows `text` (true)
  // or timeoutMs passed.
  bool WaitToShow(const std::string& text, int timeoutMs) {
    const uint64_t deadline = simtest::NowMs() + static_cast<uint64_t>(timeoutMs);
    while (shown_.find(text, from_) == std::string::npos) {
      const uint64_t now = simtest::NowMs();
      if (now >= deadline) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(deadline - now)) != 1) continue;
      char buffer[512];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      shown_.append(buffer, static_cast<size_t>(n));
    }
    from_ = shown_.find(text, from_) + text.size();
    return true;
  }
  const std::string& Shown() const { return shown_; }
  // Keys typed in the terminal.
  void Type(const std::string& keys) { (void)!write(master_, keys.data(), keys.size()); }
  // A line for the console stand-in.
  void TellConsole(const std::string& line) {
    std::ofstream fifo(dir_ + "/console.fifo");
    fifo << line << "\n";
  }
  // The stand-in's own line: its process number.
  long ConsolePid() {
    if (consolePid_ == 0 && WaitToShow(" end", 30000)) {
      const size_t at = shown_.rfind("console ");
      consolePid_ = std::stol(shown_.substr(at + 8));
    }
    return consolePid_;
  }
  // The script's exit status (as its shell passes it on) once it has ended
  // within timeoutMs, else -1.
  int WaitForEnd(int timeoutMs) {
    int status = 0;
    if (!WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeoutMs)) return -1;
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  std::string dir_;
  std::vector<std::string> args_, env_;
  pid_t pid_ = -1;
  int master_ = -1;
  bool reaped_ = false;
  long consolePid_ = 0;
  std::string shown_;
  size_t from_ = 0;
};

}  // namespace

// Ctrl+Z and Ctrl+C typed in the simulator's terminal reach the simulator
// (and the script) alone: the console runs in a session of its own, its
// input from /dev/null, so its window never freezes with the simulator.
// Once stopped or ended all in one process group, the console froze until
// `fg`. Closing the console still ends the simulator and the script, also
// while Ctrl+Z holds them stopped.
TEST(RunScript, KeysTypedInItsTerminalReachTheSimulatorAlone) {
  struct Key {
    const char* name;
    std::string key;
    char simulatorState;  // 'T' stopped; 0 ended
  };
  const Key keys[] = {{"Ctrl+Z", "\x1a", 'T'}, {"Ctrl+C", "\x03", 0}};
  for (const Key& k : keys) {
    SCOPED_TRACE(k.name);
    simtest::TempDir dir;
    ScriptInATerminal run(dir.path);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitToShow("sim> ", 30000)) << run.Shown();
    const long console = run.ConsolePid();
    ASSERT_GT(console, 0) << run.Shown();
    const long scriptPid = run.Script();
    ASSERT_GT(scriptPid, 0);
    const long simulator = ChildNamed(scriptPid, "torva-printer");
    ASSERT_GT(simulator, 0) << run.Shown();

    const ProcessInfo script = Inspect(scriptPid), sim = Inspect(simulator), con = Inspect(console);
    EXPECT_EQ(sim.group, script.group) << "the simulator is not in the terminal's foreground";
    EXPECT_NE(con.group, sim.group);
    EXPECT_NE(con.session, script.session) << "the console is in the terminal's session";
    EXPECT_NE(run.Shown().find("input /dev/null end"), std::string::npos) << run.Shown();

    run.Type(k.key);
    ASSERT_TRUE(WaitUntil([&] { return Inspect(simulator).state == k.simulatorState ||
                                       (k.simulatorState == 0 && Inspect(simulator).state == 'Z'); },
                          10000))
        << "the simulator state is " << Inspect(simulator).state;
    // The console goes on: it answers.
    run.TellConsole("ping");
    EXPECT_TRUE(run.WaitToShow("pong", 10000)) << run.Shown();

    // Closing the console ends the script, and the simulator with it.
    run.TellConsole("quit");
    EXPECT_EQ(run.WaitForEnd(30000), 0) << run.Shown();
    EXPECT_TRUE(WaitUntil([&] { return Inspect(simulator).state == 0; }, 10000))
        << "the simulator still runs: " << Inspect(simulator).state;
  }
}
