// zarn::csr_kiv_handle: the register-access device kind, which cannot reach a card on this
// platform, and its shutdown entry.
#include "zarn/handles/csr_kiv_handle.hpp"

#include <zarn/fields.h>
#include <zarn/handle_types.h>

#include "zarn/core/error.hpp"
#include "zarn/handles/fini_registry.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kind_groups.hpp"

namespace zarn {

namespace {

// Refuses opening, mapping and creating with error 15, and keeps one shutdown callback registered.
// Attribute loads stop at open; the .def loaders would run only behind an open that returned 0.
// Those loaders derive their values from other attributes of the same handle, loading each source
// before reading it. The registration flag is shared by the constructors, the iteration and the
// shutdown callback, so a successful registration is not repeated until the callback clears the
// flag.
bool fini_registered = false;

void forget_registration() {
    fini_registered = false;
}

void register_fini() {
    if (!fini_registered) {
        // An answer of false leaves the flag clear, so the next construction or iteration tries
        // again.
        fini_registered = add_fini_callback(&forget_registration);
    }
}

// The u64 or bool value of a source attribute, loading it first; false when absent.
bool flag_of(handle_base &h, std::uint32_t id) {
    std::uint8_t value = 0;
    // The null record keeps a failed load out of the caller's error record.
    return h.require_attribute(id, nullptr) == 0 && h.read_bool_value(id, &value) && value != 0;
}

// An absent attribute answers false even when the wanted value is 0, so a bandwidth attribute that
// cannot be loaded is not mistaken for 0.
bool u64_is(handle_base &h, std::uint32_t id, std::uint64_t wanted) {
    std::uint64_t value = 0;
    return h.require_attribute(id, nullptr) == 0 && h.read_u64_value(id, &value) && value == wanted;
}

}  // namespace

csr_kiv_handle::csr_kiv_handle() {
    register_fini();
}

csr_kiv_handle::csr_kiv_handle(std::uint32_t number) : number_(number) {
    register_fini();
}

csr_kiv_handle::~csr_kiv_handle() {
    if (open_count_ > 1) {
        open_count_ = 1;
    }
    // A destructor has no caller to report to, so the record is null and the returned code is
    // dropped.
    close(nullptr);
}

qim_error_code_t csr_kiv_handle::open(qim_error_t *err) {
    return set_error_plain(err::unsupported_os, err);
}

qim_error_code_t csr_kiv_handle::close(qim_error_t *err) {
    return set_error_plain(err::unsupported_os, err);
}

bool csr_kiv_handle::is_open(qim_error_t *) {
    return open_count_ != 0;
}

qim_error_code_t csr_kiv_handle::load_attribute_group(std::uint16_t group, qim_error_t *err) {
    const qim_error_code_t opened = open(err);
    if (opened != 0) {
        return opened;
    }
    const qim_error_code_t code = load_group_behind_open(group, err);
    close(nullptr);
    return code;
}

qim_error_code_t csr_kiv_handle::load_group_behind_open(std::uint16_t group, qim_error_t *err) {
    // Plain functions over the members, one per row.
    using loader = qim_error_code_t (*)(csr_kiv_handle &, std::uint16_t, qim_error_t *);
// The macro drops number, name and requests, so a row's place in the .def, not its number, ties a
// loader to its group. The lambdas capture nothing and so convert to the plain function pointers
// the table holds.
#define ZARN_GROUP(number, name, requests, loader)                    \
    [](csr_kiv_handle &self, std::uint16_t group, qim_error_t *err) { \
        return self.loader(group, err);                               \
    },
    static constexpr loader loaders[] = {
#include "zarn/handles/groups/csr_kiv.def"
    };
#undef ZARN_GROUP
    return run_group_loader(loaders, group, *this, group, err);
}

// Records the refusal as the group's status, unlike the failed open in load_attribute_group, which
// returns without recording.
qim_error_code_t csr_kiv_handle::load_unsupported(std::uint16_t group, qim_error_t *err) {
    return record_group_code(group, static_cast<std::uint32_t>(err::unsupported_os), err);
}

qim_error_code_t csr_kiv_handle::load_current_errors(std::uint16_t group, qim_error_t *err) {
    // The value 2 is set when the bandwidth attribute is 0, and 512 is added once if at least one
    // of the three PCIe flags is true. Bandwidth 0 with two flags true gives 514.
    std::uint64_t errors = u64_is(*this, ZARN_FIELD_PCIE_BANDWIDTH_COMPATIBILITY, 0) ? 2 : 0;
    if (flag_of(*this, ZARN_FIELD_HAS_PCIE_FATAL_ERRORS) ||
        flag_of(*this, ZARN_FIELD_HAS_PCIE_NONFATAL_ERRORS) ||
        flag_of(*this, ZARN_FIELD_HAS_PCIE_UNRECOGNIZED_REQS)) {
        errors += 512;
    }
    write_u64_value(ZARN_FIELD_CURRENT_ERRORS, errors);
    return record_group_code(group, 0, err);
}

qim_error_code_t csr_kiv_handle::load_current_info(std::uint16_t group, qim_error_t *err) {
    bool pending = false;
    const qim_error_code_t code = unactivated_fpga_pending(*this, &pending, err);
    // Written whatever the code is; pending starts false, so a failed check that leaves it alone
    // stores 0.
    write_u64_value(ZARN_FIELD_CURRENT_INFO, pending ? 2 : 0);
    return record_group_result(group, code, err);
}

qim_error_code_t csr_kiv_handle::load_optrom(std::uint16_t group, qim_error_t *err) {
    return record_group_result(group, load_optrom_info(*this, err), err);
}

// Stores no value and, unlike the other loaders, records no status for the group.
qim_error_code_t csr_kiv_handle::load_nothing(std::uint16_t, qim_error_t *) {
    return 0;
}

// Reads the same source as load_current_errors: bandwidth 1 gives warning 4, while 0 gives error
// 2, so one value cannot raise both and an absent one raises neither.
qim_error_code_t csr_kiv_handle::load_current_warnings(std::uint16_t group, qim_error_t *err) {
    write_u64_value(ZARN_FIELD_CURRENT_WARNINGS,
                    u64_is(*this, ZARN_FIELD_PCIE_BANDWIDTH_COMPATIBILITY, 1) ? 4 : 0);
    return record_group_code(group, 0, err);
}

const char *csr_kiv_handle::device_locator() const {
    // The lookup may load the group, which the store allows on a const handle's behalf.
    auto &self = const_cast<csr_kiv_handle &>(*this);
    const char *text = nullptr;
    if (self.require_attribute(ZARN_FIELD_PCI_ADDR, nullptr) != 0 ||
        !self.read_string_value(ZARN_FIELD_PCI_ADDR, &text)) {
        return nullptr;
    }
    // Not a copy made here, but the pointer that read_string_value supplied.
    return text;
}

qim_error_code_t csr_kiv_handle::map_registers(qim_error_t *err) {
    return open(err);
}

// The pointer starts null and no method here assigns it, so callers get null.
csr_context *csr_kiv_handle::register_context() {
    return registers_;
}

qim_error_code_t csr_kiv_handle::unmap_registers(qim_error_t *err) {
    return close(err);
}

namespace {

qim_error_code_t not_on_this_os(csr_kiv_handle **out, qim_error_t *err) {
    *out = nullptr;
    return set_error_plain(err::unsupported_os, err);
}

}  // namespace

qim_error_code_t csr_kiv_create_by_copy(csr_kiv_handle **out, qim_error_t *err) {
    return not_on_this_os(out, err);
}

qim_error_code_t csr_kiv_create_by_pci_addr(csr_kiv_handle **out, qim_error_t *err) {
    return not_on_this_os(out, err);
}

qim_error_code_t csr_kiv_create_by_pci_addr_str(csr_kiv_handle **out, qim_error_t *err) {
    return not_on_this_os(out, err);
}

// No argument is touched, so false comes with no error written.
bool csr_kiv_iterate(csr_kiv_handle **, bool, qim_error_t *) {
    register_fini();
    return false;  // no device is reachable through its registers here
}

bool csr_kiv_fini_registered() {
    return fini_registered;
}

csr_kiv_handle *as_csr_kiv_handle(handle_base *handle) {
    return dynamic_cast<csr_kiv_handle *>(handle);
}

}  // namespace zarn
