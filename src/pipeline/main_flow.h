// The main flow: from the command line to the report and the exit status.
#pragma once

namespace quorvel::pipeline {

// Runs the whole tool; returns the exit status (0, 1, 2 or 101).
int run_main(int argc, const char* const* argv);

}  // namespace quorvel::pipeline
