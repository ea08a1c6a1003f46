// The scope selectors that expand the catalogue into accessor definitions: their lists of
// kinds and shared sets against the tables, and which rows each selector keeps, checked
// against the scope column as the library reads it at run time.
#include <gtest/gtest.h>

#include <zarn/handle_types.h>

#include <cstring>
#include <string>

#include "zarn/core/catalogue.hpp"
#include "zarn/core/catalogue_scopes.h"

namespace {

using zarn::field_descriptions;

// A kind of the table missing from the selectors' list would select nothing; a shared set
// missing from theirs would lose its accessors.
#define ZARN_KIND(id, NAME, name, base)                                                   \
    static_assert(ZARN_ACCESSOR_IS_KIND(name) == 1 && ZARN_ACCESSOR_IS_SHARED(name) == 0, \
                  "kind " #name " is not listed as a kind in catalogue_scopes.h");
#include <zarn/kinds.def>
#define ZARN_SHARED_SET(scope, kinds)                                                       \
    static_assert(ZARN_ACCESSOR_IS_SHARED(scope) == 1 && ZARN_ACCESSOR_IS_KIND(scope) == 0, \
                  "shared set " #scope " is not listed as one in catalogue_scopes.h");
#include <zarn/catalogue.def>

bool names_kind(const char *scope) {
    for (const char *kind : zarn::handle_type_names) {
        if (std::strcmp(kind, scope) == 0) {
            return true;
        }
    }
    return false;
}

bool names_shared_set(const char *scope) {
    for (const auto &set : zarn::shared_sets) {
        if (std::strcmp(set.scope, scope) == 0) {
            return true;
        }
    }
    return false;
}

// What the selectors make of one row: the kinds among those below that keep it (pairs whose
// names extend one another, where a loose match would take the wrong rows), whether the row's
// own token selects it, and whether it counts as shared. The flag column is 1 throughout, so
// the selection alone decides.
struct row_selection {
    std::uint32_t id;
    const char *kept_by;
    bool kept_by_own_token;
    bool shared;
};

#define ZARN_KEPT_BY(kind, scope) ZARN_ACCESSOR_IF_SCOPE(kind, scope, 1, #kind " ")
constexpr row_selection row_selections[] = {
#define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter)      \
    {id,                                                                                       \
     "" ZARN_KEPT_BY(adapter, scope) ZARN_KEPT_BY(csr_adapter, scope) ZARN_KEPT_BY(kiv, scope) \
         ZARN_KEPT_BY(csr_kiv, scope) ZARN_KEPT_BY(kiv_format, scope)                          \
             ZARN_KEPT_BY(kiv_update, scope) ZARN_KEPT_BY(fw_archive, scope)                   \
                 ZARN_KEPT_BY(fw_archive_entry, scope) ZARN_KEPT_BY(pool, scope)               \
                     ZARN_KEPT_BY(pool_volume, scope) ZARN_KEPT_BY(vsu, scope)                 \
                         ZARN_KEPT_BY(vsu_factory, scope) ZARN_KEPT_BY(disk, scope),           \
     ZARN_ACCESSOR_IF_SCOPE(scope, scope, 1, true) + 0 == 1,                                   \
     ZARN_ACCESSOR_IF_SHARED(scope, 1, true) + 0 == 1},
#include <zarn/catalogue.def>
};
#undef ZARN_KEPT_BY

TEST(CatalogueScopes, EachRowIsKeptByItsOwnKindOnly) {
    const std::string probed =
        " adapter csr_adapter kiv csr_kiv kiv_format kiv_update fw_archive fw_archive_entry"
        " pool pool_volume vsu vsu_factory disk ";
    ASSERT_EQ(std::size(row_selections), zarn::catalogue_size);
    for (const row_selection &row : row_selections) {
        const auto &field = field_descriptions[row.id];
        SCOPED_TRACE(std::string("row ") + std::to_string(row.id) + " scope " + field.scope);
        const bool kind_row = names_kind(field.scope);
        const std::string own = std::string(field.scope) + " ";
        const bool probed_kind = kind_row && probed.find(" " + own) != std::string::npos;
        EXPECT_EQ(row.kept_by, probed_kind ? own : std::string());
        EXPECT_EQ(row.kept_by_own_token, kind_row);
        EXPECT_EQ(row.shared, names_shared_set(field.scope));
    }
}

// Tokens that name no kind select nothing, even against themselves, and the flag still counts.
TEST(CatalogueScopes, TokensThatAreNoKindAndClearedFlagsSelectNothing) {
    struct case_row {
        const char *what;
        int selected;
        int expected;
    } const cases[] = {
        {"kiv kiv", ZARN_ACCESSOR_SAME_KIND(kiv, kiv), 1},
        {"kiv kiv_format", ZARN_ACCESSOR_SAME_KIND(kiv, kiv_format), 0},
        {"kiv_format kiv", ZARN_ACCESSOR_SAME_KIND(kiv_format, kiv), 0},
        {"misspelt kind against itself", ZARN_ACCESSOR_SAME_KIND(kiv_fromat, kiv_fromat), 0},
        {"misspelt kind against a kind", ZARN_ACCESSOR_SAME_KIND(kiv_fromat, kiv_format), 0},
        {"kind against a misspelt one", ZARN_ACCESSOR_SAME_KIND(kiv_format, kiv_fromat), 0},
        {"shared set against itself", ZARN_ACCESSOR_SAME_KIND(shared_board, shared_board), 0},
        {"none against itself", ZARN_ACCESSOR_SAME_KIND(none, none), 0},
        {"kind as a shared set", ZARN_ACCESSOR_IS_SHARED(kiv), 0},
        {"none as a shared set", ZARN_ACCESSOR_IS_SHARED(none), 0},
        {"kind with flag 0", ZARN_ACCESSOR_IF_SCOPE(disk, disk, 0, 1) + 0, 0},
        {"shared set with flag 0", ZARN_ACCESSOR_IF_SHARED(shared_unit, 0, 1) + 0, 0},
        {"kind with flag 1", ZARN_ACCESSOR_IF_SCOPE(disk, disk, 1, 1) + 0, 1},
        {"shared set with flag 1", ZARN_ACCESSOR_IF_SHARED(shared_unit, 1, 1) + 0, 1},
    };
    for (const case_row &c : cases) {
        EXPECT_EQ(c.selected, c.expected) << c.what;
    }
}

}  // namespace
