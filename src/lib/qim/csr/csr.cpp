/*
 * Register access context: set-up on the mapped path (/dev/mem) or the driver path, the
 * indirect-window probe, tear-down, and the raw register accesses of both paths.
 */
#include <zarn/csr.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qim/driver/uzcd_records.hpp"
#include "qim/driver/uzcd_request_table.hpp"
#include "qim/driver/uzcd_requests.hpp"

namespace {

constexpr char dev_mem_path[] = "/dev/mem";

// 'h'30: where the register window lies.
#pragma pack(push, 1)
struct csr_bar_location_record {
    std::uint64_t start;   // +0 physical start address of the window
    std::uint64_t length;  // +8
};
#pragma pack(pop)
static_assert(sizeof(csr_bar_location_record) == uzcd_ioc_size(uzcd_code::csr_bar_location));
static_assert(offsetof(csr_bar_location_record, length) == 8);
static_assert(sizeof(uzcd_csr_ioctl_record) == uzcd_ioc_size(uzcd_code::csr_read));

// A null context or node is a programming error of the caller: stop at once.
void require(bool condition, const char *what, const char *function) {
    if (!condition) {
        std::fprintf(stderr, "%s: assertion \"%s\" failed\n", function, what);
        std::abort();
    }
}

bool dev_mem_writable() {
    return access(dev_mem_path, R_OK | W_OK) == 0;
}

void set_blocks(csr_context *csr, csr_address base) {
    csr->block_0000 = base + CSR_BLOCK_0000_OFFSET;
    csr->block_2000 = base + CSR_BLOCK_2000_OFFSET;
    csr->block_4000 = base + CSR_BLOCK_4000_OFFSET;
    csr->block_8000 = base + CSR_BLOCK_8000_OFFSET;
}

// Driver path on the open node `device`: plain window offsets, requests on its descriptor.
void fill_driver_path(csr_context *csr, uzcd_device *device) {
    csr->map_base = nullptr;
    csr->length = CSR_WINDOW_LENGTH;
    csr->fd = device->fd;
    set_blocks(csr, 0);
    csr->indirect = 0;
    csr->direct_tdo = 0;
    csr_write32(csr, CSR_SELECT_RESET_VALUE, csr->block_8000 + CSR_WINDOW_SELECT_REGISTER);
}

// Mapped path: block addresses are pointers into the mapping.
void fill_mapped_path(csr_context *csr, void *mapping, std::uint32_t length) {
    csr->fd = 0;
    csr->map_base = mapping;
    csr->length = length;
    set_blocks(csr, reinterpret_cast<csr_address>(mapping));
    csr->indirect = 0;
    csr->direct_tdo = 0;
    csr_write32(csr, CSR_SELECT_RESET_VALUE, csr->block_8000 + CSR_WINDOW_SELECT_REGISTER);
}

// A card that hides block 0x8000 behind the indirect window answers the marker to a direct
// read of its firmware version register.
void probe_indirect(csr_context *csr) {
    if (csr_read32(csr, csr->block_8000 + CSR_FIRMWARE_VERSION_REGISTER) == CSR_INDIRECT_MARKER) {
        csr->indirect = 1;
    }
}

// Maps `length` bytes of /dev/mem at the 64-bit physical address `start`; the descriptor is
// closed whether or not the mapping succeeded. Null with errno on failure.
void *map_physical(int mem_fd, std::uint64_t start, std::uint32_t length) {
    void *mapping = mmap64(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, mem_fd,
                           static_cast<off64_t>(start));
    const int saved = errno;
    close(mem_fd);
    errno = saved;
    return mapping == MAP_FAILED ? nullptr : mapping;
}

// Set-up for an open node, shared by the three node openers.
int init_for_node(uzcd_device *device, csr_context *csr, bool owns) {
    require(csr != nullptr, "csr != 0", __func__);
    require(device != nullptr, "device != 0", __func__);
    csr->device = device;
    csr->owns_device = owns ? 1 : 0;

    if (!dev_mem_writable()) {
        fill_driver_path(csr, device);
    } else {
        csr_bar_location_record bar{};
        if (!uzcd_succeeded(uzcd_csr_bar_location(device->fd, &bar))) {
            std::fputs("error: unable to read PCI info\n", stderr);
            return -1;
        }
        // A window shorter than the offsets in use (up to 0x9208) would be read and written
        // past its end, so it counts as no window at all.
        const auto length = static_cast<std::uint32_t>(bar.length);
        if (bar.length == 0 || bar.start == 0 || length < CSR_WINDOW_LENGTH) {
            std::fputs("error: failed to retrieve PCI bar info.\n", stderr);
            return -1;
        }
        const int mem_fd = open(dev_mem_path, O_RDWR | O_SYNC);
        if (mem_fd < 0) {
            std::fputs("error: failed to access /dev/mem. You must be root\n", stderr);
            return -1;
        }
        void *mapping = map_physical(mem_fd, bar.start, length);
        if (mapping == nullptr) {
            std::fputs("error: csr_init failed to map memory\n", stderr);
            return -1;
        }
        fill_mapped_path(csr, mapping, length);
    }
    probe_indirect(csr);
    return 0;
}

// Set-up on a node the context opened itself; the node is closed again when it fails.
int init_owning(uzcd_device *device, csr_context *csr) {
    if (init_for_node(device, csr, true) != 0) {
        // Every failure happens before the window is mapped, so only the node is left.
        const int saved = errno;
        uzcd_release(device);
        csr->device = nullptr;
        csr->owns_device = 0;
        errno = saved;
        return -1;
    }
    return 0;
}

// Set-up from a table entry through /dev/mem: BAR 5, or BAR 0 when BAR 5 is unset or not a
// memory BAR. 0 or -errno.
int init_entry_mapped(const pcidev_entry *entry, csr_context *csr) {
    pcidev_entry named;
    if (std::strchr(entry->name, ':') == nullptr) {
        // The resource file is found by the PCI address, not by the node path.
        named = *entry;
        std::snprintf(named.name, sizeof named.name, "%04x:%02x:%02x.%01x", entry->domain,
                      entry->bus, entry->device, entry->function);
        entry = &named;
    }
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    bool memory = false;
    int result = pcidev_read_bar(entry, 5, &start, &size, &memory);
    if (result != 0) {
        errno = result;
        std::perror("pcidev_read_bar");
        return -result;
    }
    const int mem_fd = open(dev_mem_path, O_RDWR | O_SYNC);
    if (mem_fd < 0) {
        return -errno;
    }
    if (start == 0 || !memory) {
        result = pcidev_read_bar(entry, 0, &start, &size, &memory);
        if (result != 0) {
            errno = result;
            std::perror("pcidev_read_bar");
            close(mem_fd);
            return -result;
        }
    }
    const auto length = static_cast<std::uint32_t>(size);
    if (length < CSR_WINDOW_LENGTH) {
        close(mem_fd);
        std::fputs("error: failed to mmap memory\n", stderr);
        return -EINVAL;
    }
    void *mapping = map_physical(mem_fd, start, length);
    if (mapping == nullptr) {
        const int saved = errno;
        std::fputs("error: failed to mmap memory\n", stderr);
        return -saved;
    }
    csr->device = nullptr;
    csr->owns_device = 0;
    fill_mapped_path(csr, mapping, length);
    probe_indirect(csr);
    return 0;
}

// Set-up from a table entry through the driver, on the entry's node. 0 or -1.
int init_entry_driver(const pcidev_entry *entry, csr_context *csr) {
    char path[PCIDEV_NAME_SIZE + 16];
    if (entry->name[0] != '\0') {
        std::snprintf(path, sizeof path, "%.32s", entry->name);
    } else {
        std::snprintf(path, sizeof path, "/dev/zcd%u", static_cast<unsigned>(entry->index));
    }
    struct stat st;
    if (stat(path, &st) != 0) {
        std::fprintf(stderr, "error: cannot stat %s.  Is kivara-zarn loaded?\n", path);
        return -1;
    }
    uzcd_device *device = uzcd_open(path);
    if (device == nullptr) {
        std::fprintf(stderr, "unable to open device %s \n", path);
        return -1;
    }
    csr->device = device;
    csr->owns_device = 1;
    fill_driver_path(csr, device);
    probe_indirect(csr);
    return 0;
}

// The caller's process id that every register request carries, asked of the system once per
// process (register transfers come by the hundred thousand; a forked child asks again).
std::atomic<pid_t> cached_pid{0};

void forget_pid_in_child() {
    cached_pid.store(0, std::memory_order_relaxed);
}

pid_t caller_pid() {
    static const int registered = pthread_atfork(nullptr, nullptr, forget_pid_in_child);
    (void)registered;
    pid_t pid = cached_pid.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = getpid();
        cached_pid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

std::uint64_t issue_directly(uzcd_csr_ioctl_record &record, std::uint32_t code, int fd, bool *ok) {
    *ok = ioctl(fd, code, &record) >= 0;
    return record.value;
}

std::uint64_t register_request(std::uint32_t code, std::uint32_t offset, std::uint64_t value,
                               int fd, bool *ok, std::uint32_t width = uzcd_csr_width_32) {
    uzcd_csr_ioctl_record record;
    std::memset(&record, 0, sizeof record);
    record.offset = offset;
    record.width = width;
    record.pid = static_cast<std::uint32_t>(caller_pid());
    record.value = value;
    // Issued directly: the register paths are hot and report nothing, so neither the errno
    // reset nor the post-request check of the request frame applies.
    return issue_directly(record, code, fd, ok);
}

// A 32-bit configuration-space access of the function at `location` (domain, bus, device,
// function), issued directly like the register requests: no process id, and the word at +24
// set as every configuration request sets it.
std::uint64_t config_request(std::uint32_t code, const std::uint32_t location[4],
                             std::uint32_t offset, std::uint64_t value, int fd, bool *ok) {
    uzcd_csr_ioctl_record record;
    std::memset(&record, 0, sizeof record);
    record.domain = location[0];
    record.bus = location[1];
    record.device = location[2];
    record.function = location[3];
    record.offset = offset;
    record.width = uzcd_csr_width_32;
    record.config_space = 1;
    record.value = value;
    return issue_directly(record, code, fd, ok);
}

}  // namespace

int csr_init_by_device(uzcd_device *device, csr_context *csr) {
    return init_for_node(device, csr, false);
}

int csr_init_by_index(int index, csr_context *csr) {
    require(csr != nullptr, "csr != 0", __func__);
    uzcd_device *device = uzcd_open_index(static_cast<std::uint32_t>(index));
    if (device == nullptr) {
        std::fprintf(stderr, "error: unable to open device %d\n", index);
        return -1;
    }
    return init_owning(device, csr);
}

int csr_init_by_name(const char *path, csr_context *csr) {
    require(csr != nullptr, "csr != 0", __func__);
    uzcd_device *device = uzcd_open(path);
    if (device == nullptr) {
        std::fprintf(stderr, "error: unable to open %s\n", path);
        return -1;
    }
    return init_owning(device, csr);
}

int csr_init_by_pci_device(const pcidev_entry *entry, csr_context *csr) {
    require(csr != nullptr, "csr != 0", __func__);
    require(entry != nullptr, "device != 0", __func__);
    if (dev_mem_writable()) {
        return init_entry_mapped(entry, csr);
    }
    return init_entry_driver(entry, csr);
}

void csr_unmap(csr_context *csr) {
    require(csr != nullptr, "csr != 0", __func__);
    if (csr->map_base == nullptr) {
        csr_fini(csr);
        return;
    }
    munmap(csr->map_base, csr->length);
    csr->map_base = nullptr;
}

void csr_fini(csr_context *csr) {
    require(csr != nullptr, "csr != 0", __func__);
    if (csr->map_base != nullptr) {
        munmap(csr->map_base, csr->length);
        csr->map_base = nullptr;
    }
    if (csr->owns_device != 0) {
        uzcd_release(csr->device);
        csr->device = nullptr;
        csr->owns_device = 0;
        csr->fd = 0;
    }
}

std::uint32_t csr_ioctl_read32(std::uint32_t offset, int fd) {
    bool ok = false;
    const std::uint64_t value = register_request(uzcd_code::csr_read, offset, 0, fd, &ok);
    return ok ? static_cast<std::uint32_t>(value) : 0;
}

int csr_ioctl_write32(std::uint32_t value, std::uint32_t offset, int fd) {
    bool ok = false;
    register_request(uzcd_code::csr_write, offset, value, fd, &ok);
    return 0;
}

std::uint64_t csr_ioctl_read64(std::uint32_t offset, int fd) {
    bool ok = false;
    const std::uint64_t value =
        register_request(uzcd_code::csr_read, offset, 0, fd, &ok, uzcd_csr_width_64);
    return ok ? value : 0;
}

int csr_ioctl_write64(std::uint64_t value, std::uint32_t offset, int fd) {
    bool ok = false;
    register_request(uzcd_code::csr_write, offset, value, fd, &ok, uzcd_csr_width_64);
    return 0;
}

std::uint32_t csr_ioctl_config_read32(const std::uint32_t location[4], std::uint32_t offset,
                                      int fd) {
    bool ok = false;
    const std::uint64_t value =
        config_request(uzcd_code::pci_cfg_read, location, offset, 0, fd, &ok);
    return ok ? static_cast<std::uint32_t>(value) : 0;
}

int csr_ioctl_config_write32(std::uint32_t value, const std::uint32_t location[4],
                             std::uint32_t offset, int fd) {
    bool ok = false;
    config_request(uzcd_code::pci_cfg_write, location, offset, value, fd, &ok);
    return 0;
}

int csr_is_available() {
    return 1;
}

std::uint32_t mmio_read32(csr_address address) {
    return *reinterpret_cast<volatile const std::uint32_t *>(address);
}

void mmio_write32(std::uint32_t value, csr_address address) {
    *reinterpret_cast<volatile std::uint32_t *>(address) = value;
}

void mmio_store32(std::uint32_t value, csr_address address) {
    mmio_write32(value, address);
}

// Two 32-bit accesses, low word first: the window takes no 64-bit loads or stores.
std::uint64_t mmio_read64(csr_address address) {
    const std::uint64_t low = mmio_read32(address);
    const std::uint64_t high = mmio_read32(address + 4);
    return low | high << 32;
}

void mmio_write64(std::uint64_t value, csr_address address) {
    mmio_write32(static_cast<std::uint32_t>(value), address);
    mmio_write32(static_cast<std::uint32_t>(value >> 32), address + 4);
}

std::uint32_t csr_read32(const csr_context *csr, csr_address address) {
    if (csr->map_base != nullptr) {
        return mmio_read32(address);
    }
    return csr_ioctl_read32(static_cast<std::uint32_t>(address), csr->fd);
}

void csr_write32(const csr_context *csr, std::uint32_t value, csr_address address) {
    if (csr->map_base != nullptr) {
        mmio_write32(value, address);
    } else {
        csr_ioctl_write32(value, static_cast<std::uint32_t>(address), csr->fd);
    }
}

std::uint32_t csr_read_block_8000(const csr_context *csr, std::uint32_t offset) {
    if (csr->indirect != 0) {
        csr_write32(csr, offset, csr->block_8000 + CSR_WINDOW_SELECT_REGISTER);
        return csr_read32(csr, csr->block_8000 + CSR_INDIRECT_DATA_REGISTER);
    }
    return csr_read32(csr, csr->block_8000 + offset);
}
