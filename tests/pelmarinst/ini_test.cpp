// The ini document: what it reads, and that a rewrite changes only what was
// edited.
#include <functional>

#include <gtest/gtest.h>

#include "ini.h"

using pinst::Document;

namespace {

Document Parse(const std::string &text) {
  return Document::Parse(std::make_shared<const std::string>(text));
}

TEST(IniParse, RoundTripsAnyText) {
  const char *cases[] = {
      "",                                         // empty file
      "[a]\nk=v",                                 // no final newline
      "\xEF\xBB\xBF[a]\r\nk = v\r\n",             // byte order mark and CRLF
      "; lead comment\n\n[a]\n  k\t=\tv  \n",     // spacing around keys and values
      "stray=before any section\n[a\nk=v\n",      // key before a header, unclosed header
      "[a]\n=no key\n\xFF\xFE bytes\n[a]\nk=2\n", // no key, invalid UTF-8, repeated section
  };
  for (const char *text : cases)
    EXPECT_EQ(Parse(text).Serialize(), text) << text;
}

// Every section's keys and values, and the length of an edited entry, as the
// document answers them.
std::vector<std::string> Model(const Document &d) {
  std::vector<std::string> out;
  for (std::string_view s : d.SectionNames()) {
    out.emplace_back("[" + std::string(s) + "]");
    for (std::string_view k : d.Keys(s)) {
      std::string_view v;
      EXPECT_TRUE(d.Get(s, k, &v));
      out.emplace_back(std::string(k) + "=" + std::string(v) + " " +
                       std::to_string(d.EntryLength(s, k, "new")));
    }
  }
  return out;
}

TEST(IniParse, ReadsTheSameBeforeAndAfterEveryLineIsRead) {
  std::string big = "[ODBC Data Sources]\n";
  for (int i = 0; i < 40; ++i)
    big += "dsn" + std::to_string(i % 30) + " = Driver " + std::to_string(i) + "\n";
  const std::string cases[] = {
      "",                                              // empty file
      "[a]\nk=v",                                      // no final newline
      "\xEF\xBB\xBF[a]\r\nk = v\r\n",                  // byte order mark and CRLF
      "stray=before\n[a\nk=v\n \t[b] trailing\nk=w\n", // unclosed header, header after blanks
      "[a]\nk=1\n;[x]\n#[y]\n=[z]\nk=2\n[A]\nj=3\n",   // headers in comments; repeated section
      big + "[dsn1]\nHost=h\n",                        // an indexed section, repeated keys
      "[a]\n\n\n[b]\r\n\r\nk\n",                       // blank lines, a bare key
  };
  for (const std::string &text : cases) {
    Document lazy = Parse(text);
    Document read = lazy;
    read.Expand();
    EXPECT_EQ(Model(lazy), Model(read)) << text;
    EXPECT_EQ(read.Serialize(), text);
  }
}

TEST(IniParse, Reads) {
  Document d = Parse("\xEF\xBB\xBF; c\n[ODBC Data Sources]\r\nSales = Drv \r\n"
                     "[Sales]\nHost= h1\nEmpty=\nBare\n#Port=1\n[sales]\nHost=h2\nPort=5\n"
                     "[open\nk=v\n");
  std::string_view v;
  ASSERT_TRUE(d.Get("odbc data sources", "SALES", &v));
  EXPECT_EQ(v, "Drv"); // trimmed, CR dropped
  ASSERT_TRUE(d.Get("SALES", "host", &v));
  EXPECT_EQ(v, "h1"); // the first entry wins
  // Of several sections of one name only the first is read, as unixODBC
  // reads them.
  EXPECT_FALSE(d.Get("Sales", "Port", &v));
  ASSERT_TRUE(d.Get("Sales", "Empty", &v));
  EXPECT_EQ(v, "");
  ASSERT_TRUE(d.Get("Sales", "Bare", &v));
  EXPECT_EQ(v, "");
  EXPECT_FALSE(d.Get("Sales", "#Port", &v)); // a comment
  EXPECT_FALSE(d.Get("Nope", "Host", &v));
  ASSERT_TRUE(d.Get("open", "k", &v)); // an unclosed header still opens a section
  std::vector<std::string_view> keys = d.Keys("sales");
  EXPECT_EQ(keys, (std::vector<std::string_view>{"Host", "Empty", "Bare"}));
  EXPECT_EQ(d.SectionNames(),
            (std::vector<std::string_view>{"ODBC Data Sources", "Sales", "open"}));
}

TEST(IniParse, NamesMatchIgnoringAsciiCaseOnly) {
  // Other ODBC programs compare names with strcasecmp: only ASCII letters
  // fold, so these are different sections and keys for them, and for us.
  Document d = Parse("[İstanbul]\nDriver=/real.so\nDrİver=/other.so\n"
                     "[ISTANBUL]\nDriver=/upper.so\n"
                     "[Ünïcode DSN]\nSchlüssel=1\n");
  struct {
    const char *section, *key, *value; // value null: not found
  } rows[] = {
      {"İstanbul", "driver", "/real.so"},
      {"İSTANBUL", "DRIVER", "/real.so"},  // ASCII letters fold, "İ" stays
      {"ISTANBUL", "Driver", "/upper.so"}, // not the dotted capital I's section
      {"istanbul", "Driver", "/upper.so"},
      {"i̇stanbul", "Driver", nullptr},     // the full lowercase of "İ" neither
      {"İstanbul", "DRİVER", "/other.so"}, // "İ" is not "I" in a key either
      {"Ünïcode dsn", "SCHLüSSEL", "1"},
      {"ünïcode dsn", "Schlüssel", nullptr}, // "Ü" is not "ü"
      {"Ünïcode dsn", "SCHLÜSSEL", nullptr},
  };
  for (const auto &r : rows) {
    std::string_view v;
    bool found = d.Get(r.section, r.key, &v);
    EXPECT_EQ(found, r.value != nullptr) << r.section << "/" << r.key;
    if (found && r.value != nullptr) {
      EXPECT_EQ(v, r.value) << r.section << "/" << r.key;
    }
  }
  EXPECT_EQ(d.SectionNames(),
            (std::vector<std::string_view>{"İstanbul", "ISTANBUL", "Ünïcode DSN"}));
  EXPECT_EQ(d.Keys("İSTANBUL"), (std::vector<std::string_view>{"Driver", "Drİver"}));

  // Edits too: setting "Drİver" leaves "Driver" alone, removing one section
  // leaves the other.
  ASSERT_TRUE(d.Set("ISTANBUL", "Drİver", "/evil.so"));
  ASSERT_TRUE(d.RemoveSection("İstanbul"));
  EXPECT_EQ(d.Serialize(), "[ISTANBUL]\nDriver=/upper.so\nDrİver=/evil.so\n"
                           "[Ünïcode DSN]\nSchlüssel=1\n");
}

TEST(IniEdit, KeepsEverythingElse) {
  const std::string before = "# header comment\n"
                             "[ODBC Data Sources]\n"
                             "a = Drv\n"
                             "\n"
                             "; about a\n"
                             "[a]\r\n"
                             "Driver   =   /old.so\r\n"
                             "Unknown=kept\r\n"
                             "; trailing comment of a\n"
                             "\n"
                             "[b]\n"
                             "Host=x";
  Document d = Parse(before);
  EXPECT_TRUE(d.Set("A", "driver", "/new.so")); // keeps "Driver   =   " and the CR
  EXPECT_TRUE(d.Set("a", "Port", "5432"));      // after the last entry, before the comment
  EXPECT_TRUE(d.Set("ODBC Data Sources", "b", "Drv"));
  EXPECT_TRUE(d.Set("b", "Port", "1")); // the file had no final newline
  EXPECT_TRUE(d.Set("New", "K", "V"));
  EXPECT_FALSE(d.Set("b", "HOST", "x")); // same value: no change
  EXPECT_EQ(d.Serialize(), "# header comment\n"
                           "[ODBC Data Sources]\n"
                           "a = Drv\n"
                           "b=Drv\n"
                           "\n"
                           "; about a\n"
                           "[a]\r\n"
                           "Driver   =   /new.so\r\n"
                           "Unknown=kept\r\n"
                           "Port=5432\n"
                           "; trailing comment of a\n"
                           "\n"
                           "[b]\n"
                           "Host=x\n"
                           "Port=1\n"
                           "\n"
                           "[New]\n"
                           "K=V\n");
}

TEST(IniEdit, Removes) {
  Document d = Parse("[x]\nk=1\n\n[a]\nk=1\nk=2\nj=3\n; note on b\n\n[b]\nk=1\n[a]\nk=9\n");
  EXPECT_TRUE(d.RemoveKey("A", "K")); // every entry, in every section of the name
  EXPECT_EQ(d.Serialize(), "[x]\nk=1\n\n[a]\nj=3\n; note on b\n\n[b]\nk=1\n[a]\n");
  EXPECT_FALSE(d.RemoveKey("a", "k"));
  EXPECT_TRUE(d.RemoveSection("a"));
  EXPECT_EQ(d.Serialize(), "[x]\nk=1\n\n; note on b\n\n[b]\nk=1\n");
  EXPECT_FALSE(d.HasSection("a"));
  EXPECT_FALSE(d.RemoveSection("a"));
  EXPECT_TRUE(d.Set("a", "k", "again"));
  std::string_view v;
  EXPECT_TRUE(d.Get("a", "k", &v));
}

// Removing a section that Set added gives the file back byte for byte,
// whatever the file's shape. Before, the blank line that set the new section
// off stayed behind: one more blank line for every add and remove.
TEST(IniEdit, RemovingAnAddedSectionGivesTheFileBack) {
  const char *files[] = {
      "",
      "\n",
      "; only a comment\n",
      "[A]\na=1\n",
      "[A]\na=1\n\n", // as unixODBC writes: a blank line after each section
      "[A]\na=1\n\n[B]\nb=2\n\n",
      "[A]\r\na=1\r\n",
      "[A]\na=1\n; trailing comment\n",
  };
  for (const char *file : files) {
    for (int added : {1, 2}) {
      Document d = Parse(file);
      EXPECT_TRUE(d.Set("New", "Driver", "/n.so"));
      if (added == 2) {
        EXPECT_TRUE(d.Set("Newer", "Driver", "/m.so"));
      }
      Document reread = Parse(d.Serialize()); // as the next process finds it
      if (added == 2) {
        EXPECT_TRUE(reread.RemoveSection("Newer"));
      }
      EXPECT_TRUE(reread.RemoveSection("New"));
      EXPECT_EQ(reread.Serialize(), file) << added << " added to: " << file;
    }
  }
}

// Of several sections of one name, the first is read and written, as
// unixODBC reads only the first: a key that only a later one has is new to
// the first. Before, "Setup" was read from and written to the last section,
// where unixODBC never looks.
TEST(IniEdit, DuplicateSectionsReadAndWriteTheFirst) {
  Document d = Parse("[d]\nDriver=/a.so\n\n[d]\nDriver=/b.so\nSetup=/b-setup.so\n");
  std::string_view v;
  EXPECT_FALSE(d.Get("d", "Setup", &v));
  EXPECT_FALSE(d.HasKey("D", "setup"));
  EXPECT_EQ(d.Keys("d"), (std::vector<std::string_view>{"Driver"}));
  EXPECT_TRUE(d.Set("d", "Driver", "/new.so"));
  EXPECT_TRUE(d.Set("d", "Setup", "/new-setup.so"));
  EXPECT_EQ(d.Serialize(), "[d]\nDriver=/new.so\nSetup=/new-setup.so\n\n"
                           "[d]\nDriver=/b.so\nSetup=/b-setup.so\n");
  EXPECT_EQ(d.EntryLength("d", "Setup", "x"), std::string("Setup=x").size());
  ASSERT_TRUE(d.Get("d", "Setup", &v));
  EXPECT_EQ(v, "/new-setup.so");
}

// Lines that an edit adds end as the file's lines do, taken from its first
// line end: before, every added line ended in LF, leaving a CRLF file with
// mixed line ends. The lines not edited stay byte for byte.
TEST(IniEdit, AddedLinesEndAsTheFilesOwn) {
  struct {
    const char *what;
    const char *before;
    std::function<void(Document &)> edit;
    const char *after;
  } const cases[] = {
      {"a new key", "[a]\r\nk=v\r\n", [](Document &d) { d.Set("a", "n", "1"); },
       "[a]\r\nk=v\r\nn=1\r\n"},
      {"a changed key", "[a]\r\nk=v\r\n", [](Document &d) { d.Set("a", "k", "w"); },
       "[a]\r\nk=w\r\n"},
      {"a new section, set off by a blank line", "[a]\r\nk=v\r\n",
       [](Document &d) { d.Set("b", "n", "1"); }, "[a]\r\nk=v\r\n\r\n[b]\r\nn=1\r\n"},
      {"a new section after a final blank line", "[a]\r\nk=v\r\n\r\n",
       [](Document &d) { d.Set("b", "n", "1"); }, "[a]\r\nk=v\r\n\r\n[b]\r\nn=1\r\n\r\n"},
      {"a listing line", "[ODBC Data Sources]\r\ns=D\r\n\r\n[s]\r\nDriver=D\r\n",
       [](Document &d) { d.Set("ODBC Data Sources", "t", "D"); },
       "[ODBC Data Sources]\r\ns=D\r\nt=D\r\n\r\n[s]\r\nDriver=D\r\n"},
      {"a last line without a line end gets the file's", "[a]\r\nk=v",
       [](Document &d) { d.Set("a", "n", "1"); }, "[a]\r\nk=v\r\nn=1\r\n"},
      {"the first line end decides", "[a]\r\nk=v\n", [](Document &d) { d.Set("a", "n", "1"); },
       "[a]\r\nk=v\nn=1\r\n"},
      {"an LF file stays LF", "[a]\nk=v\r\n", [](Document &d) { d.Set("a", "n", "1"); },
       "[a]\nk=v\r\nn=1\n"},
      {"a file without a line end gets LF", "[a]", [](Document &d) { d.Set("a", "n", "1"); },
       "[a]\nn=1\n"},
      {"behind a byte order mark", "\xEF\xBB\xBF[a]\r\n", [](Document &d) { d.Set("b", "n", "1"); },
       "\xEF\xBB\xBF[a]\r\n\r\n[b]\r\nn=1\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Document d = Parse(c.before);
    c.edit(d);
    EXPECT_EQ(d.Serialize(), c.after);
    // The edited document reads as the file it writes, and removing an added
    // section gives the file back.
    EXPECT_EQ(Parse(d.Serialize()).Serialize(), c.after);
    if (d.HasSection("b") && !Parse(c.before).HasSection("b")) {
      d.RemoveSection("b");
      EXPECT_EQ(d.Serialize(), c.before);
    }
  }
  // What EntryLength measures is the line that is written.
  Document d = Parse("[a]\r\n");
  EXPECT_EQ(d.EntryLength("a", "n", "1"), std::string("n=1\r").size());
}

TEST(IniEdit, LargeSectionsStayIndexed) {
  std::string text = "[ODBC Data Sources]\n";
  for (int i = 0; i < 100; ++i)
    text += "dsn" + std::to_string(i) + "=Drv\n";
  text += "; end\n";
  Document d = Parse(text);
  EXPECT_TRUE(d.Set("ODBC Data Sources", "extra", "Other"));
  EXPECT_TRUE(d.Set("ODBC Data Sources", "DSN7", "Changed"));
  EXPECT_TRUE(d.RemoveKey("ODBC Data Sources", "dsn50"));
  std::string_view v;
  ASSERT_TRUE(d.Get("ODBC Data Sources", "extra", &v));
  EXPECT_EQ(v, "Other");
  ASSERT_TRUE(d.Get("ODBC Data Sources", "dsn7", &v));
  EXPECT_EQ(v, "Changed");
  ASSERT_TRUE(d.Get("ODBC Data Sources", "dsn99", &v));
  EXPECT_FALSE(d.Get("ODBC Data Sources", "dsn50", &v));
  EXPECT_EQ(d.Keys("ODBC Data Sources").size(), 100u);
  Document again = Parse(d.Serialize());
  EXPECT_EQ(again.Serialize(), d.Serialize());
  EXPECT_EQ(d.Serialize().substr(d.Serialize().size() - 18), "extra=Other\n; end\n");
}

// Sections that grow, shrink, come and go in any order, in files that end
// in any of the ways a file can: each step must leave the text that the same
// edit makes on the file freshly read.
TEST(IniEdit, ManyEditsGiveWhatOneEditOnAFreshReadGives) {
  std::string list = "[ODBC Data Sources]\n";
  for (int i = 0; i < 30; ++i)
    list += "s" + std::to_string(i) + "=Drv\n";
  const std::string cases[] = {
      list + "; end of list\n\n[a]\nDriver=Drv\n\n[b]\nk=1\n; about c\n[c]\nk=2\n",
      "[a]\nDriver=Drv\n\n" + list,
      "; nothing but a comment",
      "[a]\r\nk=1\r\n" + list,
  };
  for (const std::string &text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    Document d = Parse(text);
    for (int i = 0; i < 80; ++i) {
      std::vector<std::function<bool(Document &)>> edits = {
          [&](Document &x) { return x.Set("ODBC Data Sources", "n" + std::to_string(i), "D"); },
          [&](Document &x) { return x.Set("a", "k" + std::to_string(i), "v"); },
      };
      if (i % 3 == 0)
        edits.emplace_back([&](Document &x) { return x.Set("new" + std::to_string(i), "K", "v"); });
      if (i % 5 == 0)
        edits.emplace_back([&](Document &x) { return x.RemoveSection("b"); });
      if (i % 7 == 0) {
        edits.emplace_back([&](Document &x) {
          return x.RemoveKey("ODBC Data Sources", "n" + std::to_string(i / 2));
        });
        edits.emplace_back(
            [&](Document &x) { return x.RemoveSection("new" + std::to_string(i - 3)); });
      }
      if (i % 11 == 0)
        edits.emplace_back([&](Document &x) { return x.Set("c", "k" + std::to_string(i), "w"); });
      for (const auto &edit : edits) {
        Document fresh = Parse(d.Serialize());
        bool expected = edit(fresh);
        ASSERT_EQ(edit(d), expected) << i;
        ASSERT_EQ(d.Serialize(), fresh.Serialize()) << i;
      }
    }
    Document again = Parse(d.Serialize());
    EXPECT_EQ(Model(d), Model(again));
  }
}

} // namespace
