/*
 * Register access context of a card.
 *
 * A card's registers lie in a PCI memory window (a BAR). When /dev/mem can be opened for
 * reading and writing, the window is mapped into the process and a register access is one
 * load or store; otherwise every access is a driver request on the card's control device
 * node ('h'47 read, 'h'48 write) with the offset inside the window as its address. The path
 * is chosen once, when the context is set up.
 *
 * Addresses: with a mapping, a block address is a pointer into the mapping; without one it is
 * the plain window offset that the driver requests take. A register address is a block
 * address plus the register's offset. Users test `map_base` to pick the access path, or call
 * csr_read32 / csr_write32, which do exactly that.
 *
 * Some cards hide the registers of block 0x8000 behind an indirect window: they answer
 * 0xcafecafe to a direct read of the firmware version register. The set-up detects this and
 * sets `indirect`; csr_read_block_8000 then selects the register and reads the data register.
 * Which registers a user reads that way is the user's choice.
 */
#ifndef ZARN_CSR_H
#define ZARN_CSR_H

#include <stdint.h>

#include <zarn/export.h>
#include <zarn/pcidev.h>
#include <zarn/uzcd.h>

ZARN_BEGIN_DECLS

/* An address in the register window (see above). */
typedef uintptr_t csr_address;

/* Window offsets of the register blocks. */
#define CSR_BLOCK_0000_OFFSET 0x0000u
#define CSR_BLOCK_2000_OFFSET 0x2000u
#define CSR_BLOCK_4000_OFFSET 0x4000u
#define CSR_BLOCK_8000_OFFSET 0x8000u

/* Registers of block 0x8000, as offsets inside the block. */
#define CSR_WINDOW_SELECT_REGISTER 0xffcu
#define CSR_INDIRECT_DATA_REGISTER 0x3cu
#define CSR_FIRMWARE_VERSION_REGISTER 0x1208u

/* What a register behind the indirect window answers to a direct read. */
#define CSR_INDIRECT_MARKER 0xcafecafeu
/* Written to the select register at set-up. */
#define CSR_SELECT_RESET_VALUE 0xffcu
/* Window length of the driver path, and the least BAR length that is mapped. */
#define CSR_WINDOW_LENGTH 0x10000u

typedef struct csr_context {
    void *map_base;         /* start of the mapped window; null when registers go to the driver */
    csr_address block_8000; /* the register block at window offset 0x8000 */
    csr_address block_0000; /* ... at 0 */
    csr_address block_2000; /* ... at 0x2000 */
    csr_address block_4000; /* ... at 0x4000 */
    int32_t fd;             /* the node's descriptor on the driver path; 0 when mapped */
    uint8_t indirect;       /* block-0x8000 registers are read through the indirect window */
    uint8_t direct_tdo;     /* set by the firmware update's JTAG player; cleared at set-up */
    uint32_t length;        /* length of the mapping, or 0x10000 on the driver path */
    uzcd_device *device;    /* the node the context was made for, or null */
    uint32_t owns_device;   /* the context opened `device` and closes it in csr_fini */
} csr_context;

/* Set-up for a node the caller keeps open: 0, or -1 with one line on standard error. */
ZARN_EXPORT int csr_init_by_device(uzcd_device *device, csr_context *csr);
/* Opens the node of `index` (or at `path`) and sets the context up owning it: 0 or -1. */
ZARN_EXPORT int csr_init_by_index(int index, csr_context *csr);
ZARN_EXPORT int csr_init_by_name(const char *path, csr_context *csr);
/* Set-up from an entry of the PCI device table: the BAR mapped from /dev/mem when that is
 * writable, else the entry's node through the driver. 0, -1 or -errno. */
ZARN_EXPORT int csr_init_by_pci_device(const pcidev_entry *entry, csr_context *csr);

/* Unmaps a mapped window (the node stays open); an unmapped context gets csr_fini. */
ZARN_EXPORT void csr_unmap(csr_context *csr);
/* Unmaps if mapped, then closes the node when the context owns it. */
ZARN_EXPORT void csr_fini(csr_context *csr);

/* Driver register requests 'h'47 and 'h'48, issued directly: errno is not cleared and no
 * post-request check runs. A failed read answers 0; the result of a write is not reported. */
ZARN_EXPORT uint32_t csr_ioctl_read32(uint32_t offset, int fd);
ZARN_EXPORT int csr_ioctl_write32(uint32_t value, uint32_t offset, int fd);

/* The 64-bit register requests: 'h'47 / 'h'48 with the 64-bit width code, issued directly as
 * the 32-bit ones are. A failed read answers 0; the result of a write is not reported. */
ZARN_EXPORT uint64_t csr_ioctl_read64(uint32_t offset, int fd);
ZARN_EXPORT int csr_ioctl_write64(uint64_t value, uint32_t offset, int fd);

/* 32-bit configuration-space read and write ('h'45 / 'h'46) of the PCI function at
 * `location` {domain, bus, device, function} through the node `fd`, issued directly, without
 * a process id. A failed read answers 0; the result of a write is not reported. */
ZARN_EXPORT uint32_t csr_ioctl_config_read32(const uint32_t location[4], uint32_t offset, int fd);
ZARN_EXPORT int csr_ioctl_config_write32(uint32_t value, const uint32_t location[4],
                                         uint32_t offset, int fd);

/* Whether register access is offered at all: always 1. */
ZARN_EXPORT int csr_is_available(void);

/* One 32-bit load or store in the mapped window; mmio_store32 is the same store. */
ZARN_EXPORT uint32_t mmio_read32(csr_address address);
ZARN_EXPORT void mmio_write32(uint32_t value, csr_address address);
ZARN_EXPORT void mmio_store32(uint32_t value, csr_address address);
/* A 64-bit register as two 32-bit accesses: the low word at `address`, then the high word at
 * `address` + 4 (stores in the same order). */
ZARN_EXPORT uint64_t mmio_read64(csr_address address);
ZARN_EXPORT void mmio_write64(uint64_t value, csr_address address);

/* A register access on the context's path: the mapped window or a driver request. */
ZARN_EXPORT uint32_t csr_read32(const csr_context *csr, csr_address address);
ZARN_EXPORT void csr_write32(const csr_context *csr, uint32_t value, csr_address address);

/* Read of the block-0x8000 register at `offset`: through the indirect window (select
 * register <- offset, then the data register) when the context is `indirect`, else at the
 * register's own address. */
ZARN_EXPORT uint32_t csr_read_block_8000(const csr_context *csr, uint32_t offset);

ZARN_END_DECLS

#endif
