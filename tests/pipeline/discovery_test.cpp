/*
 * Tests file discovery: which directory names the walk skips, how a path's extension is read, and
 * how discover_files turns the given paths into one sorted, de-duplicated candidate list per
 * frontend. Each walking test builds a scratch tree with TempTree and registers LineFrontend. It
 * then strips the tree root from the resulting paths, so the expectations compare short relative
 * text.
 */
#include "pipeline/discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_tree.h"
#include "test_frontend.h"

namespace quorvel::pipeline {
namespace {

using testing::LineFrontend;
using testing::TempTree;

// Turns each candidate's display path into text relative to the tree root. strip is the root's
// length plus one for the separator, so with a root of /tmp/x the path /tmp/x/src/a.tst becomes
// src/a.tst.
std::vector<std::string> texts(const std::vector<core::SourceFile>& files, size_t strip) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.path->substr(strip));
  return out;
}

TEST(Discovery, SkippedDirectoryNames) {
  for (const char* name : {"env", "out", "venv", ".git", "build", "target", "node_modules",
                           "__pycache__", "site-packages", ".ipynb_checkpoints", ".egg-info",
                           "foo.egg-info"}) {
    // Names match exactly, except that any name ending in .egg-info is also skipped, as
    // foo.egg-info shows.
    EXPECT_TRUE(is_skipped_dir_name(name)) << name;
  }
  // A different case, extra trailing characters, a dotless egg-info or a name that merely starts
  // with a skipped one are all kept.
  for (const char* name : {"Build", "venv4", "node_modules2", ".github", "egg-info", "src"}) {
    EXPECT_FALSE(is_skipped_dir_name(name)) << name;
  }
}

TEST(Discovery, Extensions) {
  // The extension is the text after the last dot of the final component. So ..py gives py, and a.
  // gives a present but empty extension.
  const std::pair<const char*, const char*> cases[] = {
      {"a.py", "py"}, {"dir/a.d.ts", "ts"}, {"..py", "py"}, {"a.", ""}, {"x.egg-info.py", "py"}};
  for (auto [path, ext] : cases) {
    ASSERT_TRUE(path_extension(path).has_value()) << path;
    EXPECT_EQ(*path_extension(path), ext) << path;
  }
  // A name whose only dot is its first character has no extension. So has a dotless file inside a
  // dotted directory, because only the final component counts.
  for (const char* none : {".bashrc", ".py", "..", "Makefile", "dir.x/file"}) {
    EXPECT_FALSE(path_extension(none).has_value()) << none;
  }
}

TEST(Discovery, WalksSortsAndSkips) {
  TempTree t;
  t.write("src/b.tst", "b");
  t.write("src/A.tst", "A");
  t.write("src/README.md", "no");
  t.write("src/a.TST", "case-sensitive extension");
  t.write("src/build/skipped.tst", "x");
  t.write("src/node_modules/skipped.tst", "x");
  t.write("src/.github/kept.tst", "x");
  t.write("src/pkg.tx/inner.tst", "x");  // a directory named like a source file
  t.write("src/foo.egg-info/skipped.tst", "x");
  t.write("build/top.tst", "a directory argument is walked whatever its name");

  LineFrontend fe;
  FrontendList fes{&fe};
  // missing.tst is kept although it does not exist, because an explicit file argument is judged by
  // its extension alone. missing.md is dropped for its extension, and src/b.tst, given again after
  // its directory, appears once.
  std::vector<std::string> paths{t.path("src"), t.path("build"), t.path("src/b.tst"),
                                 t.path("missing.tst"), t.path("missing.md")};
  auto lists = discover_files(paths, fes);
  ASSERT_EQ(lists.size(), 1u);
  size_t strip = t.root().size() + 1;
  // The order is bytewise, so uppercase A sorts before lowercase b. src/pkg.tx is listed itself as
  // well as its contents, because a directory whose name carries a frontend extension is a
  // candidate too. a.TST and README.md are absent because extensions are compared
  // case-sensitively.
  EXPECT_EQ(texts(lists[0], strip),
            (std::vector<std::string>{"build/top.tst", "missing.tst", "src/.github/kept.tst",
                                      "src/A.tst", "src/b.tst", "src/pkg.tx", "src/pkg.tx/inner.tst"}));
}

TEST(Discovery, LinksAreCandidatesButNeverWalked) {
  TempTree t;
  t.write("real/a.tst", "a");
  t.symlink(t.path("real"), "real/loop");          // a directory link loop
  t.symlink(t.path("real/a.tst"), "real/link.tst");  // a file link
  LineFrontend fe;
  FrontendList fes{&fe};
  std::vector<std::string> paths{t.path("real")};
  auto lists = discover_files(paths, fes);
  // The loop link is listed nowhere and nothing under it repeats, so links are not descended. The
  // file link is listed under its own name, not its target's.
  EXPECT_EQ(texts(lists[0], t.root().size() + 1),
            (std::vector<std::string>{"real/a.tst", "real/link.tst"}));
}

TEST(Discovery, UnreadableDirectoryContributesNothing) {
  // Root bypasses permission bits, so the locked directory would still be read and the expectation
  // would fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  TempTree t;
  t.write("d/ok.tst", "a");
  t.write("d/locked/hidden.tst", "a");
  ::chmod(t.path("d/locked").c_str(), 0);
  LineFrontend fe;
  FrontendList fes{&fe};
  std::vector<std::string> paths{t.path("d")};
  auto lists = discover_files(paths, fes);
  EXPECT_EQ(texts(lists[0], t.root().size() + 1), (std::vector<std::string>{"d/ok.tst"}));
}

TEST(Discovery, NonUtf8NamesStayDistinctFiles) {
  TempTree t;
  t.write("d/x\xff.tst", "first");
  t.write("d/x\xfe.tst", "second");
  LineFrontend fe;
  FrontendList fes{&fe};
  std::vector<std::string> paths{t.path("d")};
  auto lists = discover_files(paths, fes);
  // Two entries prove the two raw names were not merged into one file even though their display
  // text is equal.
  ASSERT_EQ(lists[0].size(), 2u);
  // Both show as the same text, yet each keeps the bytes it is read by.
  EXPECT_EQ(*lists[0][0].path, t.path("d/x\xEF\xBF\xBD.tst"));
  EXPECT_EQ(*lists[0][1].path, *lists[0][0].path);
  EXPECT_NE(lists[0][0].os_path, lists[0][1].os_path);
}

TEST(Discovery, FirstFrontendOwningTheExtensionWins) {
  TempTree t;
  t.write("a.tst", "a");
  LineFrontend first("one"), second("two");
  FrontendList fes{&first, &second};
  std::vector<std::string> paths{t.path("a.tst"), t.path("a.tst")};
  auto lists = discover_files(paths, fes);
  // The result holds one list per frontend in registration order. The first frontend claims the
  // file, and the path given twice is listed once.
  EXPECT_EQ(lists[0].size(), 1u);  // given twice, listed once
  EXPECT_TRUE(lists[1].empty());
}

}  // namespace
}  // namespace quorvel::pipeline
