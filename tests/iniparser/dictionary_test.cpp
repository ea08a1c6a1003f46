// The dictionary under the parser: hashing, store/replace/remove, typed lookups and the
// three printers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ini_text.hpp"

namespace {

using ini_test::dictionary_ptr;
using ini_test::entries;
using ini_test::slots_of;

// Standard output is captured for the length of one printer call. `d` is handed on unchecked,
// which lets PrintersTable pass null through to the printer.
std::string printed(void (*printer)(const ini_dictionary *, std::FILE *), const ini_dictionary *d) {
    zarn::test::stream_capture out(stdout);
    printer(d, stdout);
    return out.finish();
}

TEST(IniDictionary, HashTakesBytesAsSignedCharacters) {
    // With no byte to mix, the hash stays at its start value of 0.
    EXPECT_EQ(ini_dictionary_hash(""), 0U);
    // One byte 0xE9, sign-extended to 0xFFFFFFE9 before the mixing steps.
    std::uint32_t h = 0xFFFFFFE9U;
    // The first two steps run once per byte and the last three once at the end, so for a single
    // byte they simply follow one another. The unsigned type makes the overflow wrap at 32 bits.
    h += h << 10;
    h ^= h >> 6;
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    EXPECT_EQ(ini_dictionary_hash("\xe9"), h);
    EXPECT_NE(ini_dictionary_hash("ab"), ini_dictionary_hash("ba"));
    // Fixed values, computed apart from this code from the mixing steps.
    EXPECT_EQ(ini_dictionary_hash("a"), 0xCA2E9442U);
    EXPECT_EQ(ini_dictionary_hash("PN-A:file"), 0x0B27589DU);
    EXPECT_EQ(ini_dictionary_hash("\xe9x"), 0xF8D90C9AU);
}

TEST(IniDictionary, StoreReplaceRemoveAndReuseOfTheFreedSlot) {
    dictionary_ptr d(ini_dictionary_create(0));
    ASSERT_NE(d, nullptr);
    // A requested size of 0 is raised to 128, while the 300 at the end of the test is taken as
    // given.
    EXPECT_EQ(d->capacity, 128);
    EXPECT_EQ(ini_dictionary_store(d.get(), nullptr, "v"), -1);
    EXPECT_EQ(ini_dictionary_store(nullptr, "k", "v"), -1);
    EXPECT_EQ(iniparser_store(d.get(), "a", "1"), 0);
    // A null value is legal and makes an entry without a value; a null key or a null dictionary is
    // refused with -1.
    EXPECT_EQ(iniparser_store(d.get(), "b", nullptr), 0);
    EXPECT_EQ(iniparser_store(d.get(), "a", "2"), 0);
    // Storing "a" again replaced the value in slot 0 and did not add a third entry.
    EXPECT_EQ(slots_of(d.get()), (entries{{"a", "2"}, {"b", "<none>"}}));
    iniparser_remove(d.get(), "a");
    iniparser_remove(d.get(), "missing");
    // Only the removal of "a" counts; removing an unknown key changes nothing. The freed slot has
    // its hash reset to 0.
    EXPECT_EQ(d->count, 1);
    EXPECT_EQ(d->hashes[0], 0U);
    EXPECT_EQ(iniparser_store(d.get(), "c", "3"), 0);
    // The new key takes the freed slot 0, so it comes before the older "b": slot order is not
    // always insertion order.
    EXPECT_EQ(slots_of(d.get()), (entries{{"c", "3"}, {"b", "<none>"}}));
    const std::string long_key(1100, 'x');
    EXPECT_EQ(iniparser_store(d.get(), long_key.c_str(), "cut"), 0);
    // The 1100-character key was cut to 1024 when stored, so the cut text finds it. The lookup
    // below cuts its argument in the same way, so the full key finds it too.
    EXPECT_STREQ(ini_dictionary_lookup(d.get(), std::string(1024, 'x').c_str(), nullptr), "cut");
    EXPECT_STREQ(iniparser_lookup_string(d.get(), long_key.c_str(), nullptr), "cut");
    EXPECT_EQ(dictionary_ptr(ini_dictionary_create(300))->capacity, 300);
}

TEST(IniDictionary, TypedLookupsTable) {
    auto r = ini_test::load_text(
        "[t]\nhex = 0x1f\noct = 017\ndec = -42\nreal = 2.5\nyes = Yes\nno = false\n"
        "odd = maybe\nempty =\n");
    ASSERT_NE(r.dictionary, nullptr);
    const ini_dictionary *d = r.dictionary.get();
    // The prefix picks the base: 0x1f is 16 + 15 = 31, and 017 is 8 + 7 = 15.
    EXPECT_EQ(iniparser_lookup_int(d, "t:hex", -1), 31);
    EXPECT_EQ(iniparser_lookup_int(d, "t:oct", -1), 15);
    EXPECT_EQ(iniparser_lookup_int(d, "t:dec", -1), -42);
    EXPECT_EQ(iniparser_lookup_int(d, "t:missing", 7), 7);
    EXPECT_EQ(iniparser_lookup_int(d, "t", 7), 7);  // a section has no value
    EXPECT_DOUBLE_EQ(iniparser_lookup_double(d, "t:real", 0.0), 2.5);
    EXPECT_DOUBLE_EQ(iniparser_lookup_double(d, "t:missing", 1.5), 1.5);
    EXPECT_EQ(iniparser_lookup_bool(d, "t:yes", -1), 1);
    EXPECT_EQ(iniparser_lookup_bool(d, "t:no", -1), 0);
    // A word that is neither a yes nor a no, and an empty value, both return the caller's
    // fallback.
    EXPECT_EQ(iniparser_lookup_bool(d, "t:odd", -1), -1);
    EXPECT_EQ(iniparser_lookup_bool(d, "t:empty", -1), -1);
    EXPECT_EQ(iniparser_lookup_bool(d, "t:missing", 5), 5);
    // The std::string on the right makes this a comparison of contents, not of pointers.
    EXPECT_EQ(iniparser_lookup_string(nullptr, "t:hex", "fb"), std::string("fb"));
    EXPECT_EQ(iniparser_section_count(nullptr), -1);
}

TEST(IniDictionary, PrintersTable) {
    auto r = ini_test::load_text("top = 0\n[s]\nk = v\nlong_key_name = \"x\"\n[t]\n");
    ASSERT_NE(r.dictionary, nullptr);
    const ini_dictionary *d = r.dictionary.get();
    EXPECT_EQ(printed(iniparser_print, d),
              "[:top]=[0]\n[s]=UNDEF\n[s:k]=[v]\n[s:long_key_name]=[x]\n[t]=UNDEF\n");
    // Keys are padded to 30 columns: 1 + 29 for "k", 13 + 17 for "long_key_name". The entry
    // ":top", which belongs to no section, is left out once the dictionary has sections.
    EXPECT_EQ(printed(iniparser_print_ini, d), "\n[s]\n" + std::string("k") + std::string(29, ' ') +
                                                   " = v\n" + "long_key_name" +
                                                   std::string(17, ' ') + " = x\n" + "\n[t]\n\n");
    // The dump right-aligns keys in 20 columns: 16 + 4 for ":top", 5 + 15 for "s:long_key_name".
    EXPECT_EQ(printed(ini_dictionary_dump, d),
              std::string(16, ' ') + ":top\t[0]\n" + std::string(19, ' ') + "s\t[UNDEF]\n" +
                  std::string(17, ' ') + "s:k\t[v]\n" + std::string(5, ' ') +
                  "s:long_key_name\t[x]\n" + std::string(19, ' ') + "t\t[UNDEF]\n");

    auto flat = ini_test::load_text("a = 1\nb = 2\n");
    // Without any section the INI printer falls back to plain lines with the full stored keys,
    // colon included.
    EXPECT_EQ(printed(iniparser_print_ini, flat.dictionary.get()), ":a = 1\n:b = 2\n");
    dictionary_ptr empty(ini_dictionary_create(0));
    EXPECT_EQ(printed(ini_dictionary_dump, empty.get()), "empty dictionary\n");
    EXPECT_EQ(printed(iniparser_print, nullptr), "");
}

}  // namespace
