// Threads of one process on the store: writers that lose no update, and
// readers that keep reading the document they were given while writers
// make new ones. Built and run under ThreadSanitizer as well (scripts/test),
// which checks that every hand-off of a document between threads is ordered.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "inst_env.h"
#include "store.h"

namespace {

using Threads = InstEnv;

std::string Sources(int n) {
  std::string text = "[ODBC Data Sources]\n";
  for (int i = 0; i < n; ++i)
    text += "dsn" + std::to_string(i) + "=Drv\n";
  for (int i = 0; i < n; ++i)
    text += "\n[dsn" + std::to_string(i) + "]\nDriver=Drv\nHost=host" + std::to_string(i) + "\n";
  return text;
}

TEST_F(Threads, WritersLoseNoUpdateAndReadersReadConsistently) {
  Put(UserDsn(), Sources(50));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &failures] {
      for (int k = 0; k < 25; ++k) {
        std::string key = "T" + std::to_string(t) + "K" + std::to_string(k);
        if (!SQLSetKeywordValue("dsn7", key.c_str(), key.c_str(), -1))
          failures++;
        char buf[64];
        if (!SQLGetKeywordValue("dsn7", key.c_str(), buf, sizeof buf, nullptr) || key != buf)
          failures++;
        if (!SQLGetKeywordValue("dsn49", "Host", buf, sizeof buf, nullptr))
          failures++;
      }
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < 4; ++t)
    for (int k = 0; k < 25; ++k) {
      std::string key = "T" + std::to_string(t) + "K" + std::to_string(k);
      EXPECT_EQ(Value("dsn7", key.c_str()), key);
    }
}

// Readers take the cached document and let go of it at once or hold it a
// while, while writers of the same process rewrite the file: a writer must
// never edit a document that a reader still reads, nor one whose last reader
// has just let go of it without an order between the two.
TEST_F(Threads, ADocumentHandedToAReaderStaysAsItWas) {
  Put(UserDsn(), Sources(20));
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < 3; ++r)
    threads.emplace_back([&, r] {
      while (!stop.load()) {
        pinst::DocPtr doc;
        std::string error;
        if (!pinst::Load(UserDsn(), &doc, &error) || doc == nullptr) {
          failures++;
          continue;
        }
        std::string before = doc->Serialize();
        for (int i = 0; i < (r == 0 ? 1 : 20); ++i)
          if (!doc->HasSection("dsn19") || doc->Serialize() != before)
            failures++;
      }
    });
  for (int w = 0; w < 2; ++w)
    threads.emplace_back([&, w] {
      for (int k = 0; k < 30; ++k) {
        std::string key = "W" + std::to_string(w) + "K" + std::to_string(k);
        std::string error;
        if (!pinst::Update(
                UserDsn(), pinst::NewFile::kPrivate,
                [&](pinst::Document &d) { return d.Set("dsn3", key, "v"); }, &error))
          failures++;
      }
    });
  for (std::size_t i = 3; i < threads.size(); ++i)
    threads[i].join();
  stop = true;
  for (std::size_t i = 0; i < 3; ++i)
    threads[i].join();
  EXPECT_EQ(failures.load(), 0);
  for (int w = 0; w < 2; ++w)
    for (int k = 0; k < 30; ++k) {
      std::string key = "W" + std::to_string(w) + "K" + std::to_string(k);
      EXPECT_EQ(Value("dsn3", key.c_str()), "v");
    }
}

} // namespace
