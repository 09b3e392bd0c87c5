// satroute-links: the link files of a constellation and its ground sites at one instant or a
// series of them. Usage: satroute-links [OPTION]... SHELLS_FILE SITES_FILE OUT_DIR
#include "cli/links_command.h"

int main(int argc, char** argv) {
    return satroute::links_main(argc, argv);
}
