// Whole-file replacement and the temporary files it leaves to clean up.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "atomicfile/atomicfile.h"
#include "atomicfile/lockedfile.h"
#include "atomicfile/tempfile.h"
#include "support/temp_config.h"

namespace {

namespace fs = std::filesystem;
using hvl::atomicfile::IsTempName;

TEST(AtomicFile, WhichNamesAreTemporaryFilesOfAPath) {
  const std::string path = "/some/folder/odbc.ini";
  struct Case {
    const char *entry;
    bool temporary;
  } const cases[] = {
      {".odbc.ini.tmp123.0", true},                                   // as TempName makes them
      {".odbc.ini.tmp1.42", true},   {".odbc.ini.tmp-backup", false}, // a user's own file
      {".odbc.ini.tmp123.", false},                                   // cut short
      {".odbc.ini.tmp123", false},   {".odbc.ini.tmp.1", false},
      {".odbc.ini.tmp12.3x", false}, {".odbcinst.ini.tmp1.2", false}, // another file's
      {"odbc.ini.tmp1.2", false},                                     // no leading dot
      {"odbc.ini", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(IsTempName(c.entry, path), c.temporary) << c.entry;
  EXPECT_TRUE(IsTempName(fs::path(hvl::atomicfile::TempName(path)).filename().string(), path));
}

TEST(AtomicFile, ReplaceWritesTheWholeFileAndStaleTemporariesGo) {
  const hvl::test::TempConfig config({"", "", "", ""}, "hvl-atomicfile");
  const fs::path dir = config.Root();
  const std::string path = (dir / "prefs.json").string();
  std::ofstream(dir / ".prefs.json.tmp99.7") << "left by a killed writer";
  std::ofstream(dir / ".prefs.json.tmp-mine") << "the user's";

  hvl::atomicfile::RemoveStaleTemps(path);
  ASSERT_TRUE(hvl::atomicfile::Replace(path, "{}\n", 0600));

  std::set<std::string> names;
  for (const auto &e : fs::directory_iterator(dir))
    names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"prefs.json", ".prefs.json.tmp-mine"}));
  EXPECT_EQ(hvl::test::TempConfig::Read(path), "{}\n");
  EXPECT_EQ(hvl::test::TempConfig::ModeOf(path), 0600u);

  // A folder that is not there: nothing is made, and no temporary is left.
  EXPECT_FALSE(hvl::atomicfile::Replace((dir / "none" / "x").string(), "x", 0600));
}

// The temporary file goes unless committed; the lock notices a file that
// another writer put in place of the one it locked.
TEST(AtomicFile, TempFileAndLockedFile) {
  const hvl::test::TempConfig config({"", "", "", ""}, "hvl-atomicfile");
  const fs::path dir = config.Root();
  const std::string path = (dir / "odbc.ini").string();
  auto count = [&] { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); };
  {
    hvl::atomicfile::TempFile temp;
    ASSERT_EQ(temp.Create(path, 0600), 0);
    ASSERT_EQ(temp.Write("dropped"), 0);
    EXPECT_EQ(count(), 1);
  }
  EXPECT_EQ(count(), 0) << "an uncommitted temporary file goes with its object";
  {
    hvl::atomicfile::TempFile temp;
    ASSERT_EQ(temp.Create(path, 0600), 0);
    ASSERT_EQ(temp.Write("[a]\n"), 0);
    ASSERT_EQ(temp.Sync(), 0);
    ASSERT_EQ(temp.CommitNoReplace(), 0);
    hvl::atomicfile::TempFile second;
    ASSERT_EQ(second.Create(path, 0600), 0);
    EXPECT_EQ(second.CommitNoReplace(), -EEXIST) << "the name is taken";
  }
  EXPECT_EQ(count(), 1);

  hvl::atomicfile::LockedFile file;
  ASSERT_EQ(file.Open(path, O_RDWR), 0);
  EXPECT_EQ(file.Stat().st_size, 4);
  int stale = ::open(path.c_str(), O_RDWR);
  ASSERT_TRUE(hvl::atomicfile::Replace(path, "[b]\n", 0600));
  file.Release(); // the writer that replaced the file is done with the old one
  hvl::atomicfile::LockedFile late;
  EXPECT_EQ(late.Lock(stale, path), hvl::atomicfile::LockedFile::kReplaced);
  EXPECT_EQ(late.Fd(), -1);
  EXPECT_EQ(hvl::atomicfile::LockedFile().Open((dir / "none").string(), O_RDWR), -ENOENT);
}

} // namespace
