#pragma once

#include <cstdint>

namespace quorvel::core {

// The `gpu` setting. It is validated and carried along; every computation
// runs on the processor whatever its value.
enum class GpuMode : uint8_t { Off = 0, Only = 1, On = 2 };

}  // namespace quorvel::core
