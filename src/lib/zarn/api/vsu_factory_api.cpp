// The exported functions of the VSU factory kind: creation on a device handle, the seven
// parameter setters and the creation of a VSU (see <zarn/vsu_factory.h>).
#include <zarn/fields.h>
#include <zarn/vsu_factory.h>

#include "zarn/api/kind_entry.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/typed_access.hpp"
#include "zarn/handles/vsu_factory_handle.hpp"

using namespace zarn;

namespace {

// The kind check of every setter, then the typed setter core.
template <typename Value, typename Core>
qim_error_code_t set_parameter(zarn_handle_t *factory, std::uint32_t id, Value value,
                               qim_error_t *err, Core core) {
    // The check runs before the core, so a handle of another kind never has a value stored through
    // it, and the code that the check produced is returned unchanged.
    const qim_error_code_t kind = vsu_factory_check_handle(factory, err);
    if (kind != 0) {
        return kind;
    }
    // The core receives the handle check again as a callback, next to the attribute check. Value
    // is deduced from the caller's argument, so each setter has to pair its value type with the
    // matching core.
    return core(factory, id, value, err, vsu_factory_check_handle, vsu_factory_check_attribute);
}

}  // namespace

extern "C" {

qim_error_code_t zarn_vsu_factory_create(zarn_handle_t *device, zarn_handle_t **out,
                                         qim_error_t *err) {
    return create_into<vsu_factory_handle>(
        vsu_factory_build_schema, out, err, [&](vsu_factory_handle **made) {
            // The device is not tested in this function; vsu_factory_create receives whatever
            // handle was passed and has to judge it. `made` is a typed slot supplied by
            // create_into.
            return vsu_factory_create(handle_from_opaque(device), made, err);
        });
}

qim_error_code_t zarn_vsu_factory_execute(zarn_handle_t *factory, zarn_handle_t **out,
                                          qim_error_t *err) {
    const qim_error_code_t entered = enter_kind(vsu_factory_build_schema, err);
    // A failed entry returns before `out` is looked at, so *out keeps its old content in that
    // case.
    if (entered != 0) {
        return entered;
    }
    vsu_factory_handle *handle = as_vsu_factory_handle(handle_from_opaque(factory));
    if (handle == nullptr) {
        // The handle is judged before `out`, so `out` may still be null here and has to be tested
        // before the store. Nulling *out keeps a caller from using an old handle after the
        // refusal. With both arguments bad the answer is invalid_handle.
        if (out != nullptr) {
            *out = nullptr;
        }
        return set_error_plain(err::invalid_handle, err);
    }
    // Reached only with a good factory, so invalid_input here means that the output address alone
    // is missing.
    if (out == nullptr) {
        return set_error_plain(err::invalid_input, err);
    }
    // From this point *out is left to execute(), which receives the caller's pointer directly
    // instead of a typed slot.
    return guard_code(err, [&] { return handle->execute(out, err); });
}

qim_error_code_t zarn_vsu_factory_set_logical_sector_count(zarn_handle_t *factory, uint64_t count,
                                                           qim_error_t *err) {
    // The id selects which parameter is set; the count is forwarded without a range check at this
    // level.
    return set_parameter(factory, ZARN_FIELD_VSU_FACTORY_LOGICAL_SECTOR_COUNT, count, err,
                         set_attribute_u64);
}

qim_error_code_t zarn_vsu_factory_set_maximum_usable_sector_count(zarn_handle_t *factory,
                                                                  uint64_t count,
                                                                  qim_error_t *err) {
    return set_parameter(factory, ZARN_FIELD_VSU_FACTORY_MAXIMUM_USABLE_SECTOR_COUNT, count, err,
                         set_attribute_u64);
}

qim_error_code_t zarn_vsu_factory_set_minimum_usable_sector_count(zarn_handle_t *factory,
                                                                  uint64_t count,
                                                                  qim_error_t *err) {
    // The minimum is not compared with the maximum here, so this function imposes no order between
    // the two setters.
    return set_parameter(factory, ZARN_FIELD_VSU_FACTORY_MINIMUM_USABLE_SECTOR_COUNT, count, err,
                         set_attribute_u64);
}

qim_error_code_t zarn_vsu_factory_set_persistent_uid(zarn_handle_t *factory, const char *uid,
                                                     qim_error_t *err) {
    return set_parameter(factory, ZARN_FIELD_VSU_FACTORY_PERSISTENT_UID, uid, err,
                         set_attribute_string);
}

qim_error_code_t zarn_vsu_factory_set_requires_clean_address_space(zarn_handle_t *factory,
                                                                   uint8_t required,
                                                                   qim_error_t *err) {
    // The whole byte is forwarded and not reduced to a bool: a caller passing 2 hands 2 to the
    // core, not 1.
    return set_parameter(factory, ZARN_FIELD_VSU_FACTORY_REQUIRES_CLEAN_ADDRESS_SPACE, required,
                         err, set_attribute_u8);
}

qim_error_code_t zarn_vsu_factory_set_sector_size_bytes(zarn_handle_t *factory, uint32_t bytes,
                                                        qim_error_t *err) {
    return set_parameter(factory, ZARN_FIELD_VSU_FACTORY_SECTOR_SIZE_BYTES, bytes, err,
                         set_attribute_u32);
}

qim_error_code_t zarn_vsu_factory_set_vsu_type(zarn_handle_t *factory, uint32_t type,
                                               qim_error_t *err) {
    // The parameter is 32 bits wide but is stored through the 64-bit core, so it is widened
    // explicitly; a type of 3 arrives as a 64-bit 3, and no value can be lost.
    return set_parameter(factory, ZARN_FIELD_VSU_FACTORY_VSU_TYPE, std::uint64_t{type}, err,
                         set_attribute_u64);
}

}  // extern "C"
