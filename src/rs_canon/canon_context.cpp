#include "rs_canon/canon_context.h"

namespace rs_canon {

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('\'');
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    char esc = 0;
    switch (c) {
      case '\t':
        esc = 't';
        break;
      case '\n':
        esc = 'n';
        break;
      case '\r':
        esc = 'r';
        break;
      case '\'':
        esc = '\'';
        break;
      case '\\':
        esc = '\\';
        break;
      default:
        continue;
    }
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
  if (ctx.scope == nullptr || ctx.scope->empty()) {
    append_quoted(out, name);
    return;
  }
  append_quoted(out, quorvel::core::rename_local(ctx.rename, ctx.scope, name));
}

}  // namespace rs_canon
