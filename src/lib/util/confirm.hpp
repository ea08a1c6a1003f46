// The yes/no prompt on chosen streams (confirm_continue uses stdin and stdout).
#pragma once

#include <cstdio>

namespace zarn::util {

// Prints the preamble once and the prompt until a line starts with y/Y (true) or n/N
// (false); end of input gives false. Only a line's first character counts.
bool confirm_continue_on(std::FILE *in, std::FILE *out, const char *preamble, const char *prompt);

}  // namespace zarn::util
