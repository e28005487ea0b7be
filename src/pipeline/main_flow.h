// The main flow: from the command line to the report and the exit status.
#pragma once

namespace quorvel::pipeline {

// Runs the whole tool and ends the process with its exit status (0, 1, 2 or 101); returns that
// status only when the run stopped on an unexpected error.
int run_main(int argc, const char* const* argv);

}  // namespace quorvel::pipeline
