// The PCI Express part of qim-pci-check's report: device control (error reporting, payload
// and read request sizes), device status with its clearing, link capabilities, slot power,
// link status, link control, AER status clearing and the configuration dump.
#include <zarn/pcidev.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "capability_walk.hpp"
#include "pci_check.hpp"

namespace pci_check {

namespace {

// Offsets inside the PCI Express capability, and the bytes the report reads from it.
constexpr std::uint32_t device_capabilities = 0x04, device_control = 0x08, device_status = 0x0a,
                        link_capabilities = 0x0c, link_control = 0x10, link_status = 0x12;
// Offsets inside the AER capability.
constexpr std::uint32_t uncorrectable_status = 0x04, correctable_status = 0x10;

constexpr std::uint16_t read_request_mask = 0x7000;
constexpr int read_request_shift = 12;
constexpr std::uint16_t link_disable_bit = 0x10, link_retrain_bit = 0x20;

// Request and payload sizes by their 3-bit index; 6 and 7 are reserved.
int size_of_index(unsigned index) {
    return index <= 5 ? 128 << index : -1;
}

void register_debug(const char *name, std::uint32_t capability, std::uint32_t offset, int depth) {
    log_at_level(5, depth, "DEBUG: %s off passed as 0x%x\n", name, capability);
    log_at_level(5, depth, "DEBUG: %s off read as 0x%x\n", name, capability + offset);
}

void apply_device_control(pcidev_entry *entry, std::uint32_t cap, bool is_card, int depth) {
    register_debug("control", cap, device_control, depth);
    std::uint16_t control = 0;
    if (!pci_read16_checked(entry, cap + device_control, &control)) {
        return;
    }
    const std::uint16_t original = control;
    const run_settings &s = settings();
    log_at_level(1, depth, "  Current control settings: 0x%04x\n", control);
    static const char *const reporting[] = {
        "    Correctable Error Reporting: ",
        "    Non-Fatal Error Reporting: ",
        "    Fatal Error Reporting: ",
        "    Unsupported Request Reporting: ",
    };
    for (unsigned bit = 0; bit < 4; ++bit) {
        log_at_level(1, depth, "%s", reporting[bit]);
        const std::uint16_t mask = static_cast<std::uint16_t>(1u << bit);
        if ((control & mask) != 0) {
            log_at_level(1, 0, "enabled\n");
        } else if (s.enable_reporting) {
            log_at_level(1, 0, "disabled, enabling now\n");
            control |= mask;
        } else {
            log_at_level(1, 0, "disabled\n");
        }
    }
    const unsigned payload = (control >> 5) & 7u;
    const unsigned read = (control & read_request_mask) >> read_request_shift;
    log_at_level(1, depth, "    Payload size: %d\n", size_of_index(payload));
    log_at_level(1, depth, "    Max read size: %d\n", size_of_index(read));
    if (is_card && read < 2) {
        log_at_level(0, depth, "    WARNING: Performance reduced with max read request size %d\n",
                     size_of_index(read));
    }
    if (is_card && s.optimize) {
        const unsigned target = s.optimize_level >= 0 ? static_cast<unsigned>(s.optimize_level) : 2;
        if (target > read || s.optimize_level >= 0) {
            log_at_level(0, depth, "    Changing max read request size from %d to %d\n",
                         size_of_index(read), size_of_index(target));
            control = static_cast<std::uint16_t>((control & ~read_request_mask) |
                                                 (target << read_request_shift));
        }
    }
    if (control != original && pci_write16_checked(entry, cap + device_control, control)) {
        pci_read16_checked(entry, cap + device_control, &control);
    }
}

void check_device_status(pcidev_entry *entry, std::uint32_t cap, int depth) {
    register_debug("status", cap, device_status, depth);
    std::uint16_t status = 0;
    if (!pci_read16_checked(entry, cap + device_status, &status)) {
        return;
    }
    run_settings &s = settings();
    log_at_level(1, depth, "  Current status: 0x%04x\n", status);
    struct error_kind {
        const char *detected;
        const char *none;
        int status_bit;
    };
    static const error_kind kinds[] = {
        {"  * Correctable Error(s): Detected\n", "    Correctable Error(s): None\n",
         status_warning},
        {"  * Non-Fatal Error(s): Detected\n", "    Non-Fatal Error(s): None\n", status_error},
        {"  * Fatal Error(s): Detected\n", "    Fatal Error(s): None\n", status_error},
        {"  * Unsupported Request(s): Detected\n", "    Unsupported Request(s): None\n",
         status_warning},
    };
    for (unsigned bit = 0; bit < 4; ++bit) {
        if ((status & (1u << bit)) != 0) {
            log_at_level(0, depth, "%s", kinds[bit].detected);
            s.status |= kinds[bit].status_bit;
        } else {
            log_at_level(1, depth, "%s", kinds[bit].none);
        }
    }
    const std::uint16_t errors = status & 0xf;
    log_at_level(5, depth, "DEBUG val=%x, wrt=%x\n", status, errors != 0 ? status : 0);
    if (errors == 0) {
        return;
    }
    log_at_level(0, depth, "    Clearing Errors\n");
    // The error bits clear when written with one.
    pci_write16_checked(entry, cap + device_status, status);
    if (pci_read16_checked(entry, cap + device_status, &status) && (status & 0xf) != 0) {
        log_at_level(0, depth, "    Errors 0x%x not cleared\n", status & 0xfu);
    }
}

void report_speed(unsigned speed, const char *const lines[3], const char *invalid, int depth) {
    if (speed >= 1 && speed <= 3) {
        log_at_level(1, depth, "%s", lines[speed - 1]);
    } else if (speed != 0) {
        log_at_level(0, depth, invalid, speed);
    }
}

bool valid_width(unsigned width) {
    switch (width) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 12:
        case 16:
        case 32:
            return true;
        default:
            return false;
    }
}

void report_link_capabilities(pcidev_entry *entry, std::uint32_t cap, int depth) {
    register_debug("link_capabilities", cap, link_capabilities, depth);
    std::uint16_t caps = 0;
    if (!pci_read16_checked(entry, cap + link_capabilities, &caps)) {
        return;
    }
    log_at_level(1, depth, "  link_capabilities: 0x%08x\n", caps);
    static const char *const speeds[3] = {
        "    Maximum link speed: 2.5 Gb/s per lane\n",
        "    Maximum link speed: 5.0 Gb/s per lane\n",
        "    Maximum link speed: 8.0 Gb/s per lane\n",
    };
    report_speed(caps & 0xfu, speeds, "    ERROR: invalid maximum link speed (0x%x)\n", depth);
    const unsigned width = (caps >> 4) & 0x3fu;
    if (valid_width(width)) {
        log_at_level(1, depth, "    Maximum link width: %d lanes\n", width);
    } else if (width != 0) {
        log_at_level(0, depth, "    ERROR: invalid maximum link width: %d lanes\n", width);
    }
}

void report_slot_power(pcidev_entry *entry, std::uint32_t cap, int depth) {
    register_debug("power", cap, device_capabilities, depth);
    std::uint32_t config = 0;
    if (!pci_read32_checked(entry, cap + device_capabilities, &config)) {
        return;
    }
    const unsigned value = (config >> 18) & 0xffu;
    const unsigned scale = (config >> 26) & 3u;
    static const int multipliers[4] = {1000, 100, 10, 1};
    int milliwatts = 0;
    if (value > 239 && scale == 0) {
        static const int high[3] = {250000, 275000, 300000};
        milliwatts = value <= 242 ? high[value - 240] : 0;
    } else {
        milliwatts = static_cast<int>(value) * multipliers[scale];
    }
    log_at_level(5, depth, "DEBUG: power cfg=0x%08x val=0x%08x mult=%d mwatts=%d\n", config, value,
                 multipliers[scale], milliwatts);
    if (milliwatts != 0) {
        log_at_level(0, depth, "    Slot Power limit: %d.%dW (%dmw)\n", milliwatts / 1000,
                     milliwatts % 1000, milliwatts);
    }
}

void report_link_status(pcidev_entry *entry, std::uint32_t cap, bool is_card, int depth) {
    register_debug("link_status", cap, link_status, depth);
    std::uint16_t status = 0;
    if (!pci_read16_checked(entry, cap + link_status, &status)) {
        return;
    }
    log_at_level(1, depth, "  Current link_status: 0x%08x\n", status);
    static const char *const speeds[3] = {
        "    Link speed: 2.5 Gb/s per lane\n",
        "    Link speed: 5.0 Gb/s per lane\n",
        "    Link speed: 8.0 Gb/s per lane\n",
    };
    report_speed(status & 0xfu, speeds, "    ERROR: invalid link speed (value 0x%x)\n", depth);
    const unsigned width = (status >> 4) & 0x3fu;
    if (valid_width(width)) {
        log_at_level(1, depth, "    Link width is %d lanes\n", width);
        if (is_card && width <= 3) {
            log_at_level(0, depth, "    WARNING: All PCIe lanes are not in service.\n");
        }
    } else if (width != 0) {
        log_at_level(0, depth, "    ERROR: invalid link width (value 0x%x)\n", width);
    }
}

void apply_link_control(pcidev_entry *entry, std::uint32_t cap, int depth) {
    register_debug("link_control", cap, link_control, depth);
    std::uint16_t control = 0;
    if (!pci_read16_checked(entry, cap + link_control, &control)) {
        return;
    }
    const std::uint16_t original = control;
    const run_settings &s = settings();
    log_at_level(1, depth, "  Current link_control: 0x%08x\n", control);
    if (s.link_disable == 1) {
        log_at_level(0, depth, "    Disabling link\n");
        control |= link_disable_bit;
    } else if (s.link_disable == 0) {
        log_at_level(0, depth, "    Enabling link\n");
        control &= static_cast<std::uint16_t>(~link_disable_bit);
    } else {
        log_at_level(1, depth, "    Not modifying link enabled state\n");
    }
    if (s.retrain) {
        log_at_level(0, depth, "    Forcing retrain of link\n");
        control |= link_retrain_bit;
    } else {
        log_at_level(1, depth, "    Not forcing retrain of link\n");
    }
    log_at_level(5, depth, "DEBUG: writing 0x%x\n", control);
    if (control != original && pci_write16_checked(entry, cap + link_control, control)) {
        pci_read16_checked(entry, cap + link_control, &control);
    }
}

void clear_one_aer_register(pcidev_entry *entry, std::uint32_t offset, const char *name,
                            int depth) {
    std::uint32_t value = 0;
    if (!pci_read32_checked(entry, offset, &value) || value == 0) {
        return;
    }
    log_at_level(0, depth, "    clearing %s (0x%x)\n", name, value);
    if (pci_write32_checked(entry, offset, value)) {
        pci_read32_checked(entry, offset, &value);
    }
}

// Clears the status of each AER capability of the extended list.
void clear_aer_capabilities(pcidev_entry *entry, int depth) {
    extended_walk walk;
    for (std::uint32_t offset = next_aer_capability(entry, walk); offset != 0;
         offset = next_aer_capability(entry, walk)) {
        clear_one_aer_register(entry, offset + uncorrectable_status, "uncorr_err_status_reg",
                               depth);
        clear_one_aer_register(entry, offset + correctable_status, "corr_err_status_reg", depth);
    }
}

// Each row starts at the function's depth in the tree; its bytes follow on the same line.
void dump_config_space(const pcidev_entry *entry, bool is_card, bool pcie_found, int depth) {
    const run_settings &s = settings();
    if (s.verbosity < 2) {
        return;
    }
    const std::uint32_t bytes =
        is_card || (pcie_found && s.verbosity >= 3) ? PCIDEV_CONFIG_SIZE : 256;
    bool in_zero_run = false;
    for (std::uint32_t row = 0; row < bytes; row += 16) {
        bool zero = true;
        for (std::uint32_t i = 0; i < 16; ++i) {
            zero = zero && entry->config[row + i] == 0;
        }
        if (zero) {
            if (!in_zero_run) {
                log_at_level(2, depth, "*\n");
            }
            in_zero_run = true;
            continue;
        }
        in_zero_run = false;
        log_at_level(2, depth, "%03x:", row);
        for (std::uint32_t i = 0; i < 16; ++i) {
            log_at_level(2, 0, " %02x", entry->config[row + i]);
        }
        log_at_level(2, 0, "\n");
    }
}

void trace_capability(std::uint32_t offset, std::uint8_t id, int depth) {
    log_at_level(5, depth, "DEBUG: off=%02x val=%02x\n", offset, id);
}

}  // namespace

void inspect_pcie_capabilities(pcidev_entry *entry, bool is_card, int depth) {
    const std::uint32_t cap = walk_to_pcie(entry, trace_capability, depth);
    if (cap != 0) {
        log_at_level(5, depth, "DEBUG: off starts at 0x%x\n", cap);
        apply_device_control(entry, cap, is_card, depth);
        check_device_status(entry, cap, depth);
        report_link_capabilities(entry, cap, depth);
        report_slot_power(entry, cap, depth);
        report_link_status(entry, cap, is_card, depth);
        if (is_card) {
            apply_link_control(entry, cap, depth);
        }
        if (settings().root) {
            clear_aer_capabilities(entry, depth);
        }
    }
    dump_config_space(entry, is_card, cap != 0, depth);
}

}  // namespace pci_check
