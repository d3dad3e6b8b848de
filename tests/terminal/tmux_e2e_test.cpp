// The terminal dialogs as a user on a text terminal meets them: odbcadm runs
// in a tmux pane of 80 x 24 cells, keys are typed with send-keys and the
// screen is read with capture-pane. The configuration is a temporary one,
// and the setup library is the build tree's.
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

namespace {

using hvl::test::TempConfig;
using namespace std::chrono_literals;

const std::string kDriver = "Halvern Generic ODBC";

std::string Quote(const std::string &s) {
  std::string out = "'";
  for (char c : s)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; its standard output, and its exit status in *status.
std::string Shell(const std::string &command, int *status = nullptr) {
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

TEST_F(TerminalDialogs, AddTypesTheNameAndEnterStoresIt) {
  Run({"add", kDriver});
  std::string s = WaitFor("Data Source Setup");
  EXPECT_NE(s.find("Data source name:"), std::string::npos) << s;
  EXPECT_NE(s.find("[ OK ]"), std::string::npos) << s;
  Type("sales");
  WaitFor("[sales");
  Keys("Enter");
  EXPECT_EQ(Status(), 0) << Stderr();
  std::string ini = TempConfig::Read(UserIni());
  EXPECT_NE(ini.find("[sales]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("ServerType=DB2"), std::string::npos) << ini;
  // The host's output stays free of the terminal's drawing.
  EXPECT_EQ(Stdout().find('\033'), std::string::npos) << testing::PrintToString(Stdout());
  EXPECT_EQ(Stderr().find('\033'), std::string::npos);
  ExpectTerminalRestored();
}

TEST_F(TerminalDialogs, AboutShowsTheAlertAsAMessageBox) {
  Run({"add", kDriver});
  WaitFor("Data Source Setup");
  Keys("M-a");
  std::string s = WaitFor("Version 4.2");
  EXPECT_NE(s.find("Halvern Generic ODBC Driver Setup"), std::string::npos) << s;
  Keys("Enter"); // back in the dialog, which goes on
  for (int i = 0; i < 100 && Screen().find("Version 4.2") != std::string::npos; ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Screen().find("Version 4.2"), std::string::npos);
  // The focus stayed on About...: Alt+D takes it to the name, the buddy of
  // "&Data source name:".
  Keys("M-d");
  Type("sales");
  WaitFor("[sales");
  Keys("Enter");
  EXPECT_EQ(Status(), 0);
  EXPECT_NE(TempConfig::Read(UserIni()).find("[sales]"), std::string::npos);
  ExpectTerminalRestored();
}

TEST_F(TerminalDialogs, EscapeStoresNothing) {
  Run({"add", kDriver});
  WaitFor("Data Source Setup");
  Type("sales");
  WaitFor("[sales");
  Keys("Escape");
  Status(); // a cancelled dialog is no error of the request
  EXPECT_FALSE(TempConfig::Exists(UserIni())) << TempConfig::Read(UserIni());
  ExpectTerminalRestored();
}

TEST_F(TerminalDialogs, ConfigureShowsTheStoredValuesInTheirWidths) {
  TempConfig::Write(UserIni(), "[ODBC Data Sources]\nsales=" + kDriver +
                                   "\n\n[sales]\nDriver=" + kDriver +
                                   "\nDescription=Köln 東京\nHost=db1.example.com\nPort=6000\n"
                                   "UserName=scott\nReadOnly=Yes\n");
  std::string before = TempConfig::Read(UserIni());
  Run({"configure", "sales"});
  std::string s = WaitFor("db1.example.com");
  for (const char *shown : {"[sales ", "[Köln 東京 ", "[scott ", "[6000 ", "[x] Read only"})
    EXPECT_NE(s.find(shown), std::string::npos) << shown << "\n" << s;
  // Two cells for each of 東 and 京: the field ends where the name's does.
  auto lineWith = [&](const std::string &text) {
    std::size_t at = s.find(text);
    std::size_t start = s.rfind('\n', at) + 1;
    return s.substr(start, s.find('\n', at) - start);
  };
  auto cells = [](const std::string &line) {
    int n = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      auto b = static_cast<unsigned char>(line[i]);
      if ((b & 0xC0) == 0x80)
        continue;
      n += b >= 0xE3 && b <= 0xE9 ? 2 : 1; // the CJK block takes two cells
    }
    return n;
  };
  std::string name = lineWith("[sales"), description = lineWith("Köln");
  EXPECT_EQ(cells(name.substr(0, name.rfind(']'))),
            cells(description.substr(0, description.rfind(']'))))
      << name << "\n"
      << description;
  Keys("Escape");
  Status();
  EXPECT_EQ(TempConfig::Read(UserIni()), before);
  ExpectTerminalRestored();
}

TEST_F(TerminalDialogs, ConnectAsksForTheMissingPasswordWithoutShowingIt) {
  TempConfig::Write(UserIni(), "[ODBC Data Sources]\nsales=" + kDriver + "\n\n[sales]\nDriver=" +
                                   kDriver + "\nHost=db1\nUserName=scott\n");
  Run({"connect", "sales"});
  std::string s = WaitFor("Password:");
  EXPECT_NE(s.find("[scott "), std::string::npos) << s;
  // The focus is in the password field already: typing goes there.
  Type("s3cr;t");
  s = WaitFor("[******");
  EXPECT_EQ(s.find("s3cr"), std::string::npos) << s;
  Keys("Enter");
  EXPECT_EQ(Status(), 0) << Stderr();
  EXPECT_NE(Stdout().find("UID=scott;PWD={s3cr;t}"), std::string::npos) << Stdout();
  EXPECT_EQ(Stdout().find('\033'), std::string::npos);
  EXPECT_EQ(Screen().find("s3cr"), std::string::npos);
  ExpectTerminalRestored();
}

// Characters beyond U+FFFF: shown whole (the emoji in two cells), written
// back byte for byte by Enter alone, and typed into a field, stored whole.
TEST_F(TerminalDialogs, CharactersBeyondU16ComeBackWhole) {
  const std::string description = "db \xF0\x9F\x98\x80 \xF0\x9D\x95\x8F";
  TempConfig::Write(UserIni(), "[ODBC Data Sources]\nsales=" + kDriver + "\n\n[sales]\nDriver=" +
                                   kDriver + "\nDescription=" + description + "\nHost=db1\n");
  Run({"configure", "sales"});
  WaitFor("[" + description + " ");
  Keys("Enter");
  EXPECT_EQ(Status(), 0) << Stderr();
  std::string ini = TempConfig::Read(UserIni());
  EXPECT_NE(ini.find("\nDescription=" + description + "\n"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("\xED"), std::string::npos) << ini; // no surrogate halves
  ExpectTerminalRestored();

  Restart();
  TempConfig::Write(UserIni(), "[ODBC Data Sources]\nsales=" + kDriver + "\n\n[sales]\nDriver=" +
                                   kDriver + "\nHost=db1\nUserName=scott\n");
  Run({"connect", "sales"});
  WaitFor("Password:");
  Type("p\xF0\x9F\x98\x80\xF0\x9D\x95\x8F");
  WaitFor("[***");
  Keys("Enter");
  EXPECT_EQ(Status(), 0) << Stderr();
  EXPECT_NE(Stdout().find("UID=scott;PWD=p\xF0\x9F\x98\x80\xF0\x9D\x95\x8F;"), std::string::npos)
      << Stdout();
  ExpectTerminalRestored();
}

TEST_F(TerminalDialogs, LoginPagesFollowCtrlPageDownAndTheirMnemonics) {
  TempConfig::Write(UserIni(), "[ODBC Data Sources]\nsales=" + kDriver + "\n\n[sales]\nDriver=" +
                                   kDriver + "\nHost=db1\nUserName=scott\n");
  Run({"connect", "sales"});
  WaitFor("Password:");
  Keys("C-NPage");
  std::string s = WaitFor("[Server]");
  EXPECT_NE(s.find("[db1 "), std::string::npos) << s;
  EXPECT_EQ(s.find("Password:"), std::string::npos) << s;
  Keys("M-p");
  s = WaitFor("[Options]");
  EXPECT_NE(s.find("Fetch buffer size:"), std::string::npos) << s;
  Keys("Escape");
  EXPECT_NE(Status(), 0);
  ExpectTerminalRestored();
}

// The stored values of the round trips below: every key of a data source,
// one of them replaced by `key`=`value`, and the user name left out where
// `withUser` is false (so that connect asks for it).
std::vector<std::pair<std::string, std::string>>
StoredKeys(const std::string &key, const std::string &value, bool withUser) {
  std::vector<std::pair<std::string, std::string>> keys = {
      {"Description", "Sales"},  {"ServerType", "PostgreSQL"},
      {"FetchBufferSize", "30"}, {"Host", "db1"},
      {"Port", "5432"},          {"Database", "sales"},
      {"Protocol", "TCP/IP"},    {"Options", "opt"},
      {"ReadOnly", "No"},        {"UserName", "scott"},
      {"Password", "tiger"},     {"NoLoginBox", "No"},
      {"DeferLongFetch", "Yes"}};
  std::vector<std::pair<std::string, std::string>> out;
  for (auto &[k, v] : keys) {
    if (k == "UserName" && !withUser)
      continue;
    out.emplace_back(k, k == key ? value : v);
  }
  return out;
}

std::string IniOf(const std::vector<std::pair<std::string, std::string>> &keys) {
  std::string text =
      "[ODBC Data Sources]\nsales=" + kDriver + "\n\n[sales]\nDriver=" + kDriver + "\n";
  for (const auto &[k, v] : keys)
    text += k + "=" + v + "\n";
  return text;
}

// Stored values that the controls cannot show exactly, for both dialogs.
struct Unshowable {
  const char *key;
  std::string value;
} const kUnshowable[] = {
    {"Description", "db \xF0\x9F\x98\x80 \xF0\x9D\x95\x8F"}, // beyond U+FFFF
    {"Password", "p\xF0\x9F\x98\x80ss"},
    {"ReadOnly", "yes"},
    {"DeferLongFetch", "YES"},
    {"Protocol", "SPX/IPX"},
    {"Protocol", "named PIPES"},
    {"ServerType", "MariaDB 10"},
    {"Host", std::string(200, 'h')},    // over its bound of 81
    {"Options", std::string(900, 'o')}, // over 256, within a line's 999 bytes
};

// Configure, then Enter alone: the file is byte for byte what it was.
TEST_F(TerminalDialogs, SetupEnterAloneKeepsEveryStoredValue) {
  for (const Unshowable &row : kUnshowable) {
    SCOPED_TRACE(std::string(row.key) + "=" + row.value.substr(0, 20));
    std::string before = IniOf(StoredKeys(row.key, row.value, true));
    TempConfig::Write(UserIni(), before);
    Run({"configure", "sales"});
    WaitFor("Data Source Setup");
    Keys("Enter");
    // odbcadm says so when the file did not change; anything else is a
    // refusal.
    int status = Status();
    EXPECT_TRUE(status == 0 || Stderr().find("changed nothing") != std::string::npos) << Stderr();
    EXPECT_EQ(TempConfig::Read(UserIni()), before);
    ExpectTerminalRestored();
    Restart();
  }
}

// Connect without a stored user name, then Enter alone: every stored value
// reaches the connection string whole.
TEST_F(TerminalDialogs, LoginEnterAloneHandsOnEveryStoredValue) {
  for (const Unshowable &row : kUnshowable) {
    SCOPED_TRACE(std::string(row.key) + "=" + row.value.substr(0, 20));
    auto keys = StoredKeys(row.key, row.value, false);
    TempConfig::Write(UserIni(), IniOf(keys));
    Run({"connect", "sales"});
    WaitFor("Password:");
    Keys("Enter");
    EXPECT_EQ(Status(), 0) << Stderr();
    auto value = [&](const std::string &key) {
      for (const auto &[k, v] : keys)
        if (k == key)
          return v;
      return std::string();
    };
    std::string expected = "DSN=sales;SVT=" + value("ServerType") +
                           ";FBS=30;HOST=" + value("Host") +
                           ";PORT=5432;DATABASE=sales;PROTO=" + value("Protocol") +
                           ";OPTIONS=" + value("Options") + ";READONLY=" + value("ReadOnly") +
                           ";PWD=" + value("Password") + ";NLB=No;DLF=" + value("DeferLongFetch");
    EXPECT_EQ(Stdout(), expected + "\n");
    ExpectTerminalRestored();
    Restart();
  }
}

// Where `text` is on the screen, in cells from the top left (0, 0); the
// screens here hold only one-cell characters before it.
std::pair<int, int> CellOf(const std::string &screen, const std::string &text) {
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

TEST_F(TerminalDialogs, TheMouseClicksAndTheDialogFollowsResizes) {
  Run({"add", kDriver});
  std::string s = WaitFor("Read only");
  auto [row, column] = CellOf(s, "[ ] Read only");
  ASSERT_GE(row, 0) << s;
  // A press of button 1 as the terminal reports it (X10 form, cells from 1).
  std::string press = "\033[M";
  press += static_cast<char>(32);
  press += static_cast<char>(32 + column + 2);
  press += static_cast<char>(32 + row + 1);
  Type(press);
  WaitFor("[x] Read only");

  int before = CellOf(Screen(), "Halvern Generic ODBC Data Source Setup").second;
  Tmux("resize-window -t t -x 120 -y 40");
  for (int i = 0;
       i < 100 && CellOf(Screen(), "Halvern Generic ODBC Data Source Setup").second == before; ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(CellOf(Screen(), "Halvern Generic ODBC Data Source Setup").second, before + 20)
      << Screen();
  Keys("Escape");
  Status();
  EXPECT_FALSE(TempConfig::Exists(UserIni()));
  ExpectTerminalRestored();
}

// Shrunk below the smallest size, the dialog says what it needs and waits;
// grown again, it is there as it was, its page scrolled on a small terminal.
TEST_F(TerminalDialogs, ATerminalMadeTooSmallSaysWhatItNeedsAndWaits) {
  Run({"add", kDriver});
  WaitFor("Data Source Setup");
  Type("sm");
  WaitFor("[sm");
  Tmux("resize-window -t t -x 50 -y 12");
  std::string s = WaitFor("Needs a 60x16 terminal (Esc cancels)");
  EXPECT_EQ(s.find("[sm"), std::string::npos) << s;
  Type("x"); // refused while there is nothing to type into
  Tmux("resize-window -t t -x 60 -y 16");
  s = WaitFor("\u2193more");
  EXPECT_NE(s.find("[sm "), std::string::npos) << s;
  EXPECT_NE(s.find("Ctrl+U clear"), std::string::npos) << s; // the line of keys
  Type("all");
  WaitFor("[small");
  Keys("Enter");
  EXPECT_EQ(Status(), 0) << Stderr();
  EXPECT_NE(TempConfig::Read(UserIni()).find("[small]"), std::string::npos);
  ExpectTerminalRestored();
}

TEST_F(TerminalDialogs, TheConfirmationBoxAnswersNoToEscapeAndYesToY) {
  std::string before = TempConfig::Read(SysInst());
  std::vector<std::string> install = {"driver", "install", kDriver, "Driver=/opt/hvl2/hvlodbc.so",
                                      "Setup=" HVL_SETUP_PATH};
  Run(install);
  std::string s = WaitFor("overwrite");
  EXPECT_NE(s.find("[ Yes ]"), std::string::npos) << s;
  Keys("Escape");
  EXPECT_NE(Status(), 0);
  EXPECT_EQ(TempConfig::Read(SysInst()), before); // byte for byte
  ExpectTerminalRestored();

  Restart();
  Run(install);
  WaitFor("overwrite");
  Keys("y");
  EXPECT_EQ(Status(), 0) << Stderr();
  EXPECT_NE(TempConfig::Read(SysInst()).find("Driver=/opt/hvl2/hvlodbc.so"), std::string::npos);
  ExpectTerminalRestored();
}

TEST_F(TerminalDialogs, CtrlCAndSignalsLeaveTheTerminalAndStoreNothing) {
  struct {
    const char *name;
    int signal; // 0: Ctrl+C typed
  } const ways[] = {{"Ctrl+C", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const auto &way : ways) {
    SCOPED_TRACE(way.name);
    Run({"add", kDriver});
    WaitFor("Data Source Setup");
    Type("sales");
    WaitFor("[sales");
    if (way.signal != 0)
      kill(Pid(), way.signal);
    else
      Keys("C-c");
    int status = Status();
    if (way.signal != 0) {
      EXPECT_EQ(status, 128 + way.signal); // the signal took its course
    }
    EXPECT_FALSE(TempConfig::Exists(UserIni()));
    ExpectTerminalRestored();
    Restart();
  }
}

// Bytes that are no UTF-8 are dropped, and only they: the character typed
// after them arrives.
TEST_F(TerminalDialogs, TypedBytesThatAreNoUtf8AreDroppedAlone) {
  Run({"add", kDriver});
  WaitFor("Data Source Setup");
  const std::string empty = "name: [" + std::string(30, ' ');
  struct Case {
    const char *what, *bytes, *shown;
  } const cases[] = {
      {"a byte that begins no character", "ff", "t1x"},
      {"a stray continuation byte", "80", "t1x"},
      {"a character cut short", "c3", "t1x"},
      {"a four-byte form cut short", "f0 9f 98", "t1x"},
      {"an overlong form", "c0 af", "t1x"},
      {"a surrogate", "ed a0 80", "t1x"},
      {"a well-formed character", "c3 a9", "t1\u00e9x"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Keys("C-u");
    WaitFor(empty);
    Type("t1");
    Bytes(c.bytes);
    Type("x");
    WaitFor(std::string("name: [") + c.shown + " ");
  }
  Keys("Escape");
  Status();
  EXPECT_FALSE(TempConfig::Exists(UserIni()));
  ExpectTerminalRestored();
}

// A paste goes into the focused field as text: a Tab is text and moves no
// focus, a line end presses no button; what the field cannot hold (a line
// end, bytes that are no UTF-8, more than its bound) is refused whole with
// the bell, and the field stays as it was.
TEST_F(TerminalDialogs, APasteIsTextForTheFocusedField) {
  Run({"add", kDriver});
  WaitFor("Data Source Setup");
  const std::string empty = "name: [" + std::string(30, ' ');
  struct Case {
    const char *what;
    std::string pasted, shown; // the field after the paste and a typed "z"
    bool refused;
  } const cases[] = {
      {"plain text", "sales", "salesz", false},
      {"a Tab", "a\tb", "a?bz", false},
      {"an escape sequence", "a\033[Bb", "z", true},
      {"a line end", "a\nb", "z", true},
      {"a carriage return", "a\rb", "z", true},
      {"bytes that are no UTF-8", "a\xff", "z", true},
      {"more than the field holds (32)", std::string(33, 'n'), "z", true},
      {"as much as the field holds", std::string(31, 'n'), std::string(31, 'n') + "z", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Keys("C-u");
    WaitFor(empty);
    Paste(c.pasted);
    EXPECT_EQ(Rang(), c.refused);
    Type("z");
    WaitFor("name: [" + c.shown + " ");
  }
  // Typing beyond the bound rings too, and leaves the field as it was.
  Type("y");
  EXPECT_TRUE(Rang());
  // The dialog is still open, nothing stored; a pasted description is
  // stored as it came, its Tab included.
  Keys("C-u");
  Type("sales");
  Keys("Tab");
  Paste("north\twing");
  Keys("Enter");
  EXPECT_EQ(Status(), 0) << Stderr();
  EXPECT_NE(TempConfig::Read(UserIni()).find("Description=north\twing\n"), std::string::npos)
      << TempConfig::Read(UserIni());
  ExpectTerminalRestored();
}

// The login dialog's password takes 41 characters: a longer paste is
// refused, never cut to its first 41.
TEST_F(TerminalDialogs, APasswordLongerThanItsFieldIsRefusedNotCut) {
  TempConfig::Write(UserIni(), "[ODBC Data Sources]\nsales=" + kDriver + "\n\n[sales]\nDriver=" +
                                   kDriver + "\nHost=db1\nUserName=scott\n");
  Run({"connect", "sales"});
  WaitFor("Password:");
  Paste(std::string(60, 'p'));
  EXPECT_TRUE(Rang());
  Paste(std::string(40, 'q'));
  Type("rs");
  WaitFor("[" + std::string(41, '*') + " ");
  EXPECT_TRUE(Rang());
  Keys("Enter");
  EXPECT_EQ(Status(), 0) << Stderr();
  EXPECT_NE(Stdout().find(";PWD=" + std::string(40, 'q') + "r;"), std::string::npos) << Stdout();
  ExpectTerminalRestored();
}

// A terminal that cannot draw the dialogs opens none: odbcadm ends at once,
// naming the terminal, and never says the user cancelled.
TEST_F(TerminalDialogs, ATerminalThatCannotDrawTheDialogOpensNone) {
  TempConfig::Write(UserIni(), "[ODBC Data Sources]\nsales=" + kDriver + "\n\n[sales]\nDriver=" +
                                   kDriver + "\nHost=db1\nUserName=scott\n");
  std::string before = TempConfig::Read(UserIni());
  struct Case {
    const char *term;
    int columns, lines;
    std::vector<std::string> command;
    const char *said;
  } const cases[] = {
      {"dumb", 80, 24, {"add", kDriver}, "cannot draw the dialog on terminal \"dumb\""},
      {"no-such-terminal", 80, 24, {"add", kDriver}, "terminal \"no-such-terminal\""},
      {"", 80, 12, {"add", kDriver}, "of 12 lines and 80 columns"},
      {"", 50, 24, {"configure", "sales"}, "of 24 lines and 50 columns"},
      {"dumb", 80, 24, {"connect", "sales"}, "cannot draw the dialog on terminal \"dumb\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + c.command[0]);
    Run(c.command, c.columns, c.lines, c.term);
    EXPECT_EQ(Status(), 1);
    std::string err = Stderr();
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_EQ(err.find("cancelled"), std::string::npos) << err;
    EXPECT_EQ(TempConfig::Read(UserIni()), before);
    std::string stty = TempConfig::Read(Out("stty.before"));
    EXPECT_EQ(TempConfig::Read(Out("stty.after")), stty);
    Restart();
  }
}

TEST_F(TerminalDialogs, WithoutAnyTerminalTheDialogFailsAtOnce) {
  // setsid: a session of its own, so no controlling terminal; no display.
  int status = 0;
  std::string err = Shell("setsid -w " + Quote(HVL_ODBCADM) + " add " + Quote(kDriver) +
                              " </dev/null 2>&1 >/dev/null",
                          &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("no display"), std::string::npos) << err;
  EXPECT_FALSE(TempConfig::Exists(UserIni()));
  // The setup library's own answer: the login dialog has nowhere to open.
  TempConfig::Write(UserIni(), "[ODBC Data Sources]\nsales=" + kDriver +
                                   "\n\n[sales]\nDriver=" + kDriver + "\nUserName=scott\n");
  err = Shell("setsid -w " + Quote(HVL_ODBCADM) + " connect sales </dev/null 2>&1 >/dev/null",
              &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("Can't load Window. Err: -2103"), std::string::npos) << err;
  EXPECT_NE(err.find("without a display"), std::string::npos) << err;
}

} // namespace
