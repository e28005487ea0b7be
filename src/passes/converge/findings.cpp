/*
 * Turns one ranked converge candidate into a finding, then fills that finding's notes in a later
 * call. build_converge_finding reads either a best pair (best_pairs leads to scores, then to
 * subject entries, then to definitions) or a weighted family. It records in the RankedFinding
 * which pair score or family it came from, and which definition supplies the original text.
 * write_converge_notes reads only those stored indexes, so it must run on a result from
 * build_converge_finding built over the same tables.
 */
#include "passes/converge/findings.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

#include "passes/converge/fork.h"

namespace quorvel::passes::converge {

using core::Def;
using core::Finding;

// `!(v > 0)` also sends NaN to 0. The constant is 2^64, and converting a double at or above it to
// uint64_t would be undefined. So 3.7 gives 3 and 1e20 gives UINT64_MAX.
uint64_t facet_count(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return uint64_t(v);
}

namespace {

// Expects at least one index, since the kind is read from the first one. Names are joined with " /
// ", while loc and args keep the largest value among the definitions.
Finding finding_of(std::span<const Def> defs, std::span<const uint32_t> def_indexes) {
  Finding f;
  for (size_t i = 0; i < def_indexes.size(); ++i) {
    const Def& d = defs[def_indexes[i]];
    if (i > 0) f.name += " / ";
    f.name += d.name;
    f.members.push_back(core::build_member(defs, def_indexes[i]));
    f.loc = std::max(f.loc, d.loc);
    f.args = std::max(f.args, d.args);
  }
  f.kind = defs[def_indexes[0]].kind;
  f.severity = core::Severity::Info;
  return f;
}

std::string subject_text(const Subjects& s, uint32_t id) {
  // A subject id past the text table prints "?" instead of reading out of range.
  return id < s.texts.size() ? s.texts[id] : std::string("?");
}

void pair_notes(const FindingTables& t, const PairScore& score, std::vector<std::string>& notes) {
  const PairCandidate& p = t.candidates[score.candidate];
  const ClassProfile& a = t.profiles[t.subjects.entries[score.lo].class_id];
  const ClassProfile& b = t.profiles[t.subjects.entries[score.hi].class_id];
  if (p.has_anchor()) {
    const AnchorPart& ap = p.anchor;
    notes.push_back(fmt::format("agreed on {} statement(s):", ap.agreed));
    // The agreed run is clipped to a's statement count. For example, start 3, agreed 4 and count 5
    // print statements 3 and 4 only.
    if (ap.agreed != 0 && ap.start_lo < a.count()) {
      for (size_t k = ap.start_lo; k < std::min(a.count(), size_t(ap.start_lo) + ap.agreed); ++k) {
        notes.push_back(fmt::format("  = {}", a.texts[k]));
      }
    }
    notes.push_back("parted:");
    // Each side's parted statements start right after its agreed run.
    const size_t from_lo = size_t(ap.start_lo) + ap.agreed;
    const size_t from_hi = size_t(ap.start_hi) + ap.agreed;
    const std::string text_lo = join_statements(a, from_lo, ap.parted_lo);
    const std::string text_hi = join_statements(b, from_hi, ap.parted_hi);
    NameDifference diff;
    std::vector<std::string>* lo_names = &diff.only_a;
    std::vector<std::string>* hi_names = &diff.only_b;
    // When swapped, the hi text goes first, so the diff's only_a holds hi's names. Swapping the
    // pointers keeps each name list with its own side.
    if (ap.swapped) {
      diff = names_that_differ(text_hi, text_lo, b.dialect);
      std::swap(lo_names, hi_names);
    } else {
      diff = names_that_differ(text_lo, text_hi, a.dialect);
    }
    auto side = [&](const ClassProfile& prof, size_t from, size_t parted,
                    const std::vector<std::string>& names) {
      if (parted != 0 && from < prof.count()) {
        for (size_t k = from; k < std::min(prof.count(), from + parted); ++k) {
          notes.push_back(fmt::format("  {}", prof.texts[k]));
        }
      }
      if (!names.empty()) notes.push_back(fmt::format("  by: {}", fmt::join(names, ", ")));
    };
    side(a, from_lo, ap.parted_lo, *lo_names);
    side(b, from_hi, ap.parted_hi, *hi_names);
    if (ap.again != 0) notes.push_back("and agreed again");
  }
  if (p.has_subject) {
    notes.push_back(fmt::format("subject: {} (reached by {} definitions)",
                                subject_text(t.subjects, p.subject.subject), p.subject.audience));
  }
}

}  // namespace

RankedFinding build_converge_finding(const FindingTables& t, const ConvergeCandidate& c) {
  RankedFinding r;
  if (c.kind == CandidateKind::Pair) {
    // A pair candidate's index names a best pair, whose index in turn names the pair score. The
    // two definitions come from that score's lo and hi subject entries.
    const uint32_t score_index = t.best_pairs[c.index].index;
    const PairScore& s = t.scores[score_index];
    const uint32_t defs[2] = {t.subjects.entries[s.lo].def_index,
                              t.subjects.entries[s.hi].def_index};
    r.finding = finding_of(t.defs, defs);
    r.finding.facets = {{"text", facet_count(s.text)},
                        {"shape", facet_count(s.shape)},
                        {"subject", facet_count(s.subject)},
                        {"fork", facet_count(s.fork)}};
    r.finding.pass = core::PASS_CONVERGE;
    r.pair_present = 1;
    // Stored so that write_converge_notes can find the score again without the candidate.
    r.pair_score = score_index;
    r.text_source = defs[0];
  } else {
    const WeightedFamily& f = t.families[c.index];
    std::vector<uint32_t> defs;
    for (uint32_t key : f.members) defs.push_back(t.subjects.entries[key].def_index);
    r.finding = finding_of(t.defs, defs);
    // A family's facets are its strength, counted like the pair scores, and its member count.
    r.finding.facets = {{"shape", facet_count(f.strength)}, {"members", f.members.size()}};
    r.finding.pass = core::PASS_CONVERGE_FAMILY;
    r.family_present = 1;
    r.family = c.index;
    r.text_source = defs[0];
  }
  // The candidate's ranking score is kept as the finding's thickness.
  r.finding.thickness = c.score;
  return r;
}

void family_shape_lines(std::span<const uint32_t> shape_ids,
                        std::span<const std::string> shape_texts, std::vector<std::string>& notes) {
  for (uint32_t s : shape_ids) notes.push_back(fmt::format("  ~ {}", shape_texts[s]));
}

// Takes the RankedFinding by value so its finding can be moved out. The original text comes from
// text_source, which is the first definition of the pair or family.
Finding write_converge_notes(const FindingTables& t, RankedFinding r) {
  std::vector<std::string> notes;
  if (r.pair_present) {
    pair_notes(t, t.scores[r.pair_score], notes);
  } else {
    const WeightedFamily& f = t.families[r.family];
    notes.push_back(fmt::format("{} definitions around {}, all taking one shape:", f.members.size(),
                                subject_text(t.subjects, f.subject)));
    family_shape_lines(f.shape_ids, t.vocab.shape_texts, notes);
  }
  r.finding.notes = std::move(notes);
  r.finding.text_orig = t.defs[r.text_source].text_orig;
  return std::move(r.finding);
}

}  // namespace quorvel::passes::converge
