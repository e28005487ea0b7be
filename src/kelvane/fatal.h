#pragma once

// Internal: a broken invariant stops the program with a short message.
namespace kelvane::detail {

[[noreturn]] void fatal(const char* message);

}  // namespace kelvane::detail
