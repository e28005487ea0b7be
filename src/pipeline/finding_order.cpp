#include "pipeline/finding_order.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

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
    // Positions are sorted rather than the findings, which are large to move; the position
    // breaks ties, so the order is the stable one.
    const size_t n = findings.size();
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    tbb::parallel_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      if (finding_order_less(findings[a], findings[b])) return true;
      if (finding_order_less(findings[b], findings[a])) return false;
      return a < b;
    });
    std::vector<core::Finding> sorted(n);
    tbb::parallel_for(size_t{0}, n, [&](size_t i) { sorted[i] = std::move(findings[order[i]]); });
    findings.swap(sorted);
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
