// libFuzzer entry: the bytes as a .ts and as a .tsx file through the TypeScript front end's
// per-file extraction, every kind and lens requested: parse, walk, print, analyse, import
// reach and lens facts. Any crash, sanitizer report, hang or runaway memory is a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/def.h"
#include "core/text.h"
#include "ts_canon/extract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The front end only ever sees valid UTF-8: anything else is dropped before the parser.
  if (!quorvel::core::is_valid_utf8(text)) return 0;
  static const quorvel::core::RequestedKinds kinds = std::vector<std::string>{
      "functions", "methods", "classes", "interfaces", "constants", "type-aliases", "lenses"};
  static const quorvel::core::SharedStr ts_path = quorvel::core::make_shared_str("src/fuzz.ts");
  static const quorvel::core::SharedStr tsx_path = quorvel::core::make_shared_str("src/fuzz.tsx");
  ts_canon::extract_ts_defs(text, ts_path, kinds);
  ts_canon::extract_ts_defs(text, tsx_path, kinds);
  return 0;
}
