// satroute: the cheapest relay route from a user terminal to a ground gateway through a
// satellite network. Usage: satroute USER GATEWAY GATEWAY_FILE SATELLITE_FILE USERS_FILE
#include "cli/driver.h"

int main(int argc, char** argv) {
    return satroute::run_main(argc, argv);
}
