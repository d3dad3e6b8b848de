// What the store meets outside its own writers: a kill while a file is
// first made, a file bind-mounted into a container, a user file that another
// program created empty, and a writer that rewrites files in place without
// a lock (unixODBC's libodbcinst).
//
// The tests that run the installer tool (inst_tool.c) load the library that
// INST_TOOL_LIB names, when set: that measures another build the same way.
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "atomicfile/fileops.h"
#include "inst_env.h"
#include "store.h"

namespace {

namespace fs = std::filesystem;

using Hazards = InstEnv;

// Starts the installer tool with args (and INST_TOOL_LIB=lib when given).
pid_t StartTool(std::vector<std::string> args, const char *lib = nullptr) {
  pid_t pid = fork();
  if (pid == 0) {
    if (lib != nullptr)
      setenv("INST_TOOL_LIB", lib, 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::vector<char *> argv{const_cast<char *>(INST_TOOL_PATH)};
    for (std::string &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(INST_TOOL_PATH, argv.data());
    _exit(127);
  }
  return pid;
}

TEST_F(Hazards, AKillWhileAFileIsFirstMadeLeavesNoFileOrTheWholeOne) {
  const std::vector<std::string> args = {"user", "write", "s", "Host", "h", "odbc.ini"};
  // How long a whole run takes here, so that the kills land anywhere in it.
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) {
    fs::remove(UserDsn());
    ASSERT_EQ(Wait(StartTool(args)), 0);
  }
  const std::string whole = Slurp(UserDsn());
  long span = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
          .count() /
      5);
  std::mt19937 rng(7);
  int absent = 0, complete = 0, other = 0;
  constexpr int kKills = 150;
  for (int round = 0; round < kKills; ++round) {
    fs::remove(UserDsn());
    pid_t kid = StartTool(args);
    long ns = static_cast<long>(rng() % static_cast<unsigned long>(span));
    struct timespec ts = {ns / 1'000'000'000L, ns % 1'000'000'000L};
    nanosleep(&ts, nullptr);
    kill(kid, SIGKILL);
    Wait(kid);
    if (!Exists(UserDsn()))
      ++absent;
    else if (Slurp(UserDsn()) == whole && ModeOf(UserDsn()) == 0600)
      ++complete;
    else
      ++other;
  }
  std::printf("%d kills while the file was first made: %d left no file, %d the whole one, "
              "%d anything else\n",
              kKills, absent, complete, other);
  EXPECT_EQ(other, 0);
}

// Fails every rename with EBUSY, as for a file that is a mount point.
class BusyRename : public hvl::atomicfile::FileOps {
public:
  int Rename(const std::string &, const std::string &) override { return -EBUSY; }
};

TEST_F(Hazards, ABindMountedFileIsRewrittenInPlace) {
  const std::string before = "; kept\n[s]\nHost=a\n";
  Put(UserDsn(), before);
  chmod(UserDsn().c_str(), 0640);
  struct stat old {};
  stat(UserDsn().c_str(), &old);
  {
    BusyRename ops;
    hvl::atomicfile::SetOps(&ops);
    EXPECT_TRUE(SQLWritePrivateProfileString("s", "Host", "b", "odbc.ini"));
    // Shorter than before: what lay beyond the new end is cut off.
    EXPECT_TRUE(SQLWritePrivateProfileString("s", "Host", nullptr, "odbc.ini"));
    hvl::atomicfile::SetOps(nullptr);
  }
  struct stat now {};
  stat(UserDsn().c_str(), &now);
  EXPECT_EQ(Slurp(UserDsn()), "; kept\n[s]\n");
  EXPECT_EQ(now.st_ino, old.st_ino);
  EXPECT_EQ(ModeOf(UserDsn()), 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/home"), fs::directory_iterator()), 1);

  // The same on a real bind mount, where this process may make one in a
  // mount namespace of its own.
  const std::string outside = root_ + "/outside.ini";
  Put(outside, before);
  pid_t kid = Spawn([&] {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(outside.c_str(), UserDsn().c_str(), nullptr, MS_BIND, nullptr) != 0)
      return 77;
    bool ok = SQLWritePrivateProfileString("s", "Host", "mounted", "odbc.ini");
    return ok ? 0 : 1;
  });
  int rc = Wait(kid);
  if (rc == 77) {
    std::printf("note: no bind mount possible here; only the injected EBUSY was tried\n");
    return;
  }
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Slurp(outside), "; kept\n[s]\nHost=mounted\n");
}

// Some programs create an empty user odbc.ini readable by everyone when they
// merely list data sources; the first write into it makes it private, as a
// new file would be. Shared files keep what they have.
TEST_F(Hazards, AnEmptyUserFileIsWrittenAsANewOne) {
  Put(UserDsn(), "");
  chmod(UserDsn().c_str(), 0644);
  Put(SystemDsn(), "");
  chmod(SystemDsn().c_str(), 0644);
  SQLSetConfigMode(ODBC_USER_DSN);
  ASSERT_TRUE(SQLWriteDSNToIni("pw", "Drv"));
  ASSERT_TRUE(SQLSetKeywordValue("pw", "PWD", "secret", -1));
  EXPECT_EQ(ModeOf(UserDsn()), 0600u);
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  ASSERT_TRUE(SQLWriteDSNToIni("pw", "Drv"));
  EXPECT_EQ(ModeOf(SystemDsn()), 0644u);
  // A user file with content keeps its mode, as any existing file does.
  chmod(UserDsn().c_str(), 0640);
  SQLSetConfigMode(ODBC_USER_DSN);
  ASSERT_TRUE(SQLSetKeywordValue("pw", "PWD", "other", -1));
  EXPECT_EQ(ModeOf(UserDsn()), 0640u);
}

// Our writer and unixODBC's, which truncates the file and writes it again in
// place without a lock, on one file at once. Ours must never write back a
// file it read in the middle of such a rewrite: the seed section outside
// both writers' sections survives every round. (The peer itself may still
// lose our keys: it reads and rewrites without a lock.)
TEST_F(Hazards, OurWriterBesideOneThatTakesNoLock) {
  const char *peer = "libodbcinst.so.2";
  if (void *h = dlopen(peer, RTLD_NOW | RTLD_LOCAL); h == nullptr)
    GTEST_SKIP() << "unixODBC's libodbcinst (package libodbcinst2) is not installed";
  else
    dlclose(h);
  // unixODBC finds the user's file through ODBCINI or the password database,
  // never through HOME.
  setenv("ODBCINI", UserDsn().c_str(), 1);
  const std::string seed = "[seed]\nKeep=1\n";
  constexpr int kRounds = 10, kWrites = 150;
  int seedLost = 0, oursLost = 0, peerLost = 0;
  for (int round = 0; round < kRounds; ++round) {
    Put(UserDsn(), seed);
    pid_t ours = StartTool({"user", "loop", "ours", std::to_string(kWrites), "odbc.ini"});
    pid_t theirs = StartTool({"user", "loop", "peer", std::to_string(kWrites), "odbc.ini"}, peer);
    EXPECT_EQ(Wait(ours), 0);
    EXPECT_EQ(Wait(theirs), 0);
    pinst::DropCache();
    seedLost += Profile("seed", "Keep", "odbc.ini") != "1";
    for (int i = 0; i < kWrites; ++i) {
      std::string key = "K" + std::to_string(i);
      oursLost += Profile("ours", key.c_str(), "odbc.ini") == "<none>";
      peerLost += Profile("peer", key.c_str(), "odbc.ini") == "<none>";
    }
  }
  std::printf("%d rounds of %d writes each: seed lost in %d; keys missing at the end: ours %d, "
              "the peer's %d\n",
              kRounds, kWrites, seedLost, oursLost, peerLost);
  EXPECT_EQ(seedLost, 0);
}

} // namespace
