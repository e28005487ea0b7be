#include "ts_canon/parse/parser.h"

namespace ts_canon {

ParseResult parse_typescript(std::string_view text, const SourceType&, Arena& arena,
                             const ParseOptions&) {
  ParseResult r;
  r.program = ast::make_node<ast::Program>(arena, 0, static_cast<std::uint32_t>(text.size()));
  r.gave_up = true;
  r.diagnostics.push_back({0, 0, "not implemented"});
  return r;
}

}  // namespace ts_canon
