// The analysis of a function-like TypeScript definition: plain and name-normalised canonical
// texts, node count, Type-3 lines and the statement stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/def.h"
#include "ts_canon/canon_text.h"
#include "ts_canon/parse/ast.h"
#include "ts_canon/reparse.h"
#include "ts_canon/syntax.h"

namespace ts_canon {

struct CanonBundle {
  std::string plain_text;                // becomes cluster_canonical
  std::string normalized_text;           // becomes xname_canonical
  std::vector<std::string> type3_lines;  // one per top-level body statement
  std::vector<quorvel::core::StmtItem> stmt_stream;
  uint64_t size = 0;  // nodes of normalized_text
};

// None when the text's first statement is not a function declaration with a body (bare or
// exported) or a variable declaration whose first declarator is directly initialised by a
// function expression or an arrow function.
std::optional<CanonBundle> analyze_ts_function(std::string_view text,
                                               const SourceType& source = DEFAULT_SOURCE_TYPE);

// Every name a binding pattern binds (defaults are not looked into).
void collect_ts_param_names(ScopeSet& scope, const ast::Node* pattern);
// Names a statement declares, through nested statements but never into expressions.
void collect_ts_declared_names(ScopeSet& scope, const ast::Node* stmt);
// The parameters' and body's local names of a function.
ScopeSet collect_ts_function_scope(const FunctionView& f);

// Each statement printed with the one context, so numbers run on from one to the next.
std::vector<std::string> print_ts_statements(StmtRange stmts, CanonContext& cx,
                                             std::string_view source);

// The items of one statement: compound statements give a header and their inner statements
// one level deeper.
void push_ts_stream_statement(std::vector<quorvel::core::StmtItem>& stream, const ast::Node* stmt,
                              uint16_t depth, CanonContext& cx, std::string_view source);

}  // namespace ts_canon
