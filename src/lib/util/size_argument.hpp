// Pieces of the size-argument parser that are useful on their own.
#pragma once

namespace zarn::util {

// True for the absent unit ('\0'); otherwise whether the character is one of the list.
bool unit_in_list(const char *unit_list, char unit);

// Prints on standard error which units option -option accepts, by character and by name
// (at most as many names as the list has characters).
void report_invalid_units(char option, char unit, const char *unit_list,
                          const char *const *unit_names);

}  // namespace zarn::util
