// The manifest keys of each part and the composite-key lookup shared by the reader's
// sources.
#ifndef ZARN_HANDLES_UPDATE_TPK_TPK_KEYS_HPP
#define ZARN_HANDLES_UPDATE_TPK_TPK_KEYS_HPP

#include <cstdint>

#include "zarn/handles/update/tpk/tpk.hpp"

namespace zarn {

// One part's keys; null where the part has no such key.
struct tpk_part_keys {
    const char *name;
    const char *member;
    const char *version;
    const char *format;
    const char *ecc;
    const char *optrom;
};

// The part's row, or null outside 0 to 6.
const tpk_part_keys *tpk_keys_of(std::int32_t part);

// "<section>:<key>" looked up in the manifest, however long; null when absent.
const char *tpk_section_value(const tpk_archive *tpk, const char *section, const char *key);

}  // namespace zarn

#endif
