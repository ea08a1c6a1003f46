// A test-only handle kind built on the real handle classes: it reports a chosen type id and
// type name, forwards attribute_group_of to a schema lookup of the test's choosing, and its
// load_attribute_group follows a per-group script (values to store, status to record),
// counting the loads of each group.
#pragma once

#include <zarn/error.h>
#include <zarn/fields.h>
#include <zarn/handle.h>

#include <cstdint>
#include <functional>
#include <map>
#include <span>

#include "zarn/handles/access_handle.hpp"
#include "zarn/handles/handle_base.hpp"
#include "zarn/handles/kind_block.hpp"
#include "zarn/handles/type_schema.hpp"

namespace zarn::test {

// What one group's load does.
struct group_script {
    std::function<void(handle_base &)> fill;  // stores the group's values (may be empty)
    qim_error_code_t status = 0;              // the load's outcome
    bool record = true;                       // false: a loader that records no status
};

using group_lookup = qim_error_code_t (*)(std::uint32_t id, std::uint16_t *group, qim_error_t *err);

template <typename Base>
class scripted_handle : public Base {
  public:
    scripted_handle(std::uint64_t type_id, const char *type_name, group_lookup lookup)
        : type_id_(type_id), type_name_(type_name), lookup_(lookup) {}

    std::uint64_t type_id() const override { return type_id_; }
    const char *type_name() const override { return type_name_; }
    qim_error_code_t attribute_group_of(std::uint32_t id, std::uint16_t *group,
                                        qim_error_t *err) override {
        return lookup_(id, group, err);
    }
    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override {
        ++loads[group];
        group_script &script = groups[group];
        if (script.fill) {
            script.fill(*this);
        }
        if (!script.record) {
            return script.status == 0 ? 0 : set_error_plain(script.status, err);
        }
        return this->record_group_result(group, script.status, err);
    }

    zarn_handle_t *opaque() { return to_opaque(this); }

    std::map<std::uint16_t, group_script> groups;
    std::map<std::uint16_t, int> loads;

  private:
    std::uint64_t type_id_;
    const char *type_name_;
    group_lookup lookup_;
};

// Groups of the test schema below; group 1 carries no attribute.
enum : std::uint16_t {
    group_pci = 2,
    group_identity = 3,
    group_versions = 4,
    group_lifetime = 5,
};

// A device-like schema: attributes of every value type, restricted ones among them
// (lifetime_ext_capable, lifetime_ext_enabled, lifetime_ext_days).
inline constexpr schema_row device_like_rows[] = {
    {ZARN_FIELD_PCI_BUS, group_pci},
    {ZARN_FIELD_PCI_DEVICE_ID, group_pci},
    {ZARN_FIELD_TEMP_INTERNAL_DEG_C, group_pci},
    {ZARN_FIELD_SERIAL_NUMBER, group_identity},
    {ZARN_FIELD_PRODUCT_NAME, group_identity},
    {ZARN_FIELD_FW_CURRENT_MAJOR_VER, group_versions},
    {ZARN_FIELD_FW_CURRENT_VERSION, group_versions},
    {ZARN_FIELD_KIV_CAPABILITIES, group_versions},
    {ZARN_FIELD_FIRST_USE_TS, group_versions},
    {ZARN_FIELD_LIFETIME_EXT_CAPABLE, group_lifetime},
    {ZARN_FIELD_LIFETIME_EXT_ENABLED, group_lifetime},
    {ZARN_FIELD_LIFETIME_EXT_DAYS, group_lifetime},
};

// Test block traits: the device type id with the schema above, kept apart from the real
// device kind's block (whose schema the device kind fills).
struct device_like_traits {
    static constexpr std::uint64_t type_id = 11;
    static std::span<const schema_row> rows() { return device_like_rows; }
};
using device_like_block = kind_block<device_like_traits>;

// A device-like handle of the test kind, on the access_handle base as the device is.
class device_like_handle : public scripted_handle<access_handle> {
  public:
    device_like_handle()
        : scripted_handle<access_handle>(11, "kiv", &device_like_block::attribute_group) {}
};

}  // namespace zarn::test
