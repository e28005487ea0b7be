/*
 * Builds a CanonContext with default printer state, holding the caller's source text and optional
 * name sets.
 */
#include "py_canon/canon_context.h"

namespace py_canon {

CanonContext make_canon_context(std::string_view source, const ScopeSet* rename_set,
                                const ScopeSet* module_names) {
  CanonContext ctx;
  ctx.source = source;
  ctx.rename_set = rename_set;
  ctx.module_names = module_names;
  return ctx;
}

}  // namespace py_canon
