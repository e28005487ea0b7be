/*
 * Program entry: passes the arguments to the pipeline's run_main and returns its status.
 */
#include "pipeline/main_flow.h"

int main(int argc, char** argv) { return quorvel::pipeline::run_main(argc, argv); }
