// Self-checks of the attribute catalogue and the kind table: the counts and lists that the
// library's documentation states, checked against the generated data, and a set of rows
// transcribed independently of the table to catch slips in it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "zarn/core/catalogue.hpp"

// Both functions are defined in a file compiled as C, so they need C linkage here. With C++
// linkage the names would be mangled and the link would fail.
extern "C" int c_client_field_id(int which);
extern "C" int c_client_handle_type(void);

namespace {

using zarn::attribute_value_type;
using zarn::catalogue_size;
using zarn::field_descriptions;

// "5-13, 50, 58" -> 5..13, 50, 58
std::vector<std::uint32_t> parse_ids(const std::string &text) {
    // For "5-13, 50" the first part is "5-13", which gives 5 to 13, and the second is " 50", which
    // gives 50 alone. Ids are appended in the order written, and the tests compare whole vectors,
    // so the id texts must be listed in the order the library reports them. An empty text gives an
    // empty list.
    std::vector<std::uint32_t> ids;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(',', pos);
        // The last part has no comma after it, so it runs to the end of the text.
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string part = text.substr(pos, end - pos);
        const std::size_t dash = part.find('-');
        // Without a dash, find returns npos and substr(0, npos) takes the whole part, so one
        // expression serves both a single id and the start of a range. std::stoul skips the blank
        // left after a comma and throws if a part holds no number, which fails the test that
        // called.
        const auto first = static_cast<std::uint32_t>(std::stoul(part.substr(0, dash)));
        const auto last = dash == std::string::npos
                              ? first
                              : static_cast<std::uint32_t>(std::stoul(part.substr(dash + 1)));
        // Both ends belong to the range, so "131-133" adds three ids. A single id has first equal
        // to last and passes through once.
        for (std::uint32_t id = first; id <= last; ++id) {
            ids.push_back(id);
        }
        // Steps over the comma. After the last part pos becomes one more than the text's size,
        // which ends the loop.
        pos = end + 1;
    }
    return ids;
}

// Joins the accessor prefix and the token: row 153 has "kiv_format_" and "size_bytes", giving
// "kiv_format_size_bytes". Outside the operation blocks the prefix is empty and the token stands
// alone. The prefix keeps apart rows that share a token, such as 153 and 338.
std::string full_name(const zarn::field_description &f) {
    return std::string(f.prefix) + f.token;
}

// Works on its own copy of the text, so the caller's string stays as it was. The cast to unsigned
// char is needed because std::toupper is undefined for negative values other than EOF, which a
// plain char may hold.
std::string upper(std::string text) {
    for (char &c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// The other tests index field_descriptions directly by id, so their results mean something only
// while position and id agree. Row 0 is the "none" placeholder: it has no type, no accessors and
// no kinds, which is why many loops below start at 1.
TEST(Catalogue, RowsAreIndexedByTheirOwnIds) {
    for (std::uint32_t id = 0; id < catalogue_size; ++id) {
        EXPECT_EQ(field_descriptions[id].id, id);
    }
    const auto &none = zarn::attribute_catalogue[0];
    EXPECT_STREQ(none.name, "none");
    EXPECT_EQ(none.type, 0);
    EXPECT_EQ(none.restricted, 0);
    EXPECT_EQ(zarn::field_kinds(0), 0u);
    EXPECT_FALSE(field_descriptions[0].getter);
    EXPECT_FALSE(field_descriptions[0].setter);
}

// Counts rows per value type in three ways: all of them, then the open and the restricted ones
// among rows with an empty prefix. What remains is in the operation blocks: for U8, 88 - 41 - 13 =
// 34. The totals tie together, as the "all" column sums to 420, the ids 1 to 420, and the
// remainders sum to the 87 checked separately.
TEST(Catalogue, CountsByValueTypeAndRestrictedFlag) {
    struct expected_counts {
        attribute_value_type type;
        int all, open_outside_operations, restricted_outside_operations;
    };
    const expected_counts table[] = {
        {attribute_value_type::U8, 88, 41, 13},     {attribute_value_type::U16, 21, 13, 8},
        {attribute_value_type::U32, 104, 55, 33},   {attribute_value_type::U64, 96, 51, 24},
        {attribute_value_type::TIMESTAMP, 3, 2, 1}, {attribute_value_type::FLOAT, 46, 34, 11},
        {attribute_value_type::STRING, 62, 34, 13},
    };
    int restricted = 0, in_operations = 0, none_type = 0;
    for (std::uint32_t id = 1; id < catalogue_size; ++id) {
        restricted += zarn::catalogue_restricted(id) ? 1 : 0;
        // A non-empty prefix marks a row of an operation block, the same test the per-type loop
        // uses to leave such rows out of its open and closed counts.
        in_operations += field_descriptions[id].prefix[0] != '\0' ? 1 : 0;
        none_type += zarn::catalogue_type(id) == 0 ? 1 : 0;
    }
    EXPECT_EQ(restricted, 134);
    EXPECT_EQ(in_operations, 87);
    EXPECT_EQ(none_type, 0);
    for (const auto &row : table) {
        int all = 0, open = 0, closed = 0;
        for (std::uint32_t id = 1; id < catalogue_size; ++id) {
            const auto &f = field_descriptions[id];
            if (f.type != row.type) {
                continue;
            }
            // The type is held in the field description and is also returned as a plain integer by
            // catalogue_type. Comparing them row by row catches a mismatch that equal totals would
            // hide.
            EXPECT_EQ(zarn::catalogue_type(id), static_cast<std::int32_t>(row.type)) << id;
            ++all;
            if (f.prefix[0] == '\0') {
                (f.restricted ? closed : open) += 1;
            }
        }
        EXPECT_EQ(all, row.all) << static_cast<int>(row.type);
        EXPECT_EQ(open, row.open_outside_operations) << static_cast<int>(row.type);
        EXPECT_EQ(closed, row.restricted_outside_operations) << static_cast<int>(row.type);
    }
}

// A row without a name must be restricted, of type U8 and without accessors, and catalogue_name
// must replace its null name with "internal data". Its enumerator is built from the id, so row 132
// is INTERNAL_132. Giving one of these rows a name changes the list at the end and also the
// accessor and name rules checked further down.
TEST(Catalogue, NamelessRowsReadInternalData) {
    std::vector<std::uint32_t> nameless;
    for (const auto &f : field_descriptions) {
        if (f.name == nullptr) {
            nameless.push_back(f.id);
            EXPECT_EQ(f.type, attribute_value_type::U8) << f.id;
            EXPECT_TRUE(f.restricted) << f.id;
            EXPECT_FALSE(f.getter || f.setter) << f.id;
            EXPECT_STREQ(zarn::catalogue_name(f.id), "internal data");
            EXPECT_EQ(std::string(f.enum_suffix), "INTERNAL_" + std::to_string(f.id));
        }
    }
    EXPECT_THAT(nameless, testing::ElementsAre(132, 133, 137, 149, 156, 157));
}

TEST(Catalogue, IdsOutsideTheCatalogueNameNothing) {
    // The last valid id is 420, so 421 is the first one past the end and 0xffffffff is the largest
    // 32-bit value. The lookups must answer these with neutral values. The name is the same
    // "internal data" that nameless rows give, so the name alone can't tell an unknown id from an
    // internal row.
    for (std::uint32_t id : {421u, 422u, 0xffffffffu}) {
        EXPECT_STREQ(zarn::catalogue_name(id), "internal data");
        EXPECT_EQ(zarn::catalogue_type(id), 0);
        EXPECT_FALSE(zarn::catalogue_restricted(id));
        EXPECT_EQ(zarn::field_kinds(id), 0u);
    }
}

// Collects the ids without a getter and those with a setter, in ascending order, and compares them
// with the documented lists. The two overlap: of the 34 rows without a getter, 28 can only be set,
// and the other six are the nameless rows, which have neither accessor.
TEST(Catalogue, GettersAndSettersExistWhereDocumented) {
    std::vector<std::uint32_t> without_getter, with_setter;
    for (std::uint32_t id = 1; id < catalogue_size; ++id) {
        if (!field_descriptions[id].getter) {
            without_getter.push_back(id);
        }
        if (field_descriptions[id].setter) {
            with_setter.push_back(id);
        }
    }
    std::vector<std::uint32_t> expected_without = parse_ids(
        "131-133, 136, 137, 149, 156, 157, 161-163, 169, 170, 184-186, 188, 190-197, 211, 212, "
        "395-401");
    EXPECT_EQ(without_getter, expected_without);
    // Row 0 is taken off first: 421 - 1 - 34 = 386 getters. The figure is used again when the
    // exported accessor names are counted, so the two must change together.
    EXPECT_EQ(catalogue_size - 1 - without_getter.size(), 386u);
    EXPECT_EQ(with_setter,
              parse_ids("4, 131, 134, 136, 138, 139, 141, 142, 147, 148, 151, 153-155, 158, 159, "
                        "161-163, 165-167, 169, 170, 184-186, 188, 190-197, 211, 212, 223, 224, "
                        "296, 327, 377, 395-402"));
    EXPECT_EQ(with_setter.size(), 51u);
}

// The attribute set of every kind, as documented per kind.
struct kind_fixture {
    // Must equal the entry's position in the table below, which the test checks.
    zarn_handle_type_id_t kind;
    const char *type_name;
    // Stated apart from the id list so that a slip in transcribing the ranges shows up as a wrong
    // size.
    std::size_t count;
    // Written in the notation parse_ids reads, in ascending order.
    const char *ids;
};

// One entry per kind in the order of the type ids, from adapter at 0 to vsu_factory at 24. A new
// kind needs its entry at the matching position. A field in a shared set is repeated under all
// kinds that carry it: 285 appears under disk, extent, kiv, pool, pool_volume, raid and vsu.
const kind_fixture kinds[] = {
    {ZARN_HANDLE_TYPE_ADAPTER, "adapter", 52,
     "5-13, 50-52, 58, 121-126, 228, 239, 242-245, 265-269, 280-284, 290, 291, 293, 298, 299, 318, "
     "331, 348-357"},
    {ZARN_HANDLE_TYPE_CLUSTER, "cluster", 2, "15, 213"},
    {ZARN_HANDLE_TYPE_CSR_ADAPTER, "csr_adapter", 49,
     "5-13, 50, 52, 58, 121-126, 228, 239, 242-245, 265-269, 280-284, 293, 298, 299, 318, 331, "
     "348-357"},
    {ZARN_HANDLE_TYPE_CSR_KIV, "csr_kiv", 124,
     "5, 6, 19, 20, 23, 30-34, 42, 46, 48, 52, 58, 63-67, 69-78, 86-91, 121-126, 135, 218-222, "
     "225, 226, 234, 235, 242-253, 265-284, 289, 293, 298, 299, 311, 318, 322, 323, 331, 336, 337, "
     "339-357, 361, 362, 367, 381-383, 386-388, 393"},
    {ZARN_HANDLE_TYPE_CSR_NAND_MODULE, "csr_nand_module", 9,
     "5, 6, 52, 121, 265, 266, 293, 318, 331"},
    {ZARN_HANDLE_TYPE_DISK, "disk", 10, "26-29, 215, 285, 325, 326, 331, 338"},
    {ZARN_HANDLE_TYPE_EXTENT, "extent", 9, "2, 28, 29, 285, 325, 326, 338, 358, 359"},
    {ZARN_HANDLE_TYPE_FILE_SYSTEM, "file_system", 4, "55-57, 380"},
    {ZARN_HANDLE_TYPE_FW_ARCHIVE, "fw_archive", 7, "24, 231, 315-317, 324, 391"},
    {ZARN_HANDLE_TYPE_FW_ARCHIVE_ENTRY, "fw_archive_entry", 4, "54, 92, 264, 378"},
    {ZARN_HANDLE_TYPE_HOST, "host", 11, "36, 68, 214, 255, 256, 303-307, 377"},
    {ZARN_HANDLE_TYPE_KIV, "kiv", 275,
     "1, 3-6, 14, 16-23, 25, 28-35, 37-49, 52, 53, 58-67, 69-91, 93-126, 128-130, 135, 164, "
     "216-226, 230, 232-238, 241-254, 257-263, 265-285, 288, 289, 292-300, 308-314, 318-323, "
     "325-357, 361-376, 379, 381-390, 392-394, 404-420"},
    {ZARN_HANDLE_TYPE_KIV_ATTACH, "kiv_attach", 4, "131-134"},
    {ZARN_HANDLE_TYPE_KIV_DETACH, "kiv_detach", 2, "136, 137"},
    {ZARN_HANDLE_TYPE_KIV_FORMAT, "kiv_format", 22, "138-159"},
    {ZARN_HANDLE_TYPE_KIV_IOCTL_LOCK, "kiv_ioctl_lock", 1, "160"},
    {ZARN_HANDLE_TYPE_KIV_MEL, "kiv_mel", 3, "161-163"},
    {ZARN_HANDLE_TYPE_KIV_SURE_ERASE, "kiv_sure_erase", 3, "165-167"},
    {ZARN_HANDLE_TYPE_KIV_UPDATE, "kiv_update", 45, "168-212"},
    {ZARN_HANDLE_TYPE_NAND_MODULE, "nand_module", 9, "5, 6, 52, 121, 265, 266, 293, 318, 331"},
    {ZARN_HANDLE_TYPE_POOL, "pool", 5, "28, 285-287, 338"},
    {ZARN_HANDLE_TYPE_POOL_VOLUME, "pool_volume", 8, "28, 29, 285-287, 325, 326, 338"},
    {ZARN_HANDLE_TYPE_RAID, "raid", 9, "28, 29, 285, 301, 302, 325, 326, 338, 360"},
    {ZARN_HANDLE_TYPE_VSU, "vsu", 12, "28, 29, 127, 227, 229, 240, 285, 325, 326, 338, 402, 403"},
    {ZARN_HANDLE_TYPE_VSU_FACTORY, "vsu_factory", 7, "395-401"},
};

TEST(Kinds, TypeIdsNamesAndAttributeSets) {
    // Stops the test when a kind was added to only one side, since comparing by position would
    // then be misleading.
    ASSERT_EQ(std::size(kinds), zarn::handle_kind_count);
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        const auto &k = kinds[i];
        SCOPED_TRACE(k.type_name);
        EXPECT_EQ(static_cast<std::size_t>(k.kind), i);
        EXPECT_STREQ(zarn::handle_type_name(k.kind), k.type_name);
        const std::vector<std::uint32_t> expected = parse_ids(k.ids);
        // Checks the fixture against itself before the library is compared with it, so a typing
        // slip in the ranges can be told from a wrong library table.
        EXPECT_EQ(expected.size(), k.count);
        const auto carried = zarn::kind_field_ids(k.kind);
        // Vector equality covers order as well as content, so kind_field_ids must return its ids
        // in ascending order.
        EXPECT_EQ(std::vector<std::uint32_t>(carried.begin(), carried.end()), expected);
        EXPECT_EQ(zarn::kind_field_count(k.kind), k.count);
    }
    // 25 is the first id past the last kind. An unknown kind has a null name and an empty list,
    // unlike an unknown field id, which still gets a text.
    EXPECT_EQ(zarn::handle_type_name(25), nullptr);
    EXPECT_TRUE(zarn::kind_field_ids(25).empty());
    EXPECT_EQ(c_client_handle_type(), 24);
}

// The id list of a kind can be had as a constant or through a call at run time, and the two must
// be the same. The static_assert lines stop the build, not just the test, when the constant side
// is wrong.
TEST(Kinds, CompileTimeListsMatchRunTimeLists) {
    constexpr auto &kiv_ids = zarn::kind_field_ids_v<ZARN_HANDLE_TYPE_KIV>;
    static_assert(kiv_ids.size() == 275);
    static_assert(zarn::kind_carries_field(ZARN_HANDLE_TYPE_KIV, ZARN_FIELD_SIZE_BYTES));
    // Two fields are called "size_bytes": 338 belongs to kiv through a shared set, while 153
    // belongs to kiv_format. This pair shows that membership goes by id and not by name.
    static_assert(
        !zarn::kind_carries_field(ZARN_HANDLE_TYPE_KIV, ZARN_FIELD_KIV_FORMAT_SIZE_BYTES));
    const auto run_time = zarn::kind_field_ids(ZARN_HANDLE_TYPE_KIV);
    // The form with four iterators also compares the lengths, so a run-time list that is only a
    // prefix of the constant one fails.
    EXPECT_TRUE(std::equal(kiv_ids.begin(), kiv_ids.end(), run_time.begin(), run_time.end()));
    const auto &vsu_factory = zarn::kind_field_ids_v<ZARN_HANDLE_TYPE_VSU_FACTORY>;
    EXPECT_THAT(vsu_factory, testing::ElementsAre(395, 396, 397, 398, 399, 400, 401));
}

// Holds the kinds of each shared set as type ids and compares them with the bit mask the library
// stores, where bit n stands for kind n. For shared_adapter the kinds 0 and 2 make the mask 1 + 4
// = 5, and for shared_cluster kind 1 makes 2.
TEST(SharedSets, KindsAndRestrictedMembers) {
    const std::map<std::string, std::vector<int>> expected_kinds = {
        {"shared_identification", {0, 2, 3, 4, 5, 11, 19}},
        {"shared_board", {0, 2, 3, 4, 11, 19}},
        {"shared_device_and_adapter", {0, 2, 3, 11}},
        {"shared_device", {3, 11}},
        {"shared_adapter", {0, 2}},
        {"shared_unit", {5, 6, 11, 20, 21, 22, 23}},
        {"shared_block_unit", {5, 6, 11, 21, 22, 23}},
        {"shared_pool", {20, 21}},
        {"shared_cluster", {1}},
    };
    ASSERT_EQ(std::size(zarn::shared_sets), expected_kinds.size());
    for (const auto &set : zarn::shared_sets) {
        std::vector<int> kinds_of_set;
        // Reads 32 bits although kinds stop at 24, so a stray bit above that appears as an extra
        // number and fails the comparison.
        for (int kind = 0; kind < 32; ++kind) {
            if ((set.kinds >> kind) & 1U) {
                kinds_of_set.push_back(kind);
            }
        }
        // Must come before the at() call below, which throws for an unknown scope. The assertion
        // ends the test with the scope's name instead.
        ASSERT_TRUE(expected_kinds.count(set.scope)) << set.scope;
        EXPECT_EQ(kinds_of_set, expected_kinds.at(set.scope)) << set.scope;
    }

    std::set<std::string> restricted_shared;
    int shared = 0;
    for (const auto &f : field_descriptions) {
        // 7 is the length of "shared_", so only the start of the scope is compared. This relies on
        // no kind having a name that begins that way.
        if (std::strncmp(f.scope, "shared_", 7) != 0) {
            continue;
        }
        ++shared;
        EXPECT_TRUE(f.getter) << f.id;
        EXPECT_STREQ(f.prefix, "") << f.id;
        // A std::string is built from the name here, so a restricted shared row must have one. The
        // nameless rows lie in operation blocks and never reach this point.
        if (f.restricted) {
            restricted_shared.insert(f.name);
        }
    }
    EXPECT_EQ(shared, 143);
    EXPECT_EQ(restricted_shared,
              (std::set<std::string>{
                  "part_number_ea", "part_number_ma", "dual_plane_enabled",
                  "lifetime_ext_allow_config", "lifetime_ext_allow_disable",
                  "lifetime_ext_allow_enable", "lifetime_ext_capable", "sm_mode_enabled",
                  "lifetime_ext_days", "restricted_range_base", "restricted_range_extent",
                  "ecc_correctable_bits", "ecc_hw_correctable_bits", "optrom_base_addr"}));
}

// A name must identify one field within a kind, but different kinds may reuse it. The first part
// looks for repeats inside a kind, and the second lists all names used by more than one row in the
// whole catalogue.
TEST(Names, UniqueWithinKindsAndSharedOnlyWhereDocumented) {
    for (std::uint32_t kind = 0; kind < zarn::handle_kind_count; ++kind) {
        std::set<std::string> seen;
        for (std::uint32_t id : zarn::kind_field_ids(kind)) {
            if (const char *name = field_descriptions[id].name) {
                // insert reports false in second when the name is already in the set, meaning two
                // fields of this kind share it. Nameless rows are skipped by the condition above.
                EXPECT_TRUE(seen.insert(name).second)
                    << zarn::handle_type_name(kind) << " " << name;
            }
        }
    }
    // Turns the table round, from name to ids. Rows are visited in table order, so the ids under a
    // name come out ascending, as the expected lists have them.
    std::map<std::string, std::vector<std::uint32_t>> ids_by_name;
    for (const auto &f : field_descriptions) {
        if (f.name != nullptr) {
            ids_by_name[f.name].push_back(f.id);
        }
    }
    std::map<std::string, std::vector<std::uint32_t>> repeated;
    for (const auto &[name, ids] : ids_by_name) {
        if (ids.size() > 1) {
            repeated[name] = ids;
        }
    }
    // No kind carries two ids of one entry. "sector_size_bytes", for example, is 151 in
    // kiv_format, 326 in a set shared by block units and 400 in vsu_factory. A new field that
    // reuses a name must be added here.
    const std::map<std::string, std::vector<std::uint32_t>> expected = {
        {"atomic_writes_available", {3, 138}},
        {"eb_index_type", {43, 141}},
        {"force", {136, 142}},
        {"part_number", {189, 264}},
        {"persistent_uid", {285, 398}},
        {"ptrim_available", {148, 300}},
        {"sector_size_bytes", {151, 326, 400}},
        {"size_bytes", {153, 338}},
        {"vsu_type", {401, 403}},
    };
    EXPECT_EQ(repeated, expected);
}

// Names, enumerators and accessor prefixes must agree, or the generated functions and the
// enumeration would drift apart from the catalogue text.
TEST(Names, TokensEnumeratorsAndPrefixesAgree) {
    // Kinds whose accessors carry the kind's name as a prefix. A new kind of this sort must be
    // listed here, or its rows will be expected to have an empty prefix.
    const std::set<std::string> operation_block_kinds = {
        "kiv_attach", "kiv_detach",     "kiv_format", "kiv_ioctl_lock",
        "kiv_mel",    "kiv_sure_erase", "kiv_update", "vsu_factory"};
    for (const auto &f : field_descriptions) {
        SCOPED_TRACE(f.id);
        const std::string scope = f.scope;
        const bool operation_kind = operation_block_kinds.count(scope) != 0;
        EXPECT_EQ(std::string(f.prefix), operation_kind ? scope + "_" : std::string());
        if (f.name != nullptr) {
            EXPECT_STREQ(f.name, f.token);
            // The enumerator is the full name in capitals: row 189 has "kiv_update_" and
            // "part_number", giving KIV_UPDATE_PART_NUMBER. Nameless rows are left out because
            // theirs are made from the id.
            EXPECT_EQ(std::string(f.enum_suffix), upper(full_name(f)));
        }
    }
}

// The accessors are C functions with no overloading or namespaces, so their names must differ
// across the whole catalogue, not just within a kind. A getter brings two names, the reader and
// its "has_" companion, and a setter brings one.
TEST(Names, ExportedAccessorNamesDoNotCollide) {
    std::set<std::string> names;
    for (const auto &f : field_descriptions) {
        const std::string prefix = std::string("zarn_") + f.prefix;
        if (f.getter) {
            // Getters and "has_" functions go into the same set because they can meet: field 121,
            // "has_adapter", has the getter zarn_has_adapter, which is also what the companion of
            // a field called "adapter" would be named.
            EXPECT_TRUE(names.insert(prefix + f.token).second) << f.id;
            EXPECT_TRUE(names.insert(prefix + "has_" + f.token).second) << f.id;
        }
        if (f.setter) {
            EXPECT_TRUE(names.insert(prefix + "set_" + f.token).second) << f.id;
        }
    }
    // 386 getters with two names and 51 setters with one make 823 different names.
    EXPECT_EQ(names.size(), 386u * 2 + 51u);
}

// Ids follow the alphabetical order of full names, except for three fixed ids:
// qim_serial_number (58) and trelvan_trim_running (68) sit early, and ip_address (213) with
// the names after it follows the operation blocks. So the order steps back exactly three
// times: after 58, after 68 and at 213.
TEST(Ids, AlphabeticalExceptForThreeFixedIds) {
    std::vector<std::uint32_t> steps_back;
    const zarn::field_description *previous = nullptr;
    for (std::uint32_t id = 1; id < catalogue_size; ++id) {
        const auto &f = field_descriptions[id];
        // Nameless rows are passed over without changing previous, so 134 is compared with 131 and
        // not with 133.
        if (f.name == nullptr) {
            continue;
        }
        // Anything not strictly greater than the name before it counts as a step back, so two
        // equal full names in a row would be reported too.
        if (previous != nullptr && !(full_name(*previous) < full_name(f))) {
            steps_back.push_back(id);
        }
        previous = &f;
    }
    // A step is recorded at the id where the order drops. "qim_serial_number" at 58 is followed by
    // "first_use_ts" at 59, so 59 is listed rather than 58, and likewise 69 for 68. At 213,
    // "ip_address" itself comes after "kiv_update_wipe_optrom".
    EXPECT_THAT(steps_back, testing::ElementsAre(59, 69, 213));
}

// Rows transcribed by hand from the attribute documentation, independently of the table.
struct spot_row {
    // The value of the public enumerator, kept beside the id typed as a number, so the test can
    // show that the header and the documentation agree.
    int enumerator;
    std::uint32_t id;
    // Null for internal rows, which have no name in the catalogue.
    const char *name;
    attribute_value_type type;
    bool restricted;
    const char *scope;
    bool getter, setter;
};

using T = attribute_value_type;
// A sample, not the full catalogue. It takes in row 0, the last row 420, two internal rows, fields
// that can only be set, and names used more than once, such as "size_bytes" at 153 and 338.
const spot_row spot_rows[] = {
    {ZARN_FIELD_NONE, 0, "none", T::NONE, false, "none", false, false},
    {ZARN_FIELD_ACTIVE_MEDIA_PCT, 1, "active_media_pct", T::FLOAT, false, "kiv", true, false},
    {ZARN_FIELD_ALLOCATED_FROM_UID, 2, "allocated_from_uid", T::STRING, true, "extent", true,
     false},
    {ZARN_FIELD_BEACON_STATE, 4, "beacon_state", T::U8, false, "kiv", true, true},
    {ZARN_FIELD_BOARD_KIND, 5, "board_kind", T::U64, false, "shared_board", true, false},
    {ZARN_FIELD_BUS_VOLTS, 12, "bus_volts", T::FLOAT, false, "shared_adapter", true, false},
    {ZARN_FIELD_CLUSTER_NAME, 15, "cluster_name", T::STRING, false, "cluster", true, false},
    {ZARN_FIELD_DEVICE_MAJOR, 26, "device_major", T::U32, true, "disk", true, false},
    {ZARN_FIELD_DEVICE_NAME, 28, "device_name", T::STRING, false, "shared_unit", true, false},
    {ZARN_FIELD_DRIVER_LOADED, 36, "driver_loaded", T::U8, false, "host", true, false},
    {ZARN_FIELD_DUAL_PLANE_ENABLED, 42, "dual_plane_enabled", T::U8, true, "shared_device", true,
     false},
    {ZARN_FIELD_EB_INDEX_TYPE, 43, "eb_index_type", T::U64, false, "kiv", true, false},
    {ZARN_FIELD_FILE_NAME, 54, "file_name", T::STRING, true, "fw_archive_entry", true, false},
    {ZARN_FIELD_QIM_SERIAL_NUMBER, 58, "qim_serial_number", T::STRING, false,
     "shared_device_and_adapter", true, false},
    {ZARN_FIELD_FIRST_USE_TS, 59, "first_use_ts", T::TIMESTAMP, false, "kiv", true, false},
    {ZARN_FIELD_TRELVAN_TRIM_RUNNING, 68, "trelvan_trim_running", T::U8, false, "host", true,
     false},
    {ZARN_FIELD_FW_CURRENT_VERSION, 78, "fw_current_version", T::STRING, false, "shared_device",
     true, false},
    {ZARN_FIELD_GEOM_NUM_BANKS, 96, "geom_num_banks", T::U32, true, "kiv", true, false},
    {ZARN_FIELD_HAS_ADAPTER, 121, "has_adapter", T::U8, false, "shared_board", true, false},
    {ZARN_FIELD_KIV_ATTACH_AUTO_ONLINE_ALL_VSU, 131, "auto_online_all_vsu", T::U8, true,
     "kiv_attach", false, true},
    {ZARN_FIELD_INTERNAL_132, 132, nullptr, T::U8, true, "kiv_attach", false, false},
    {ZARN_FIELD_KIV_ATTACH_SCAN_MODE, 134, "scan_mode", T::U64, false, "kiv_attach", true, true},
    {ZARN_FIELD_KIV_CAPABILITIES, 135, "kiv_capabilities", T::U64, false, "shared_device", true,
     false},
    {ZARN_FIELD_KIV_DETACH_FORCE, 136, "force", T::U8, false, "kiv_detach", false, true},
    {ZARN_FIELD_KIV_FORMAT_ATOMIC_WRITES_AVAILABLE, 138, "atomic_writes_available", T::U8, false,
     "kiv_format", true, true},
    {ZARN_FIELD_KIV_FORMAT_DISALLOW_OVERFORMAT, 140, "disallow_overformat", T::U8, false,
     "kiv_format", true, false},
    {ZARN_FIELD_INTERNAL_149, 149, nullptr, T::U8, true, "kiv_format", false, false},
    {ZARN_FIELD_KIV_FORMAT_RESULTING_RESERVE_SPACE, 150, "resulting_reserve_space", T::FLOAT, false,
     "kiv_format", true, false},
    {ZARN_FIELD_KIV_FORMAT_SIZE_BYTES, 153, "size_bytes", T::U64, false, "kiv_format", true, true},
    {ZARN_FIELD_KIV_FORMAT_SIZE_PCT, 155, "size_pct", T::U8, false, "kiv_format", true, true},
    {ZARN_FIELD_KIV_FORMAT_SPARSE_MIN_REQUIRED_SECTORS, 158, "sparse_min_required_sectors", T::U64,
     true, "kiv_format", true, true},
    {ZARN_FIELD_KIV_IOCTL_LOCK_OWNER_PID, 160, "owner_pid", T::U32, true, "kiv_ioctl_lock", true,
     false},
    {ZARN_FIELD_KIV_MEL_PRETTY_PRINT, 163, "pretty_print", T::U8, true, "kiv_mel", false, true},
    {ZARN_FIELD_KIV_STATE, 164, "kiv_state", T::U64, false, "kiv", true, false},
    {ZARN_FIELD_KIV_SURE_ERASE_PURGE, 167, "purge", T::U8, false, "kiv_sure_erase", true, true},
    {ZARN_FIELD_KIV_UPDATE_CONTROLLER_AFTER_VER, 171, "controller_after_ver", T::STRING, false,
     "kiv_update", true, false},
    {ZARN_FIELD_KIV_UPDATE_OVERRIDE_PART_NUMBER, 188, "override_part_number", T::STRING, true,
     "kiv_update", false, true},
    {ZARN_FIELD_KIV_UPDATE_PART_NUMBER, 189, "part_number", T::STRING, false, "kiv_update", true,
     false},
    {ZARN_FIELD_KIV_UPDATE_WIPE_OPTROM, 212, "wipe_optrom", T::U8, true, "kiv_update", false, true},
    {ZARN_FIELD_IP_ADDRESS, 213, "ip_address", T::STRING, false, "shared_cluster", true, false},
    {ZARN_FIELD_IS_KIV, 215, "is_kiv", T::U8, true, "disk", true, false},
    {ZARN_FIELD_LIFETIME_EXT_ENABLED, 223, "lifetime_ext_enabled", T::U8, true, "kiv", true, true},
    {ZARN_FIELD_LIFETIME_EXT_TARGET_DATE, 224, "lifetime_ext_target_date", T::TIMESTAMP, true,
     "kiv", true, true},
    {ZARN_FIELD_NAME, 231, "name", T::STRING, true, "fw_archive", true, false},
    {ZARN_FIELD_OPTROM_BASE_ADDR, 246, "optrom_base_addr", T::U32, true, "shared_device", true,
     false},
    {ZARN_FIELD_PART_NUMBER, 264, "part_number", T::STRING, true, "fw_archive_entry", true, false},
    {ZARN_FIELD_PART_NUMBER_EA, 265, "part_number_ea", T::STRING, true, "shared_board", true,
     false},
    {ZARN_FIELD_PCI_BUS, 271, "pci_bus", T::U8, false, "shared_device", true, false},
    {ZARN_FIELD_PERSISTENT_UID, 285, "persistent_uid", T::STRING, false, "shared_unit", true,
     false},
    {ZARN_FIELD_PREALLOC_ENABLED, 296, "prealloc_enabled", T::U8, false, "kiv", true, true},
    {ZARN_FIELD_RAID_TYPE, 302, "raid_type", T::U64, true, "raid", true, false},
    {ZARN_FIELD_SECTOR_SIZE_BYTES, 326, "sector_size_bytes", T::U32, false, "shared_block_unit",
     true, false},
    {ZARN_FIELD_SELECTED_LEB, 327, "selected_leb", T::U32, true, "kiv", true, true},
    {ZARN_FIELD_SERIAL_NUMBER, 331, "serial_number", T::STRING, false, "shared_identification",
     true, false},
    {ZARN_FIELD_SIZE_BYTES, 338, "size_bytes", T::U64, false, "shared_unit", true, false},
    {ZARN_FIELD_TRIM_ENABLED, 377, "trim_enabled", T::U8, false, "host", true, true},
    {ZARN_FIELD_VERSION, 391, "version", T::STRING, true, "fw_archive", true, false},
    {ZARN_FIELD_VIRTUAL_CONTROLLER_CONFIGURED_COUNT, 393, "virtual_controller_configured_count",
     T::U8, false, "shared_device", true, false},
    {ZARN_FIELD_VSU_FACTORY_LOGICAL_SECTOR_COUNT, 395, "logical_sector_count", T::U64, true,
     "vsu_factory", false, true},
    {ZARN_FIELD_VSU_FACTORY_SECTOR_SIZE_BYTES, 400, "sector_size_bytes", T::U32, true,
     "vsu_factory", false, true},
    {ZARN_FIELD_VSU_FACTORY_VSU_TYPE, 401, "vsu_type", T::U64, true, "vsu_factory", false, true},
    {ZARN_FIELD_VSU_STATE, 402, "vsu_state", T::U64, false, "vsu", true, true},
    {ZARN_FIELD_VSU_TYPE, 403, "vsu_type", T::U64, false, "vsu", true, false},
    {ZARN_FIELD_WRITE_REG_LIFESPAN_LEVEL, 408, "write_reg_lifespan_level", T::U64, true, "kiv",
     true, false},
    {ZARN_FIELD_WRITE_THROTTLING_STATE, 420, "write_throttling_state", T::U64, false, "kiv", true,
     false},
};

TEST(Catalogue, SpotRowsTranscribedSeparately) {
    for (const auto &row : spot_rows) {
        SCOPED_TRACE(row.id);
        // Ends the test before an id past the end could index the table.
        ASSERT_LT(row.id, catalogue_size);
        const auto &f = field_descriptions[row.id];
        EXPECT_EQ(static_cast<std::uint32_t>(row.enumerator), row.id);
        // Internal rows must hold a real null in the description. The text that catalogue_name
        // gives for them is checked with the nameless rows above.
        if (row.name == nullptr) {
            EXPECT_EQ(f.name, nullptr);
        } else {
            EXPECT_STREQ(f.name, row.name);
            EXPECT_STREQ(zarn::catalogue_name(row.id), row.name);
        }
        EXPECT_EQ(f.type, row.type);
        EXPECT_EQ(zarn::catalogue_type(row.id), static_cast<std::int32_t>(row.type));
        EXPECT_EQ(zarn::catalogue_restricted(row.id), row.restricted);
        // The flag is stored as 0 or 1 in attribute_catalogue but returned as a bool by
        // catalogue_restricted, so both forms are compared.
        EXPECT_EQ(zarn::attribute_catalogue[row.id].restricted, row.restricted ? 1 : 0);
        EXPECT_STREQ(f.scope, row.scope);
        EXPECT_EQ(f.getter, row.getter);
        EXPECT_EQ(f.setter, row.setter);
    }
}

// The values come from code compiled as C, which shows that the header gives both languages the
// same numbers. The argument only picks a case: 4 has none of its own and takes the default, which
// returns the last id, 420.
TEST(Catalogue, CClientSeesTheSameIds) {
    EXPECT_EQ(c_client_field_id(0), 0);
    EXPECT_EQ(c_client_field_id(1), 213);
    EXPECT_EQ(c_client_field_id(2), 153);
    EXPECT_EQ(c_client_field_id(3), 157);
    EXPECT_EQ(c_client_field_id(4), 420);
}

}  // namespace
