// A terminal dialog driven as a user on a text terminal meets it: odbcadm
// runs in a tmux pane (80 x 24 cells unless a test asks otherwise), keys are
// typed with send-keys and the screen is read with capture-pane. The
// configuration is a temporary one, and the setup library is the build
// tree's.
#ifndef HVL_TESTS_TERMINAL_TMUX_SESSION_H
#define HVL_TESTS_TERMINAL_TMUX_SESSION_H

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_config.h"

namespace hvl::test {

using namespace std::chrono_literals;

inline const std::string kDriver = "Halvern Generic ODBC";

inline std::string Quote(const std::string &s) {
  std::string out = "'";
  for (char c : s)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; its standard output, and its exit status in *status.
inline std::string Shell(const std::string &command, int *status = nullptr) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr)
    return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
    out.append(buffer, n);
  int rc = pclose(p);
  if (status != nullptr)
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

class TerminalDialogs : public testing::Test {
protected:
  void SetUp() override {
    if (Shell("command -v tmux").empty())
      GTEST_SKIP() << "tmux is not installed (scripts/bootstrap installs it)";
    for (const char *name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TMUX", "HVL_FRONTEND"})
      unsetenv(name);
    setenv("LC_ALL", "C.UTF-8", 1);
    socket_ = "hvl-term-" + std::to_string(getpid());
    TempConfig::Write(config_.Root() + "/sys/odbcinst.ini",
                      "[" + kDriver + "]\nDriver=/opt/hvl/hvlodbc.so\nSetup=" HVL_SETUP_PATH "\n");
    // Runs the command with its output kept apart from the pane, and notes
    // the terminal's modes before and after it, its process and its status.
    TempConfig::Write(Out("run.sh"), "stty -g > \"$OUT/stty.before\"\n"
                                     "\"$@\" > \"$OUT/stdout\" 2> \"$OUT/stderr\" &\n"
                                     "echo $! > \"$OUT/pid\"\n"
                                     "wait $!\n"
                                     "echo $? > \"$OUT/status.tmp\"\n"
                                     "stty -g > \"$OUT/stty.after\"\n"
                                     "mv \"$OUT/status.tmp\" \"$OUT/status\"\n"
                                     "exec sleep 600\n");
  }

  void TearDown() override {
    if (started_)
      Tmux("kill-server");
  }

  std::string Out(const std::string &name) const { return config_.Root() + "/" + name; }
  std::string UserIni() const { return config_.Root() + "/home/.odbc.ini"; }
  std::string SysInst() const { return config_.Root() + "/sys/odbcinst.ini"; }

  std::string Tmux(const std::string &args) {
    return Shell("tmux -u -L " + socket_ + " -f /dev/null " + args + " 2>&1");
  }

  // Starts odbcadm with `args` in a fresh pane of `columns` x `lines`
  // cells; `term` (when given) is its TERM.
  void Run(const std::vector<std::string> &args, int columns = 80, int lines = 24,
           const std::string &term = "") {
    std::string command = "OUT=" + Quote(config_.Root()) +
                          (term.empty() ? "" : " TERM=" + Quote(term)) + " sh " +
                          Quote(Out("run.sh")) + " " + Quote(HVL_ODBCADM);
    for (const auto &a : args)
      command += " " + Quote(a);
    Tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(lines) +
         " -s t " + Quote(command));
    started_ = true;
  }

  std::string Screen() { return Tmux("capture-pane -p -t t"); }

  // Ends the pane's server and makes ready for the next Run, on a server of
  // its own.
  void Restart() {
    Tmux("kill-server");
    started_ = false;
    socket_ += "x";
    for (const char *name : {"status", "pid", "stty.before", "stty.after", "stdout", "stderr"})
      std::remove(Out(name).c_str());
  }

  // Waits until the screen shows `text`; the screen as last seen.
  std::string WaitFor(const std::string &text) {
    std::string s;
    for (int i = 0; i < 100; ++i) {
      s = Screen();
      if (s.find(text) != std::string::npos)
        return s;
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "never shown: " << text << "\n" << s;
    return s;
  }

  void Keys(const std::string &keys) { Tmux("send-keys -t t " + keys); }
  void Type(const std::string &text) { Tmux("send-keys -t t -l " + Quote(text)); }
  // Bytes as they are, given in hex ("c3 a9").
  void Bytes(const std::string &hex) { Tmux("send-keys -t t -H " + hex); }
  // Pastes `text` as a terminal does: between the brackets of bracketed
  // paste when the program asked for them, else as it is.
  void Paste(const std::string &text) {
    TempConfig::Write(Out("paste"), text);
    Tmux("load-buffer -b hvl " + Quote(Out("paste")));
    Tmux("paste-buffer -p -d -b hvl -t t");
  }

  // Whether the terminal's bell rang since the last call: tmux marks the
  // window, and choosing it again clears the mark.
  bool Rang() {
    bool rang = false;
    for (int i = 0; i < 10 && !rang; ++i) {
      rang = Tmux("display-message -p -t t:0 '#{window_bell_flag}'") == "1\n";
      if (!rang)
        std::this_thread::sleep_for(50ms);
    }
    if (rang) {
      Tmux("new-window -d -t t:9 'sleep 60'");
      Tmux("select-window -t t:9");
      Tmux("select-window -t t:0");
      Tmux("kill-window -t t:9");
    }
    return rang;
  }

  // Waits for odbcadm to end; its exit status.
  int Status() {
    for (int i = 0; i < 200; ++i) {
      if (TempConfig::Exists(Out("status")))
        return std::atoi(TempConfig::Read(Out("status")).c_str());
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "odbcadm did not end\n" << Screen();
    return -1;
  }

  pid_t Pid() { return static_cast<pid_t>(std::atoi(TempConfig::Read(Out("pid")).c_str())); }

  // The terminal as it was found: the same modes, and the dialog gone from
  // the screen (the shell's screen is back).
  void ExpectTerminalRestored() {
    std::string before = TempConfig::Read(Out("stty.before"));
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(TempConfig::Read(Out("stty.after")), before);
    std::string s = Screen();
    EXPECT_EQ(s.find("[x]"), std::string::npos) << s;
    // The main screen again, with the cursor shown.
    EXPECT_EQ(Tmux("display-message -p -t t '#{alternate_on}#{cursor_flag}'"), "01\n");
    // And bracketed paste off: a paste comes to the shell without brackets
    // (the terminal echoes them as ^[[200~ otherwise).
    Paste("pasted-after");
    s = WaitFor("pasted-after");
    EXPECT_EQ(s.find("200~"), std::string::npos) << s;
  }

  std::string Stdout() { return TempConfig::Read(Out("stdout")); }
  std::string Stderr() { return TempConfig::Read(Out("stderr")); }

  TempConfig config_{{.home = "home", .configHome = "home/.config", .sysIni = "sys", .odbcIni = ""},
                     "hvl-term"};
  std::string socket_;
  bool started_ = false;
};

// Where `text` is on the screen, in cells from the top left (0, 0); the
// screens here hold only one-cell characters before it.
inline std::pair<int, int> CellOf(const std::string &screen, const std::string &text) {
  std::size_t at = screen.find(text);
  if (at == std::string::npos)
    return {-1, -1};
  std::size_t lineStart = screen.rfind('\n', at) + 1;
  int row =
      static_cast<int>(std::count(screen.begin(), screen.begin() + static_cast<long>(at), '\n'));
  int column = 0;
  for (std::size_t i = lineStart; i < at; ++i)
    column += (static_cast<unsigned char>(screen[i]) & 0xC0) != 0x80;
  return {row, column};
}

} // namespace hvl::test

#endif
