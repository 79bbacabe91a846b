// The zinrun command line.
#pragma once

namespace zin::app {

// Parses the options, runs the program and returns the process exit status.
int zinrun_main(int argc, char** argv);

}  // namespace zin::app
