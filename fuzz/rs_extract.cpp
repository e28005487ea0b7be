// libFuzzer harness: the input bytes as one .rs file through the Rust front end's per-file
// extraction with every kind and every lens requested, then the lens scoring the scan
// applies. Any crash, sanitizer report, hang or blow-up in
// memory is a fault: the tool must survive every file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/def.h"
#include "core/frontend.h"
#include "core/lens.h"
#include "core/text.h"
#include "rs_canon/extract.h"

namespace {

const quorvel::core::RequestedKinds& all_kinds() {
  static const quorvel::core::RequestedKinds kinds = std::vector<std::string>{
      "functions", "methods", "classes", "interfaces", "constants", "type-aliases", "lenses"};
  return kinds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The scan hands only valid UTF-8 to the front end.
  if (!quorvel::core::is_valid_utf8(text)) return -1;
  static const quorvel::core::SharedStr path = quorvel::core::make_shared_str("fuzz/input.rs");
  std::vector<quorvel::core::Def> defs = rs_canon::extract_rs_defs(text, path, all_kinds());
  quorvel::core::score_lenses(defs);
  // Touch every produced string so a dangling or uninitialised one is reported here.
  size_t sum = 0;
  for (const auto& d : defs) {
    sum += d.name.size() + d.text_orig.size() + d.line + d.col + d.loc + d.args;
    for (const auto& s : d.stmt_stream) sum += s.text.size() + s.depth;
    for (const auto& r : d.reach) sum += r->size();
    if (d.cluster_canonical) sum += d.cluster_canonical->size();
    if (d.analysis) {
      sum += d.analysis->xname_canonical.size() + d.analysis->size;
      for (const auto& l : d.analysis->type3_lines) sum += l.size();
    }
  }
  volatile size_t sink = sum;
  (void)sink;
  return 0;
}
