// The terminal dialogs as only a real terminal shows them: the mouse,
// resizes, signals and Ctrl+C, bytes that are no UTF-8, pastes, and
// terminals that cannot draw them.
#include "tmux_session.h"

namespace hvl::test {
namespace {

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
} // namespace hvl::test
