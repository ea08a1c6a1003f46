// The typed access cores, the attribute name and type lookups and the restricted rule.
#include "zarn/handles/typed_access.hpp"

#include "zarn/core/catalogue.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/access_code.hpp"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/handle_base.hpp"

namespace zarn {

namespace {

// Static storage keeps this text valid after the call and after the handle is gone, so a caller
// may keep the pointer but must not free it.
constexpr char empty_text[] = "";

// Getter path shared by all value types: kind check, null test, attribute check, load, then the
// member reader passed in `read`. Each step depends on the one before it, and the first failure
// ends the call with `fallback`, leaving the error record as that step set it. The body runs
// inside guard_value because an exception leaving this noexcept function would end the process.
template <typename T>
T get_core(zarn_handle_t *handle, std::uint32_t id, qim_error_t *err, kind_check_fn kind_check,
           attribute_check_fn attribute_check, T fallback,
           bool (handle_base::*read)(std::uint32_t, T *) const) noexcept {
    return guard_value(err, fallback, [&]() -> T {
        // The kind check is also the step that zeroes the record. When it is null, an older error
        // stays in the record even if the read succeeds.
        if (kind_check != nullptr && kind_check(handle, err) != 0) {
            return fallback;
        }
        handle_base *base = handle_from_opaque(handle);
        // Needed even after a kind check, since kind_check may be null and the attribute check
        // must not be given a null handle.
        if (base == nullptr) {
            set_error_plain(err::invalid_handle, err);
            return fallback;
        }
        if (attribute_check != nullptr && attribute_check(handle, id, err) != 0) {
            return fallback;
        }
        // The load must come before the read, which has no error argument and so cannot report a
        // failed load.
        if (base->ensure_attribute_loaded(id, err) != 0) {
            return fallback;
        }
        // Preset because the reader's bool result is dropped: when it stores nothing, the caller
        // gets the fallback and the record is not changed here.
        T value = fallback;
        (base->*read)(id, &value);
        return value;
    });
}

// Setter path: the same checks as get_core but no load, then the member function in `setter`,
// whose own code is returned unchanged. Setter is a separate template parameter, so T is deduced
// from `value` alone.
template <typename T, typename Setter>
qim_error_code_t set_core(zarn_handle_t *handle, std::uint32_t id, T value, qim_error_t *err,
                          kind_check_fn kind_check, attribute_check_fn attribute_check,
                          Setter setter) noexcept {
    return guard_code(err, [&]() -> qim_error_code_t {
        // The check's own code (1 or 20) is overwritten with 17 and the attribute's name. A null
        // handle therefore ends as 17 when a kind check is given, and reaches the null test below,
        // with code 1, only when kind_check is null.
        if (kind_check != nullptr && kind_check(handle, err) != 0) {
            return set_error_formatted(err::not_available, err, attribute_catalogue_name(id));
        }
        handle_base *base = handle_from_opaque(handle);
        if (base == nullptr) {
            return set_error_plain(err::invalid_handle, err);
        }
        // Replaces the check's 20 or 17 in the same way, so that callers see one code for every
        // refused attribute.
        if (attribute_check != nullptr && attribute_check(handle, id, err) != 0) {
            return set_error_formatted(err::not_available, err, attribute_catalogue_name(id));
        }
        return (base->*setter)(id, value, err);
    });
}

}  // namespace

// Applies no lock test, so a restricted attribute's real name comes back even while the library is
// locked. Text meant for display goes through attribute_name instead.
const char *attribute_catalogue_name(std::uint32_t id) {
    return catalogue_name(id);
}

const char *attribute_name(std::uint32_t id) {
    // The range test stands first so that catalogue_restricted is only asked about ids inside the
    // catalogue; with ids 0..420, 421 stops here.
    if (id >= catalogue_size || (catalogue_restricted(id) && !library_unlocked())) {
        return internal_data_name;
    }
    return catalogue_name(id);
}

// A valid id leaves the record untouched, and 0 is also the answer for an id without a type, so
// only the record tells an invalid id from a typeless one.
std::int32_t attribute_type(std::uint32_t id, qim_error_t *err) {
    if (id >= catalogue_size) {
        set_error_formatted(err::invalid_attribute, err, static_cast<unsigned>(id), "");
        return static_cast<std::int32_t>(attribute_value_type::NONE);
    }
    return catalogue_type(id);
}

// Unlocking the library or giving the handle internal access is enough to lift the refusal.
// attribute_name looks at the library lock alone, so a handle with internal access can read an
// attribute still displayed as "internal data". No error is set here; that is left to the caller.
bool restricted_refused(const handle_base &handle, std::uint32_t id) {
    return catalogue_restricted(id) && !library_unlocked() && !handle.internal_access();
}

// The u8 type is served by the bool reader, which stores into a std::uint8_t.
std::uint8_t get_attribute_u8(zarn_handle_t *handle, std::uint32_t id, qim_error_t *err,
                              kind_check_fn kind_check, attribute_check_fn attribute_check) {
    return get_core<std::uint8_t>(handle, id, err, kind_check, attribute_check, 0,
                                  &handle_base::read_bool_value);
}
// T is spelled out in the call because the literal 0 would deduce as int and clash with the
// reader's std::uint16_t pointer.
std::uint16_t get_attribute_u16(zarn_handle_t *handle, std::uint32_t id, qim_error_t *err,
                                kind_check_fn kind_check, attribute_check_fn attribute_check) {
    return get_core<std::uint16_t>(handle, id, err, kind_check, attribute_check, 0,
                                   &handle_base::read_u16_value);
}
std::uint32_t get_attribute_u32(zarn_handle_t *handle, std::uint32_t id, qim_error_t *err,
                                kind_check_fn kind_check, attribute_check_fn attribute_check) {
    return get_core<std::uint32_t>(handle, id, err, kind_check, attribute_check, 0,
                                   &handle_base::read_u32_value);
}
std::int64_t get_attribute_s64(zarn_handle_t *handle, std::uint32_t id, qim_error_t *err,
                               kind_check_fn kind_check, attribute_check_fn attribute_check) {
    return get_core<std::int64_t>(handle, id, err, kind_check, attribute_check, 0,
                                  &handle_base::read_s64_value);
}
std::uint64_t get_attribute_u64(zarn_handle_t *handle, std::uint32_t id, qim_error_t *err,
                                kind_check_fn kind_check, attribute_check_fn attribute_check) {
    return get_core<std::uint64_t>(handle, id, err, kind_check, attribute_check, 0,
                                   &handle_base::read_u64_value);
}
float get_attribute_float(zarn_handle_t *handle, std::uint32_t id, qim_error_t *err,
                          kind_check_fn kind_check, attribute_check_fn attribute_check) {
    return get_core<float>(handle, id, err, kind_check, attribute_check, 0.0f,
                           &handle_base::read_float_value);
}
// A failed check or load answers empty_text rather than null, so callers can use the result as a C
// string without a null test.
const char *get_attribute_string(zarn_handle_t *handle, std::uint32_t id, qim_error_t *err,
                                 kind_check_fn kind_check, attribute_check_fn attribute_check) {
    return get_core<const char *>(handle, id, err, kind_check, attribute_check, empty_text,
                                  &handle_base::read_string_value);
}

// Takes no kind check, so nothing zeroes the record at the start and a handle of the wrong kind is
// caught by the attribute check, if one is given. Callers must go by the returned bool, since an
// older error may still be in the record after true.
bool has_attribute(zarn_handle_t *handle, std::uint32_t id, qim_error_t *err,
                   attribute_check_fn attribute_check) {
    return guard_value(err, false, [&]() -> bool {
        handle_base *base = handle_from_opaque(handle);
        if (base == nullptr) {
            set_error_plain(err::invalid_handle, err);
            return false;
        }
        if (attribute_check != nullptr && attribute_check(handle, id, err) != 0) {
            return false;
        }
        // Whether a value exists is known only after its group has been loaded, so a failed load
        // answers false with the load's code.
        if (base->ensure_attribute_loaded(id, err) != 0) {
            return false;
        }
        // An attribute that loaded without a value fails here with 17, where get_attribute_u32
        // would answer 0 and report no error.
        return base->check_attribute_available(id, err) == 0;
    });
}

// Pairs with get_attribute_u8: the value goes to the bool setter as a std::uint8_t.
qim_error_code_t set_attribute_u8(zarn_handle_t *handle, std::uint32_t id, std::uint8_t value,
                                  qim_error_t *err, kind_check_fn kind_check,
                                  attribute_check_fn attribute_check) {
    return set_core(handle, id, value, err, kind_check, attribute_check,
                    &handle_base::set_bool_attribute);
}
qim_error_code_t set_attribute_u16(zarn_handle_t *handle, std::uint32_t id, std::uint16_t value,
                                   qim_error_t *err, kind_check_fn kind_check,
                                   attribute_check_fn attribute_check) {
    return set_core(handle, id, value, err, kind_check, attribute_check,
                    &handle_base::set_u16_attribute);
}
qim_error_code_t set_attribute_u32(zarn_handle_t *handle, std::uint32_t id, std::uint32_t value,
                                   qim_error_t *err, kind_check_fn kind_check,
                                   attribute_check_fn attribute_check) {
    return set_core(handle, id, value, err, kind_check, attribute_check,
                    &handle_base::set_u32_attribute);
}
qim_error_code_t set_attribute_s64(zarn_handle_t *handle, std::uint32_t id, std::int64_t value,
                                   qim_error_t *err, kind_check_fn kind_check,
                                   attribute_check_fn attribute_check) {
    return set_core(handle, id, value, err, kind_check, attribute_check,
                    &handle_base::set_s64_attribute);
}
qim_error_code_t set_attribute_u64(zarn_handle_t *handle, std::uint32_t id, std::uint64_t value,
                                   qim_error_t *err, kind_check_fn kind_check,
                                   attribute_check_fn attribute_check) {
    return set_core(handle, id, value, err, kind_check, attribute_check,
                    &handle_base::set_u64_attribute);
}
qim_error_code_t set_attribute_float(zarn_handle_t *handle, std::uint32_t id, float value,
                                     qim_error_t *err, kind_check_fn kind_check,
                                     attribute_check_fn attribute_check) {
    return set_core(handle, id, value, err, kind_check, attribute_check,
                    &handle_base::set_float_attribute);
}
// The pointer is handed to the handle's setter as it is, null included; no test is made on this
// path.
qim_error_code_t set_attribute_string(zarn_handle_t *handle, std::uint32_t id, const char *value,
                                      qim_error_t *err, kind_check_fn kind_check,
                                      attribute_check_fn attribute_check) {
    return set_core(handle, id, value, err, kind_check, attribute_check,
                    &handle_base::set_string_attribute);
}

}  // namespace zarn
