// The store as other users meet it, each run as a user of its own through
// setpriv: symbolic links that one user plants in a shared folder for another
// to follow, and a user without a home folder. INST_TOOL_LIB, when set,
// reaches the installer tool (see hazards_test.cpp).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "inst_env.h"
#include "support/io.h"

namespace {

namespace fs = std::filesystem;

// Two users without entries in the password database, as setpriv allows.
constexpr uid_t kAlice = 40001, kBob = 40002;
constexpr uid_t kRoot = 0;

class AsOtherUsers : public InstEnv {
protected:
  void SetUp() override {
    if (getuid() != 0)
      GTEST_SKIP() << "needs root to act as two users (setpriv)";
    if (access("/usr/bin/setpriv", X_OK) != 0)
      GTEST_SKIP() << "setpriv (package util-linux) is not installed";
    InstEnv::SetUp();
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    shared_ = root_ + "/shared";
    alice_ = root_ + "/alice";
    fs::create_directories(shared_);
    fs::create_directories(alice_);
    ASSERT_EQ(chmod(shared_.c_str(), 01777), 0); // as /tmp is
    ASSERT_EQ(chown(alice_.c_str(), kAlice, kAlice), 0);
  }

  // Runs command as user uid in folder cwd (the test's root unless given),
  // with only the environment env ("VAR=value ..."); its output, and its exit
  // status in *status.
  std::string Run(uid_t uid, std::string env, const std::string &command, int *status = nullptr,
                  std::string cwd = {}) {
    if (const char *lib = getenv("INST_TOOL_LIB"))
      env += std::string(" INST_TOOL_LIB=") + lib;
    std::string cmd = "cd '" + (cwd.empty() ? root_ : cwd) +
                      "' && setpriv --reuid=" + std::to_string(uid) +
                      " --regid=" + std::to_string(uid) + " --clear-groups -- env -i " + env + " " +
                      command + " 2>&1";
    return hvl::test::CommandOutput(cmd, status);
  }
  // The installer tool (inst_tool.c) with args.
  std::string Tool(uid_t uid, const std::string &env, const std::string &args,
                   int *status = nullptr, std::string cwd = {}) {
    return Run(uid, env, INST_TOOL_PATH " " + args, status, std::move(cwd));
  }

  // Makes a symbolic link at path to target, owned by uid.
  static void Link(const std::string &target, const std::string &path, uid_t uid) {
    fs::create_symlink(target, path);
    ASSERT_EQ(lchown(path.c_str(), uid, uid), 0);
  }

  static void PutAs(const std::string &path, const std::string &text, uid_t uid, mode_t mode) {
    Put(path, text);
    ASSERT_EQ(chown(path.c_str(), uid, uid), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }

  std::string shared_, alice_;
};

// The kernel's rule for links in shared folders (fs.protected_symlinks): a
// link in a sticky folder that everyone may write is followed only by its
// owner, or when the folder's owner owns it too. The store keeps the rule
// for every path it opens, writes, replaces or sets the mode of: a refused
// link changes nothing and says why.
TEST_F(AsOtherUsers, LinksInSharedFoldersAreFollowedOnlyWhereTheKernelWould) {
  const std::string secret = "[user]\n\tname = Alice\n";
  struct Case {
    const char *what;
    uid_t linkOwner; // who planted shared/odbc.ini
    uid_t follower;  // who writes through it
    bool sticky;     // the shared folder's sticky bit
    bool followed;
  } cases[] = {
      {.what = "another user's link, followed by its victim",
       .linkOwner = kBob,
       .follower = kAlice,
       .sticky = true,
       .followed = false},
      {.what = "another user's link, followed by root (a post-install step)",
       .linkOwner = kBob,
       .follower = kRoot,
       .sticky = true,
       .followed = false},
      {.what = "the follower's own link",
       .linkOwner = kAlice,
       .follower = kAlice,
       .sticky = true,
       .followed = true},
      {.what = "a link of the folder's owner",
       .linkOwner = kRoot,
       .follower = kAlice,
       .sticky = true,
       .followed = true},
      {.what = "another user's link in a folder without the sticky bit",
       .linkOwner = kBob,
       .follower = kAlice,
       .sticky = false,
       .followed = true},
  };
  const std::string link = shared_ + "/odbc.ini", target = alice_ + "/.gitconfig";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(link);
    PutAs(target, secret, kAlice, 0600);
    ASSERT_EQ(chmod(shared_.c_str(), c.sticky ? 01777 : 0777), 0);
    Link(target, link, c.linkOwner);
    for (const char *mode : {"system", "user"}) {
      std::string env = "HOME=" + alice_ + " ODBCSYSINI=" + shared_ + " ODBCINI=" + link;
      int status = -1;
      std::string out =
          Tool(c.follower, env, std::string(mode) + " write Other Key v odbc.ini", &status);
      EXPECT_TRUE(fs::is_symlink(link)) << mode;
      if (c.followed) {
        EXPECT_EQ(out, "ok\n") << mode;
        EXPECT_NE(Slurp(target).find("[Other]\nKey=v\n"), std::string::npos) << mode;
        PutAs(target, secret, kAlice, 0600);
        continue;
      }
      EXPECT_EQ(status, 1) << mode << ": " << out;
      EXPECT_NE(out.find("refusing to follow the symbolic link " + link), std::string::npos)
          << mode << ": " << out;
      EXPECT_EQ(Slurp(target), secret) << mode;
      EXPECT_EQ(ModeOf(target), 0600u) << mode;
      // Reading through it is refused as well, with the same reason.
      out = Tool(c.follower, env, std::string(mode) + " read Other Key odbc.ini", &status);
      EXPECT_NE(out.find("refusing to follow"), std::string::npos) << mode << ": " << out;
    }
  }

  // A link that leads nowhere creates nothing, and a chain is checked at
  // every link: Alice's own link to Bob's is still Bob's link.
  ASSERT_EQ(chmod(shared_.c_str(), 01777), 0);
  fs::remove(link);
  Link(alice_ + "/new.ini", link, kBob);
  std::string env = "HOME=" + alice_ + " ODBCSYSINI=" + shared_;
  EXPECT_NE(Tool(kAlice, env, "system write Other Key v odbc.ini").find("refusing"),
            std::string::npos);
  EXPECT_FALSE(Exists(alice_ + "/new.ini"));
  fs::remove(link);
  Link(shared_ + "/hop", link, kAlice);
  Link(target, shared_ + "/hop", kBob);
  EXPECT_NE(Tool(kAlice, env, "system write Other Key v odbc.ini").find("refusing"),
            std::string::npos);
  EXPECT_EQ(Slurp(target), secret);

  // The kernel agrees where its rule is switched on: a program that leaves
  // the links to it is refused the same link.
  std::ifstream sysctl("/proc/sys/fs/protected_symlinks");
  int on = 0;
  if (!(sysctl >> on) || on != 1) {
    std::printf("note: fs.protected_symlinks is not 1 here; the kernel's own refusal is not "
                "checked\n");
    return;
  }
  fs::remove(shared_ + "/hop");
  fs::remove(link);
  Link(target, link, kBob);
  int status = -1;
  Run(kAlice, "", "/bin/cat " + link, &status);
  EXPECT_NE(status, 0) << "the kernel followed another user's link in a shared folder";
}

// No HOME and no entry in the password database: the user's files have no
// place, and the current folder is not one.
TEST_F(AsOtherUsers, AUserWithoutAHomeGetsNoUserFiles) {
  const std::string cwd = root_ + "/cwd";
  fs::create_directories(cwd);
  ASSERT_EQ(chmod(cwd.c_str(), 0777), 0);
  std::string env = "ODBCSYSINI=" + shared_;
  for (const char *args :
       {"user write Drv Driver /d.so odbcinst.ini", "both write Drv Driver /d.so odbcinst.ini",
        "user write s Host h odbc.ini", "both write s Host h odbc.ini"}) {
    int status = -1;
    std::string out = Tool(kAlice, env, args, &status, cwd);
    EXPECT_EQ(status, 1) << args << ": " << out;
    EXPECT_NE(out.find("no home folder"), std::string::npos) << args << ": " << out;
  }
  EXPECT_TRUE(fs::is_empty(cwd));
  // The system files are still there for such a user.
  EXPECT_EQ(Tool(kAlice, env, "system write s Host h odbc.ini", nullptr, cwd), "ok\n");
}

} // namespace
