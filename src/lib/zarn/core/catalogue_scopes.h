/*
 * Selectors over the scope column of <zarn/catalogue.def>, for the library's code that
 * expands the catalogue into accessor definitions (and for tests that expand it the same way):
 * ZARN_ACCESSOR_IF_SHARED(scope, flag, ...) keeps its rest for the rows of a shared set,
 * ZARN_<KIND>_IF_<KIND>(scope, flag, ...) for the rows of one kind (or, for storage, of the
 * storage kinds that have accessors of their own), each only when `flag` is 1. The
 * ZARN_<KIND>_CTYPE_<type> macros give the C value type where a kind reads its flags as bool.
 *
 * The public headers do not use these: their declarations are generated as plain text from
 * the same table (src/gen/public_headers.cpp). Plain C, so that C tests can use it too.
 */
#ifndef ZARN_CORE_CATALOGUE_SCOPES_H
#define ZARN_CORE_CATALOGUE_SCOPES_H

#define ZARN_ACCESSOR_CAT_I(a, b) a##b
#define ZARN_ACCESSOR_CAT(a, b) ZARN_ACCESSOR_CAT_I(a, b)
#define ZARN_ACCESSOR_IF_0(...)
#define ZARN_ACCESSOR_IF_1(...) __VA_ARGS__
#define ZARN_ACCESSOR_IF(flag, ...) ZARN_ACCESSOR_CAT(ZARN_ACCESSOR_IF_, flag)(__VA_ARGS__)
#define ZARN_ACCESSOR_SECOND(a, b, ...) b
#define ZARN_ACCESSOR_PROBE_RESULT(...) ZARN_ACCESSOR_SECOND(__VA_ARGS__, 0, ~)
#define ZARN_ACCESSOR_PROBE ~, 1
#define ZARN_ACCESSOR_IS_SHARED(scope) \
    ZARN_ACCESSOR_PROBE_RESULT(ZARN_ACCESSOR_CAT(ZARN_ACCESSOR_SHARED_, scope))
#define ZARN_ACCESSOR_SHARED_shared_identification ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_board ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_device_and_adapter ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_device ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_adapter ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_unit ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_block_unit ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_pool ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_cluster ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_IF_SHARED(scope, getter, ...) \
    ZARN_ACCESSOR_IF(ZARN_ACCESSOR_IS_SHARED(scope), ZARN_ACCESSOR_IF(getter, __VA_ARGS__))

#define ZARN_KIV_SCOPE_kiv ZARN_ACCESSOR_PROBE
#define ZARN_KIV_IS_KIV(scope) ZARN_ACCESSOR_PROBE_RESULT(ZARN_ACCESSOR_CAT(ZARN_KIV_SCOPE_, scope))
#define ZARN_KIV_IF_KIV(scope, flag, ...) \
    ZARN_ACCESSOR_IF(ZARN_KIV_IS_KIV(scope), ZARN_ACCESSOR_IF(flag, __VA_ARGS__))

#define ZARN_VSU_SCOPE_vsu ZARN_ACCESSOR_PROBE
#define ZARN_VSU_IS_VSU(scope) ZARN_ACCESSOR_PROBE_RESULT(ZARN_ACCESSOR_CAT(ZARN_VSU_SCOPE_, scope))
#define ZARN_VSU_IF_VSU(scope, flag, ...) \
    ZARN_ACCESSOR_IF(ZARN_VSU_IS_VSU(scope), ZARN_ACCESSOR_IF(flag, __VA_ARGS__))

#define ZARN_ADAPTER_SCOPE_adapter ZARN_ACCESSOR_PROBE
#define ZARN_ADAPTER_IS_ADAPTER(scope) \
    ZARN_ACCESSOR_PROBE_RESULT(ZARN_ACCESSOR_CAT(ZARN_ADAPTER_SCOPE_, scope))
#define ZARN_ADAPTER_IF_ADAPTER(scope, flag, ...) \
    ZARN_ACCESSOR_IF(ZARN_ADAPTER_IS_ADAPTER(scope), ZARN_ACCESSOR_IF(flag, __VA_ARGS__))

#define ZARN_HOST_SCOPE_host ZARN_ACCESSOR_PROBE
#define ZARN_HOST_IS_HOST(scope) \
    ZARN_ACCESSOR_PROBE_RESULT(ZARN_ACCESSOR_CAT(ZARN_HOST_SCOPE_, scope))
#define ZARN_HOST_IF_HOST(scope, flag, ...) \
    ZARN_ACCESSOR_IF(ZARN_HOST_IS_HOST(scope), ZARN_ACCESSOR_IF(flag, __VA_ARGS__))
#define ZARN_HOST_CTYPE_U8 bool
#define ZARN_HOST_CTYPE_U64 uint64_t

#define ZARN_FORMAT_SCOPE_kiv_format ZARN_ACCESSOR_PROBE
#define ZARN_FORMAT_IS_FORMAT(scope) \
    ZARN_ACCESSOR_PROBE_RESULT(ZARN_ACCESSOR_CAT(ZARN_FORMAT_SCOPE_, scope))
#define ZARN_FORMAT_IF_FORMAT(scope, flag, ...) \
    ZARN_ACCESSOR_IF(ZARN_FORMAT_IS_FORMAT(scope), ZARN_ACCESSOR_IF(flag, __VA_ARGS__))

#define ZARN_SURE_ERASE_SCOPE_kiv_sure_erase ZARN_ACCESSOR_PROBE
#define ZARN_SURE_ERASE_IS_SURE_ERASE(scope) \
    ZARN_ACCESSOR_PROBE_RESULT(ZARN_ACCESSOR_CAT(ZARN_SURE_ERASE_SCOPE_, scope))
#define ZARN_SURE_ERASE_IF_SURE_ERASE(scope, flag, ...) \
    ZARN_ACCESSOR_IF(ZARN_SURE_ERASE_IS_SURE_ERASE(scope), ZARN_ACCESSOR_IF(flag, __VA_ARGS__))
#define ZARN_IOCTL_LOCK_SCOPE_kiv_ioctl_lock ZARN_ACCESSOR_PROBE
#define ZARN_IOCTL_LOCK_IS_IOCTL_LOCK(scope) \
    ZARN_ACCESSOR_PROBE_RESULT(ZARN_ACCESSOR_CAT(ZARN_IOCTL_LOCK_SCOPE_, scope))
#define ZARN_IOCTL_LOCK_IF_IOCTL_LOCK(scope, flag, ...) \
    ZARN_ACCESSOR_IF(ZARN_IOCTL_LOCK_IS_IOCTL_LOCK(scope), ZARN_ACCESSOR_IF(flag, __VA_ARGS__))

#define ZARN_STORAGE_SCOPE_disk ZARN_ACCESSOR_PROBE
#define ZARN_STORAGE_SCOPE_extent ZARN_ACCESSOR_PROBE
#define ZARN_STORAGE_SCOPE_file_system ZARN_ACCESSOR_PROBE
#define ZARN_STORAGE_SCOPE_raid ZARN_ACCESSOR_PROBE
#define ZARN_STORAGE_IS_STORAGE(scope) \
    ZARN_ACCESSOR_PROBE_RESULT(ZARN_ACCESSOR_CAT(ZARN_STORAGE_SCOPE_, scope))
#define ZARN_STORAGE_IF_STORAGE(scope, flag, ...) \
    ZARN_ACCESSOR_IF(ZARN_STORAGE_IS_STORAGE(scope), ZARN_ACCESSOR_IF(flag, __VA_ARGS__))
#define ZARN_STORAGE_CTYPE_U8 bool
#define ZARN_STORAGE_CTYPE_U32 uint32_t
#define ZARN_STORAGE_CTYPE_U64 uint64_t
#define ZARN_STORAGE_CTYPE_STRING const char *

#define ZARN_FW_ARCHIVE_SCOPE_fw_archive ZARN_ACCESSOR_PROBE
#define ZARN_FW_ARCHIVE_SCOPE_fw_archive_entry ZARN_ACCESSOR_PROBE
#define ZARN_FW_ARCHIVE_IS_ARCHIVE(scope) \
    ZARN_ACCESSOR_PROBE_RESULT(ZARN_ACCESSOR_CAT(ZARN_FW_ARCHIVE_SCOPE_, scope))
#define ZARN_FW_ARCHIVE_IF_ARCHIVE(scope, flag, ...) \
    ZARN_ACCESSOR_IF(ZARN_FW_ARCHIVE_IS_ARCHIVE(scope), ZARN_ACCESSOR_IF(flag, __VA_ARGS__))

#define ZARN_UPDATE_SCOPE_kiv_update ZARN_ACCESSOR_PROBE
#define ZARN_UPDATE_IS_UPDATE(scope) \
    ZARN_ACCESSOR_PROBE_RESULT(ZARN_ACCESSOR_CAT(ZARN_UPDATE_SCOPE_, scope))
#define ZARN_UPDATE_IF_UPDATE(scope, flag, ...) \
    ZARN_ACCESSOR_IF(ZARN_UPDATE_IS_UPDATE(scope), ZARN_ACCESSOR_IF(flag, __VA_ARGS__))
/* The update's enumeration options take a 32-bit argument, widened to 64 bits. */
#define ZARN_UPDATE_SETTER_CTYPE_U8 uint8_t
#define ZARN_UPDATE_SETTER_CTYPE_U32 uint32_t
#define ZARN_UPDATE_SETTER_CTYPE_U64 uint32_t
#define ZARN_UPDATE_SETTER_CTYPE_STRING const char *

#endif
