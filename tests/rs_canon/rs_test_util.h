// Parsing helpers for the Rust front-end tests.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "rs_canon/analysis.h"
#include "rs_canon/parse/parser.h"
#include "rs_canon/printer.h"

namespace rs_canon::testing {

// Runs `job` on a thread with a 2 MiB stack (1 MiB of it kept in reserve): a walk that
// recurses once per chain link overflows it long before a hundred thousand links, and one that
// recurses once per level of nesting must move to fresh stacks long before the limit.
inline void on_small_stack(const std::function<void()>& job) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, std::size_t{2} << 20), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&job)), 0);
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

inline std::unique_ptr<ast::Tree> parse_ok(std::string_view src) {
  auto tree = parse_file(src);
  EXPECT_NE(tree, nullptr) << "does not parse: " << src;
  return tree;
}

// The first free function of the file, or the first function of its first impl or trait.
inline const ast::ItemFn* first_fn(const ast::Tree& tree) {
  for (const ast::Item* item : tree.crate.items) {
    if (item->kind == ast::ItemKind::Fn) return &item->as<ast::ItemFn>();
    const ast::Seq<ast::Item*>* members = nullptr;
    if (item->kind == ast::ItemKind::Impl) members = &item->as<ast::ItemImpl>().items;
    if (item->kind == ast::ItemKind::Trait) members = &item->as<ast::ItemTrait>().items;
    if (members == nullptr) continue;
    for (const ast::Item* m : *members) {
      if (m->kind == ast::ItemKind::Fn) return &m->as<ast::ItemFn>();
    }
  }
  return nullptr;
}

// The bundle of the file's first function (which must have a body).
inline CanonBundle bundle_of(std::string_view src) {
  auto tree = parse_ok(src);
  if (!tree) return {};
  const ast::ItemFn* fn = first_fn(*tree);
  EXPECT_TRUE(fn != nullptr && fn->body != nullptr) << src;
  if (fn == nullptr || fn->body == nullptr) return {};
  return analyze_rs_fn(*fn);
}

// The plain text of one statement: the last statement of `fn f() { BODY }`.
inline std::string plain_stmt(std::string_view body) {
  std::string src = "fn f() { " + std::string(body) + " }";
  auto tree = parse_ok(src);
  if (!tree) return "<no parse>";
  const ast::ItemFn* fn = first_fn(*tree);
  if (fn == nullptr || fn->body == nullptr || fn->body->stmts.empty()) return "<no stmt>";
  CanonContext ctx;
  return print_rs_stmt_text(ctx, fn->body->stmts.back());
}

}  // namespace rs_canon::testing
