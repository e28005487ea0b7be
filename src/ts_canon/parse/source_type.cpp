/*
 * Maps a file path to a SourceType by its last extension. The name after the final slash or
 * backslash is split at its last dot, and the extension picks the module kind and the JSX flag.
 * Unless the file is `.tsx`, a stem ending in `.d` or holding `.d.` marks a declaration file.
 */
#include "ts_canon/parse/parser.h"

namespace ts_canon {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<SourceType> source_type_from_path(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  // A name with no dot, or whose only dot is its first character (as in `.ts`), has no extension
  // here and yields none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ext = name.substr(dot + 1);
  SourceType st;
  if (ext == "ts") {
    st.module = ModuleKind::Unambiguous;
  } else if (ext == "tsx") {
    st.module = ModuleKind::Unambiguous;
    st.jsx = true;
  } else if (ext == "mts") {
    st.module = ModuleKind::Module;
  } else if (ext == "cts") {
    st.module = ModuleKind::CommonJS;
  } else {
    return std::nullopt;
  }
  std::string_view stem = name.substr(0, dot);
  // "x.d.ts", and the compiler's "x.d.css.ts" form for declarations of other files.
  if (!st.jsx && (ends_with(stem, ".d") || (stem.find(".d.") != std::string_view::npos)))
    st.language = Language::Declaration;
  return st;
}

}  // namespace ts_canon
