/*
 * Turns the PATHS arguments into one file list per front end. Directory arguments are walked
 * recursively on the TBB pool, one task per listing entry, pruning skipped directory names and
 * never following links met on the way. Each candidate goes to the first front end claiming its
 * extension, and each list is then sorted and de-duplicated in parallel. check_path_arguments
 * stands apart: it reports the first unreadable argument as a message.
 */
#include "pipeline/discovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_for_each.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace quorvel::pipeline {

namespace {

struct Entry {
  std::string path;
  std::string name;
  bool is_dir = false;  // a real directory: links are never followed
};

// A directory that cannot be opened yields no entries and no error, so unreadable subtrees are
// silently left out.
std::vector<Entry> list_directory(const std::string& dir) {
  std::vector<Entry> entries;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return entries;
  std::string prefix = dir;
  // Avoids a doubled slash: "src" and "src/" both give "src/a.py" for entry "a.py".
  if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    Entry entry;
    entry.name = std::string(name);
    entry.path = prefix + entry.name;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      // Some file systems leave the type out of the listing; lstat keeps links unfollowed.
      struct stat st {};
      // An entry that vanished or cannot be inspected between readdir and lstat is dropped.
      if (::lstat(entry.path.c_str(), &st) != 0) continue;
      entry.is_dir = S_ISDIR(st.st_mode);
    } else {
      entry.is_dir = type == DT_DIR;
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(d);
  return entries;
}

// A directory contributes its contents first and then its own path, so the directory itself is a
// candidate too; recursing through walk_directory nests another parallel loop.
std::vector<std::string> walk_entry(const Entry& entry) {
  if (!entry.is_dir) return {entry.path};
  // Names are compared after lossy UTF-8 conversion.
  if (is_skipped_dir_name(core::lossy_utf8(entry.name))) return {};
  std::vector<std::string> out = walk_directory(entry.path);
  out.push_back(entry.path);
  return out;
}

// Unlike list_directory, stat follows links, so a link to a directory given as an argument is
// still walked.
bool is_directory_following_links(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Why `path` cannot be read as a file or directory; nothing when it can.
std::optional<std::string> path_argument_problem(const std::string& path) {
  struct stat st {};
  // Gives the errno text, for example when the path does not exist.
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) {
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr) return std::strerror(errno);
    ::closedir(d);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) return "not a regular file or directory";
  // Only regular files get here; the descriptor is opened solely to prove readability and closed
  // at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_path_arguments(std::span<const std::string> paths) {
  for (const std::string& p : paths) {
    if (std::optional<std::string> problem = path_argument_problem(p)) {
      return "quorvel: " + p + ": " + *problem;
    }
  }
  return std::nullopt;
}

bool is_skipped_dir_name(std::string_view name) {
  static constexpr std::array<std::string_view, 27> names = {
      "env",         "out",         "venv",          ".env",          ".tox",
      "dist",        ".git",        ".venv",         "venv2",         "venv3",
      "build",       ".next",       ".nuxt",         ".idea",         ".turbo",
      ".cache",      "target",      ".vscode",       ".direnv",       "coverage",
      "__pycache__", ".mypy_cache", ".ruff_cache",   "node_modules",  ".pytest_cache",
      "site-packages", ".ipynb_checkpoints"};
  if (std::find(names.begin(), names.end(), name) != names.end()) return true;
  // Covers both ".egg-info" itself and names such as "pkg.egg-info".
  return name.size() >= 9 && name.ends_with(".egg-info");
}

std::vector<std::string> walk_directory(const std::string& dir) {
  std::vector<Entry> entries = list_directory(dir);
  // One slot per entry keeps listing order in the joined result although entries finish in any
  // order.
  std::vector<std::vector<std::string>> results(entries.size());
  tbb::parallel_for(size_t{0}, entries.size(),
                    [&](size_t i) { results[i] = walk_entry(entries[i]); });
  std::vector<std::string> out;
  for (auto& r : results) {
    for (auto& p : r) out.push_back(std::move(p));
  }
  return out;
}

std::optional<std::string_view> path_extension(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Example: "a/b.tar.gz" gives "gz", ".bashrc" and "." give nothing (dot at 0), and "a." gives an
  // empty extension.
  if (last == "..") return std::nullopt;
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return last.substr(dot + 1);
}

std::optional<std::pair<size_t, core::SourceFile>> assign_frontends(
    const std::string& path, const FrontendList& frontends) {
  std::optional<std::string_view> ext = path_extension(path);
  // An extension that is not valid UTF-8 matches no front end.
  if (!ext || !core::is_valid_utf8(*ext)) return std::nullopt;
  for (size_t i = 0; i < frontends.size(); ++i) {
    for (std::string_view owned : frontends[i]->extensions()) {
      if (owned == *ext) {
        // The first front end in list order wins; the source file keeps the lossy text path and
        // the original bytes.
        return std::make_pair(i, core::SourceFile{core::make_shared_str(core::lossy_utf8(path)), path});
      }
    }
  }
  return std::nullopt;
}

std::vector<std::vector<core::SourceFile>> discover_files(std::span<const std::string> paths,
                                                          const FrontendList& frontends) {
  std::vector<std::string> candidates;
  for (const std::string& p : paths) {
    // The argument itself is always a candidate, so a file argument is assigned by extension like
    // any walked file.
    candidates.push_back(p);
    // A directory argument is walked whatever its name; the skip list is for what the walk meets.
    if (is_directory_following_links(p)) {
      for (auto& c : walk_directory(p)) candidates.push_back(std::move(c));
    }
  }
  // Parallel assignment into fixed slots, then a sequential pass, keeps each list in candidate
  // order before sorting.
  std::vector<std::optional<std::pair<size_t, core::SourceFile>>> assigned(candidates.size());
  tbb::parallel_for(size_t{0}, candidates.size(),
                    [&](size_t i) { assigned[i] = assign_frontends(candidates[i], frontends); });
  std::vector<std::vector<core::SourceFile>> lists(frontends.size());
  for (auto& a : assigned) {
    if (a) lists[a->first].push_back(std::move(a->second));
  }
  tbb::parallel_for_each(lists.begin(), lists.end(), [](std::vector<core::SourceFile>& list) {
    auto less = [](const core::SourceFile& a, const core::SourceFile& b) {
      // Equal file-system paths always have equal text, so after this sort they sit next to each
      // other, which std::unique needs.
      if (*a.path != *b.path) return *a.path < *b.path;
      return a.os_path < b.os_path;
    };
    std::sort(list.begin(), list.end(), less);
    // Equal file-system paths are one file; paths whose texts merely look alike stay apart.
    list.erase(std::unique(list.begin(), list.end(),
                           [](const core::SourceFile& a, const core::SourceFile& b) {
                             return a.os_path == b.os_path;
                           }),
               list.end());
  });
  return lists;
}

}  // namespace quorvel::pipeline
