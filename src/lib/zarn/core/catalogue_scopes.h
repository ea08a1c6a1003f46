/*
 * Selectors over the scope column of <zarn/catalogue.def>, for the library's code that
 * expands the catalogue into accessor definitions (and for tests that expand it the same way):
 *   ZARN_ACCESSOR_IF_SCOPE(kind, scope, flag, ...)  keeps its rest for the rows whose scope is
 *       the kind's type-name token `kind` (kiv, kiv_format, disk, ...), only when `flag` is 1;
 *   ZARN_ACCESSOR_IF_SHARED(scope, flag, ...)  the same for the rows of any shared set.
 * What the selected rows expand to is in src/lib/zarn/api/catalogue_accessors.hpp.
 *
 * The preprocessor compares two tokens only through macros named after them, so every kind
 * of <zarn/kinds.def> has one line below, and every shared set of the catalogue one line
 * (tests/catalogue/catalogue_scopes_test.cpp keeps both lists equal to the tables). A kind made
 * live later is already listed: it needs no selector of its own.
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
#define ZARN_ACCESSOR_NOT_0 1
#define ZARN_ACCESSOR_NOT_1 0
#define ZARN_ACCESSOR_NOT(flag) ZARN_ACCESSOR_CAT(ZARN_ACCESSOR_NOT_, flag)
#define ZARN_ACCESSOR_AND_00 0
#define ZARN_ACCESSOR_AND_01 0
#define ZARN_ACCESSOR_AND_10 0
#define ZARN_ACCESSOR_AND_11 1
#define ZARN_ACCESSOR_AND(a, b) ZARN_ACCESSOR_CAT(ZARN_ACCESSOR_AND_, ZARN_ACCESSOR_CAT(a, b))
#define ZARN_ACCESSOR_SECOND(a, b, ...) b
#define ZARN_ACCESSOR_PROBE_RESULT(...) ZARN_ACCESSOR_SECOND(__VA_ARGS__, 0, ~)
#define ZARN_ACCESSOR_PROBE ~, 1
/* 1 when the argument starts with a parenthesis. */
#define ZARN_ACCESSOR_IS_PAREN_PROBE(...) ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_IS_PAREN(x) ZARN_ACCESSOR_PROBE_RESULT(ZARN_ACCESSOR_IS_PAREN_PROBE x)

/* One line per kind, in the order of <zarn/kinds.def>. */
#define ZARN_ACCESSOR_KIND_adapter(x) x
#define ZARN_ACCESSOR_KIND_cluster(x) x
#define ZARN_ACCESSOR_KIND_csr_adapter(x) x
#define ZARN_ACCESSOR_KIND_csr_kiv(x) x
#define ZARN_ACCESSOR_KIND_csr_nand_module(x) x
#define ZARN_ACCESSOR_KIND_disk(x) x
#define ZARN_ACCESSOR_KIND_extent(x) x
#define ZARN_ACCESSOR_KIND_file_system(x) x
#define ZARN_ACCESSOR_KIND_fw_archive(x) x
#define ZARN_ACCESSOR_KIND_fw_archive_entry(x) x
#define ZARN_ACCESSOR_KIND_host(x) x
#define ZARN_ACCESSOR_KIND_kiv(x) x
#define ZARN_ACCESSOR_KIND_kiv_attach(x) x
#define ZARN_ACCESSOR_KIND_kiv_detach(x) x
#define ZARN_ACCESSOR_KIND_kiv_format(x) x
#define ZARN_ACCESSOR_KIND_kiv_ioctl_lock(x) x
#define ZARN_ACCESSOR_KIND_kiv_mel(x) x
#define ZARN_ACCESSOR_KIND_kiv_sure_erase(x) x
#define ZARN_ACCESSOR_KIND_kiv_update(x) x
#define ZARN_ACCESSOR_KIND_nand_module(x) x
#define ZARN_ACCESSOR_KIND_pool(x) x
#define ZARN_ACCESSOR_KIND_pool_volume(x) x
#define ZARN_ACCESSOR_KIND_raid(x) x
#define ZARN_ACCESSOR_KIND_vsu(x) x
#define ZARN_ACCESSOR_KIND_vsu_factory(x) x

/* 1 when `scope` is a kind's token. */
#define ZARN_ACCESSOR_IS_KIND(scope) \
    ZARN_ACCESSOR_IS_PAREN(ZARN_ACCESSOR_CAT(ZARN_ACCESSOR_KIND_, scope)(()))
/*
 * 0 when two kind tokens are the same: the first kind's macro hands over the second's name,
 * which the preprocessor does not expand again inside its own expansion, so no parenthesis
 * comes out; a different kind's macro does expand, to "()". Meaningful for kind tokens only.
 */
#define ZARN_ACCESSOR_KINDS_DIFFER(a, b) \
    ZARN_ACCESSOR_IS_PAREN(              \
        ZARN_ACCESSOR_CAT(ZARN_ACCESSOR_KIND_, a)(ZARN_ACCESSOR_CAT(ZARN_ACCESSOR_KIND_, b))(()))
/* 1 when `scope` is the kind token `kind`; 0 for other kinds, shared sets, none and tokens
   that are no kind at all (so a misspelt kind selects nothing rather than every row). */
#define ZARN_ACCESSOR_SAME_KIND(kind, scope)                                          \
    ZARN_ACCESSOR_AND(                                                                \
        ZARN_ACCESSOR_AND(ZARN_ACCESSOR_IS_KIND(kind), ZARN_ACCESSOR_IS_KIND(scope)), \
        ZARN_ACCESSOR_NOT(ZARN_ACCESSOR_KINDS_DIFFER(kind, scope)))
#define ZARN_ACCESSOR_IF_SCOPE(kind, scope, flag, ...) \
    ZARN_ACCESSOR_IF(ZARN_ACCESSOR_SAME_KIND(kind, scope), ZARN_ACCESSOR_IF(flag, __VA_ARGS__))

/* One line per shared set, in the order of the ZARN_SHARED_SET rows of the catalogue. */
#define ZARN_ACCESSOR_SHARED_shared_identification ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_board ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_device_and_adapter ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_device ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_adapter ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_unit ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_block_unit ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_pool ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_SHARED_shared_cluster ZARN_ACCESSOR_PROBE
#define ZARN_ACCESSOR_IS_SHARED(scope) \
    ZARN_ACCESSOR_PROBE_RESULT(ZARN_ACCESSOR_CAT(ZARN_ACCESSOR_SHARED_, scope))
#define ZARN_ACCESSOR_IF_SHARED(scope, getter, ...) \
    ZARN_ACCESSOR_IF(ZARN_ACCESSOR_IS_SHARED(scope), ZARN_ACCESSOR_IF(getter, __VA_ARGS__))

#endif
