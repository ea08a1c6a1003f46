/*
 * Seeded random archives against the reader: manifests of random sections and keys over
 * members that may or may not exist, and written archives with random bytes changed or cut
 * short. Whatever opens is listed and every listed image is read; the reader must answer
 * without touching memory it does not own (the sanitizers watch), and every image it hands
 * out must be the member's exact content.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "archive_fixtures.hpp"
#include "capture.hpp"
#include "tpk_open_archive.hpp"

namespace {

using namespace zarn;

constexpr int rounds = 300;

const char *const part_number_pool[] = {"ABC-123", "PN-V", "general-1", "X", "abc-1234567890"};

std::string pick(std::mt19937 &rng, const std::vector<std::string> &pool) {
    return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
}

archive_test::fixture random_fixture(std::mt19937 &rng) {
    static const std::vector<std::string> sections = {"ABC", "abc-..3", "PN-V", "General",
                                                      "A.C", "",        "x:y",  "ABC-1234567"};
    static const std::vector<std::string> keys = {
        "file",       "version",       "format",      "ecc",         "optrom",
        "avrfile",    "avrversion",    "avrbasefile", "cntrpdifile", "adaptpdifile",
        "optromfile", "optromversion", "dpfile",      "dpecc"};
    static const std::vector<std::string> values = {
        "a.bin", "b_1.2.3.bin", "missing.bin", "107",        "1.2.3.4", "0x10",
        "bin",   "zz",          "40",          "\"quoted\"", "1E00000", "fw_9.9.9.9.9.9.9.9.9.9",
        ""};
    archive_test::fixture f{"random", {}, {"a.bin", "b_1.2.3.bin"}};
    const int lines = std::uniform_int_distribution<int>(0, 30)(rng);
    for (int i = 0; i < lines; ++i) {
        if (std::uniform_int_distribution<int>(0, 4)(rng) == 0) {
            f.info.push_back("[" + pick(rng, sections) + "]");
        } else {
            f.info.push_back(pick(rng, keys) + " = " + pick(rng, values));
        }
    }
    f.method = std::uniform_int_distribution<int>(0, 1)(rng) == 0 ? 0 : 8;
    return f;
}

// Lists the archive and opens every image it names, for every pooled part number.
void exercise(tpk_archive *tpk) {
    for (int s = 0; s < tpk_part_count(tpk); ++s) {
        for (std::int32_t part = 0; part <= tpk_part_last; ++part) {
            tpk_entry e;
            if (tpk_entry_info(tpk, part, s, &e) == 0) {
                ASSERT_LT(std::strlen(e.version), tpk_entry_version_size);
            }
        }
    }
    for (const char *pn : part_number_pool) {
        for (std::int32_t part = 0; part <= tpk_part_last; ++part) {
            tpk_image fw;
            if (tpk_open(tpk, &fw, pn, part) == 0) {
                // Image members hold their own name.
                ASSERT_EQ(std::string(reinterpret_cast<char *>(fw.data), fw.size), fw.member_name);
                tpk_close(&fw);
            }
            tpk_version v;
            tpk_part_version(tpk, pn, &v, part);
        }
    }
}

TEST(TpkFuzz, RandomManifests) {
    std::mt19937 rng(1748);
    archive_test::fixture_dir dir;
    zarn::test::stream_capture quiet(stderr);
    for (int i = 0; i < rounds; ++i) {
        archive_test::open_archive a(dir.write("random", archive_test::build(random_fixture(rng))));
        ASSERT_EQ(a.status, 0) << "round " << i;
        exercise(&a.tpk);
    }
}

TEST(TpkFuzz, DamagedAndTruncatedArchives) {
    std::mt19937 rng(1931);
    std::uniform_int_distribution<int> byte(0, 255);
    archive_test::fixture_dir dir;
    zarn::test::stream_capture quiet(stderr);
    for (int i = 0; i < rounds; ++i) {
        archive_test::written_zip zip = archive_test::build(random_fixture(rng));
        const int changes = std::uniform_int_distribution<int>(1, 6)(rng);
        for (int c = 0; c < changes; ++c) {
            zip.bytes[std::uniform_int_distribution<std::size_t>(0, zip.bytes.size() - 1)(rng)] =
                static_cast<char>(byte(rng));
        }
        if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) {
            zip.bytes.resize(std::uniform_int_distribution<std::size_t>(0, zip.bytes.size())(rng));
        }
        archive_test::open_archive a(dir.write("damaged", zip));
        if (a.status == 0) {
            exercise(&a.tpk);
        }
    }
}

}  // namespace
