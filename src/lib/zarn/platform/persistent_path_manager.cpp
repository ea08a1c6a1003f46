// persistent_path_manager: a growable array of owned C texts.
#include "zarn/platform/persistent_path_manager.hpp"

#include <cstdlib>
#include <cstring>

namespace zarn {

// Keeps malloc'ed copies of texts in a pointer array that doubles when full. add_path first
// secures a slot through reserve_string_slot, then copies the text and raises the count last, so a
// failed allocation leaves the visible list intact. clear frees the texts before the array that
// points to them, and the destructor relies on it. persistent_path_list lends out the live array,
// which a later add_path may move.
bool reserve_string_slot(char **&array, std::uint16_t count, std::uint32_t &capacity) {
    if (count < capacity) {
        return true;
    }
    const std::uint32_t wanted = capacity == 0 ? 4 : capacity * 2;
    auto **grown = static_cast<char **>(std::realloc(array, wanted * sizeof(char *)));
    if (grown == nullptr) {
        return false;
    }
    array = grown;
    capacity = wanted;
    return true;
}

persistent_path_manager::persistent_path_manager(const persistent_path_manager &source) {
    for (std::uint16_t i = 0; i < source.count_; ++i) {
        add_path(source.paths_[i]);
    }
}

persistent_path_manager::~persistent_path_manager() {
    clear();
}

bool persistent_path_manager::add_path(const std::string &path) {
    // The count has 16 bits: one more increment at 65535 would wrap it to 0 and lose track of
    // every entry.
    if (count_ == max_paths) {
        return false;
    }
    if (!reserve_string_slot(paths_, count_, capacity_)) {
        return false;
    }
    char *copy = static_cast<char *>(std::malloc(path.size() + 1));
    if (copy == nullptr) {
        return false;  // the array has room for one more entry, the count is unchanged
    }
    std::memcpy(copy, path.c_str(), path.size() + 1);
    paths_[count_++] = copy;
    return true;
}

void persistent_path_manager::clear() {
    for (std::uint16_t i = 0; i < count_; ++i) {
        std::free(paths_[i]);
    }
    std::free(paths_);
    paths_ = nullptr;
    count_ = 0;
    capacity_ = 0;
}

char **persistent_path_list(const persistent_path_manager &manager, std::uint16_t *count) {
    if (count != nullptr) {
        *count = manager.count();
    }
    return manager.paths();
}

}  // namespace zarn
