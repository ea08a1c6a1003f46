// zarn::csr_adapter_handle: the register-access adapter kind, which cannot reach a card on
// this platform.
#include "zarn/handles/csr_adapter_handle.hpp"

#include <zarn/csr_kinds.h>
#include <zarn/handle_types.h>
#include <zarn/lifecycle.h>

#include "zarn/core/error.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kind_groups.hpp"

namespace zarn {

// Answers error 15 for opening, creating and attribute loading, while keeping the bookkeeping of a
// handle that can be opened. A load goes through open first, so it ends there and the .def loaders
// behind it are not reached. The open count and the parent pointer are shared by close and the
// destructor, which must close the parent before destroying it.
csr_adapter_handle::csr_adapter_handle(handle_base *device) {
    zarn_csr_kiv_create_by_copy(to_opaque(device), &parent_, nullptr);
}

csr_adapter_handle::~csr_adapter_handle() {
    // Nested opens collapse to one, so the single close below reaches zero: a count of 3 becomes
    // 1, then 0, and the parent is closed once.
    if (open_count_ > 1) {
        open_count_ = 1;
    }
    close(nullptr);
    if (parent_ != nullptr) {
        zarn_destroy(&parent_, nullptr);
    }
}

qim_error_code_t csr_adapter_handle::open(qim_error_t *err) {
    return set_error_plain(err::unsupported_os, err);
}

qim_error_code_t csr_adapter_handle::close(qim_error_t *err) {
    // Stops the unsigned 16-bit count from wrapping to 65535, which is_open would then report as
    // open.
    if (open_count_ == 0) {
        return 0;
    }
    if (--open_count_ != 0) {
        return 0;
    }
    open_word_ = 0;
    return zarn_close(parent_, err);
}

bool csr_adapter_handle::is_open(qim_error_t *) {
    return open_count_ != 0;
}

qim_error_code_t csr_adapter_handle::load_attribute_group(std::uint16_t group, qim_error_t *err) {
    const qim_error_code_t opened = open(err);
    if (opened != 0) {
        return opened;
    }
    // Plain functions over the members, one per row.
    using loader = qim_error_code_t (*)(csr_adapter_handle &, std::uint16_t, qim_error_t *);
#define ZARN_GROUP(number, name, requests, loader)                        \
    [](csr_adapter_handle &self, std::uint16_t group, qim_error_t *err) { \
        return self.loader(group, err);                                   \
    },
    static constexpr loader loaders[] = {
#include "zarn/handles/groups/csr_adapter.def"
    };
#undef ZARN_GROUP
    const qim_error_code_t code = run_group_loader(loaders, group, *this, group, err);
    // The loader's code is already kept, so the result of close cannot replace it.
    close(nullptr);
    return code;
}

// Behind an open that succeeded, every group would be refused the same way.
qim_error_code_t csr_adapter_handle::load_unsupported(std::uint16_t group, qim_error_t *err) {
    return record_group_code(group, static_cast<std::uint32_t>(err::unsupported_os), err);
}

qim_error_code_t csr_adapter_create(csr_adapter_handle **out, qim_error_t *err) {
    *out = nullptr;
    return set_error_plain(err::unsupported_os, err);
}

}  // namespace zarn
