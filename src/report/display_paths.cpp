#include "report/display_paths.h"

#include <sys/stat.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <unordered_set>

#include "core/text.h"

namespace quorvel::report {
namespace {

// A path split the way the comparisons need it: a leading "/" marks an absolute
// path; empty components and "." (except a leading one) are dropped, so "a//b",
// "a/./b" and "a/b/" all name the components a, b.
struct Components {
  bool absolute = false;
  std::vector<std::string_view> parts;
};

Components split_components(std::string_view path) {
  Components c;
  size_t i = 0;
  if (!path.empty() && path.front() == '/') {
    c.absolute = true;
    i = 1;
  }
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    const bool leading_dot = part == "." && !c.absolute && c.parts.empty() && i == 0;
    if (!part.empty() && (part != "." || leading_dot)) c.parts.push_back(part);
    i = j + 1;
  }
  return c;
}

std::string join_components(const Components& c, size_t count) {
  std::string out = c.absolute ? "/" : "";
  for (size_t k = 0; k < count; ++k) {
    if (k > 0) out.push_back('/');
    out.append(c.parts[k]);
  }
  return out;
}

// The path without its last component: "" for a one-component relative path,
// none for the empty path or a bare root.
std::optional<std::string> parent_of(std::string_view path) {
  Components c = split_components(path);
  if (c.parts.empty()) return std::nullopt;
  return join_components(c, c.parts.size() - 1);
}

// The last component when it is a normal name.
std::optional<std::string_view> file_name_of(std::string_view path) {
  Components c = split_components(path);
  if (c.parts.empty()) return std::nullopt;
  std::string_view last = c.parts.back();
  if (last == "." || last == "..") return std::nullopt;
  return last;
}

std::optional<std::string> canonicalize(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  std::unique_ptr<char, decltype(&std::free)> resolved(
      ::realpath(std::string(path).c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// The rest of `path` after the whole components of `root`, or none when `root`
// is not a leading run of them.
std::optional<std::string> strip_prefix(std::string_view path, std::string_view root) {
  Components p = split_components(path);
  Components r = split_components(root);
  if (p.absolute != r.absolute || r.parts.size() > p.parts.size()) return std::nullopt;
  if (!std::equal(r.parts.begin(), r.parts.end(), p.parts.begin())) return std::nullopt;
  std::string rest;
  for (size_t k = r.parts.size(); k < p.parts.size(); ++k) {
    if (k > r.parts.size()) rest.push_back('/');
    rest.append(p.parts[k]);
  }
  return rest;
}

std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// Directory map: parent key (components rejoined) -> canonical form, if any.
using DirectoryMap = std::unordered_map<std::string, std::optional<std::string>>;

std::string shown_path_of_file(std::string_view file, const DirectoryMap& dirs,
                               std::string_view root) {
  const auto fall_back = [&] { return repo_relative_path(file, root); };
  std::optional<std::string> parent = parent_of(file);
  if (!parent) return fall_back();
  auto it = dirs.find(*parent);
  if (it == dirs.end()) return fall_back();
  std::optional<std::string_view> name = file_name_of(file);
  if (!name) return fall_back();
  if (!it->second) return fall_back();
  struct stat st;
  if (::lstat(std::string(file).c_str(), &st) != 0) return fall_back();
  // A link is resolved by canonicalizing the file itself.
  if (S_ISLNK(st.st_mode)) return fall_back();
  std::string joined = join(*it->second, *name);
  if (std::optional<std::string> rest = strip_prefix(joined, root)) return core::lossy_utf8(*rest);
  return std::string(file);
}

}  // namespace

std::string prepare_root(std::string_view repo_root_text) {
  if (std::optional<std::string> c = canonicalize(repo_root_text)) return *c;
  return std::string(repo_root_text);
}

std::string repo_relative_path(std::string_view path, std::string_view root) {
  std::optional<std::string> c = canonicalize(path);
  std::string_view compared = c ? std::string_view(*c) : path;
  if (std::optional<std::string> rest = strip_prefix(compared, root))
    return core::lossy_utf8(*rest);
  return std::string(path);
}

std::string display_path(std::string_view path, std::string_view repo_root_text) {
  return repo_relative_path(path, prepare_root(repo_root_text));
}

DisplayPathMap build_display_paths(std::span<const std::string_view> files, std::string_view root) {
  DisplayPathMap map;
  if (files.empty()) return map;

  std::vector<std::string> parents;
  parents.reserve(files.size());
  for (std::string_view f : files) {
    if (std::optional<std::string> p = parent_of(f)) parents.push_back(std::move(*p));
  }
  // Parents are rejoined from their components, so equal spellings of one
  // directory collapse here and are resolved once.
  std::sort(parents.begin(), parents.end());
  parents.erase(std::unique(parents.begin(), parents.end()), parents.end());

  // A report names few directories: resolving them costs less than waking the pool, whose
  // threads, asleep since the passes ended, could take longer to start than the work itself.
  std::vector<std::optional<std::string>> canonical(parents.size());
  constexpr size_t kParallelDirs = 256;
  if (parents.size() < kParallelDirs) {
    for (size_t i = 0; i < parents.size(); ++i) canonical[i] = canonicalize(parents[i]);
  } else {
    tbb::parallel_for(size_t{0}, parents.size(),
                      [&](size_t i) { canonical[i] = canonicalize(parents[i]); });
  }
  DirectoryMap dirs;
  dirs.reserve(parents.size());
  for (size_t i = 0; i < parents.size(); ++i) {
    dirs.emplace(std::move(parents[i]), std::move(canonical[i]));
  }

  // The files likewise: below some thousands, one thread looks them up sooner than the
  // woken pool does.
  std::vector<std::string> shown(files.size());
  constexpr size_t kParallelFiles = 2048;
  if (files.size() < kParallelFiles) {
    for (size_t i = 0; i < files.size(); ++i) shown[i] = shown_path_of_file(files[i], dirs, root);
  } else {
    tbb::parallel_for(size_t{0}, files.size(),
                      [&](size_t i) { shown[i] = shown_path_of_file(files[i], dirs, root); });
  }
  map.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) map.emplace(files[i], std::move(shown[i]));
  return map;
}

DisplayPathMap build_display_paths_for(std::vector<std::string_view> member_files,
                                       std::string_view repo_root_text) {
  const std::string root = prepare_root(repo_root_text);
  // Members name few files many times over: the duplicates go first, by hash, so that only the
  // distinct paths, which share long prefixes, are sorted. Each block of members drops its own
  // duplicates and sorts what is left on the pool; the blocks' lists are then merged pairwise,
  // also on the pool, dropping the paths that two lists share.
  // A report with fewer members than a block is handled on this thread alone, for the reason
  // the directories are.
  constexpr size_t kBlock = 65536;
  const size_t blocks = (member_files.size() + kBlock - 1) / kBlock;
  std::vector<std::vector<std::string_view>> block_files(blocks);
  auto dedupe_block = [&](size_t b) {
    const auto first = member_files.begin() + static_cast<ptrdiff_t>(b * kBlock);
    const auto last = member_files.begin() +
                      static_cast<ptrdiff_t>(std::min(member_files.size(), (b + 1) * kBlock));
    std::unordered_set<std::string_view> seen;
    seen.reserve(std::min<size_t>(size_t(last - first), kBlock / 8));
    for (auto f = first; f != last; ++f) {
      if (seen.insert(*f).second) block_files[b].push_back(*f);
    }
    std::sort(block_files[b].begin(), block_files[b].end());
  };
  if (blocks == 1) {
    dedupe_block(0);
    return build_display_paths(block_files[0], root);
  }
  tbb::parallel_for(size_t{0}, blocks, dedupe_block);
  using Files = std::vector<std::string_view>;
  auto merge = [](Files a, const Files& b) {
    Files out;
    out.reserve(a.size() + b.size());
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
  };
  member_files = tbb::parallel_reduce(
      tbb::blocked_range<size_t>(0, blocks, 1), Files{},
      [&](const tbb::blocked_range<size_t>& r, Files acc) {
        for (size_t b = r.begin(); b != r.end(); ++b) acc = merge(std::move(acc), block_files[b]);
        return acc;
      },
      merge);
  return build_display_paths(member_files, root);
}

const std::string& lookup_shown_path(const DisplayPathMap& map, std::string_view file) {
  auto it = map.find(file);
  if (it == map.end()) {
    std::fputs("quorvel: internal error: no entry found for key\n", stderr);
    std::abort();
  }
  return it->second;
}

}  // namespace quorvel::report
