// satroute-sweep: one question asked of every step of a series of networks, as CSV.
// Usage: satroute-sweep [--best-gateway | --pairs FILE] [--avoid FILE]... [--routes] [--changes]
//        [--first K] [--last J] [--] STEP_DIR...
#include "cli/sweep_command.h"

int main(int argc, char** argv) {
    return satroute::sweep_main(argc, argv);
}
