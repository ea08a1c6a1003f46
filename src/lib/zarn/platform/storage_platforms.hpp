/*
 * The platform classes of the six storage-object kinds (disk, extent, file system, pool,
 * pool volume, RAID volume) and their hook tables.
 *
 * A storage handle keeps no values of its own: it holds one platform object of its kind,
 * whose fields are the object's properties, each a load-once value with the bits of
 * property_bits.hpp (the property id of a field is its number in the kind's enumeration).
 * A back end for an operating system derives from the kind's class and fills fields in
 * load_property: for a paths property it calls clear_persistent_paths and then
 * add_persistent_path once per path; for the mount points clear_mount_points and
 * add_mount_point.
 *
 * Every kind's class is hooked_storage_platform<its hook table, its base>: the fields are
 * the class's own, the hooks the table. The hooks find objects, create platform objects,
 * answer the kind tests and apply the kind-wide settings; Platform::hooks() is the table in
 * use, which storage_backend.cpp fills with this build's back end (one that finds nothing).
 * What the handles rely on from a hook:
 *   - a creating hook that answers 0 stores a newly created platform object in *out (this
 *     build's by-path and by-copy hooks answer 0 without one, and the handle factories then
 *     refuse to hand out a handle); one that fails sets the record and answers its code;
 *   - an iterate hook receives the address of a cursor holding the previous object's
 *     platform (null at the start, still owned by the previous handle); it stores a newly
 *     created object for the next one and answers true, or empties the cursor and answers
 *     false at the end.
 */
#ifndef ZARN_PLATFORM_STORAGE_PLATFORMS_HPP
#define ZARN_PLATFORM_STORAGE_PLATFORMS_HPP

#include <zarn/error.h>

#include <cstdint>
#include <string>
#include <utility>

#include "zarn/platform/persistent_path_manager.hpp"

namespace zarn {

// What every storage platform class has: the two property masks and the load of one
// property, which fills its field and sets both its bits, or sets an error in `err`.
class storage_platform {
  public:
    storage_platform() = default;
    storage_platform(const storage_platform &) = delete;
    storage_platform &operator=(const storage_platform &) = delete;
    virtual ~storage_platform();
    virtual void load_property(std::uint32_t id, qim_error_t *err) = 0;

    std::uint32_t fetched_properties = 0;
    std::uint32_t available_properties = 0;
};

// The storage platforms of block devices (disk, extent, pool volume, RAID volume): a device
// node with its sizes, and the list of persistent paths; `paths_property` is the property id
// of the list.
class block_device_platform : public storage_platform {
  public:
    explicit block_device_platform(std::uint32_t paths_property)
        : paths_property_(paths_property) {}
    ~block_device_platform() override;

    // Empties the list and clears both bits of the paths property.
    void clear_persistent_paths();
    // Appends a copy of `path` (an empty text for null) and sets both bits.
    void add_persistent_path(const char *path);

    std::string device_name;
    std::string device_path;
    std::string persistent_uid;
    std::uint32_t sector_size = 0;
    std::uint64_t sector_count = 0;
    std::uint64_t size = 0;
    persistent_path_manager persistent_paths;

  private:
    std::uint32_t paths_property_;
};

// The hook table in use for a kind (storage_backend.cpp, one instance per table type).
template <typename Hooks>
Hooks &storage_hooks_in_use();

// A storage kind's platform class: the fields of Base over the kind's hook table.
template <typename Hooks, typename Base>
class hooked_storage_platform : public Base {
  public:
    using Base::Base;
    using hooks_type = Hooks;
    static Hooks &hooks() { return storage_hooks_in_use<Hooks>(); }
};

// Tests only: installs `hooks` as the kind's table, answers the table that was in use.
template <typename Hooks>
Hooks replace_platform_hooks(const Hooks &hooks) {
    return std::exchange(storage_hooks_in_use<Hooks>(), hooks);
}

class disk_handle_platform;
class extent_handle_platform;
class file_system_handle_platform;
class pool_handle_platform;
class pool_volume_handle_platform;
class raid_handle_platform;

// ---- The hook tables ---------------------------------------------------------------------

struct disk_platform_hooks {
    qim_error_code_t (*create_by_path)(disk_handle_platform **out, qim_error_t *err,
                                       std::uint32_t key);
    qim_error_code_t (*create_by_copy)(disk_handle_platform **out,
                                       const disk_handle_platform *source, qim_error_t *err);
    // `parent` is null: every disk of the host.
    bool (*iterate)(disk_handle_platform **cursor, const void *parent, qim_error_t *err);
    bool (*is_disk)(const void *object);
};

struct extent_platform_hooks {
    qim_error_code_t (*create_by_path)(extent_handle_platform **out, std::uint32_t key1,
                                       qim_error_t *err, std::uint32_t key2);
    qim_error_code_t (*create_by_copy)(extent_handle_platform **out,
                                       const extent_handle_platform *source, qim_error_t *err);
    bool (*iterate_used_by_raid)(extent_handle_platform **cursor, const raid_handle_platform *raid,
                                 qim_error_t *err);
    bool (*iterate_allocated_from_raid)(extent_handle_platform **cursor,
                                        const raid_handle_platform *raid, qim_error_t *err);
    bool (*iterate_allocated_from_disk)(extent_handle_platform **cursor,
                                        const disk_handle_platform *disk, qim_error_t *err);
    bool (*iterate_used_by_pool)(extent_handle_platform **cursor, const pool_handle_platform *pool,
                                 qim_error_t *err);
    bool (*is_extent)(const void *object);
};

// The kind-wide settings of the kinds that have them.
#define ZARN_STORAGE_SETTING_HOOKS                                              \
    qim_error_code_t (*set_cache_file_enabled)(bool enabled, qim_error_t *err); \
    qim_error_code_t (*set_immediate_recache)(qim_error_t * err);               \
    qim_error_code_t (*set_recache_interval_seconds)(std::uint32_t seconds, qim_error_t * err);

struct file_system_platform_hooks {
    qim_error_code_t (*create_from_extent)(file_system_handle_platform **out,
                                           const extent_handle_platform *source, qim_error_t *err);
    qim_error_code_t (*create_from_pool_volume)(file_system_handle_platform **out,
                                                const pool_volume_handle_platform *source,
                                                qim_error_t *err);
    ZARN_STORAGE_SETTING_HOOKS
};

struct pool_platform_hooks {
    qim_error_code_t (*create_by_path)(pool_handle_platform **out, qim_error_t *err,
                                       std::uint32_t key);
    bool (*iterate)(pool_handle_platform **cursor, const void *parent, qim_error_t *err);
    bool (*is_pool)(const void *object);
    ZARN_STORAGE_SETTING_HOOKS
};

struct pool_volume_platform_hooks {
    qim_error_code_t (*create_by_path)(pool_volume_handle_platform **out, qim_error_t *err,
                                       std::uint32_t key);
    qim_error_code_t (*create_by_copy)(pool_volume_handle_platform **out,
                                       const pool_volume_handle_platform *source, qim_error_t *err);
    bool (*iterate_from_pool)(pool_volume_handle_platform **cursor,
                              const pool_handle_platform *pool, qim_error_t *err);
    bool (*is_pool_volume)(const void *object);
    ZARN_STORAGE_SETTING_HOOKS
};

struct raid_platform_hooks {
    qim_error_code_t (*create_by_path)(raid_handle_platform **out, qim_error_t *err,
                                       std::uint32_t key);
    qim_error_code_t (*create_by_copy)(raid_handle_platform **out,
                                       const raid_handle_platform *source, qim_error_t *err);
    bool (*iterate)(raid_handle_platform **cursor, const void *parent, qim_error_t *err);
    bool (*is_raid)(const void *object);
};

#undef ZARN_STORAGE_SETTING_HOOKS

// ---- The platform classes ----------------------------------------------------------------

class disk_handle_platform
    : public hooked_storage_platform<disk_platform_hooks, block_device_platform> {
  public:
    enum property : std::uint32_t {
        is_kiv_property = 0,
        device_name_property = 1,
        device_path_property = 2,
        persistent_uid_property = 3,
        serial_number_property = 4,
        device_major_property = 5,
        device_minor_property = 6,
        sector_size_property = 7,
        sector_count_property = 8,
        size_property = 9,
        persistent_paths_property = 10,
    };

    disk_handle_platform() : hooked_storage_platform(persistent_paths_property) {}
    ~disk_handle_platform() override;

    bool is_kiv = false;
    std::string serial_number;
    std::uint32_t device_major = 0;
    std::uint32_t device_minor = 0;
};

class extent_handle_platform
    : public hooked_storage_platform<extent_platform_hooks, block_device_platform> {
  public:
    enum property : std::uint32_t {
        device_name_property = 0,
        device_path_property = 1,
        persistent_uid_property = 2,
        allocated_from_uid_property = 3,
        sector_size_property = 4,
        sector_count_property = 5,
        size_property = 6,
        storage_allocated_from_property = 7,
        storage_used_by_property = 8,
        persistent_paths_property = 9,
    };

    extent_handle_platform() : hooked_storage_platform(persistent_paths_property) {}
    ~extent_handle_platform() override;

    std::string allocated_from_uid;
    std::uint32_t storage_allocated_from = 0;
    std::uint32_t storage_used_by = 0;
};

class file_system_handle_platform
    : public hooked_storage_platform<file_system_platform_hooks, storage_platform> {
  public:
    enum property : std::uint32_t {
        label_property = 0,
        used_bytes_property = 1,
        type_property = 2,
        mount_points_property = 3,
        flag_value_property = 4,
        flag_property = 5,
    };
    static constexpr std::uint16_t max_mount_points = 65535;

    file_system_handle_platform() = default;
    ~file_system_handle_platform() override;

    // Appends a copy of `path` (a null entry when the copy cannot be made or `path` is null)
    // and sets both bits of the mount points; nothing changes when the array cannot grow or
    // holds 65535 entries.
    void add_mount_point(const char *path);
    // Frees every entry and the array; the masks are left alone.
    void clear_mount_points();

    char **mount_points() const { return mount_points_; }
    std::uint16_t mount_point_count() const { return mount_point_count_; }

    std::string label;
    std::uint64_t used_bytes = 0;
    std::uint32_t type = 0;
    std::uint8_t flag_value = 0;
    bool flag = false;

  private:
    char **mount_points_ = nullptr;
    std::uint16_t mount_point_count_ = 0;
    std::uint32_t mount_point_capacity_ = 0;
};

class pool_handle_platform : public hooked_storage_platform<pool_platform_hooks, storage_platform> {
  public:
    enum property : std::uint32_t {
        device_name_property = 0,
        persistent_uid_property = 1,
        physical_extent_size_property = 2,
        physical_extent_count_property = 3,
        size_property = 4,
    };

    pool_handle_platform() = default;
    ~pool_handle_platform() override;

    std::string device_name;
    std::string persistent_uid;
    std::uint64_t physical_extent_size = 0;
    std::uint64_t physical_extent_count = 0;
    std::uint64_t size = 0;
};

class pool_volume_handle_platform
    : public hooked_storage_platform<pool_volume_platform_hooks, block_device_platform> {
  public:
    enum property : std::uint32_t {
        device_name_property = 0,
        device_path_property = 1,
        persistent_uid_property = 2,
        sector_size_property = 3,
        sector_count_property = 4,
        size_property = 5,
        physical_extent_size_property = 6,
        physical_extent_count_property = 7,
        persistent_paths_property = 8,
    };

    pool_volume_handle_platform() : hooked_storage_platform(persistent_paths_property) {}
    ~pool_volume_handle_platform() override;

    std::uint64_t physical_extent_size = 0;
    std::uint64_t physical_extent_count = 0;
};

class raid_handle_platform
    : public hooked_storage_platform<raid_platform_hooks, block_device_platform> {
  public:
    enum property : std::uint32_t {
        device_name_property = 0,
        device_path_property = 1,
        persistent_uid_property = 2,
        sector_size_property = 3,
        sector_count_property = 4,
        size_property = 5,
        stripe_size_property = 6,
        raid_type_property = 7,
        raid_status_property = 8,
        persistent_paths_property = 9,
    };

    raid_handle_platform() : hooked_storage_platform(persistent_paths_property) {}
    ~raid_handle_platform() override;

    std::uint64_t stripe_size = 0;
    std::uint32_t raid_type = 0;
    std::uint32_t raid_status = 0;
};

}  // namespace zarn

#endif
