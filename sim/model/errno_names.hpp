// errno values by name, for the command line ("EIO") and for messages.
#pragma once

#include <string>

namespace zcdsim {

// The errno of NAME ("EIO", "eio") or of a decimal number; -1 when unknown.
int errno_from_text(const std::string &name);
// "EIO" for 5, or the number as text.
std::string errno_name(int err);

}  // namespace zcdsim
