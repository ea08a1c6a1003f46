/*
 * PCI device library: one process-wide table of the cards found through their control
 * device nodes, each with a copy of the card's PCI configuration space, configuration reads
 * and writes through the driver ('h'45, 'h'46), and the BAR location from the kernel's
 * /sys/bus/pci/devices/<address>/resource file.
 *
 * Entry 0 is a root entry for 0000:00:00.0 (all zero) unless a node reports that location,
 * in which case that card takes position 0. Cards occupy positions 1 to count - 1 in the
 * order their nodes were found. Entries are pointers into the table and stay valid until
 * the next scan. The table is not protected: one thread scans and walks it.
 */
#ifndef ZARN_PCIDEV_H
#define ZARN_PCIDEV_H

#include <stdbool.h>
#include <stdint.h>

#include <zarn/export.h>
#include <zarn/uzcd.h>

ZARN_BEGIN_DECLS

#define PCIDEV_TABLE_SIZE 2048
#define PCIDEV_NAME_SIZE 33 /* 32 characters and a terminator */
#define PCIDEV_LABEL_SIZE 33
#define PCIDEV_CONFIG_SIZE 4096
#define PCIDEV_CONFIG_SHORT 64
#define PCIDEV_NODE_LIMIT 256 /* node numbers tried by the enumeration: 0..255 */

/* Width codes of a configuration access. */
#define PCIDEV_WIDTH_8 0u
#define PCIDEV_WIDTH_16 1u
#define PCIDEV_WIDTH_32 2u

typedef struct pcidev_entry {
    uint32_t flags; /* free for the caller's marks; 0 after a scan */
    uint16_t domain;
    uint8_t bus;
    uint8_t device;
    uint8_t function;
    uint32_t index; /* own position in the table */
    uint16_t vendor_id;
    uint16_t device_id;
    uint16_t subsystem_vendor_id;
    uint16_t subsystem_id;
    /* The node path the entry was read from, or a PCI address text "dddd:bb:dd.f". */
    char name[PCIDEV_NAME_SIZE];
    char label[PCIDEV_LABEL_SIZE]; /* the caller's label; empty after a scan */
    /* The configuration space as read: 64 or 4096 bytes filled. */
    uint8_t config[PCIDEV_CONFIG_SIZE];
} pcidev_entry;

/* Rebuilds the table from the control device nodes; `full` 1 reads 4096 bytes of
 * configuration space per card, otherwise 64. 0, or -1 after printing one line. */
ZARN_EXPORT int pcidev_scan(int full);
ZARN_EXPORT pcidev_entry *pcidev_first(void);
ZARN_EXPORT pcidev_entry *pcidev_next(const pcidev_entry *entry);
ZARN_EXPORT pcidev_entry *pcidev_find(uint16_t domain, uint8_t bus, uint8_t device,
                                      uint8_t function);
/* Copies the vendor, device, subsystem vendor and subsystem ids from the entry's
 * configuration copy (offsets 0, 2, 0x2c, 0x2e) into its fields (a scan does it itself). */
ZARN_EXPORT void pcidev_copy_ids(pcidev_entry *entry);
/* Whether the configuration copy has memory-space decoding on (command register, offset 4,
 * bit 1). */
ZARN_EXPORT bool pcidev_memory_enabled(const pcidev_entry *entry);
/* A card of ours: vendor 0x1AED, header type 0, device id below 0x3000. */
ZARN_EXPORT bool pcidev_is_own(const pcidev_entry *entry);

/* Parses "dddd:bb:dd.f" or "bb:dd.f" (lower-case hex). Null on success, else the message
 * "too long" or "Invalid PCI ID\n" for the caller to print. */
ZARN_EXPORT const char *pcidev_parse_id(const char *text, uint16_t *domain, uint8_t *bus,
                                        uint8_t *device, uint8_t *function);

/* BAR `bar` (0 to 5; higher numbers read BAR 5) of the entry named by its PCI address
 * text, from its resource file: 0 or an errno. */
ZARN_EXPORT int pcidev_read_bar(const pcidev_entry *entry, int bar, uint64_t *start, uint64_t *size,
                                bool *memory);

/* Fills `entry` (table position `index`) from the node at `path`: 0, 19 (ENODEV) when the
 * node does not open, or the driver's errno. */
ZARN_EXPORT int pcidev_read_config(const char *path, pcidev_entry *entry, uint32_t index, int full);

/* One configuration access through the driver on an open node: 0, the request's errno, or
 * 22 for a width code above 2. `config_space` is the word the request carries at +24 (every
 * caller passes 1). */
ZARN_EXPORT int pcidev_cfg_read(uzcd_device *node, uint32_t domain, uint32_t bus, uint32_t device,
                                uint32_t function, uint32_t offset, uint32_t config_space,
                                uint32_t width, void *out);
ZARN_EXPORT int pcidev_cfg_write(uzcd_device *node, uint32_t domain, uint32_t bus, uint32_t device,
                                 uint32_t function, uint32_t offset, uint32_t config_space,
                                 uint32_t width, const void *value);

/* Per-entry accesses: open the entry's node by its name, one access on the entry's own
 * location, close. 19 when the node does not open, else the access's result. A successful
 * read also stores the bytes read in the entry's configuration copy. */
ZARN_EXPORT int pcidev_cfg_read8(pcidev_entry *entry, uint32_t offset, uint8_t *out);
ZARN_EXPORT int pcidev_cfg_read16(pcidev_entry *entry, uint32_t offset, uint16_t *out);
ZARN_EXPORT int pcidev_cfg_read32(pcidev_entry *entry, uint32_t offset, uint32_t *out);
ZARN_EXPORT int pcidev_cfg_write8(pcidev_entry *entry, uint32_t offset, uint8_t value);
ZARN_EXPORT int pcidev_cfg_write16(pcidev_entry *entry, uint32_t offset, uint16_t value);
ZARN_EXPORT int pcidev_cfg_write32(pcidev_entry *entry, uint32_t offset, uint32_t value);

/* Node enumeration by stat of "/dev/zcd" + 0..255, into a 32-byte buffer: 0, or -1 when no
 * further node exists. first_control_device starts again at node 0. */
ZARN_EXPORT int first_control_device(char *buffer);
ZARN_EXPORT int next_control_device(char *buffer);

ZARN_END_DECLS

#endif
