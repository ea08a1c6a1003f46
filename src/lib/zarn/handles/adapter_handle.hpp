/*
 * zarn::adapter_handle (type id 0, "adapter"): the PCIe adapter board that carries a
 * device: its identification, PCIe errors and link, bus power, external power and power
 * limit, and the versions of its management micro-controller. Made from a device handle,
 * of which it keeps a private copy (so it outlives the caller's handle), it answers every
 * attribute through driver requests on that device's control device node, in the six
 * groups of groups/adapter.def (external power, PCIe errors, bus power, identification,
 * SMP versions, PCIe link).
 * It has no setters (error 5 from every setter slot).
 */
#ifndef ZARN_HANDLES_ADAPTER_HANDLE_HPP
#define ZARN_HANDLES_ADAPTER_HANDLE_HPP

#include <zarn/error.h>
#include <zarn/handle.h>

#include <cstddef>
#include <cstdint>

#include "zarn/handles/adapter_base_handle.hpp"
#include "zarn/handles/kind_blocks.hpp"

namespace zarn {

// ---- The adapter's fields of the driver records (packed, little-endian) -------------------
#pragma pack(push, 1)

// 'h'27 device information, 904 bytes (word 0 = 0 going in).
struct adapter_device_info_record {
    std::uint8_t reserved0[584];
    std::uint8_t power_valid;      // +584
    std::uint8_t power_override;   // +585
    std::uint8_t power_connected;  // +586
    std::uint8_t monitor_present;  // +587
    std::uint32_t power_limit_mw;  // +588
    std::uint8_t monitor_enabled;  // +592
    std::uint8_t reserved593[311];
};
static_assert(sizeof(adapter_device_info_record) == 904);
static_assert(offsetof(adapter_device_info_record, power_limit_mw) == 588);
static_assert(offsetof(adapter_device_info_record, monitor_enabled) == 592);

// 'h'98 PCIe errors, 48 bytes.
struct adapter_pcie_errors_record {
    std::uint8_t reserved0[32];
    std::uint32_t flags;  // +32 bit 0 correctable, 1 non-fatal, 2 fatal, 3 unsupported
    std::uint8_t reserved36[4];
    std::uint8_t valid;  // +40
    std::uint8_t reserved41[7];
};
static_assert(sizeof(adapter_pcie_errors_record) == 48);
static_assert(offsetof(adapter_pcie_errors_record, valid) == 40);

// 'h'25 power and thermal, 72 bytes (sent zero-filled).
struct adapter_bus_power_record {
    std::uint8_t reserved0[18];
    std::uint16_t bus_mv;  // +18
    std::uint8_t reserved20[4];
    std::uint32_t peak_current_raw;  // +24
    std::uint8_t reserved28[4];
    std::uint32_t bus_mw;   // +32
    std::uint16_t peak_mv;  // +36
    std::uint16_t min_mv;   // +38
    std::uint16_t peak_mw;  // +40
    std::uint16_t bus_ma;   // +42
    std::uint8_t reserved44[28];
};
static_assert(sizeof(adapter_bus_power_record) == 72);
static_assert(offsetof(adapter_bus_power_record, bus_ma) == 42);

// 'h'146 micro-controller versions, 24 bytes; each version nano, micro, minor, major.
struct adapter_smp_versions_record {
    std::uint8_t reserved0;
    std::uint8_t valid;  // +1
    std::uint8_t reserved2[8];
    std::uint8_t app[4];   // +10
    std::uint8_t boot[4];  // +14
    std::uint8_t reserved18[6];
};
static_assert(sizeof(adapter_smp_versions_record) == 24);
static_assert(offsetof(adapter_smp_versions_record, app) == 10);
static_assert(offsetof(adapter_smp_versions_record, boot) == 14);

// 'h'97 PCIe link, 104 bytes.
struct adapter_pcie_link_record {
    std::uint8_t reserved0[48];
    std::uint8_t valid;  // +48
    std::uint8_t reserved49[43];
    std::uint32_t speed_code;  // +92 1, 2, 3: 2.5, 5, 8 GT/s
    std::uint8_t lanes;        // +96
    std::uint8_t reserved97[3];
    std::uint32_t slot_power_mw;  // +100
};
static_assert(sizeof(adapter_pcie_link_record) == 104);
static_assert(offsetof(adapter_pcie_link_record, speed_code) == 92);
static_assert(offsetof(adapter_pcie_link_record, slot_power_mw) == 100);

#pragma pack(pop)

// ---- Decoders (answers to attribute values) -----------------------------------------------
void decode_adapter_external_power(handle_base &h, const adapter_device_info_record &r);
void decode_adapter_pcie_errors(handle_base &h, const adapter_pcie_errors_record &r);
void decode_adapter_bus_power(handle_base &h, const adapter_bus_power_record &r);
void decode_adapter_smp_versions(handle_base &h, const adapter_smp_versions_record &r);

// ---- The handle ---------------------------------------------------------------------------

class adapter_handle : public kind_class<ZARN_HANDLE_TYPE_ADAPTER, adapter_base_handle> {
  public:
    // An adapter of the device `device` (a copy is made; a failed copy leaves no parent,
    // and every open then fails with 1).
    explicit adapter_handle(handle_base *device);
    ~adapter_handle() override;

    qim_error_code_t open(qim_error_t *err) override;
    qim_error_code_t close(qim_error_t *err) override;
    bool is_open(qim_error_t *err) override;
    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;

    zarn_handle_t *parent() const { return parent_; }

  private:
    // Runs the group's loader of groups/adapter.def; other groups do nothing.
    qim_error_code_t load_group(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_external_power(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_pcie_errors(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_bus_power(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_identification(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_smp_versions(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_pcie_link(std::uint16_t group, qim_error_t *err);
    int device_fd() const;

    zarn_handle_t *parent_ = nullptr;
};

// The body of zarn_adapter_create: opens and closes the device (its failure is returned and
// *out not written), then a new adapter of it in *out; 6 with *out null without memory.
qim_error_code_t adapter_create(adapter_handle **out, qim_error_t *err, handle_base *device);

}  // namespace zarn

#endif
