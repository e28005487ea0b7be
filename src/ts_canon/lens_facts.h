// Lens facts of TypeScript functions, methods, classes and interfaces: what a definition calls,
// how it branches and fails, what it acquires, its signature, decorators and field shapes, and
// its body with locals and module-level names as placeholders.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/def.h"
#include "core/lens.h"
#include "core/line_index.h"
#include "ts_canon/canon_text.h"
#include "ts_canon/parse/ast.h"
#include "ts_canon/syntax.h"

namespace ts_canon {

// The lens context of one file.
struct TsLensContext {
  std::vector<uint8_t> facets;  // empty: no lens work at all
  ScopeSet module_names;        // filled only when facets are selected
};

// What a function hands to its lens collector.
struct TsFunctionLensInput {
  const ast::NodeList* params = nullptr;
  StmtRange body;
  const ast::NodeList* decorators = nullptr;  // null: none
  const ast::Node* return_type = nullptr;     // the type inside the annotation, or null
  bool async = false;
};

// Where a lens definition sits: the definition's own text range.
struct TsLensSite {
  std::string_view source;
  const quorvel::core::LineIndex* index = nullptr;
  const quorvel::core::SharedStr* file = nullptr;
  uint32_t start = 0;
  uint32_t end = 0;
};

ScopeSet collect_ts_module_names(const ast::Program& program);

std::string render_ts_scope_text(const ast::NodeList& params, StmtRange body,
                                 const ScopeSet& module_names, std::string_view source);

std::optional<std::string> ts_callee_name(const ScopeSet& module_names, const ast::Node* callee);
void collect_ts_type_names(const ast::Node* type, const ScopeSet& module_names,
                           std::vector<std::string>& out);
std::optional<std::string> ts_decorator_name(const ast::Node* decorator);

std::vector<quorvel::core::LensFact> ts_function_lens_facts(const TsFunctionLensInput& input,
                                                            const ScopeSet& module_names,
                                                            std::string scope_text);
std::vector<quorvel::core::LensFact> ts_class_lens_facts(const ast::Node* cls,
                                                         const ScopeSet& module_names);
std::vector<quorvel::core::LensFact> ts_interface_lens_facts(const ast::Node* iface,
                                                             const ScopeSet& module_names);

void collect_ts_function_lens(std::string_view name, const TsFunctionLensInput& input,
                              const TsLensSite& site, const TsLensContext& lens,
                              std::vector<quorvel::core::Def>& defs);
void collect_ts_class_lens(const ast::Node* cls, const TsLensSite& site, const TsLensContext& lens,
                           std::vector<quorvel::core::Def>& defs);
void collect_ts_interface_lens(const ast::Node* iface, const TsLensSite& site,
                               const TsLensContext& lens, std::vector<quorvel::core::Def>& defs);

}  // namespace ts_canon
