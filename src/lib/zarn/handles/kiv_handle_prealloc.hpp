/*
 * The driver's preallocation list: the module parameter QIM_PREALLOCATE_MEMORY holds a
 * comma-separated list of the serial numbers of the cards whose memory the driver
 * preallocates. The device kind reads it for prealloc_enabled and edits it when the
 * attribute is set; the edit is a read-modify-write of the whole list, serialised within
 * the process by one semaphore.
 *
 * The list functions are pure text operations; the list ends up in the driver and in the
 * options file the module loader reads, so only serial numbers that stay one plain item
 * are ever added.
 */
#ifndef ZARN_HANDLES_KIV_HANDLE_PREALLOC_HPP
#define ZARN_HANDLES_KIV_HANDLE_PREALLOC_HPP

#include <cstddef>
#include <string>
#include <string_view>

#include "zarn/core/os_sem.hpp"

namespace zarn {

inline constexpr char prealloc_param_name[] = "QIM_PREALLOCATE_MEMORY";

// Whether `serial` equals one whole item of `list`. False when either is empty, and for a
// list holding a '*' anywhere.
bool serial_in_list(std::string_view serial, std::string_view list);

// Removes every item equal to `serial`: an item followed by a comma takes the comma with
// it; a last item takes the comma before it; the only item leaves the list empty.
void remove_serial_from_list(std::string &list, std::string_view serial);

// Whether `serial` can be added as one item: not empty, and free of ',', '*', blanks and
// control characters (any of those would change other items or the options file).
bool serial_listable(std::string_view serial);

// The list with `serial` appended behind a comma (also when the list is empty).
std::string list_with_serial(std::string_view list, std::string_view serial);

// Whether a list and its terminator fit the parameter's value.
bool prealloc_list_fits(const std::string &list);

// The parameter through the driver: 0, or an errno-style number (never 0 on failure).
int read_prealloc_list(int fd, std::string *list);
int write_prealloc_list(int fd, const std::string &list);

// The process-wide semaphore: created once (initial count 1), freed by zarn_fini, created
// again by the next use after that.
void ensure_prealloc_sema();
bool prealloc_sema_created();
os_sem_slot *prealloc_sema_slot();

}  // namespace zarn

#endif
