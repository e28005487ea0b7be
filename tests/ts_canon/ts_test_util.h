// Parsing helpers for the front end's tests.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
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

// Runs `f` on a thread with `stack` bytes of stack.
template <class F>
void on_stack(std::size_t stack, F f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<F*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &f), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Less than the room a walk keeps free, so it never moves to a fresh stack here: whatever
// recursed once per link of a long chain would overflow this stack.
inline constexpr std::size_t LOOP_STACK = 512 << 10;
// Enough to start, far too little for 1,000 levels of nesting without moving to fresh stacks.
inline constexpr std::size_t SMALL_STACK = 2 << 20;
// Links of the long chains: on LOOP_STACK, recursing once per link overflows long before.
inline constexpr int CHAIN_LINKS = 20000;

inline std::string repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace ts_canon::testing
