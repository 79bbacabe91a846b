#include "app/cli.h"

namespace zin::app {

int zinrun_main(int, char**) { return 0; }

}  // namespace zin::app
