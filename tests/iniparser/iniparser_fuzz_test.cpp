/*
 * Seeded random texts against the buffer loader: manifests built from random lines,
 * the same with random bytes changed or cut short, and random bytes. Every text lies in a
 * heap block of exactly its size plus the NUL, so under AddressSanitizer a read past it
 * fails the test. Whatever loads must obey the dictionary's own rules.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "ini_text.hpp"

namespace {

constexpr int rounds = 2000;

std::string random_token(std::mt19937 &rng, const char *alphabet, std::size_t max_length) {
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, max_length)(rng);
    const std::size_t letters = std::strlen(alphabet);
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out += alphabet[std::uniform_int_distribution<std::size_t>(0, letters - 1)(rng)];
    }
    return out;
}

// A manifest-like text: sections, key lines with every value form, comments, blanks and
// the occasional long or broken line.
std::string random_manifest(std::mt19937 &rng) {
    static const char *const name_chars = "abcXYZ-._:0129 ";
    static const char *const value_chars = "abc 0123.;#\"'=_\t\r";
    std::string text;
    const int lines = std::uniform_int_distribution<int>(0, 40)(rng);
    for (int i = 0; i < lines; ++i) {
        switch (std::uniform_int_distribution<int>(0, 7)(rng)) {
            case 0:
                text += "[" + random_token(rng, name_chars, 12) + "]";
                break;
            case 1:
                text += "# " + random_token(rng, value_chars, 20);
                break;
            case 2:
                text += random_token(rng, " \t\r", 3);
                break;
            case 3:
                text +=
                    std::string(std::uniform_int_distribution<std::size_t>(900, 1100)(rng), 'L');
                break;
            case 4:
                text += random_token(rng, value_chars, 30);
                break;
            default:
                text +=
                    random_token(rng, name_chars, 10) + " = " + random_token(rng, value_chars, 30);
        }
        text += std::uniform_int_distribution<int>(0, 5)(rng) == 0 ? "\r\n" : "\n";
    }
    return text;
}

void check_dictionary(const ini_dictionary *d, const std::string &text) {
    ASSERT_GE(d->capacity, 128) << text;
    int occupied = 0;
    int sections = 0;
    for (int i = 0; i < d->capacity; ++i) {
        if (d->keys[i] == nullptr) {
            continue;
        }
        ++occupied;
        ASSERT_LE(std::strlen(d->keys[i]), ini_text_limit) << text;
        ASSERT_EQ(d->hashes[i], ini_dictionary_hash(d->keys[i])) << text;
        const bool section = std::strchr(d->keys[i], ':') == nullptr;
        sections += section ? 1 : 0;
        // Section entries carry no value; every value belongs to a "section:key" entry (a
        // section name that holds a colon is stored without value, too).
        if (section) {
            ASSERT_EQ(d->values[i], nullptr) << text;
        }
        ASSERT_EQ(ini_dictionary_lookup(d, d->keys[i], "absent"), d->values[i]) << text;
    }
    ASSERT_EQ(occupied, d->count) << text;
    ASSERT_EQ(iniparser_section_count(d), sections) << text;
}

void load_and_check(const std::string &text) {
    auto r = ini_test::load_text(text);
    if (r.dictionary != nullptr) {
        check_dictionary(r.dictionary.get(), text);
    }
}

TEST(IniparserFuzz, RandomManifestsLoadConsistently) {
    std::mt19937 rng(4103);
    for (int i = 0; i < rounds; ++i) {
        load_and_check(random_manifest(rng));
    }
}

TEST(IniparserFuzz, DamagedAndTruncatedManifests) {
    std::mt19937 rng(1594);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < rounds; ++i) {
        std::string text = random_manifest(rng);
        if (text.empty()) {
            continue;
        }
        const int changes = std::uniform_int_distribution<int>(1, 8)(rng);
        for (int c = 0; c < changes; ++c) {
            text[std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(rng)] =
                static_cast<char>(byte(rng));
        }
        load_and_check(
            text.substr(0, std::uniform_int_distribution<std::size_t>(0, text.size())(rng)));
    }
}

TEST(IniparserFuzz, RandomBytes) {
    std::mt19937 rng(1747);
    std::uniform_int_distribution<int> byte(1, 255);
    for (int i = 0; i < rounds; ++i) {
        std::string text(std::uniform_int_distribution<std::size_t>(0, 3000)(rng), '\0');
        for (auto &c : text) {
            c = static_cast<char>(byte(rng));
        }
        load_and_check(text);
    }
}

}  // namespace
