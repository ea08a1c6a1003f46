// The texts of the driver's short /proc entries that map a block device to its control device
// and back, read into the node paths they name.
#pragma once

#include <cstddef>

namespace qim {

// The data_device entry of a block device ("<control node>[:...]"): "/dev/" and the text before
// the first colon into BUFFER (always terminated when SIZE is not 0). TEXT is terminated.
void data_device_path(const char *text, char *buffer, std::size_t size);

// The client entry of a control device: LENGTH bytes at TEXT (room for one more, which is
// overwritten), trailing white space dropped. 0 with "/dev/<text>" in BUFFER, -2 for "<NULL>"
// (no block device).
int client_device_path(char *text, std::size_t length, char *buffer, std::size_t size);

}  // namespace qim
