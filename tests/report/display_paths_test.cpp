#include "report/display_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fixtures.h"

namespace quorvel::report {
namespace {

namespace fs = std::filesystem;
using testing::ScopedCwd;
using testing::TempDir;

// Builds the map the way the reports do and checks that the single-path
// routine agrees with it for every file.
DisplayPathMap build_checked(const std::vector<std::string>& files, const std::string& root) {
  std::vector<std::string_view> views(files.begin(), files.end());
  DisplayPathMap map = build_display_paths_for(views, root);
  std::sort(views.begin(), views.end());
  views.erase(std::unique(views.begin(), views.end()), views.end());
  EXPECT_EQ(map.size(), views.size());
  for (const std::string& f : files) {
    EXPECT_EQ(lookup_shown_path(map, f), display_path(f, root)) << f;
  }
  return map;
}

// Creates `dirs` directories d0, d1, ... under `tmp`, each with `per_dir` files named
// `stem`0.py, `stem`1.py, ..., and returns their paths, directory by directory.
std::vector<std::string> make_tree(TempDir& tmp, int dirs, int per_dir, const std::string& stem) {
  std::vector<std::string> files;
  for (int d = 0; d < dirs; ++d) {
    for (int f = 0; f < per_dir; ++f) {
      const std::string rel = "d" + std::to_string(d) + "/" + stem + std::to_string(f) + ".py";
      tmp.touch(rel);
      files.push_back(tmp.str() + "/" + rel);
    }
  }
  return files;
}

TEST(DisplayPaths, ShownPathsRelativeToTheRoot) {
  TempDir tmp;
  tmp.touch("repo/src/pkg/m.py");
  tmp.touch("repo/m.py");
  tmp.touch("repo/caf\xff.py");
  tmp.touch("repo2/a.py");
  tmp.touch("other/x.py");
  ScopedCwd cwd(tmp.path() / "repo");

  const struct {
    std::string file;
    std::string shown;
  } cases[] = {
      {"src/pkg/m.py", "src/pkg/m.py"},
      {"./src/pkg/m.py", "src/pkg/m.py"},
      {"src//pkg/m.py", "src/pkg/m.py"},  // another spelling: same shown path
      {"m.py", "m.py"},                   // no parent to canonicalize
      {"caf\xff.py", "caf\xEF\xBF\xBD.py"},
      {tmp.str() + "/repo/src/pkg/m.py", "src/pkg/m.py"},
      {"src/pkg/../pkg/m.py", "src/pkg/m.py"},
      {"../other/x.py", "../other/x.py"},                      // outside: as given
      {tmp.str() + "/repo2/a.py", tmp.str() + "/repo2/a.py"},  // whole-component test
      {"src/gone.py", "src/gone.py"},                          // deleted: as given
      {"nodir/gone.py", "nodir/gone.py"},
      {"", ""},
  };
  std::vector<std::string> files;
  for (const auto& c : cases) files.push_back(c.file);
  const DisplayPathMap map = build_checked(files, ".");
  for (const auto& c : cases) EXPECT_EQ(lookup_shown_path(map, c.file), c.shown) << c.file;
}

TEST(DisplayPaths, LinksAreFollowedToTheirTargets) {
  TempDir tmp;
  const std::string root = tmp.str() + "/repo";
  tmp.touch("repo/real/a.py");
  tmp.touch("outside/b.py");
  fs::create_symlink(root + "/real/a.py", root + "/link.py");
  fs::create_symlink(tmp.str() + "/outside/b.py", root + "/out.py");
  fs::create_directory_symlink(root + "/real", root + "/linkdir");
  fs::create_directory_symlink(tmp.str() + "/outside", root + "/outdir");
  fs::create_directory_symlink(root, tmp.str() + "/rootlink");

  const struct {
    std::string file;
    std::string shown;
  } cases[] = {
      {root + "/link.py", "real/a.py"},
      {root + "/out.py", root + "/out.py"},
      {root + "/linkdir/a.py", "real/a.py"},
      {root + "/outdir/b.py", root + "/outdir/b.py"},
  };
  std::vector<std::string> files;
  for (const auto& c : cases) files.push_back(c.file);
  for (const std::string& r : {root, tmp.str() + "/rootlink", tmp.str() + "/rootlink/"}) {
    const DisplayPathMap map = build_checked(files, r);
    for (const auto& c : cases) EXPECT_EQ(lookup_shown_path(map, c.file), c.shown) << c.file;
  }
}

TEST(DisplayPaths, RootThatIsMissingOrAFile) {
  TempDir tmp;
  const std::string file = tmp.touch("repo/a.py");
  // A root that cannot be canonicalized is compared as given: canonical files
  // never start with it, but a missing file whose text does is cut.
  const std::vector<std::string> files = {file, "ghost/x.py"};
  const DisplayPathMap missing = build_checked(files, "ghost");
  EXPECT_EQ(lookup_shown_path(missing, file), file);
  EXPECT_EQ(lookup_shown_path(missing, "ghost/x.py"), "x.py");
  // A root naming the member file itself leaves nothing to show.
  const DisplayPathMap self = build_checked(files, file);
  EXPECT_EQ(lookup_shown_path(self, file), "");
}

TEST(DisplayPaths, ManyFilesResolvedInParallelInInputOrder) {
  TempDir tmp;
  const std::vector<std::string> files = make_tree(tmp, 20, 20, "f");
  const DisplayPathMap map = build_checked(files, tmp.str());
  EXPECT_EQ(lookup_shown_path(map, files[57]), "d2/f17.py");
  EXPECT_TRUE(build_display_paths({}, tmp.str()).empty());
}

TEST(DisplayPaths, LargeReportsDeduplicatedAndResolvedOnThePool) {
  // More members than one block, more directories and files than are resolved inline: the
  // blocks' lists are merged and the directories and files resolved on the pool.
  TempDir tmp;
  const std::vector<std::string> distinct = make_tree(tmp, 300, 8, "m");
  std::vector<std::string_view> members;
  for (size_t k = 0; k < 70000; ++k) members.push_back(distinct[(k * 7919) % distinct.size()]);
  const DisplayPathMap map = build_display_paths_for(members, tmp.str());
  EXPECT_EQ(map.size(), distinct.size());
  for (const std::string& f : distinct) {
    EXPECT_EQ(lookup_shown_path(map, f), display_path(f, tmp.str())) << f;
  }
  EXPECT_EQ(lookup_shown_path(map, distinct[42]), "d5/m2.py");
}

}  // namespace
}  // namespace quorvel::report
