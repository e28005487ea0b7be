// Parsing helpers for the front end's tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ts_canon/canon_text.h"
#include "ts_canon/parse/parser.h"
#include "ts_canon/printer.h"
#include "ts_canon/reparse.h"

namespace ts_canon::testing {

// A parsed text that keeps its arena and text alive.
struct Parsed {
  std::string text;
  Arena arena;
  const ast::Program* program = nullptr;

  const ast::Node* first() const { return program ? first_ts_statement(*program) : nullptr; }
};

inline std::unique_ptr<Parsed> parse(std::string_view text,
                                     const SourceType& source = DEFAULT_SOURCE_TYPE) {
  auto p = std::make_unique<Parsed>();
  p->text = std::string(text);
  p->program = reparse_ts_text(p->text, p->arena, source);
  return p;
}

// The first statement through print_ts_stmt in plain mode.
inline std::string plain_stmt(std::string_view text) {
  auto p = parse(text);
  if (p->first() == nullptr) return "<no parse>";
  CanonContext cx;
  return print_ts_stmt(cx, p->first(), p->text);
}

// The first statement through print_ts_top_statement in normalising mode.
inline std::string normal_top(std::string_view text, const ScopeSet& scope,
                              std::optional<std::string> own_name = std::nullopt,
                              uint64_t* count = nullptr) {
  auto p = parse(text);
  if (p->first() == nullptr) return "<no parse>";
  CanonContext cx = normalizing_context(scope, std::move(own_name));
  std::string out = print_ts_top_statement(cx, p->first(), p->text);
  if (count != nullptr) *count = cx.node_count;
  return out;
}

// Nodes counted while the first statement was printed in plain mode.
inline uint64_t plain_count(std::string_view text) {
  auto p = parse(text);
  if (p->first() == nullptr) return 0;
  CanonContext cx;
  print_ts_stmt(cx, p->first(), p->text);
  return cx.node_count;
}

}  // namespace ts_canon::testing
