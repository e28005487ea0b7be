// Anchors: shared statements of two definitions, with how far the two streams agree around
// them, where they part and whether they agree again.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "passes/converge/class_profiles.h"
#include "passes/converge/parallel.h"

namespace quorvel::passes::converge {

struct PostingEntry {
  uint32_t class_id = 0;
  uint16_t pos = 0;
};

struct PostingLists {
  std::vector<uint32_t> offsets;  // normalized-text ids + 1
  FilledVector<PostingEntry> entries;
};

struct Alignment {
  uint16_t found = 0;  // 1 equivalent, 0 not, 2 not computed yet
  uint16_t start_a = 0, start_b = 0, agreed = 0, parted_a = 0, parted_b = 0, again = 0;
};

struct Anchor {
  uint32_t key_a = 0, key_b = 0;  // key_a < key_b
  uint16_t start_a = 0, start_b = 0, agreed = 0, parted_a = 0, parted_b = 0, again = 0;
};

struct ClassAnchor {
  uint32_t class_a = 0, class_b = 0;
  uint16_t start_a = 0, start_b = 0, agreed = 0, parted_a = 0, parted_b = 0, again = 0;
  friend auto operator<=>(const ClassAnchor&, const ClassAnchor&) = default;
};

// Placeholder pairs accepted so far by one alignment, in both directions.
struct PlaceholderRenaming {
  std::vector<std::pair<std::string_view, std::string_view>> forward;   // A text -> B text
  std::vector<std::pair<std::string_view, std::string_view>> backward;  // B text -> A text
};

bool statements_equivalent(PlaceholderRenaming& renaming, std::span<const StmtToken> a,
                           std::span<const StmtToken> b);

Alignment align_around_anchor(const ClassProfile& a, const ClassProfile& b, size_t i, size_t j);

// The last alignment computed on one diagonal (a fixed i - j) of one ordered class pair, and
// whether later anchors inside its agreed run, [anchor, end) in the first class, share it.
struct DiagonalRun {
  bool reusable = false;
  uint32_t anchor = 0, end = 0;
  Alignment al;
};

// Per statement of each of two classes, one bit of 64 for the skeleton hash of it and of each of
// the three statements after it: where the windows of the two places where the streams part
// share no bit, no statement of one can meet one of the other again.
struct SkeletonWindows {
  std::span<const uint64_t> a, b;
};
// `out` holds a word per statement of `p`.
void skeleton_windows(const ClassProfile& p, std::span<uint64_t> out);

// align_around_anchor, for the anchors of one diagonal of one class pair taken in increasing i:
// `run` starts empty and is kept between the calls. An anchor inside an earlier anchor's run
// gets that alignment without aligning again when the run's renaming never contradicted itself.
Alignment align_on_diagonal(const ClassProfile& a, const ClassProfile& b,
                            const SkeletonWindows& windows, size_t i, size_t j, DiagonalRun& run);

// What the alignment around an anchor reads of one side first: the anchor statement's tokens and
// depth, the frame of the statement before it, and the skeleton window after it.
struct AnchorSide {
  const StmtToken* tokens = nullptr;
  uint32_t token_count = 0;
  uint16_t depth = 0, depth_before = 0;
  bool has_depth = false, has_before = false;
  uint64_t skeleton_before = 0;
  uint64_t window_after = 0;  // 0 past the end
};
AnchorSide anchor_side(const ClassProfile& p, std::span<const uint64_t> windows, size_t i);

// The alignment around an anchor whose neighbours on either side cannot meet, read from the two
// sides alone: one statement agreed, one parted on each side, never again, when the anchor
// statements are equivalent, and nothing found when not. None where aligning is needed.
std::optional<Alignment> lone_anchor(const AnchorSide& a, const AnchorSide& b, size_t i, size_t j);

// Whether the neighbours of an anchor may meet, on either side: lone_anchor gives none then.
inline bool neighbours_may_meet(const AnchorSide& a, const AnchorSide& b) {
  const int d = a.has_depth && b.has_depth ? int(a.depth) - int(b.depth) : 0;
  if (a.has_before && b.has_before && int(a.depth_before) - int(b.depth_before) == d &&
      a.skeleton_before == b.skeleton_before)
    return true;
  // The statements after the anchors, the first place the run could grow to, are in the
  // windows: windows sharing no bit stop the run there and leave nothing to realign.
  return (a.window_after & b.window_after) != 0;
}

PostingLists build_posting_lists(std::span<const ClassProfile> profiles, size_t normalized_count);
// The same, also giving each statement its entry's place in the lists: `places` holds a word per
// statement, class c's from `class_base[c]` on.
PostingLists build_posting_lists(std::span<const ClassProfile> profiles, size_t normalized_count,
                                 std::span<const uint64_t> class_base, std::span<uint32_t> places);

std::vector<Anchor> anchor_pairs_for_posting(const PostingLists& lists,
                                             std::span<const ClassProfile> profiles,
                                             uint64_t converge_cap,
                                             std::span<const DefEntry> entries, size_t t);

ClassAnchor to_class_anchor(const Anchor& a, std::span<const DefEntry> entries);

}  // namespace quorvel::passes::converge
