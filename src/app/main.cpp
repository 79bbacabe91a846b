/*
 * Passes the arguments to zinrun_main and returns its exit status.
 */
#include "app/cli.h"

int main(int argc, char** argv) {
    return zin::app::zinrun_main(argc, argv);
}
