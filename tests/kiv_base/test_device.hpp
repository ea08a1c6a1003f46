// A device handle for the decoders of the device base handle: its register slots hand out a
// register context made on simulated card 0 (driver path), and its one attribute group
// answers the PCI subsystem vendor id the test chose.
#pragma once

#include <zarn/csr.h>
#include <zarn/fields.h>
#include <zarn/handle_types.h>
#include <zarn/uzcd.h>

#include <optional>

#include "zarn/core/error.hpp"
#include "zarn/handles/kiv_base_handle.hpp"

namespace zarn::test {

// Stands in for a real device handle so that the code under test can map registers and store
// attributes without the rest of the library. Mappings are counted: the first one opens the node
// and builds the context, nested ones only raise the count, and the last unmap tears both down.
// Attribute requests lead to a single group whose load may write one field. The public counters
// let a test see how often the code under test called back.
class test_device : public kiv_base_handle {
  public:
    ~test_device() override {
        // Releases mappings a failed assertion may have left behind, so the node does not stay
        // open into the next test.
        while (map_count_ > 0) {
            unmap_registers(nullptr);
        }
    }

    std::uint64_t type_id() const override { return ZARN_HANDLE_TYPE_KIV; }
    qim_error_code_t open(qim_error_t *) override { return 0; }
    qim_error_code_t close(qim_error_t *) override { return 0; }
    bool is_open(qim_error_t *) override { return false; }
    const char *type_name() const override { return "kiv"; }
    const char *device_locator() const override { return "/dev/zcd0"; }

    // Every field is placed in group 1, so a request for any of them leads to the same load.
    qim_error_code_t attribute_group_of(std::uint32_t, std::uint16_t *group,
                                        qim_error_t *) override {
        *group = 1;
        return 0;
    }
    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override {
        ++loads;
        // With no vendor chosen the field stays absent, yet the group is still recorded as loaded
        // with result 0.
        if (subsystem_vendor) {
            write_u16_value(ZARN_FIELD_PCI_SUBSYS_VENDOR_ID, *subsystem_vendor);
        }
        return record_group_result(group, 0, err);
    }

    qim_error_code_t map_registers(qim_error_t *err) override {
        // Counts attempts, including nested and failed ones, unlike map_count_, which rises only
        // on success.
        ++map_calls;
        if (map_count_ == 0) {
            device_ = uzcd_open("/dev/zcd0");
            if (device_ == nullptr || csr_init_by_device(device_, &csr_) != 0) {
                // The open itself may have failed, in which case there is nothing to close. Either
                // way device_ ends null and the count stays 0, so a later call can try again.
                if (device_ != nullptr) {
                    uzcd_close(device_);
                    device_ = nullptr;
                }
                return set_error_plain(err::internal_failure, err);
            }
        }
        ++map_count_;
        return 0;
    }
    csr_context *register_context() override { return map_count_ > 0 ? &csr_ : nullptr; }
    qim_error_code_t unmap_registers(qim_error_t *) override {
        // The first test keeps a surplus unmap from taking the count below zero. The context is
        // finished before the node it was made on is closed.
        if (map_count_ > 0 && --map_count_ == 0) {
            csr_fini(&csr_);
            uzcd_close(device_);
            device_ = nullptr;
        }
        return 0;
    }

    int map_count() const { return map_count_; }

    std::optional<std::uint16_t> subsystem_vendor;
    int loads = 0;
    int map_calls = 0;

  private:
    int map_count_ = 0;
    uzcd_device *device_ = nullptr;
    csr_context csr_{};
};

}  // namespace zarn::test
