// The archive reader on the fixture archives: opening, section choice, images and their
// versions, listing, and the damaged archives that must never yield an image.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "archive_fixtures.hpp"
#include "capture.hpp"
#include "tpk_open_archive.hpp"

namespace {

using namespace zarn;
using archive_test::fixture_dir;
using archive_test::open_archive;

// The length comes from the size field rather than from a terminating zero, so extra or missing
// bytes show up in a comparison. Call it only between a successful tpk_open and the matching
// tpk_close, while the data pointer is set.
std::string image_text(const tpk_image &fw) {
    return std::string(reinterpret_cast<const char *>(fw.data), fw.size);
}

TEST(TpkReader, WhichPathsOpen) {
    fixture_dir dir;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before anything tries to open it.
    std::ofstream(dir.path("text.tpk")) << "not a zip\n";
    mkdir(dir.path("folder.tpk").c_str(), 0700);
    const struct {
        std::string path;
        int status;
    } cases[] = {
        {dir.write("parts"), 0},       {dir.write("general"), 0},  {dir.write("no-info"), -1},
        {dir.write("lower-info"), -1},  // member names are case-sensitive
        {dir.write_huge(), -1},        {dir.path("text.tpk"), -1}, {dir.path("folder.tpk"), -1},
        {dir.path("missing.tpk"), -1},
    };
    // The table has already written its archives when the loop starts. Each pass closes its
    // archive through the destructor, which calls tpk_fini only when the status is 0.
    for (const auto &c : cases) {
        open_archive a(c.path);
        EXPECT_EQ(a.status, c.status) << c.path;
    }
}

// Each row opens the controller image for a part number, and the member that comes back reveals
// which section was chosen. Three rows on "select" start with ABC-1 or abc-1 and still end at two
// different members, so the length of the match matters and not just its start.
TEST(TpkReader, SectionChoiceByPartNumberTable) {
    fixture_dir dir;
    const struct {
        const char *fixture;
        const char *part_number;
        const char *member;  // null: no image
    } cases[] = {
        {"select", "ABC-123", "abc3.bin"},       // matched over the whole part number
        {"select", "abc-1x3", "abc3.bin"},       // '.' stands for any character, any case
        {"select", "ABC-12345678", "long.bin"},  // the longest match wins
        {"select", "ABC-9", "abc.bin"},
        {"select", "XYZ", nullptr},
        {"select", "AB", nullptr},  // a section longer than the part number
        {"select2", "ABC-123", "abc1.bin"},
        {"tie", "ABC-123", "t1.bin"},    // equally long: the first one
        {"list", "GENERAL-7", "g.bin"},  // "general" is not listed, but selectable
    };
    for (const auto &c : cases) {
        open_archive a(dir.write(c.fixture));
        ASSERT_EQ(a.status, 0) << c.fixture;
        tpk_image fw;
        const int opened = tpk_open(&a.tpk, &fw, c.part_number, tpk_part_controller);
        // A part number without a section must fail and also leave the data pointer null, so a
        // caller can tell that there is nothing to close.
        if (c.member == nullptr) {
            EXPECT_EQ(opened, -1) << c.part_number;
            EXPECT_EQ(fw.data, nullptr) << c.part_number;
            continue;
        }
        // The assertion leaves the test on failure, so the lines below never read an image that
        // was not opened.
        ASSERT_EQ(opened, 0) << c.fixture << " " << c.part_number;
        // Name and content are compared separately. The name shows which member the manifest led
        // to, and the content shows that this member's bytes were the ones loaded.
        EXPECT_STREQ(fw.member_name, c.member) << c.part_number;
        EXPECT_EQ(image_text(fw), c.member) << c.part_number;
        tpk_close(&fw);
        EXPECT_EQ(fw.data, nullptr);
    }
}

// The answers expected for one part. The last value of the version is its form, which tells how
// many of the numbers were given.
struct expected_image {
    std::int32_t part;
    const char *member;
    std::int32_t format;
    tpk_version version;
    std::uint16_t ecc;
    std::uint32_t optrom;
};

TEST(TpkReader, ImagesOfEveryPartAndTheirVersions) {
    // These versions combine the manifest with the member name. For the controller, fw_2.1.0.bin
    // gives 2.1.0 and the manifest's 107 becomes the revision. For SMPCTRL the four numbers in
    // ctrl_1.2.3.4.hex win over the manifest's 9.9.9. SMP and SMPBASE unpack one manifest number
    // into bytes and keep it as the revision: 66051 is 1 * 65536 + 2 * 256 + 3, hence 1.2.3 with
    // revision 66051, and 1 becomes 0.0.1 with revision 1.
    const expected_image cases[] = {
        {tpk_part_controller, "fw_2.1.0.bin", tpk_format_nor, {2, 1, 0, 107, 1}, 11, 0x1E00000},
        {tpk_part_smp, "smp.img", tpk_format_smp, {1, 2, 3, 66051, 1}, 0, tpk_no_optrom},
        {tpk_part_smpbase, "smpbase.img", tpk_format_smp, {0, 0, 1, 1, 1}, 0, tpk_no_optrom},
        {tpk_part_smpctrl, "ctrl_1.2.3.4.hex", tpk_format_other, {1, 2, 3, 4, 1}, 0, tpk_no_optrom},
        {tpk_part_uefi, "uefi.rom", tpk_format_other, {4, 0, 1, 107, 1}, 0, 0x1E00000},
    };
    fixture_dir dir;
    // One table serves both fixtures, so whatever sets "crlf" apart must not change an image, a
    // version or any other value.
    for (const char *fixture : {"parts", "crlf"}) {
        open_archive a(dir.write(fixture));
        ASSERT_EQ(a.status, 0);
        for (const auto &c : cases) {
            const std::string what = std::string(fixture) + " " + tpk_part_name(c.part);
            tpk_image fw;
            ASSERT_EQ(tpk_open(&a.tpk, &fw, "PN-V", c.part), 0) << what;
            EXPECT_STREQ(fw.member_name, c.member) << what;
            EXPECT_EQ(image_text(fw), c.member) << what;
            EXPECT_EQ(fw.part, c.part) << what;
            EXPECT_EQ(fw.format, c.format) << what;
            EXPECT_EQ(fw.ecc, c.ecc) << what;
            EXPECT_EQ(fw.optrom, c.optrom) << what;
            const tpk_version &v = fw.version;
            // Comparing the four numbers as one vector prints the whole version on a mismatch, not
            // just the first number that differs.
            EXPECT_EQ((std::vector<std::uint32_t>{v.major, v.minor, v.micro, v.revision}),
                      (std::vector<std::uint32_t>{c.version.major, c.version.minor, c.version.micro,
                                                  c.version.revision}))
                << what;
            EXPECT_EQ(v.form, c.version.form) << what;
            tpk_close(&fw);

            tpk_version only;
            // The image is already closed here, so the version has to be found without one, and it
            // must agree with what tpk_open reported.
            ASSERT_EQ(tpk_part_version(&a.tpk, "PN-V", &only, c.part), 0) << what;
            EXPECT_EQ(only.version_record_compare(c.version, false), 0) << what;
            EXPECT_EQ(only.form, c.version.form) << what;
        }
        // The first two are named parts for which these fixtures give no image. The plain numbers
        // 7 and -1 check that a part number outside the known ones is refused as well.
        for (std::int32_t missing :
             {std::int32_t{tpk_part_smpadapt}, std::int32_t{tpk_part_dp}, 7, -1}) {
            tpk_image fw;
            EXPECT_EQ(tpk_open(&a.tpk, &fw, "PN-V", missing), -1) << missing;
            // The record starts out filled with ones, so an invalid form afterwards proves that
            // the failing call reset it.
            tpk_version v{1, 1, 1, 1, 1};
            EXPECT_EQ(tpk_part_version(&a.tpk, "PN-V", &v, missing), -1) << missing;
            EXPECT_EQ(v.form, tpk_version::invalid) << missing;
        }
        tpk_image fw;
        EXPECT_EQ(tpk_open(&a.tpk, &fw, nullptr, tpk_part_controller), -1);
    }
}

TEST(TpkReader, EccFormatAndOptionRomValuesTable) {
    fixture_dir dir;
    open_archive a(dir.write("ecc"));
    ASSERT_EQ(a.status, 0);
    const struct {
        const char *part_number;
        std::uint16_t ecc;
        std::int32_t format;
        std::uint32_t optrom;
    } cases[] = {
        {"PN-E1", 40, tpk_format_other, tpk_no_optrom},
        {"PN-E2", 0, tpk_format_other, tpk_no_optrom},
        {"PN-E3", 11, tpk_format_other, tpk_no_optrom},
    };
    for (const auto &c : cases) {
        tpk_image fw;
        ASSERT_EQ(tpk_open(&a.tpk, &fw, c.part_number, tpk_part_controller), 0) << c.part_number;
        EXPECT_EQ(fw.ecc, c.ecc) << c.part_number;
        EXPECT_EQ(fw.format, c.format) << c.part_number;
        EXPECT_EQ(fw.optrom, c.optrom) << c.part_number;
        // A version that cannot be determined does not stop an image from opening. The call above
        // succeeded, and only the form says that there is no version.
        EXPECT_EQ(fw.version.form, tpk_version::invalid) << c.part_number;
        tpk_close(&fw);
    }
}

// Every (section, part) that yields an entry, in walk order.
std::vector<std::string> listing(tpk_archive *tpk) {
    // Sections form the outer loop, so the result is ordered by section and then by part number.
    // When tpk_part_count answers -1 the loop body never runs and the listing is empty, which the
    // tests of unparsed manifests rely on.
    std::vector<std::string> out;
    for (int s = 0; s < tpk_part_count(tpk); ++s) {
        for (std::int32_t part = 0; part <= tpk_part_last; ++part) {
            tpk_entry e;
            if (tpk_entry_info(tpk, part, s, &e) == 0) {
                EXPECT_EQ(e.part, part);
                out.push_back(std::string(e.section_name) + " " + tpk_part_name(part) + " " +
                              e.member_name + " \"" + e.version + "\"");
            }
        }
    }
    return out;
}

TEST(TpkReader, ListingTakesVersionsFromTheManifestAlone) {
    fixture_dir dir;
    open_archive parts(dir.write("parts"));
    EXPECT_EQ(listing(&parts.tpk), (std::vector<std::string>{
                                       "PN-V CONTROLLER fw_2.1.0.bin \"107\"",
                                       "PN-V SMP smp.img \"66051\"",
                                       "PN-V SMPBASE smpbase.img \"1\"",
                                       "PN-V SMPCTRL ctrl_1.2.3.4.hex \"9.9.9\"",
                                       "PN-V UEFI uefi.rom \"4.0.1.107\"",
                                   }));
    open_archive list(dir.write("list"));
    // The count covers sections that yield no entry too: three are counted here, but only PN-A
    // appears in the listing.
    EXPECT_EQ(tpk_part_count(&list.tpk), 3);  // "PN-C:X" is no section
    EXPECT_EQ(listing(&list.tpk), (std::vector<std::string>{
                                      "PN-A CONTROLLER a.bin \"\"",
                                      "PN-A UEFI a.rom \"\"",
                                  }));
    open_archive general(dir.write("general"));
    EXPECT_EQ(listing(&general.tpk), std::vector<std::string>{});

    tpk_entry e;
    const int count = tpk_part_count(&parts.tpk);
    // Section indices run from 0 to count - 1, so count itself is the first one past the end and
    // -1 the first one before the start.
    EXPECT_EQ(tpk_entry_info(&parts.tpk, tpk_part_controller, count, &e), -1);
    EXPECT_EQ(tpk_entry_info(&parts.tpk, tpk_part_controller, -1, &e), -1);
    EXPECT_EQ(tpk_entry_info(&parts.tpk, 7, 0, &e), -1);
    EXPECT_EQ(tpk_entry_info(&parts.tpk, tpk_part_controller, 0, nullptr), -1);
    EXPECT_EQ(tpk_part_count(nullptr), -1);
}

TEST(TpkReader, ManifestsThatDoNotParseOpenAndListNothing) {
    fixture_dir dir;
    {
        // The capture has to begin before the archive is opened, because the parser writes its
        // message during opening. The braces end this capture before the next one starts.
        zarn::test::stream_capture err(stderr);
        open_archive a(dir.write("bad-info"));
        EXPECT_EQ(err.finish(), "iniparser: syntax error in (3):\n-> this line is wrong\n");
        // Opening succeeds although the manifest could not be parsed. The null info pointer marks
        // that state, and counting, listing, opening an image and asking for a version must all
        // cope with it.
        ASSERT_EQ(a.status, 0);
        EXPECT_EQ(a.tpk.info, nullptr);
        EXPECT_EQ(tpk_part_count(&a.tpk), -1);
        EXPECT_EQ(listing(&a.tpk), std::vector<std::string>{});
        tpk_image fw;
        EXPECT_EQ(tpk_open(&a.tpk, &fw, "PN-A", tpk_part_controller), -1);
        tpk_version v;
        EXPECT_EQ(tpk_part_version(&a.tpk, "PN-A", &v, tpk_part_controller), -1);
    }
    {
        zarn::test::stream_capture err(stderr);
        open_archive a(dir.write("long-line"));
        EXPECT_EQ(err.finish(), "iniparser: input line too long in (2)\n");
        ASSERT_EQ(a.status, 0);
        EXPECT_EQ(a.tpk.info, nullptr);
        EXPECT_EQ(listing(&a.tpk), std::vector<std::string>{});
    }
    zarn::test::stream_capture err(stderr);
    open_archive recovered(dir.write("recover"));
    EXPECT_EQ(err.finish(), "iniparser: syntax error in (2):\n-> bad line\n");
    // Here the wrong line is reported but the rest of the manifest survives, unlike in "bad-info",
    // so the entry is still listed.
    EXPECT_EQ(listing(&recovered.tpk), std::vector<std::string>{"PN-A CONTROLLER a.bin \"\""});
}

TEST(TpkReader, AMemberWithABadChecksumIsNeverHandedOut) {
    fixture_dir dir;
    open_archive damaged(dir.write_crc(true));
    // The archive itself opens, so the bad checksum only comes to light when the member is read.
    // The intact twin below shows that nothing else in the fixture causes the refusal.
    ASSERT_EQ(damaged.status, 0);
    tpk_image fw;
    EXPECT_EQ(tpk_open(&damaged.tpk, &fw, "PN-A", tpk_part_controller), -1);
    EXPECT_EQ(fw.data, nullptr);

    open_archive intact(dir.write_crc(false));
    ASSERT_EQ(tpk_open(&intact.tpk, &fw, "PN-A", tpk_part_controller), 0);
    EXPECT_EQ(image_text(fw), "a.bin");
    tpk_close(&fw);
}

TEST(TpkReader, AShortMemberFailsItsRead) {
    fixture_dir dir;
    archive_test::written_zip zip = archive_test::build(archive_test::fixture_named("stored"));
    // The directory claims one byte more than the member holds.
    zip.claim_size("a.bin", 6);
    open_archive a(dir.write("short", zip));
    ASSERT_EQ(a.status, 0);
    tpk_image fw;
    EXPECT_EQ(tpk_open(&a.tpk, &fw, "PN-A", tpk_part_controller), -1);
    // The direct read asks for four bytes, fewer than the member really holds, and must still fail
    // instead of returning a partial member.
    char buffer[4];
    EXPECT_EQ(tpk_zip_read_member(&a.tpk.zip, "a.bin", buffer, sizeof buffer), -1);
}

// A forged size in the directory must not decide an allocation: a member cannot hold more
// than its compressed bytes give (a stored one exactly them, a deflated one at most deflate's
// greatest expansion), so a 4 GB claim in a tiny archive is refused before any buffer is made.
TEST(TpkReader, ASizeTheMemberCannotHoldIsRefused) {
    // The claim of 1 << 24, or 16777216 bytes, fits easily in a signed 32-bit number, so a check
    // for huge values alone would let it through. Deflate expands at most about 1032 times, so
    // that size would need some 16 KB of compressed data.
    const struct {
        const char *fixture;
        std::uint32_t claimed;
    } cases[] = {{"stored", 4127194936U}, {"recover", 4127194936U}, {"recover", 1U << 24}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " claiming " + std::to_string(c.claimed));
        fixture_dir dir;
        archive_test::written_zip zip = archive_test::build(archive_test::fixture_named(c.fixture));
        zip.claim_size("a.bin", c.claimed);
        open_archive a(dir.write("forged", zip));
        // Opening does not judge the forged size. The refusal comes when the member's size is
        // asked for or its image is opened.
        ASSERT_EQ(a.status, 0);
        EXPECT_EQ(tpk_zip_member_size(&a.tpk.zip, "a.bin"), -1);
        tpk_image fw;
        EXPECT_EQ(tpk_open(&a.tpk, &fw, "PN-A", tpk_part_controller), -1);
        EXPECT_EQ(fw.data, nullptr);
    }
}

TEST(TpkReader, KeyLookupRefusesCompositeKeysOf256Characters) {
    fixture_dir dir;
    // A lookup joins section, colon and key. With "file" that makes 250 + 1 + 4 = 255 characters,
    // which still fits, while 251 + 1 + 4 = 256 is refused even though the manifest holds that
    // section. No members are needed, since the lookup reads the manifest alone.
    const std::string fits(250, 'S');
    const std::string too_long(251, 'S');
    archive_test::fixture f{
        "keys", {"[" + fits + "]", "file = a.bin", "[" + too_long + "]", "file = b.bin"}, {}};
    open_archive a(dir.write("keys", archive_test::build(f)));
    ASSERT_EQ(a.status, 0);
    EXPECT_STREQ(tpk_key_lookup(&a.tpk, fits.c_str(), "file"), "a.bin");
    EXPECT_EQ(tpk_key_lookup(&a.tpk, too_long.c_str(), "file"), nullptr);
    EXPECT_EQ(tpk_key_lookup(&a.tpk, fits.c_str(), "missing"), nullptr);
}

TEST(TpkReader, FilePartVersionAnswers) {
    fixture_dir dir;
    std::ofstream(dir.path("text.tpk")) << "not a zip\n";
    const std::string parts = dir.write("parts");
    const struct {
        const char *part_number;
        std::string path;
        int answer;
    } cases[] = {
        {"PN-V", parts, tpk_file_version_found},
        {"PN-V", dir.path("missing.tpk"), tpk_file_version_no_path},
        {"XYZ", parts, tpk_file_version_no_part},
        {"PN-V", dir.path("text.tpk"), tpk_file_version_unreadable},
    };
    // A path that does not exist and a file that is no archive give different answers. The version
    // is compared only when one was found, and it is the controller's, 2.1.0.107.
    for (const auto &c : cases) {
        tpk_version v;
        EXPECT_EQ(tpk_file_part_version(c.part_number, c.path.c_str(), &v), c.answer) << c.path;
        if (c.answer == tpk_file_version_found) {
            EXPECT_EQ(v.version_record_compare(tpk_version{2, 1, 0, 107, 1}, false), 0);
        }
    }
}

// Creating the lock fails while one exists and works again after it is destroyed. The inner block
// closes the archive before the lock goes away, and the last destroy leaves none behind for later
// tests in the same process.
TEST(TpkReader, TheManifestLockExistsOnceAndGuardsParsing) {
    ASSERT_EQ(tpk_sem_create(), 0);
    EXPECT_EQ(tpk_sem_create(), -1);
    {
        fixture_dir dir;
        open_archive a(dir.write("parts"));
        ASSERT_EQ(a.status, 0);
        tpk_version v;
        EXPECT_EQ(tpk_part_version(&a.tpk, "PN-V", &v, tpk_part_uefi), 0);
        // The lock is free again after every use.
        EXPECT_EQ(tpk_sem_wait(), 0);
        tpk_sem_post();
    }
    tpk_sem_destroy();
    EXPECT_EQ(tpk_sem_create(), 0);
    tpk_sem_destroy();
}

}  // namespace
