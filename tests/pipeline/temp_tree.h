// A throw-away directory tree for tests that need real files, links and permissions.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace quorvel::testing {

// Makes a fresh directory under the system temp directory when constructed and removes it with
// everything inside when destroyed. Copying is deleted, so only one object ever removes a given
// tree.
class TempTree {
 public:
  TempTree() {
    std::string templ = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
    root_ = ::mkdtemp(templ.data());
  }
  ~TempTree() {
    // Restore permissions first so that removal cannot fail half-way.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // Symlinks are skipped because chmod follows them and would change the link target, which
      // may lie outside the tree.
      if (!it->is_symlink()) ::chmod(it->path().c_str(), 0755);
    }
    ::chmod(root_.c_str(), 0755);
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  std::string write(const std::string& rel, const std::string& content) const {
    std::string p = path(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    // Binary mode writes the bytes exactly as given, so \r\n line ends reach the file unchanged.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string mkdir(const std::string& rel) const {
    std::filesystem::create_directories(path(rel));
    return path(rel);
  }
  void symlink(const std::string& target, const std::string& rel) const {
    // The target is used as given and not joined to the root, so a relative target resolves from
    // the link's own directory.
    std::filesystem::create_symlink(target, path(rel));
  }

 private:
  std::string root_;
};

}  // namespace quorvel::testing
