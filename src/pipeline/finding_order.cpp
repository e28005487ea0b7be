#include "pipeline/finding_order.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "kelvane/raw_vector.h"
#include "passes/sample_sort.h"
#include "pipeline/allocator.h"
#include "pipeline/timing.h"

namespace quorvel::pipeline {

namespace {

uint64_t pass_offset(std::string_view pass) {
  if (pass == core::PASS_CROSS_NAME) return 1;
  if (pass == core::PASS_TYPE3) return 2;
  if (pass == core::PASS_PATTERN) return 1000;
  if (pass == core::PASS_CONVERGE) return 2000;
  if (pass == core::PASS_CONVERGE_FAMILY) return 3000;
  return 0;
}

bool is_converge(const core::Finding& f) {
  return f.pass.starts_with("converge");
}

}  // namespace

uint64_t finding_rank(const core::Finding& f) {
  uint64_t rank = f.kind->section;
  if (f.kind->fn_like) rank += pass_offset(f.pass);
  return rank;
}

bool finding_order_less(const core::Finding& a, const core::Finding& b) {
  uint64_t ra = finding_rank(a), rb = finding_rank(b);
  if (ra != rb) return ra < rb;
  // Thickness decides between converge findings. Equal ranks put converge findings together
  // in practice; should a converge finding ever share a rank with another pass's, the other
  // pass's comes first, so the order stays a strict weak ordering. NaN sorts after every number
  // for the same reason.
  bool ca = is_converge(a), cb = is_converge(b);
  if (ca != cb) return cb;
  if (ca) {
    bool na = std::isnan(a.thickness), nb = std::isnan(b.thickness);
    if (na != nb) return nb;
    if (!na && a.thickness != b.thickness) return a.thickness > b.thickness;
  }
  if (a.name != b.name) return a.name < b.name;
  const core::Member& ma = a.members.front();
  const core::Member& mb = b.members.front();
  if (ma.file != mb.file) return ma.file < mb.file;
  if (ma.line != mb.line) return ma.line < mb.line;
  return ma.col < mb.col;
}

void sort_findings(std::vector<core::Finding>& findings) {
  timed_stage("sort-find", [&] {
    // The fields that `finding_order_less` reads, gathered once per finding on the pool and
    // compared in its order; the position breaks ties, so the order is the stable one. The
    // findings, large to move, are reordered on the pool once at the end.
    struct Key {
      uint64_t rank;
      bool converge;
      bool nan;
      double thickness;
      std::string_view name;
      std::string_view file;
      uint64_t line;
      uint64_t col;
      size_t index;
    };
    const size_t n = findings.size();
    kelvane::RawVector<Key> keys(n);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1024), [&](const auto& r) {
      for (size_t i = r.begin(); i != r.end(); ++i) {
        const core::Finding& f = findings[i];
        const core::Member& m = f.members.front();
        keys[i] = Key{finding_rank(f), is_converge(f), std::isnan(f.thickness),
                      f.thickness,     f.name,         m.file,
                      m.line,          m.col,          i};
      }
    });
    passes::sort_distinct_on_pool(keys, [](const Key& a, const Key& b) {
      if (a.rank != b.rank) return a.rank < b.rank;
      if (a.converge != b.converge) return b.converge;
      if (a.converge) {
        if (a.nan != b.nan) return b.nan;
        if (!a.nan && a.thickness != b.thickness) return a.thickness > b.thickness;
      }
      if (a.name != b.name) return a.name < b.name;
      if (a.file != b.file) return a.file < b.file;
      if (a.line != b.line) return a.line < b.line;
      if (a.col != b.col) return a.col < b.col;
      return a.index < b.index;
    });
    permute_on_pool(findings, [&](size_t i) { return keys[i].index; });
  });
}

int exit_status_for(const std::vector<core::Finding>& findings) {
  return std::any_of(findings.begin(), findings.end(),
                     [](const core::Finding& f) { return f.severity == core::Severity::Error; })
             ? 1
             : 0;
}

void keep_errors_only(std::vector<core::Finding>& findings) {
  std::erase_if(findings,
                [](const core::Finding& f) { return f.severity != core::Severity::Error; });
}

}  // namespace quorvel::pipeline
