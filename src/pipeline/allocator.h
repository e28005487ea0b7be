#pragma once

// The process allocator's settings for one run of the tool.

namespace quorvel::pipeline {

// Large OS pages where the kernel offers them, and freed memory kept committed for reuse until
// the run ends. Called first thing in the main flow; an option that the environment names
// (MIMALLOC_...) keeps the environment's value, so the allocator can still be studied.
void configure_allocator();

}  // namespace quorvel::pipeline
