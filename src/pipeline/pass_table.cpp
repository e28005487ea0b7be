#include "pipeline/driver.h"

namespace quorvel::pipeline {

const PassTable& default_pass_table() {
  static const PassTable table{};
  return table;
}

}  // namespace quorvel::pipeline
