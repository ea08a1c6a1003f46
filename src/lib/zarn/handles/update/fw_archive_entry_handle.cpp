// fw_archive_entry_handle: one listed image of an archive, and the walk that lists them.
#include "zarn/handles/update/fw_archive_entry_handle.hpp"

#include <zarn/fields.h>
#include <zarn/handle_types.h>

#include <cstring>
#include <new>

#include "zarn/core/error.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/update/fw_archive_handle.hpp"

namespace zarn {

namespace {

// Turns the positions of an archive walk into entry handles and carries the walk from one call to
// the next. The walk's state is a shared cursor that travels inside the entries, so the entry a
// caller passes back in the slot tells where to go on. An entry is built from copies of its texts,
// and load_attribute_group later writes these copies to the attribute store. Once the cursor is
// marked ended, by the end of the walk, a lost archive or a failed allocation, the iteration
// cannot be resumed.
constexpr std::uint16_t entry_group = 1;

// Buffer sizes of the entry's text attributes (the texts keep one byte less).
constexpr std::uint32_t part_number_size = 64;
constexpr std::uint32_t type_name_size = 32;
constexpr std::uint32_t file_name_size = 128;
constexpr std::uint32_t fw_version_size = 32;

// Null gives nullopt, which stays distinct from an empty text. strnlen bounds the read, so a text
// without a terminator is not read past size - 1 bytes: with size 32, a text of 40 characters
// keeps its first 31. The size must be at least 1, as 0 would wrap around.
std::optional<std::string> copied(const char *text, std::uint32_t size) {
    if (text == nullptr) {
        return std::nullopt;
    }
    return std::string(text, strnlen(text, size - 1));
}

}  // namespace

// A null version becomes an empty string before the copy, so value() has a text to return.
fw_archive_entry_handle::fw_archive_entry_handle(const char *part_number, const char *member_name,
                                                 std::int32_t part, const char *version,
                                                 std::shared_ptr<fw_archive_cursor> cursor)
    : part_number_(copied(part_number, part_number_size)),
      member_name_(copied(member_name, file_name_size)),
      part_(part),
      version_(copied(version != nullptr ? version : "", fw_version_size).value()),
      cursor_(std::move(cursor)) {}

qim_error_code_t fw_archive_entry_handle::load_attribute_group(std::uint16_t group, qim_error_t *) {
    if (group != entry_group) {
        return 0;
    }
    if (part_number_) {
        write_string_value(ZARN_FIELD_PART_NUMBER, part_number_->c_str(), part_number_size);
    }
    // Written without a condition, so an entry made from a part alone still answers with its name.
    write_string_value(ZARN_FIELD_TYPE_NAME, tpk_part_name(part_), type_name_size);
    if (member_name_) {
        write_string_value(ZARN_FIELD_FILE_NAME, member_name_->c_str(), file_name_size);
    }
    // The constructor merged null and empty versions, so emptiness is the test here, while an
    // empty part number is still written.
    if (!version_.empty()) {
        write_string_value(ZARN_FIELD_FW_VERSION, version_.c_str(), fw_version_size);
    }
    set_group_loaded(entry_group, true);
    return 0;
}

qim_error_code_t create_fw_archive_entry(const char *part_number, std::int32_t part,
                                         fw_archive_entry_handle **out, qim_error_t *err) {
    if (out == nullptr) {
        return set_error_plain(err::invalid_input, err);
    }
    // The constructor's string copies can throw as well as the allocation itself, so both are
    // caught here; *out is then left as it was.
    try {
        *out = new fw_archive_entry_handle(part_number, nullptr, part, nullptr, nullptr);
    } catch (const std::bad_alloc &) {
        return set_error_plain(err::out_of_memory, err);
    }
    return 0;
}

bool fw_archive_entry_iterate(handle_base *archive, fw_archive_entry_handle **slot,
                              bool release_previous, qim_error_t *err) {
    if (slot == nullptr) {
        set_error_plain(err::invalid_input, err);
        return false;
    }
    std::shared_ptr<fw_archive_cursor> cursor;
    bool found = false;
    if (*slot != nullptr) {
        cursor = (*slot)->cursor();
        // A created entry has no walk, and the walk of a finished iteration is over.
        if (cursor == nullptr || cursor->ended) {
            set_error_plain(err::invalid_input, err);
            return false;
        }
        // Tested before the advance, which answers false both at the end and for a lost archive:
        // only here can the two be told apart and the loss reported as an error.
        if (cursor->archive.expired()) {
            // The caller destroyed the archive under its iteration.
            cursor->ended = true;
            set_error_plain(err::invalid_handle, err);
            return false;
        }
        found = fw_archive_cursor_advance(*cursor);
        // The local cursor keeps the position alive when the deleted entry held the last other
        // reference. Without release, the slot is overwritten below, so the caller needs its own
        // pointer to the previous entry.
        if (release_previous) {
            delete *slot;
            *slot = nullptr;
        }
    } else {
        fw_archive_handle *source = as_fw_archive_handle(archive);
        if (source == nullptr) {
            set_error_plain(err::invalid_handle, err);
            return false;
        }
        try {
            cursor = std::make_shared<fw_archive_cursor>();
        } catch (const std::bad_alloc &) {
            set_error_plain(err::out_of_memory, err);
            return false;
        }
        // Stored as a weak reference, so a walk does not prolong the archive's life.
        cursor->archive = source->archive();
        found = fw_archive_cursor_start(*cursor);
    }
    if (found) {
        const tpk_entry &e = cursor->current;
        try {
            *slot = new fw_archive_entry_handle(e.section_name, e.member_name, e.part, e.version,
                                                cursor);
            return true;
        } catch (const std::bad_alloc &) {
            // Control falls through to the end of the walk: the cursor has already moved, so a
            // retry would skip this entry.
            set_error_plain(err::out_of_memory, err);
        }
    }
    // The walk is over: entries still holding the cursor can no longer advance it, and the
    // last of them frees it.
    cursor->ended = true;
    return false;
}

fw_archive_entry_handle *as_fw_archive_entry_handle(handle_base *handle) {
    return dynamic_cast<fw_archive_entry_handle *>(handle);
}

}  // namespace zarn
