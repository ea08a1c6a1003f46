// The stored access code and the unlocked test of the restricted-attribute rule.
#include "zarn/handles/access_code.hpp"

#include "zarn_build_config.h"

namespace zarn {

namespace {
std::uint32_t stored_code = 0;
}  // namespace

void store_access_code(std::uint32_t code) {
    stored_code = code;
}

std::uint32_t stored_access_code() {
    return stored_code;
}

bool library_unlocked() {
    return stored_code == ZARN_ACCESS_CODE;
}

}  // namespace zarn
