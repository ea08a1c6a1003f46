// The exported functions of the two NAND-module kinds: comparison and an iteration that
// finds nothing (no function of this build makes a handle of these kinds).
#include <zarn/accessors.h>
#include <zarn/nand_module.h>

#include "zarn/api/compare_by_key.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/kind_blocks.hpp"

using namespace zarn;

namespace {

// Keeps a handle of the kind in the cursor, replaces any other by null (not destroying it).
bool iterate_nothing(zarn_handle_t **cursor, std::uint64_t kind, bool (*build_schema)(),
                     qim_error_t *err) {
    clear_error_record(err);
    if (!build_schema()) {
        set_error_plain(err::out_of_memory, err);
        return false;
    }
    if (cursor != nullptr && *cursor != nullptr && handle_from_opaque(*cursor)->type_id() != kind) {
        *cursor = nullptr;
    }
    return false;
}

}  // namespace

extern "C" {

int zarn_compare_nand_module(zarn_handle_t *a, zarn_handle_t *b) {
    return compare_by_key(a, b, zarn_serial_number);
}

int zarn_compare_csr_nand_module(zarn_handle_t *a, zarn_handle_t *b) {
    return compare_by_key(a, b, zarn_serial_number);
}

bool zarn_nand_module_iterate(zarn_handle_t *, zarn_handle_t **cursor, bool, qim_error_t *err) {
    return iterate_nothing(cursor, ZARN_HANDLE_TYPE_NAND_MODULE, nand_module_build_schema, err);
}

bool zarn_csr_nand_module_iterate(zarn_handle_t *, zarn_handle_t **cursor, bool, qim_error_t *err) {
    return iterate_nothing(cursor, ZARN_HANDLE_TYPE_CSR_NAND_MODULE, csr_nand_module_build_schema,
                           err);
}

}  // extern "C"
