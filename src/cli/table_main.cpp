// satroute-table: every user's cheapest route to the nearest gateway (or goal), as CSV.
// Usage: satroute-table [--routes] [--to NAME]... [--avoid FILE]... [--] GATEWAY_FILE
//        SATELLITE_FILE USERS_FILE
#include "cli/table_command.h"

int main(int argc, char** argv) {
    return satroute::table_main(argc, argv);
}
