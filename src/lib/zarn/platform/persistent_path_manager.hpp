/*
 * The list of persistent paths (for example /dev/disk/by-id names) that a storage platform
 * object keeps for its object: owned copies of the texts in the order added.
 *
 * The array and its texts are handed out as they are (persistent_path_list), so they stay
 * valid only until the list is cleared, reloaded or destroyed. When memory runs out an add
 * leaves the list as it was. It holds at most 65535 entries.
 */
#ifndef ZARN_PLATFORM_PERSISTENT_PATH_MANAGER_HPP
#define ZARN_PLATFORM_PERSISTENT_PATH_MANAGER_HPP

#include <cstdint>
#include <string>

namespace zarn {

class persistent_path_manager {
  public:
    static constexpr std::uint16_t max_paths = 65535;

    persistent_path_manager() = default;
    // Starts empty and adds every path of `source` in order.
    persistent_path_manager(const persistent_path_manager &source);
    persistent_path_manager &operator=(const persistent_path_manager &) = delete;
    virtual ~persistent_path_manager();

    // Appends a copy of `path`; false (nothing changes) when the list is full or memory runs
    // out.
    bool add_path(const std::string &path);

    // Frees every entry and the array: null array, count 0.
    void clear();

    char **paths() const { return paths_; }
    std::uint16_t count() const { return count_; }

  private:
    char **paths_ = nullptr;
    std::uint16_t count_ = 0;
    std::uint32_t capacity_ = 0;  // entries allocated; grows by doubling
};

// Makes room for entry `count` of a malloc'ed array of texts with `capacity` entries
// (doubling it when full); false, with everything unchanged, when memory runs out.
bool reserve_string_slot(char **&array, std::uint16_t count, std::uint32_t &capacity);

// The manager's own array (not a copy), its count in *count.
char **persistent_path_list(const persistent_path_manager &manager, std::uint16_t *count);

}  // namespace zarn

#endif
