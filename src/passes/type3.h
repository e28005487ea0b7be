// Type-3 clone groups: functions whose statement lines, weighted by how rare their tokens are,
// have a cosine similarity above a floor.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/gpu_mode.h"

namespace quorvel::passes {

struct Type3Group {
  std::vector<size_t> members;  // positions of every function of the group, ascending
  double min_sim;               // smallest exact cosine between two distinct vectors of it
};

// One function's statement lines.
using LineList = std::span<const std::string>;

// Groups of functions linked by cosine above `theta` (strictly) between functions of different
// names (get and aget count as one name) and different line sequences; a group is a connected
// component of such links, ordered by its first member. `names` needs one entry per entry of
// `lines`. Fewer than two functions give no group.
std::vector<Type3Group> find_type3_groups(std::span<const LineList> lines,
                                          std::span<const std::string_view> names, double theta,
                                          core::GpuMode gpu);

// The same over owned lists, as a reloaded snapshot holds them.
std::vector<Type3Group> find_type3_groups(const std::vector<std::vector<std::string>>& lines,
                                          const std::vector<std::string>& names, double theta,
                                          core::GpuMode gpu);

// True when one name is the other with a leading 'a': the async twin of a function.
bool is_async_twin_name(std::string_view a, std::string_view b);

}  // namespace quorvel::passes
