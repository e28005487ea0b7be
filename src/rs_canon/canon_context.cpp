/*
 * Quoting and renaming helpers for Rust canonical text. A table built at compile time maps each
 * byte that needs an escape to its letter. append_quoted copies the runs between such bytes in
 * single appends. append_renamed quotes either the name itself or its placeholder.
 */
#include "rs_canon/canon_context.h"

#include <array>

namespace rs_canon {

namespace {

// The escape letter of each byte that needs one; 0 for the rest.
constexpr std::array<char, 256> make_escapes() {
  std::array<char, 256> t{};
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\r'] = 'r';
  t['\''] = '\'';
  t['\\'] = '\\';
  return t;
}
constexpr std::array<char, 256> ESCAPES = make_escapes();

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('\'');
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // The unsigned cast keeps bytes above 0x7F from indexing below the table when char is signed;
    // such bytes copy through unchanged. For a'b, "a" is copied, then \' is written, then "b",
    // giving 'a\'b'.
    char esc = ESCAPES[static_cast<unsigned char>(text[i])];
    if (esc == 0) continue;
    out.append(text.substr(run, i - run));
    out.push_back('\\');
    out.push_back(esc);
    run = i + 1;
  }
  out.append(text.substr(run));
  out.push_back('\'');
}

std::string quote_rs_str(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_quoted(out, text);
  return out;
}

void append_renamed(CanonContext& ctx, std::string& out, std::string_view name) {
  // In plain mode, where scope is null, nothing is renamed; outer_scope is checked only when scope
  // misses.
  const bool in_scope =
      ctx.scope != nullptr && (ctx.scope->contains(name) ||
                               (ctx.outer_scope != nullptr && ctx.outer_scope->contains(name)));
  if (!in_scope) {
    append_quoted(out, name);
    return;
  }
  append_quoted(out, quorvel::core::placeholder_for(ctx.rename, name));
}

}  // namespace rs_canon
