/*
 * Two tables map the pipeline's Settings onto the argument lists of the name, cross-name, Type-3,
 * pattern and converge passes. Each table is a function-local static, built once on its first call
 * and shared after that. The final-run table is a copy of the default table with only converge
 * replaced.
 */
#include "passes/converge/converge_pass.h"
#include "passes/cross_name.h"
#include "passes/name_pass.h"
#include "passes/pattern/pattern_pass.h"
#include "passes/type3_pass.h"
#include "pipeline/allocator.h"
#include "pipeline/driver.h"

namespace quorvel::pipeline {

const PassTable& default_pass_table() {
  static const PassTable table{
      .name =
          [](std::span<const core::Def> defs, const Settings& s, const kelvane::Engine& engine) {
            return passes::name_pass(defs, s.threshold, s.error_threshold, s.min_size,
                                     s.max_name_group, engine);
          },
      .cross_name =
          [](std::span<const core::Def> defs, const Settings& s) {
            return passes::cross_name_pass(defs, s.min_size);
          },
      .type3 =
          [](std::span<const core::Def> defs, const Settings& s) {
            return passes::type3_pass(defs, s.type3_theta, s.gpu);
          },
      .pattern =
          [](std::span<const core::Def> defs, const Settings& s) {
            return passes::pattern::pattern_pass(defs, s.pattern_theta, s.pattern_support, s.gpu);
          },
      .converge =
          [](std::span<const core::Def> defs, const Settings& s) {
            return passes::converge_pass(defs, s.converge_top, s.converge_cap);
          },
  };
  return table;
}

const PassTable& final_run_pass_table() {
  // The converge pass here gets a callback that passes each object it hands over on to
  // keep_until_exit. Those objects are then released at the end of the run, with the other big
  // structures, rather than when the pass returns.
  static const PassTable table = [] {
    PassTable t = default_pass_table();
    t.converge = [](std::span<const core::Def> defs, const Settings& s) {
      return passes::converge_pass(
          defs, s.converge_top, s.converge_cap,
          [](std::shared_ptr<void> kept) { keep_until_exit(std::move(kept)); });
    };
    return t;
  }();
  return table;
}

}  // namespace quorvel::pipeline
