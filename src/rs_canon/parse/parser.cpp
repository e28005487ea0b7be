#include "rs_canon/parse/parser.h"

namespace rs_canon {

ParseResult parse_file_diag(std::string_view) {
  ParseResult r;
  r.error = "not built yet";
  return r;
}

std::unique_ptr<ast::Tree> parse_file(std::string_view text) {
  return std::move(parse_file_diag(text).tree);
}

}  // namespace rs_canon
