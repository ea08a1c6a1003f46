/*
 * Root of the handle class tree.
 *
 * Every object that the exported interface hands out derives from handle_identity, always
 * by single inheritance, so that the opaque pointer a caller holds is the object itself.
 * The whole tree shares one order of virtual operations (the classes below add theirs at
 * the end and never reorder): destructor, type_id; then openable_handle, handle_base,
 * cachable_handle/access_handle or operation_handle. Code that inspects handles relies on
 * that order, so new virtual operations are never inserted into these root classes.
 */
#ifndef ZARN_HANDLES_HANDLE_IDENTITY_HPP
#define ZARN_HANDLES_HANDLE_IDENTITY_HPP

#include <cstdint>

namespace zarn {

class handle_identity {
  public:
    handle_identity() = default;
    handle_identity(const handle_identity &) = delete;
    handle_identity &operator=(const handle_identity &) = delete;
    virtual ~handle_identity() = default;

    // The kind's handle type id (zarn_handle_type_id_t, 0..24).
    virtual std::uint64_t type_id() const = 0;
};

}  // namespace zarn

#endif
