// qim-status: the status report of the cards in this system (see command_line.hpp).
#include "command_line.hpp"

int main(int argc, char **argv) {
    return qim::run_status(argc, argv);
}
