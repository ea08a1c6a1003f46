// Client of the configuration store ("PPS") the driver keeps on every card: small entries
// addressed by a 16-bit type and two 16-bit ids. The module names devices with its own
// locator records (by control-node path, by index or by PCI address), opens them with a
// nested count, enumerates them, and offers the store operations: presence probe,
// information, read, write, delete, iteration over the entries, a UUID/number query and a
// control request. Every outcome is a pps_result; nothing here fills a qim_error_t.
//
// Every record handed in begins with a structure version, accepted from 1 to 2047.
// Versions 1 and 2 are the old scheme (path and index locators only, the open count kept in
// the kind field); 3 and above the current scheme. A record is used by one thread at a time.
#pragma once

#include <cstdint>

#include <zarn/pcidev.h>
#include <zarn/uzcd.h>

#include "qim/pps/pps_records.hpp"

enum pps_result : int {
    pps_ok = 0,
    pps_open_failed = 1,        // also ENODEV, and an iteration whose device will not open
    pps_failed = 2,             // unmapped errno, old-scheme open, close, unusable locator kind
    pps_permission_denied = 3,  // EACCES while opening
    pps_no_memory = 5,          // ENOMEM, or no memory for an entry or iterator
    pps_pci_locator = 6,        // the store operations refuse PCI locators
    pps_driver_state = 7,       // driver not loaded, or loaded when a PCI locator needs it gone
    pps_invalid_argument = 8,   // also EINVAL
    pps_too_small = 10,         // the caller's buffer, or the store (EFBIG, ENOSPC)
    pps_probe_no_device = 13,   // the probe's answer for ENXIO
    pps_probe_no_store = 15,    // the probe's answer for ENOENT
    pps_bad_type = 16,          // key type outside 6..65530
    pps_bad_first_id = 17,      // first id 0xFFFF
    pps_bad_second_id = 18,     // second id 0xFFFF
    pps_not_found = 19,         // ENOENT: no such entry, end of an iteration; null iterator
    pps_no_device = 20,         // ENXIO
};

inline constexpr uint32_t pps_min_version = 1;
inline constexpr uint32_t pps_max_version = 2047;
inline constexpr uint32_t pps_last_old_version = 2;
// The version of every record the module fills itself.
inline constexpr uint32_t pps_own_version = 6;

enum pps_kind : uint32_t {
    pps_kind_path = 0,
    pps_kind_index = 1,
    pps_kind_old_open = 2,  // old scheme: the kind field counts opens from here up
    pps_kind_pci_numbers = 3,
    pps_kind_pci_text = 4,
};

// A device locator, zero-filled by whoever creates it.
struct pps_device {
    uint32_t version;
    uint32_t kind;   // pps_kind; in the old scheme an open count from 2 while open
    uint32_t index;  // control node index (16 bits used); filled from the path on open
    const char *path;
    uzcd_device *node;        // while open through a control node
    uint8_t open_count;       // current scheme: nested opens, 0 when closed
    const char *pci_address;  // kind 4: "[dddd:]bb:dd.f" in hexadecimal
    uint16_t pci_domain;
    uint8_t pci_bus;
    uint8_t pci_device;
    uint8_t pci_function;
    pcidev_entry *pci_entry;  // current scheme, PCI kinds: the table entry while open
    uint8_t reserved[8];
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(pps_device) == 48, "the locator record is 48 bytes with 4-byte pointers");
#endif

// The caller's view of 'h'224.
struct pps_info {
    uint32_t version;  // the caller's, validated
    uint32_t word0;
    uint32_t word2;
    uint32_t word4;
    uint32_t fixed;              // always pps_info_fixed
    uint32_t word1_times_word3;  // in 32 bits
};
inline constexpr uint32_t pps_info_fixed = 524288;

// One entry as the iteration reports it.
struct pps_entry_info {
    uint32_t version;  // pps_own_version
    uint16_t type;
    uint16_t first_id;
    uint16_t second_id;
    uint16_t reserved;
    uint32_t length;
};

// The caller's control values, carried in the 'h'225 block.
struct pps_control_args {
    uint32_t version;
    uint8_t value8;
    uint32_t value_a;
    uint32_t value_b;
};

enum pps_enum_mode : uint32_t {
    pps_enum_all = 1,
    pps_enum_type = 2,
    pps_enum_type_and_first_id = 3,
};

enum pps_query_kind : uint16_t {
    pps_query_kind_uuid_of_number = 1,   // number in, UUID out
    pps_query_kind_number_of_uuid = 2,   // UUID in, number out
    pps_query_kind_number_for_uuid = 3,  // UUID in, number out
    pps_query_kind_number = 4,           // number in, nothing out
};

struct pps_iterator {
    pps_device *device;
    pps_enum_block block;
};

// ---- results and keys --------------------------------------------------------------------

// The result of a request as a pps_result: 0 after success; after a failure the thread's
// errno decides, and an errno without a mapping is reported on standard error (2).
pps_result pps_result_from_errno(int request_result);
// 0, or 16, 17, 18 for the first part of the key that is out of range.
pps_result pps_check_key(uint16_t type, uint16_t first_id, uint16_t second_id);
// Whether the record's version is one the module accepts (null is not).
bool pps_version_valid(const void *record);

// ---- device records ----------------------------------------------------------------------

// The version given to the records the enumeration creates; initially pps_own_version.
uint32_t pps_default_record_version();
int pps_set_record_version(uint32_t version);

pps_result pps_device_open(pps_device *device);
pps_result pps_device_close(pps_device *device);
bool pps_device_is_pci(const pps_device *device);
// Copies the locator (not its open state); the destination gets the current scheme.
pps_result pps_device_copy(pps_device *destination, const pps_device *source);
// The number after "zcd" in the path's base name: 0, or 2 with errno EINVAL (ENOMEM).
int pps_index_from_path(const char *path, uint32_t *index);

// ---- device enumeration ------------------------------------------------------------------

// `cursor` walks control nodes 0..254 while the driver is loaded, else the PCI table's own
// cards. Each step reports one device in `out` (kind and index or PCI address): 0, or 1 at
// the end.
pps_result pps_enum_devices_start(pps_device *cursor, pps_device *out);
pps_result pps_enum_devices_next(pps_device *cursor, pps_device *out);
// Stores a new record for each device found while `array` has room and answers how many
// devices were found, including those beyond `capacity`. Only min(answer, capacity) records
// were stored: free exactly that many.
uint32_t pps_enum_devices_all(pps_device **array, uint32_t capacity);
// Frees the first `count` records of `array` and clears their slots.
void pps_free_devices(pps_device **array, uint16_t count);

// ---- entries -----------------------------------------------------------------------------

// A zero-filled entry with max(capacity, length) bytes of data space, the key and the
// capacity set, and the data copied in when given. Null when it cannot be allocated.
pps_entry *pps_entry_new(const pps_key_bytes &key, const void *data, uint32_t length,
                         uint32_t capacity);
void pps_entry_free(pps_entry **entry);
// The data space after the header.
uint8_t *pps_entry_data(pps_entry *entry);

// ---- store operations --------------------------------------------------------------------
// Each checks the driver (7; the probe excepted), its arguments (8), refuses PCI locators
// (6), opens the device for its request and leaves it as open as it found it.

pps_result pps_probe(pps_device *device);
pps_result pps_get_info(pps_device *device, pps_info *info);
pps_result pps_delete(pps_device *device, uint16_t type, uint16_t first_id, uint16_t second_id);
// On 10 with a buffer too small, `*length` holds the length the entry needs.
pps_result pps_read(pps_device *device, uint16_t type, uint16_t first_id, uint16_t second_id,
                    void *buffer, uint32_t size, uint32_t *length);
pps_result pps_write(pps_device *device, uint16_t type, uint16_t first_id, uint16_t second_id,
                     const void *data, uint32_t length);
// Type 0 walks every entry, a type alone that type's entries, type and first id those of
// both. The iterator, once allocated, is the caller's whatever the result: free it with
// pps_iterator_free.
pps_result pps_iterate_first(pps_device *device, uint16_t type, uint16_t first_id,
                             pps_iterator **iterator, pps_entry_info *info);
pps_result pps_iterate_next(pps_iterator *iterator, pps_entry_info *info);
void pps_iterator_free(pps_iterator **iterator);
pps_result pps_query(pps_device *device, pps_query_block *block);
pps_result pps_query_uuid_of_number(pps_device *device, uint16_t number, unsigned char uuid[16]);
pps_result pps_query_number_of_uuid(pps_device *device, const unsigned char uuid[16],
                                    uint16_t *number);
pps_result pps_query_number_for_uuid(pps_device *device, const unsigned char uuid[16],
                                     uint16_t *number);
pps_result pps_query_number(pps_device *device, uint16_t number);
pps_result pps_control(pps_device *device, const pps_control_args *control);
