/*
 * zarn::kiv_handle: the handle of one card as the driver exposes it, one control device node
 * /dev/zcdN (handle type id 11, type name "kiv").
 *
 * The handle nests its resources, each with its own count, and every holder of an inner one
 * keeps one count of the outer:
 *
 *   channel lock ('h'11) --holds one--> channel object --holds one--> open of the node
 *   register mapping                                   --holds one--> open of the node
 *
 * The node is open exactly while open_count_ is above 0. Every attribute group load, every
 * setter and require_state opens and closes around its work, so a handle nobody opened
 * touches its node only during those calls; the long operations open it first and close it
 * at the end to keep it open. A handle comes out of every creation closed.
 *
 * Attributes load lazily by group: the groups are groups/kiv.def, dispatched in
 * kiv_groups.cpp; the schema is schemas/kiv.def.
 *
 * Creation, iteration and the small lookups are plain functions below, called by the
 * exported wrappers of <zarn/kiv.h> after they cleared the record and built the schema.
 *
 * One handle is used by one thread at a time; nothing here takes a lock except the
 * process-wide semaphore around the driver's preallocation parameter.
 */
#ifndef ZARN_HANDLES_KIV_HANDLE_HPP
#define ZARN_HANDLES_KIV_HANDLE_HPP

#include <zarn/csr.h>
#include <zarn/error.h>
#include <zarn/uzcd.h>

#include <cstdint>
#include <set>
#include <string>

#include "qim/driver/uzcd.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kiv_base_handle.hpp"

namespace zarn {

// Device state values of kiv_state.
enum kiv_state_value : std::uint64_t {
    kiv_state_detached = 0,
    kiv_state_attaching = 1,
    kiv_state_attached = 2,
    kiv_state_detaching = 3,
    kiv_state_busy = 4,
    kiv_state_minimal = 5,
    kiv_state_failed = 6,
    kiv_state_shutdown = 7,
};

// Highest control device index that iteration probes.
inline constexpr std::int32_t kiv_last_index = 254;

class kiv_handle : public kind_class<ZARN_HANDLE_TYPE_KIV, kiv_base_handle> {
  public:
    explicit kiv_handle(const char *path);
    explicit kiv_handle(std::uint32_t index);
    ~kiv_handle() override;

    // --- Slots of the class tree, in slot order.
    // Nested open of the node with the driver check: 3 for EACCES, 2 for every other
    // failure; the count stays 0 then.
    qim_error_code_t open(qim_error_t *err) override;
    // One level less; the last close closes the node. Always 0.
    qim_error_code_t close(qim_error_t *err) override;
    bool is_open(qim_error_t *err) override;
    qim_error_code_t set_bool_attribute(std::uint32_t id, std::uint8_t value,
                                        qim_error_t *err) override;
    qim_error_code_t set_u32_attribute(std::uint32_t id, std::uint32_t value,
                                       qim_error_t *err) override;
    qim_error_code_t set_s64_attribute(std::uint32_t id, std::int64_t value,
                                       qim_error_t *err) override;
    // The group dispatcher (kiv_groups.cpp).
    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;
    // Drops every cached value and status, the erase-count table and the retired-LEB set.
    // The selected LEB number stays, but selected_leb reads as not available until an LEB
    // is selected again.
    qim_error_code_t clear_cache(qim_error_t *err) override;
    const char *device_locator() const override;
    // Nested register mapping: 6 (no memory), 32 (EINVAL from the set-up), 11 (other).
    qim_error_code_t map_registers(qim_error_t *err) override;
    csr_context *register_context() override;
    qim_error_code_t unmap_registers(qim_error_t *err) override;

    // --- Channel object and driver channel lock (nested). 9: the channel object could not
    // be made; 10: the lock was refused (the channel use it took is released again).
    qim_error_code_t open_channel(qim_error_t *err);
    qim_error_code_t release_channel(qim_error_t *err);
    qim_error_code_t lock_channel(qim_error_t *err);
    qim_error_code_t unlock_channel(qim_error_t *err);

    // Reads the status from the driver (group 33, whatever is cached) and answers 0 when
    // kiv_state equals `state`, else 8.
    qim_error_code_t require_state(std::uint64_t state, qim_error_t *err);

    // The setter behind selected_leb: drops every value that depends on the selected LEB
    // and stores the number. Always 0.
    qim_error_code_t select_leb(std::uint32_t leb, qim_error_t *err);

    // --- Accessors for the loaders, the creators and other kinds.
    // The open node's descriptor; -1 while closed.
    int device_fd() const { return device_ != nullptr ? device_->fd : -1; }
    std::uint16_t open_count() const { return open_count_; }
    std::uint16_t channel_count() const { return channel_count_; }
    std::uint16_t channel_lock_count() const { return channel_lock_count_; }
    std::uint16_t register_map_count() const { return register_map_count_; }
    uzcd_channel *channel() const { return channel_; }
    std::uint32_t selected_leb_number() const { return selected_leb_; }
    const std::string &path() const { return path_; }
    // True for a handle made from a node's name (even an empty one), false for one made
    // from an index: an empty name must not fall back to a card's index.
    bool made_by_name() const { return made_by_name_; }
    std::uint32_t index() const { return index_; }
    std::int32_t iteration_index() const { return iteration_index_; }
    void set_iteration_index(std::int32_t index) { iteration_index_ = index; }

    // The per-LEB erase-count table and the retired-LEB set of the derived groups, owned by
    // the handle and freed by clear_cache and the destructor. Null until filled.
    std::uint32_t *leb_erase_counts() const { return leb_erase_counts_; }
    void set_leb_erase_counts(std::uint32_t *table);  // takes a block from std::malloc
    std::set<std::uint32_t> *removed_lebs() const { return removed_lebs_; }
    void set_removed_lebs(std::set<std::uint32_t> *lebs);  // takes an object from new

  private:
    void init_common();
    void free_derived_tables();
    qim_error_code_t set_beacon(bool on, qim_error_t *err);
    qim_error_code_t set_lifetime_ext_enabled(bool on, qim_error_t *err);
    qim_error_code_t set_lifetime_ext_target_date(std::int64_t date, qim_error_t *err);
    qim_error_code_t set_prealloc_enabled(bool on, qim_error_t *err);

    std::uint16_t open_count_ = 0;
    uzcd_device *device_ = nullptr;
    std::uint16_t channel_count_ = 0;
    uzcd_channel *channel_ = nullptr;
    std::uint16_t channel_lock_count_ = 0;
    std::int32_t iteration_index_ = 0;
    std::string path_;
    bool made_by_name_ = false;
    std::uint32_t index_ = 0;
    std::string locator_;
    std::uint32_t selected_leb_ = 0;
    std::uint32_t *leb_erase_counts_ = nullptr;
    std::set<std::uint32_t> *removed_lebs_ = nullptr;
    std::uint16_t register_map_count_ = 0;
    csr_context *register_context_ = nullptr;
};

// ---- Creation and lookup (each sets *out to the new handle or to null) --------------------

// 36 for a null path; 99 "Device '<path>' is not a control device." when the node answers
// another kind; otherwise the probe's open failure (2 or 3), or 6 without memory.
qim_error_code_t kiv_create_by_name(kiv_handle **out, qim_error_t *err, const char *path);
// The same without the path checks. An index above 65535 would name another card's node
// (node numbers have 16 bits) and gives 2 without any open.
qim_error_code_t kiv_create_by_index(kiv_handle **out, qim_error_t *err, std::uint32_t index);
// A fresh handle of the source's device (by its path, else by its index); 1 without
// writing the record when the source is not a device handle.
qim_error_code_t kiv_create_by_copy(kiv_handle **out, qim_error_t *err, handle_base *source);
// The device handle of a VSU's device; 1 without writing the record when `vsu` is not a
// VSU handle.
qim_error_code_t kiv_create_by_vsu(kiv_handle **out, qim_error_t *err, handle_base *vsu);
// Steps the caller's cursor to the next device that opens (indexes 0..254 ascending),
// destroying the previous handle when asked. A handle of another kind in the cursor counts
// as none and is left alone. Failed probes are never reported.
bool kiv_iterate(handle_base **cursor, bool release_previous, qim_error_t *err);
// Null for null and for any other class.
kiv_handle *as_kiv_handle(handle_base *handle);
// 0 with the node's descriptor when the handle is open, else 1 writing nothing.
qim_error_code_t kiv_get_raw_handle(kiv_handle *handle, std::int32_t *out_fd);
// The process-wide gather switch (read by nothing in the device kind).
qim_error_code_t kiv_set_gather_os_storage_fields(bool gather);
bool kiv_gather_os_storage_fields();

// The VSU kind tells the device kind how to reach a VSU's parent device handle (it is
// built after the device kind and registers at load). Without a registration no handle
// counts as a VSU handle.
using kiv_vsu_parent_lookup = kiv_handle *(*)(handle_base *vsu);
void set_kiv_vsu_parent_lookup(kiv_vsu_parent_lookup lookup);

}  // namespace zarn

#endif
