// zarn_destroy: releases a handle of any kind.
#include <zarn/lifecycle.h>

#include "zarn/core/error.hpp"
#include "zarn/handles/handle_base.hpp"
#include "zarn/handles/operation_handle.hpp"

using namespace zarn;

extern "C" {

qim_error_code_t zarn_destroy(zarn_handle_t **handle, qim_error_t *err) {
    clear_error_record(err);
    if (handle == nullptr || *handle == nullptr) {
        return set_error_plain(err::invalid_handle, err);
    }
    handle_base *object = handle_from_opaque(*handle);
    // An operation's end and cleanup belong to the derived kind, so its run is
    // finished while the object is still whole, never from the base destructor.
    if (auto *operation = dynamic_cast<operation_handle *>(object)) {
        operation->finish_before_destroy();
    }
    delete object;
    *handle = nullptr;
    return 0;
}

}  // extern "C"
