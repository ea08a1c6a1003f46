/*
 * PCI device library on Linux: the process-wide table of cards read through their control
 * device nodes, configuration-space access through the driver's requests, node enumeration,
 * PCI address texts and the BAR location from sysfs.
 */
#include <zarn/pcidev.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "qim/driver/uzcd.hpp"
#include "qim/driver/uzcd_request_table.hpp"
#include "qim/driver/uzcd_requests.hpp"
#include "qim/pci/pci_resource.hpp"

namespace {

// Keeps a static table of PCI cards and answers lookups from it. A scan walks the control device
// nodes, asks the driver where each card sits, copies its configuration space into a table entry
// and derives the ids from that copy. Slot 0 is reserved for the root address, and the other cards
// follow from slot 1. Later reads and writes for an entry open its node anew, go through
// config_request and close it again. The table, its count and the node cursor are plain statics
// without a lock, so a scan must not overlap with other use of them.
constexpr char sysfs_pci_devices[] = "/sys/bus/pci/devices";
constexpr char root_name[] = "0000:00:00.0";
constexpr std::uint16_t own_vendor_id = 0x1AED;
// Exclusive bound: device id 0x2fff still counts as own, 0x3000 does not.
constexpr std::uint16_t own_device_id_limit = 0x3000;
constexpr char invalid_id[] = "Invalid PCI ID\n";

// 'h'16: where the card sits on the PCI bus.
#pragma pack(push, 1)
struct pci_location_record {
    std::uint8_t bus;                   // +0
    std::uint8_t device;                // +1
    std::uint8_t function;              // +2
    std::uint8_t slot;                  // +3
    std::uint32_t vendor_id;            // +4
    std::uint32_t device_id;            // +8
    std::uint16_t subsystem_vendor_id;  // +12
    std::uint16_t subsystem_id;         // +14
    std::uint32_t domain;               // +16 only its low 16 bits are a PCI domain
    std::uint8_t reserved20[4];         // +20
};
#pragma pack(pop)
// The request code carries the record size, so a field added or resized here stops the build
// instead of giving the driver a buffer of the wrong length.
static_assert(sizeof(pci_location_record) == uzcd_ioc_size(uzcd_code::pci_location));
static_assert(offsetof(pci_location_record, vendor_id) == 4);
static_assert(offsetof(pci_location_record, subsystem_vendor_id) == 12);
static_assert(offsetof(pci_location_record, domain) == 16);

// Callers receive pointers straight into this array, so a new scan changes the contents behind
// pointers they still hold.
pcidev_entry table[PCIDEV_TABLE_SIZE];
std::uint32_t table_count = 0;
int next_node = 0;  // next node number the enumeration tries

// Configuration space is little-endian: bytes 0xED, 0x1A at offset 0 give 0x1AED. The caller must
// keep offset + 1 inside the copy.
std::uint16_t config_u16(const pcidev_entry *entry, std::size_t offset) {
    return static_cast<std::uint16_t>(entry->config[offset] | (entry->config[offset + 1] << 8));
}

// Run after every scan. Nothing needs doing at the end of a scan on Linux; the hook marks
// the place where a platform that must release what its scan used would do so.
void scan_finished() {}

void reset_root(pcidev_entry *entry) {
    std::memset(entry, 0, sizeof *entry);
    std::snprintf(entry->name, sizeof entry->name, "%s", root_name);
}

// Zero in all four fields marks the card that belongs in slot 0.
bool location_is_zero(const pcidev_entry *entry) {
    return entry->domain == 0 && entry->bus == 0 && entry->device == 0 && entry->function == 0;
}

// Callers use 0 for success, so a failed request that left errno at 0 must still yield a non-zero
// code.
int request_errno() {
    return errno != 0 ? errno : EIO;
}

// One configuration request on the node's descriptor through the request frame. `value`
// is the value going in (writes) and the answer coming back (reads).
int config_request(std::uint32_t code, uzcd_device *node, std::uint32_t domain, std::uint32_t bus,
                   std::uint32_t device, std::uint32_t function, std::uint32_t offset,
                   std::uint32_t config_space, std::uint32_t width, std::uint64_t *value) {
    // The caller's value is replaced only after a successful request; on failure it keeps what was
    // passed in.
    uzcd_csr_ioctl_record record;
    std::memset(&record, 0, sizeof record);
    record.domain = domain;
    record.bus = bus;
    record.device = device;
    record.function = function;
    record.offset = offset;
    record.width = width;
    record.config_space = config_space;
    record.value = *value;
    if (uzcd_request(node->fd, code, &record) < 0) {
        return request_errno();
    }
    *value = record.value;
    return 0;
}

// The width is a power-of-two exponent: 0 gives 1 byte, 1 gives 2 and 2 gives 4.
std::size_t width_bytes(std::uint32_t width) {
    return std::size_t{1} << width;
}

// Keeps the entry's copy in step with a successful per-entry read.
void refresh_copy(pcidev_entry *entry, std::uint32_t offset, const void *bytes, std::size_t n) {
    // Testing the offset first keeps the subtraction from wrapping below zero. A read that would
    // end past the copy is left out of it as a whole, though the caller still gets its value.
    if (offset <= PCIDEV_CONFIG_SIZE && n <= PCIDEV_CONFIG_SIZE - offset) {
        std::memcpy(entry->config + offset, bytes, n);
    }
}

int entry_read(pcidev_entry *entry, std::uint32_t offset, std::uint32_t width, void *out) {
    uzcd_device *node = uzcd_open(entry->name);
    if (node == nullptr) {
        return ENODEV;
    }
    const int result = pcidev_cfg_read(node, entry->domain, entry->bus, entry->device,
                                       entry->function, offset, 1, width, out);
    uzcd_release(node);
    if (result == 0) {
        refresh_copy(entry, offset, out, width_bytes(width));
    }
    return result;
}

// Does not touch the entry's copy. After a write to the command register, pcidev_memory_enabled
// keeps answering from the old bytes until that register is read again or the card is rescanned.
int entry_write(pcidev_entry *entry, std::uint32_t offset, std::uint32_t width, const void *value) {
    uzcd_device *node = uzcd_open(entry->name);
    if (node == nullptr) {
        return ENODEV;
    }
    const int result = pcidev_cfg_write(node, entry->domain, entry->bus, entry->device,
                                        entry->function, offset, 1, width, value);
    uzcd_release(node);
    return result;
}

// Hex number of `length` characters at `text`, at most `max`; false for an empty field, a
// character that is not a lower-case hex digit, or a value that does not fit.
bool parse_hex_field(const char *text, std::size_t length, unsigned max, unsigned *out) {
    if (length == 0) {
        return false;
    }
    unsigned value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else {
            return false;
        }
        value = value * 16 + digit;
        // Checked after every digit, so the value cannot overflow however long the field is: with
        // max 0xff, "1f" becomes 1, then 1 * 16 + 15 = 31, while "100" is refused at its third
        // digit. Leading zeros are harmless.
        if (value > max) {
            return false;
        }
    }
    *out = value;
    return true;
}

}  // namespace

// Returns 0 even when no node exists; the table then holds just the root entry. The first card
// that cannot be read ends the scan with -1, before the new count is stored.
int pcidev_scan(int full) {
    reset_root(&table[0]);
    std::uint32_t position = 1;
    // next_control_device copies a full 32 bytes into this buffer, so it must not be made smaller.
    char path[32];
    if (first_control_device(path) == 0) {
        do {
            pcidev_entry *entry = &table[position];
            const int result = pcidev_read_config(path, entry, position, full);
            if (result != 0) {
                std::printf("Error (%d) getting pci information\n", result);
                return -1;
            }
            pcidev_copy_ids(entry);
            if (!location_is_zero(entry)) {
                ++position;
            } else {
                // The card at 0000:00:00.0 is the root entry itself.
                table[0] = *entry;
                // The copied entry carries the slot number it was read into, but pcidev_next steps
                // from the index, so it has to become 0. The position is not advanced, and the
                // next card reuses the slot: with cards at 0000:00:00.0 and 0000:3b:00.0, the
                // second lands in slot 1 and the count is 2.
                table[0].index = 0;
            }
        } while (next_control_device(path) == 0 && position < PCIDEV_TABLE_SIZE);
    }
    // The position is one past the last filled slot, so it equals the number of entries including
    // the root.
    table_count = position;
    scan_finished();
    return 0;
}

// Reads only the entry's copy, so the configuration bytes up to 0x2f must have been filled in
// beforehand.
void pcidev_copy_ids(pcidev_entry *entry) {
    entry->vendor_id = config_u16(entry, 0x00);
    entry->device_id = config_u16(entry, 0x02);
    entry->subsystem_vendor_id = config_u16(entry, 0x2c);
    entry->subsystem_id = config_u16(entry, 0x2e);
}

// Bit 1 of the PCI command register enables the card's memory regions.
bool pcidev_memory_enabled(const pcidev_entry *entry) {
    return (config_u16(entry, 0x04) & 0x2u) != 0;
}

pcidev_entry *pcidev_first() {
    return &table[0];
}

// Relies on the index matching the entry's slot in the table. Before the first scan the count is
// 0, so stepping on from the first entry ends at once.
pcidev_entry *pcidev_next(const pcidev_entry *entry) {
    const std::uint32_t next = entry->index + 1;
    return next < table_count ? &table[next] : nullptr;
}

pcidev_entry *pcidev_find(std::uint16_t domain, std::uint8_t bus, std::uint8_t device,
                          std::uint8_t function) {
    for (pcidev_entry *entry = pcidev_first(); entry != nullptr; entry = pcidev_next(entry)) {
        if (entry->domain == domain && entry->bus == bus && entry->device == device &&
            entry->function == function) {
            return entry;
        }
    }
    return nullptr;
}

// The header type byte must be exactly 0, which leaves out bridges and also functions with the
// multi-function bit set.
bool pcidev_is_own(const pcidev_entry *entry) {
    return config_u16(entry, 0x00) == own_vendor_id && entry->config[0x0e] == 0 &&
           config_u16(entry, 0x02) < own_device_id_limit;
}

// Returns null on success and an error text otherwise; the outputs are written only when every
// field has parsed. "0000:3b:00.0" gives domain 0, bus 0x3b, device 0 and function 0, and
// "3b:00.0" gives the same, as a missing domain means 0. Upper-case digits are refused.
const char *pcidev_parse_id(const char *text, std::uint16_t *domain, std::uint8_t *bus,
                            std::uint8_t *device, std::uint8_t *function) {
    const std::size_t length = strnlen(text, 32);
    if (length >= 32) {
        return "too long";
    }
    int colons = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        const bool allowed =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
        if (!allowed) {
            return invalid_id;
        }
        colons += c == ':';
    }
    // Also guarantees that the searches for a colon below find one, so their results need no null
    // check.
    if (colons != 1 && colons != 2) {
        return invalid_id;
    }
    const char *p = text;
    unsigned d = 0;
    if (colons == 2) {
        const char *colon = std::strchr(p, ':');
        if (!parse_hex_field(p, static_cast<std::size_t>(colon - p), 0xffff, &d)) {
            return invalid_id;
        }
        p = colon + 1;
    }
    const char *colon = std::strchr(p, ':');
    // Searched from behind the last colon, so a dot placed earlier does not count. A second dot
    // ends up in the function field, where parse_hex_field refuses it.
    const char *dot = std::strchr(colon + 1, '.');
    unsigned b = 0;
    unsigned dv = 0;
    unsigned f = 0;
    if (dot == nullptr || !parse_hex_field(p, static_cast<std::size_t>(colon - p), 0xff, &b) ||
        !parse_hex_field(colon + 1, static_cast<std::size_t>(dot - colon - 1), 0xff, &dv) ||
        !parse_hex_field(dot + 1, std::strlen(dot + 1), 0xff, &f)) {
        return invalid_id;
    }
    *domain = static_cast<std::uint16_t>(d);
    *bus = static_cast<std::uint8_t>(b);
    *device = static_cast<std::uint8_t>(dv);
    *function = static_cast<std::uint8_t>(f);
    return nullptr;
}

int pcidev_read_bar(const pcidev_entry *entry, int bar, std::uint64_t *start, std::uint64_t *size,
                    bool *memory) {
    char path[sizeof sysfs_pci_devices + PCIDEV_NAME_SIZE + 16];
    std::snprintf(path, sizeof path, "%s/%s/resource", sysfs_pci_devices, entry->name);
    std::FILE *file = std::fopen(path, "r");
    if (file == nullptr) {
        return errno;
    }
    // The result is held so that the file is closed whether or not the line could be parsed.
    const int result = pci_resource_parse(file, bar, start, size, memory);
    std::fclose(file);
    return result;
}

// A node that cannot be opened leaves the entry untouched. Once it is open, each way out releases
// it.
int pcidev_read_config(const char *path, pcidev_entry *entry, std::uint32_t index, int full) {
    uzcd_device *node = uzcd_open(path);
    if (node == nullptr) {
        return ENODEV;
    }
    entry->index = index;
    entry->flags = 0;
    entry->label[0] = '\0';
    std::snprintf(entry->name, sizeof entry->name, "%s", path);

    pci_location_record location;
    std::memset(&location, 0, sizeof location);
    if (uzcd_pci_location(node->fd, &location) < 0) {
        const int result = request_errno();
        uzcd_release(node);
        return result;
    }
    // The driver answers the domain too; with it a card outside domain 0 is addressed as
    // itself, not as the function of the same number in domain 0.
    entry->domain = static_cast<std::uint16_t>(location.domain & 0xffff);
    entry->bus = location.bus;
    entry->device = location.device;
    entry->function = location.function;

    // Only the exact value 1 asks for the full space; any other value reads the short part.
    const std::size_t filled = full == 1 ? PCIDEV_CONFIG_SIZE : PCIDEV_CONFIG_SHORT;
    int first_failure = 0;
    for (std::size_t offset = 0; offset < filled; offset += 4) {
        // Starts at zero because a failed read leaves it alone, so unreadable dwords are stored as
        // 0. The loop carries on after a failure and the first error code is the one returned.
        std::uint32_t dword = 0;
        const int result =
            pcidev_cfg_read(node, entry->domain, entry->bus, entry->device, entry->function,
                            static_cast<std::uint32_t>(offset), 1, PCIDEV_WIDTH_32, &dword);
        std::memcpy(entry->config + offset, &dword, sizeof dword);
        if (result != 0 && first_failure == 0) {
            first_failure = result;
        }
    }
    uzcd_release(node);
    return first_failure;
}

int pcidev_cfg_read(uzcd_device *node, std::uint32_t domain, std::uint32_t bus,
                    std::uint32_t device, std::uint32_t function, std::uint32_t offset,
                    std::uint32_t config_space, std::uint32_t width, void *out) {
    std::uint64_t value = 0;
    const int result = config_request(uzcd_code::pci_cfg_read, node, domain, bus, device, function,
                                      offset, config_space, width, &value);
    if (result != 0) {
        return result;
    }
    if (width > PCIDEV_WIDTH_32) {
        return EINVAL;
    }
    std::memcpy(out, &value, width_bytes(width));
    return 0;
}

int pcidev_cfg_write(uzcd_device *node, std::uint32_t domain, std::uint32_t bus,
                     std::uint32_t device, std::uint32_t function, std::uint32_t offset,
                     std::uint32_t config_space, std::uint32_t width, const void *value) {
    // Checked before the copy, so that no more bytes are taken from the caller's value than its
    // width allows.
    if (width > PCIDEV_WIDTH_32) {
        return EINVAL;
    }
    // The unused upper bytes must be zero. On a little-endian host a 16-bit 0x1234 fills the two
    // low bytes and the driver sees 0x1234.
    std::uint64_t word = 0;
    std::memcpy(&word, value, width_bytes(width));
    return config_request(uzcd_code::pci_cfg_write, node, domain, bus, device, function, offset,
                          config_space, width, &word);
}

// The fixed-width readers tie the output type to the width code, so the copied byte count matches
// the caller's variable.
int pcidev_cfg_read8(pcidev_entry *entry, std::uint32_t offset, std::uint8_t *out) {
    return entry_read(entry, offset, PCIDEV_WIDTH_8, out);
}
int pcidev_cfg_read16(pcidev_entry *entry, std::uint32_t offset, std::uint16_t *out) {
    return entry_read(entry, offset, PCIDEV_WIDTH_16, out);
}
int pcidev_cfg_read32(pcidev_entry *entry, std::uint32_t offset, std::uint32_t *out) {
    return entry_read(entry, offset, PCIDEV_WIDTH_32, out);
}
int pcidev_cfg_write8(pcidev_entry *entry, std::uint32_t offset, std::uint8_t value) {
    return entry_write(entry, offset, PCIDEV_WIDTH_8, &value);
}
int pcidev_cfg_write16(pcidev_entry *entry, std::uint32_t offset, std::uint16_t value) {
    return entry_write(entry, offset, PCIDEV_WIDTH_16, &value);
}
int pcidev_cfg_write32(pcidev_entry *entry, std::uint32_t offset, std::uint32_t value) {
    return entry_write(entry, offset, PCIDEV_WIDTH_32, &value);
}

// Restarts the shared cursor that pcidev_scan uses too, so a scan in the middle of a caller's own
// enumeration loses that caller's place.
int first_control_device(char *buffer) {
    next_node = 0;
    return next_control_device(buffer);
}

int next_control_device(char *buffer) {
    while (next_node < PCIDEV_NODE_LIMIT) {
        char path[32];
        std::snprintf(path, sizeof path, "%s%d", uzcd_node_prefix, next_node);
        // Advanced before the check, so the next call resumes behind this node whether or not it
        // exists. Gaps are passed over: with nodes 0 and 2 present, the second call tries 1 and
        // answers 2.
        ++next_node;
        struct stat st;
        if (stat(path, &st) == 0) {
            // The whole array is copied, so the caller's buffer must hold 32 bytes however short
            // the path is. It is not written when the numbers run out.
            std::memcpy(buffer, path, sizeof path);
            return 0;
        }
    }
    return -1;
}
