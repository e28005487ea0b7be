#include "pipeline/scan.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cstdio>
#include <cstdlib>

#include "temp_tree.h"
#include "test_frontend.h"

namespace quorvel::pipeline {
namespace {

using testing::LineFrontend;
using testing::TempTree;

std::vector<std::string> summary(const std::vector<core::Def>& defs, size_t strip) {
  std::vector<std::string> out;
  for (const auto& d : defs) out.push_back(d.file->substr(strip) + ":" + d.name);
  return out;
}

TEST(Scan, IdenticalFilesAreExtractedOnceAndCopiedAfterwards) {
  TempTree t;
  t.write("a.tst", "f\ng\n");
  t.write("b.tst", "f\ng\n");      // identical to a
  t.write("c.tst", "f\r\ng\r\n");  // differs only in line ends
  t.write("d.tst", "f\ng\n");      // identical to a
  LineFrontend fe;
  FrontendList fes{&fe};
  std::vector<std::string> paths{t.root()};
  auto defs = discover_and_scan(paths, fes, std::nullopt);
  EXPECT_EQ(fe.extracted_files.load(), 2u);
  EXPECT_EQ(summary(defs, t.root().size() + 1),
            (std::vector<std::string>{"a.tst:f", "a.tst:g", "c.tst:f\r", "c.tst:g\r", "b.tst:f",
                                      "b.tst:g", "d.tst:f", "d.tst:g"}));
}

TEST(Scan, ListsJoinedByTheScanMatchTheFrontEndsOwnJoinAtAnyThreadCount) {
  // Files of very different sizes (one spans several of the join's stretches), empty files,
  // copies of big and small files, and a second front end whose list comes whole.
  TempTree t;
  std::string big;
  for (int i = 0; i < 2500; ++i) big += "b" + std::to_string(i) + "\n";
  t.write("a.tst", big);
  t.write("b.tst", "x\ny\n");
  t.write("c.tst", "");
  t.write("d.tst", big);  // identical to a
  t.write("e.tst", "z\n");
  t.write("f.tst", "x\ny\n");  // identical to b
  for (int i = 0; i < 40; ++i) t.write("g" + std::to_string(i) + ".tst", std::to_string(i % 7));
  t.write("h.tx", "p\nq\n");
  t.write("i.tx", "p\nq\n");  // identical to h
  std::vector<std::string> paths{t.root()};
  struct TxOnly final : LineFrontend {
    TxOnly() : LineFrontend("tx") {}
    std::span<const std::string_view> extensions() const override {
      static constexpr std::string_view exts[] = {"tx"};
      return exts;
    }
  };
  auto scan = [&](bool per_file, size_t threads) {
    TxOnly whole;
    LineFrontend lines("tst", false, false, per_file);
    FrontendList fes{&whole, &lines};
    // The scan makes an arena of its own: only a global limit reaches it.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    return summary(discover_and_scan(paths, fes, std::nullopt), t.root().size() + 1);
  };
  const std::vector<std::string> expected = scan(false, 1);
  ASSERT_EQ(expected.size(), 2500u * 2 + 4 + 1 + 40 + 4);
  for (size_t threads : {1, 8}) {
    EXPECT_EQ(scan(true, threads), expected) << threads;
    EXPECT_EQ(scan(false, threads), expected) << threads;
  }
}

TEST(Scan, CopiesFollowTheirFileEvenWhenItsDefinitionsAreSpreadOut) {
  TempTree t;
  t.write("a.tst", "f\ng\nh\n");
  t.write("b.tst", "x\n");
  t.write("c.tst", "f\ng\nh\n");  // identical to a
  LineFrontend fe("tst", false, true);
  FrontendList fes{&fe};
  std::vector<std::string> paths{t.root()};
  auto defs = discover_and_scan(paths, fes, std::nullopt);
  EXPECT_EQ(summary(defs, t.root().size() + 1),
            (std::vector<std::string>{"a.tst:f", "b.tst:x", "a.tst:g", "a.tst:h", "c.tst:f",
                                      "c.tst:g", "c.tst:h"}));
}

TEST(Scan, ManyCopiesNameTheirFirstFileInOrder) {
  TempTree t;
  // Three contents of one size, interleaved over 60 files: file i holds content i % 3.
  const char* contents[] = {"a\n", "b\n", "c\n"};
  auto name = [](int i) { return "f" + std::to_string(100 + i) + ".tst"; };
  for (int i = 0; i < 60; ++i) t.write(name(i), contents[i % 3]);
  LineFrontend fe;
  FrontendList fes{&fe};
  const auto files = discover_files(std::vector<std::string>{t.root()}, fes)[0];
  auto describe = [](const SetAside& parts) {
    std::vector<std::string> out;
    for (const auto& f : parts.to_extract) out.push_back("x " + *f.path);
    for (const auto& c : parts.copies) out.push_back(*c.copy.path + " <- " + *c.extracted.path);
    return out;
  };
  const SetAside all = set_aside_identical_files(files);
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) expected.push_back("x " + t.path(name(i)));
  for (int i = 3; i < 60; ++i) expected.push_back(t.path(name(i)) + " <- " + t.path(name(i % 3)));
  EXPECT_EQ(describe(all), expected);
  tbb::task_arena one(1);
  SetAside single;
  one.execute([&] { single = set_aside_identical_files(files); });
  EXPECT_EQ(describe(single), expected);
}

TEST(Scan, FrontendThatNeedsEveryFileGetsCopiesToo) {
  TempTree t;
  t.write("a.tst", "f\n");
  t.write("b.tst", "f\n");
  LineFrontend fe("tst", /*every_file=*/true);
  FrontendList fes{&fe};
  std::vector<std::string> paths{t.root()};
  auto defs = discover_and_scan(paths, fes, std::nullopt);
  EXPECT_EQ(fe.extracted_files.load(), 2u);
  EXPECT_EQ(defs.size(), 2u);
}

TEST(Scan, UnreadableAndEmptyFiles) {
  TempTree t;
  t.write("e1.tst", "");
  t.write("e2.tst", "");
  t.mkdir("dir.tst");  // a directory reaches the front end and yields nothing
  LineFrontend fe;
  FrontendList fes{&fe};
  auto parts =
      set_aside_identical_files(discover_files(std::vector<std::string>{t.root()}, fes)[0]);
  ASSERT_EQ(parts.copies.size(), 1u);
  EXPECT_EQ(*parts.copies[0].extracted.path, t.path("e1.tst"));
  EXPECT_EQ(*parts.copies[0].copy.path, t.path("e2.tst"));
  EXPECT_EQ(parts.to_extract.size(), 2u);  // dir.tst (no content) and e1.tst
}

TEST(Scan, FrontendsRunOnThreadsWithBigStacks) {
  // Every thread that does scan work, the one that joins the arena included, has room for
  // deep recursion. The pool's workers keep the stacks they were made with, and the tests
  // before this one may have made them: the scan runs in a fresh process, as in the tool,
  // where nothing uses the pool before it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct StackProbe final : core::Frontend {
    std::string_view code() const override { return "tst"; }
    std::span<const std::string_view> extensions() const override {
      static constexpr std::string_view e[] = {"tst"};
      return e;
    }
    std::span<const core::KindSpec* const> kinds(const core::RequestedKinds&) const override {
      return {};
    }
    std::vector<core::Def> extract(std::span<const core::SourceFile>,
                                   const core::RequestedKinds&) const override {
      tbb::parallel_for(0, 64, [&](int) {
        pthread_attr_t attr;
        size_t size = 0;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
        size_t seen = smallest.load();
        while (size < seen && !smallest.compare_exchange_weak(seen, size)) {
        }
      });
      return {};
    }
    bool needs_every_file(const core::RequestedKinds&) const override { return true; }
    mutable std::atomic<size_t> smallest{SIZE_MAX};
  } probe;
  FrontendList fes{&probe};
  std::vector<std::vector<core::SourceFile>> lists(1);
  EXPECT_EXIT(
      {
        scan_files(lists, fes, std::nullopt);
        std::fprintf(stderr, "smallest stack: %zu\n", probe.smallest.load());
        std::_Exit(probe.smallest.load() >= BIG_STACK_BYTES ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorvel::pipeline
