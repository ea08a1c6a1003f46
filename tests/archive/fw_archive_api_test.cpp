// The exported functions of the archive kinds on the fixture archives: creation and its
// errors, the entry walk with and without release, the free-standing entries, and the
// restricted and unimplemented attributes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zarn/fw_archive.h>
#include <zarn/lifecycle.h>

#include <fstream>
#include <string>
#include <vector>

#include "archive_fixtures.hpp"
#include "capture.hpp"
#include "zarn/handles/access_code.hpp"
#include "zarn_build_config.h"

namespace {

using archive_test::fixture_dir;

// Runs the C functions for firmware archives on files written at test time: a test creates an
// archive handle, steps through its entries with a cursor and compares each entry as one line of
// text. A null cursor starts a walk and an entry from the walk continues it. The end is reported
// as false with ERR_SUCCESS, so only the record tells it from a failure. Restricted texts are part
// of the descriptions, so SetUp stores the unlocking code first. Handles put in owned_ are
// destroyed by TearDown; a test destroys the others itself.
class FwArchiveApi : public ::testing::Test {
  protected:
    void SetUp() override { zarn::store_access_code(ZARN_ACCESS_CODE); }
    void TearDown() override {
        for (zarn_handle_t *h : owned_) {
            // zarn_destroy takes the address of a handle pointer, here that of the loop's copy;
            // owned_ keeps its old values and must not be used afterwards.
            zarn_destroy(&h, nullptr);
        }
        zarn::store_access_code(0);
    }

    // The archive belongs to owned_, so a test must not destroy it as well. EXPECT is used because
    // gtest's ASSERT macros cannot stand in a function that returns a value.
    zarn_handle_t *open(const std::string &path) {
        zarn_handle_t *archive = nullptr;
        qim_error_t err;
        EXPECT_EQ(zarn_create_fw_archive_handle(path.c_str(), &archive, &err), ZARN_ERR_SUCCESS)
            << path;
        owned_.push_back(archive);
        return archive;
    }

    // "<part_number> <type_name> <file_name> <fw_version>", "-" for an absent text.
    static std::string describe(zarn_handle_t *entry) {
        qim_error_t err;
        // Both arguments are evaluated before the call, so the getter runs even for an absent text
        // and its answer is then dropped. This keeps an empty but present text, printed as
        // nothing, apart from an absent one, printed as "-".
        auto text = [&](bool present, const char *value) {
            return present ? std::string(value) : std::string("-");
        };
        return text(zarn_has_part_number(entry, &err), zarn_part_number(entry, &err)) + " " +
               text(zarn_has_type_name(entry, &err), zarn_type_name(entry, &err)) + " " +
               text(zarn_has_file_name(entry, &err), zarn_file_name(entry, &err)) + " " +
               text(zarn_has_fw_version(entry, &err), zarn_fw_version(entry, &err));
    }

    // Walks the whole archive releasing each previous entry.
    static std::vector<std::string> walk(zarn_handle_t *archive) {
        std::vector<std::string> out;
        zarn_handle_t *entry = nullptr;
        qim_error_t err;
        // With release set, each step frees the entry of the step before. describe() therefore has
        // to copy the texts into a string of its own before the next call.
        while (zarn_fw_archive_entry_iterate(archive, &entry, true, &err)) {
            out.push_back(describe(entry));
        }
        // The loop also stops on an error, so the code must confirm a regular end. After that end
        // the cursor is null, as the last entry has been released too.
        EXPECT_EQ(err.code, ZARN_ERR_SUCCESS) << err.message;
        EXPECT_EQ(entry, nullptr);
        return out;
    }

    fixture_dir dir_;
    std::vector<zarn_handle_t *> owned_;
};

TEST_F(FwArchiveApi, CreationErrorsLeaveTheOutPointerAlone) {
    std::ofstream(dir_.path("text.tpk")) << "not a zip\n";
    mkdir(dir_.path("folder").c_str(), 0700);
    // The variable's own address serves as a non-null marker that is compared but never
    // dereferenced. Any write to the out pointer would change it.
    zarn_handle_t *sentinel = reinterpret_cast<zarn_handle_t *>(&sentinel);
    // Only a path that does not exist answers "not found"; a text file, a folder and a zip without
    // a usable manifest all count as invalid. The manifest name is case-sensitive, so "info" in
    // place of "INFO" is refused, and so is an INFO entry that claims 0xFFFFFFFF bytes.
    const struct {
        std::string path;
        bool null_path;
        bool null_out;
        qim_error_code_t code;
        const char *message;
    } cases[] = {
        {"", true, false, ZARN_ERR_INVALID_INPUT, "Invalid input."},
        {dir_.write("parts"), false, true, ZARN_ERR_INVALID_INPUT, "Invalid input."},
        {dir_.path("missing.tpk"), false, false, ZARN_ERR_TPK_NOT_FOUND,
         "Invalid tpk path.  File not found."},
        {dir_.path("text.tpk"), false, false, ZARN_ERR_TPK_INVALID, "Invalid tpk file."},
        {dir_.path("folder"), false, false, ZARN_ERR_TPK_INVALID, "Invalid tpk file."},
        {dir_.write("no-info"), false, false, ZARN_ERR_TPK_INVALID, "Invalid tpk file."},
        {dir_.write("lower-info"), false, false, ZARN_ERR_TPK_INVALID, "Invalid tpk file."},
        {dir_.write_huge(), false, false, ZARN_ERR_TPK_INVALID, "Invalid tpk file."},
    };
    for (const auto &c : cases) {
        zarn_handle_t *out = sentinel;
        qim_error_t err;
        // A std::string cannot hold null, so the two flags choose when a null argument is passed.
        EXPECT_EQ(zarn_create_fw_archive_handle(c.null_path ? nullptr : c.path.c_str(),
                                                c.null_out ? nullptr : &out, &err),
                  c.code)
            << c.path;
        EXPECT_EQ(err.code, c.code) << c.path;
        EXPECT_STREQ(err.message, c.message) << c.path;
        EXPECT_EQ(out, sentinel) << c.path;
    }
}

TEST_F(FwArchiveApi, WalksListEntriesInManifestAndPartOrder) {
    const std::vector<std::string> parts = {
        "PN-V CONTROLLER fw_2.1.0.bin 107", "PN-V SMP smp.img 66051",
        "PN-V SMPBASE smpbase.img 1",       "PN-V SMPCTRL ctrl_1.2.3.4.hex 9.9.9",
        "PN-V UEFI uefi.rom 4.0.1.107",
    };
    EXPECT_EQ(walk(open(dir_.write("parts"))), parts);
    EXPECT_EQ(walk(open(dir_.write("crlf"))), parts);
    // Two entries remain of four sections: [General] yields none although g.bin is in the zip, the
    // file of PN-B is missing from the zip, and [PN-C:X] yields none although c.bin is there.
    EXPECT_EQ(walk(open(dir_.write("list"))),
              (std::vector<std::string>{"PN-A CONTROLLER a.bin -", "PN-A UEFI a.rom -"}));
    // A walk lists sections and selects nothing, so the pattern "abc-..3" appears just as it is
    // written in the manifest.
    EXPECT_EQ(walk(open(dir_.write("select"))),
              (std::vector<std::string>{"ABC CONTROLLER abc.bin -", "ABC-1 CONTROLLER abc1.bin -",
                                        "abc-..3 CONTROLLER abc3.bin -",
                                        "ABC-1234567 CONTROLLER long.bin -"}));
    EXPECT_EQ(walk(open(dir_.write("general"))), std::vector<std::string>{});
    zarn::test::stream_capture quiet(stderr);
    // Where the bad line stands matters. After "file = a.bin" as the last line it costs the whole
    // entry; before that line, as in "recover", the entry survives. The walk itself ends with
    // success in both cases.
    EXPECT_EQ(walk(open(dir_.write("bad-info"))), std::vector<std::string>{});
    EXPECT_EQ(walk(open(dir_.write("long-line"))), std::vector<std::string>{});
    EXPECT_EQ(walk(open(dir_.write("recover"))),
              std::vector<std::string>{"PN-A CONTROLLER a.bin -"});
}

TEST_F(FwArchiveApi, WithoutReleaseEveryEntryStaysTheCallersAndTheEndIsFinal) {
    // This fixture lists exactly two entries, which the size check below relies on.
    zarn_handle_t *archive = open(dir_.write("list"));
    std::vector<zarn_handle_t *> kept;
    zarn_handle_t *entry = nullptr;
    qim_error_t err;
    // Without release each entry stays alive after the step, so the test has to keep every pointer
    // in order to destroy it later.
    while (zarn_fw_archive_entry_iterate(archive, &entry, false, &err)) {
        kept.push_back(entry);
    }
    EXPECT_EQ(err.code, ZARN_ERR_SUCCESS);
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(entry, kept.back());  // the cursor still holds the last entry
    EXPECT_EQ(describe(kept[0]), "PN-A CONTROLLER a.bin -");

    // The walk has ended: going on from its last entry is refused, nothing is touched.
    EXPECT_FALSE(zarn_fw_archive_entry_iterate(archive, &entry, false, &err));
    EXPECT_EQ(err.code, ZARN_ERR_INVALID_INPUT);
    EXPECT_STREQ(err.message, "Invalid input.");
    EXPECT_EQ(entry, kept.back());
    // Asking for release changes nothing here: a refused call must not free the entry, because the
    // loop below still destroys it.
    EXPECT_FALSE(zarn_fw_archive_entry_iterate(archive, &entry, true, &err));
    EXPECT_EQ(err.code, ZARN_ERR_INVALID_INPUT);
    EXPECT_EQ(entry, kept.back());
    for (zarn_handle_t *h : kept) {
        EXPECT_EQ(zarn_destroy(&h, &err), ZARN_ERR_SUCCESS);
    }
}

TEST_F(FwArchiveApi, AbandonedWalksAndDestroyedArchivesAreSafe) {
    qim_error_t err;
    zarn_handle_t *archive = nullptr;
    // Created directly and not through open(), because the test destroys the archive itself and
    // TearDown would do so a second time.
    ASSERT_EQ(zarn_create_fw_archive_handle(dir_.write("parts").c_str(), &archive, &err),
              ZARN_ERR_SUCCESS);
    zarn_handle_t *first = nullptr;
    ASSERT_TRUE(zarn_fw_archive_entry_iterate(archive, &first, false, &err));
    // The call overwrites its cursor, so the walk goes on from a copy and first keeps its entry.
    zarn_handle_t *second = first;
    ASSERT_TRUE(zarn_fw_archive_entry_iterate(archive, &second, false, &err));
    // The archive goes before its entries on purpose; the texts read below must not depend on it.
    EXPECT_EQ(zarn_destroy(&archive, &err), ZARN_ERR_SUCCESS);

    // The entries keep their own texts, and their walk notices that the archive is gone.
    EXPECT_EQ(describe(first), "PN-V CONTROLLER fw_2.1.0.bin 107");
    EXPECT_FALSE(zarn_fw_archive_entry_iterate(nullptr, &second, false, &err));
    EXPECT_EQ(err.code, ZARN_ERR_INVALID_HANDLE);
    EXPECT_EQ(describe(second), "PN-V SMP smp.img 66051");
    // The walk's position goes with its last entry (the leak check watches).
    zarn_destroy(&first, nullptr);
    zarn_destroy(&second, nullptr);
}

TEST_F(FwArchiveApi, IterateRefusesBadArguments) {
    zarn_handle_t *archive = open(dir_.write("parts"));
    qim_error_t err;
    // The two missing arguments get different codes: no cursor address is invalid input, no
    // archive is an invalid handle.
    EXPECT_FALSE(zarn_fw_archive_entry_iterate(archive, nullptr, true, &err));
    EXPECT_EQ(err.code, ZARN_ERR_INVALID_INPUT);
    zarn_handle_t *entry = nullptr;
    EXPECT_FALSE(zarn_fw_archive_entry_iterate(nullptr, &entry, true, &err));
    EXPECT_EQ(err.code, ZARN_ERR_INVALID_HANDLE);
    EXPECT_STREQ(err.message, "Invalid handle.");

    zarn_handle_t *created = nullptr;
    ASSERT_EQ(zarn_create_fw_archive_entry(nullptr, 0, 0, &created, &err), ZARN_ERR_SUCCESS);
    owned_.push_back(created);
    EXPECT_FALSE(zarn_fw_archive_entry_iterate(created, &entry, true, &err));
    EXPECT_EQ(err.code, ZARN_ERR_INVALID_HANDLE);  // an entry is no archive
    // A created entry has no walk to go on with.
    zarn_handle_t *cursor = created;
    EXPECT_FALSE(zarn_fw_archive_entry_iterate(archive, &cursor, true, &err));
    EXPECT_EQ(err.code, ZARN_ERR_INVALID_INPUT);
    EXPECT_EQ(cursor, created);
    // An archive in the cursor counts as no entry: a new walk starts.
    cursor = archive;
    // Release is set, yet the archive in the cursor must not be freed by this step: it is the one
    // being walked and owned_ still holds it.
    ASSERT_TRUE(zarn_fw_archive_entry_iterate(archive, &cursor, true, &err));
    EXPECT_NE(cursor, archive);
    EXPECT_EQ(describe(cursor), "PN-V CONTROLLER fw_2.1.0.bin 107");
    // The walk is left after one entry, so no later step will release it and the test has to.
    zarn_destroy(&cursor, nullptr);
}

TEST_F(FwArchiveApi, CreatedEntriesNameTheirPartTable) {
    // The part number indexes a table of names: 0 is CONTROLLER, 1 SMP, 5 UEFI and 6 DP. Values
    // outside it, such as 9 and -1, are accepted and give an empty name that still counts as
    // present, hence the two spaces in "-  - -".
    const struct {
        const char *part_number;
        int32_t part;
        const char *description;
    } cases[] = {
        {nullptr, 1, "- SMP - -"},  {nullptr, 5, "- UEFI - -"},
        {nullptr, 9, "-  - -"},  // the empty name, present
        {nullptr, -1, "-  - -"},    {"PN-X", 0, "PN-X CONTROLLER - -"},
        {"PN-Y", 6, "PN-Y DP - -"},
    };
    for (const auto &c : cases) {
        zarn_handle_t *entry = nullptr;
        qim_error_t err;
        // The 12345 shows up in none of the four texts: file name and version stay absent on a
        // created entry.
        ASSERT_EQ(zarn_create_fw_archive_entry(c.part_number, c.part, 12345, &entry, &err),
                  ZARN_ERR_SUCCESS);
        owned_.push_back(entry);
        EXPECT_TRUE(zarn_has_type_name(entry, &err)) << c.part;
        EXPECT_EQ(describe(entry), c.description) << c.part;
    }
    qim_error_t err;
    EXPECT_EQ(zarn_create_fw_archive_entry(nullptr, 1, 0, nullptr, &err), ZARN_ERR_INVALID_INPUT);
}

TEST_F(FwArchiveApi, RestrictedAndUnimplementedAttributes) {
    zarn_handle_t *archive = open(dir_.write("parts"));
    zarn_handle_t *entry = nullptr;
    qim_error_t err;
    ASSERT_EQ(zarn_create_fw_archive_entry(nullptr, 1, 0, &entry, &err), ZARN_ERR_SUCCESS);
    owned_.push_back(entry);

    // With the library unlocked these attributes get past the restricted rule and answer "not
    // implemented" along with the default of their type.
    EXPECT_STREQ(zarn_version(archive, &err), "");
    EXPECT_EQ(err.code, ZARN_ERR_NOT_IMPLEMENTED);
    EXPECT_STREQ(err.message, "This capability is not currently implemented.");
    EXPECT_FALSE(zarn_has_version(archive, &err));
    EXPECT_EQ(err.code, ZARN_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(zarn_release_year(archive, &err), 0);
    EXPECT_EQ(err.code, ZARN_ERR_NOT_IMPLEMENTED);
    EXPECT_STREQ(zarn_description(archive, &err), "");
    EXPECT_EQ(err.code, ZARN_ERR_NOT_IMPLEMENTED);

    // A kind mismatch is refused in both directions, an entry attribute on an archive and an
    // archive attribute on an entry.
    const struct {
        const char *(*getter)(zarn_handle_t *, qim_error_t *);
        zarn_handle_t *handle;
        qim_error_code_t code;
    } wrong[] = {
        {zarn_part_number, archive, ZARN_ERR_METHOD_NOT_SUPPORTED},
        {zarn_version, entry, ZARN_ERR_METHOD_NOT_SUPPORTED},
        {zarn_type_name, nullptr, ZARN_ERR_INVALID_HANDLE},
    };
    for (const auto &w : wrong) {
        EXPECT_STREQ(w.getter(w.handle, &err), "");
        EXPECT_EQ(err.code, w.code);
    }

    // Locks the library while both handles live; the rule is applied at each read, not when a
    // handle is created.
    zarn::store_access_code(0);
    EXPECT_STREQ(zarn_type_name(entry, &err), "");
    EXPECT_EQ(err.code, ZARN_ERR_NOT_AVAILABLE);
    EXPECT_STREQ(err.message, "type_name is not available.");
    // The getter above already left "not available" in the record, so it is cleared to show that
    // the test sets the code itself.
    err.code = 0;
    EXPECT_FALSE(zarn_has_type_name(entry, &err));
    EXPECT_EQ(err.code, ZARN_ERR_NOT_AVAILABLE);
    // The same call answered "not implemented" while unlocked, so the restricted rule is checked
    // first.
    EXPECT_STREQ(zarn_version(archive, &err), "");
    EXPECT_EQ(err.code, ZARN_ERR_NOT_AVAILABLE);
    EXPECT_STREQ(err.message, "version is not available.");
}

}  // namespace
