// The VSU factory against the simulated cards: what reaches the driver in the creation
// record, what is refused before anything is sent, and the VSU handle handed back.
#include <gtest/gtest.h>

#include <zarn/zarn.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "zarn_build_config.h"
#include "zcdsim_fixture.hpp"

namespace {

// The creation code picks the records out of the log and scripts answers and faults. The other two
// are used only to make the status or the format information unreadable.
constexpr std::uint32_t vsu_create_code = 0xc03868e8, status_code = 0xc0286815,
                        format_info_code = 0xc030684d;

// Reads width bytes from offset at, lowest byte first: 02 00 00 00 gives 2. A record that is too
// short makes at() throw, which fails the test instead of reading past the end.
std::uint64_t le_at(const std::vector<std::uint8_t> &bytes, size_t at, size_t width) {
    std::uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) {
        // Widened before the shift, because byte 7 moves by 56 bits, more than an int has.
        v |= std::uint64_t{bytes.at(at + i)} << (8 * i);
    }
    return v;
}

class VsuFactory : public zcdsim::test::SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        // The access code matters for the sector size setter, which answers 17 after zarn_init(0),
        // as the test of the locked library shows.
        ASSERT_EQ(zarn_init(ZARN_ACCESS_CODE, nullptr), 0u);
        ASSERT_EQ(zarn_kiv_create_by_index(0, &device_, nullptr), 0u);
    }
    void TearDown() override {
        for (zarn_handle_t *h : owned_) {
            zarn_destroy(&h, nullptr);
        }
        // Null here in tests that made no factory or have already destroyed it, so this relies on
        // zarn_destroy accepting a null handle.
        zarn_destroy(&factory_, nullptr);
        zarn_destroy(&device_, nullptr);
        zarn_fini();
        SimTest::TearDown();
    }

    // Overwrites factory_ without destroying what it held, so a test that calls this in a loop
    // must destroy the factory at the end of each round.
    void make_factory() {
        qim_error_t err;
        ASSERT_EQ(zarn_vsu_factory_create(device_, &factory_, &err), 0u) << err.message;
        ASSERT_NE(factory_, nullptr);
    }
    // The two parameters that must be set, with arbitrary values.
    void set_required() {
        ASSERT_EQ(zarn_vsu_factory_set_logical_sector_count(factory_, 1000, nullptr), 0u);
        ASSERT_EQ(zarn_vsu_factory_set_vsu_type(factory_, 0, nullptr), 0u);
    }
    // Runs execute; the handle it hands out is kept for TearDown.
    qim_error_code_t execute(qim_error_t *err, zarn_handle_t **vsu = nullptr) {
        // Only a marker that execute has to overwrite, with null on failure. It must never be used
        // as a handle.
        zarn_handle_t *made = reinterpret_cast<zarn_handle_t *>(&owned_);  // not null going in
        const qim_error_code_t code = zarn_vsu_factory_execute(factory_, &made, err);
        if (made != nullptr) {
            owned_.push_back(made);
        }
        if (vsu != nullptr) {
            *vsu = made;
        }
        return code;
    }
    // The creation records the simulated driver received, in order.
    std::vector<std::vector<std::uint8_t>> sent() const {
        std::vector<std::vector<std::uint8_t>> records;
        for (const zcdsim::test::Call &c : calls()) {
            // Other requests, such as the status read before a creation, are left out, so the size
            // of the result is the number of creations attempted.
            if (c.code == vsu_create_code) {
                records.push_back(c.in);
            }
        }
        return records;
    }

    zarn_handle_t *device_ = nullptr;
    zarn_handle_t *factory_ = nullptr;
    std::vector<zarn_handle_t *> owned_;
};

TEST_F(VsuFactory, RecordCarriesEveryParameterAndTheNewVsuIsWalked) {
    make_factory();
    ASSERT_EQ(zarn_vsu_factory_set_logical_sector_count(factory_, 1000000, nullptr), 0u);
    ASSERT_EQ(zarn_vsu_factory_set_minimum_usable_sector_count(factory_, 10, nullptr), 0u);
    ASSERT_EQ(zarn_vsu_factory_set_maximum_usable_sector_count(factory_, 20, nullptr), 0u);
    ASSERT_EQ(zarn_vsu_factory_set_persistent_uid(factory_, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
                                                  nullptr),
              0u);
    ASSERT_EQ(zarn_vsu_factory_set_requires_clean_address_space(factory_, 1, nullptr), 0u);
    ASSERT_EQ(zarn_vsu_factory_set_vsu_type(factory_, 1, nullptr), 0u);
    // Leaves only the requests made by execute in the log.
    clear_log();

    qim_error_t err;
    zarn_handle_t *vsu = nullptr;
    ASSERT_EQ(execute(&err, &vsu), 0u) << err.message;
    const auto records = sent();
    ASSERT_EQ(records.size(), 1u);
    const std::vector<std::uint8_t> &r = records[0];
    // The checks below cover the whole record: 16 bytes of uuid, three 8-byte counts, the 4-byte
    // sector size and type code, one flag byte, three zero bytes and a last 4-byte field.
    ASSERT_EQ(r.size(), 56u);
    const std::vector<std::uint8_t> uuid = {0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78,
                                            0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};
    EXPECT_EQ(std::vector<std::uint8_t>(r.begin(), r.begin() + 16), uuid);
    EXPECT_EQ(le_at(r, 16, 8), 1000000u);
    EXPECT_EQ(le_at(r, 24, 8), 10u);  // the minimum comes before the maximum
    EXPECT_EQ(le_at(r, 32, 8), 20u);
    // No call above set the sector size; 512 is the card's own, filled in by the factory.
    EXPECT_EQ(le_at(r, 40, 4), 512u);
    // Type 1 is sent as 2, the reverse of what decoding a VSU's kind does.
    EXPECT_EQ(le_at(r, 44, 4), 2u);
    EXPECT_EQ(r[48], 1u);
    EXPECT_EQ(le_at(r, 49, 3), 0u);
    // Sent as zero because this field is where the driver writes the number of the new VSU.
    EXPECT_EQ(le_at(r, 52, 4), 0u);

    // The simulated card held VSU 1 of its format; the new one is the next number.
    ASSERT_NE(vsu, nullptr);
    EXPECT_EQ(zarn_numeric_id(vsu, &err), 2u) << err.message;
    std::vector<std::uint64_t> walked;
    zarn_handle_t *cursor = nullptr;
    // With release true each step destroys the handle before it and the last step leaves the
    // cursor null, so this loop needs no clean-up.
    while (zarn_vsu_iterate(device_, &cursor, true, nullptr)) {
        walked.push_back(zarn_numeric_id(cursor, nullptr));
    }
    EXPECT_EQ(walked, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_STREQ(zarn_persistent_uid(vsu, &err), "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");

    // The VSU handle outlives the factory and the caller's device handle.
    zarn_destroy(&factory_, nullptr);
    zarn_destroy(&device_, nullptr);
    EXPECT_EQ(zarn_numeric_id(vsu, &err), 2u) << err.message;
}

TEST_F(VsuFactory, NumberAnsweredByTheDriverNamesTheVsuHandle) {
    make_factory();
    set_required();
    // Puts 7 at offset 52 of the answered record. A handle numbered 7 shows that the number is
    // read from there and not worked out from the VSUs that exist.
    answer(0, vsu_create_code, 52, le32(7));
    qim_error_t err;
    zarn_handle_t *vsu = nullptr;
    ASSERT_EQ(execute(&err, &vsu), 0u) << err.message;
    EXPECT_EQ(zarn_numeric_id(vsu, nullptr), 7u);
}

TEST_F(VsuFactory, PositiveDriverAnswerIsASuccess) {
    make_factory();
    set_required();
    // The same answer, but the driver call returns 5 instead of 0. That must not be taken for an
    // error, and the number is still read from the record.
    answer(0, vsu_create_code, 52, le32(7), 0, -1, 5);
    qim_error_t err;
    zarn_handle_t *vsu = nullptr;
    ASSERT_EQ(execute(&err, &vsu), 0u) << err.message;
    EXPECT_EQ(zarn_numeric_id(vsu, nullptr), 7u);
}

TEST_F(VsuFactory, VsuTypeIsSentAsTheDriversTypeCode) {
    struct Case {
        std::uint32_t vsu_type, code;
    };
    // Types 0 and 1 become 1 and 2. A type without a code, such as 5, is still sent, with code 0,
    // and is not refused by the setter or by execute.
    for (const Case c : {Case{0, 1}, Case{1, 2}, Case{5, 0}}) {
        SCOPED_TRACE(c.vsu_type);
        make_factory();
        ASSERT_EQ(zarn_vsu_factory_set_logical_sector_count(factory_, 64, nullptr), 0u);
        ASSERT_EQ(zarn_vsu_factory_set_vsu_type(factory_, c.vsu_type, nullptr), 0u);
        clear_log();
        qim_error_t err;
        // The result is ignored, as this test is only about the record that was sent.
        execute(&err);
        ASSERT_EQ(sent().size(), 1u);
        EXPECT_EQ(le_at(sent()[0], 44, 4), c.code);
        zarn_destroy(&factory_, nullptr);
    }
}

TEST_F(VsuFactory, EachExecuteWithoutUidSendsAFreshUuidAndWithOneTheSame) {
    make_factory();
    set_required();
    clear_log();
    execute(nullptr);
    execute(nullptr);
    ASSERT_EQ(zarn_vsu_factory_set_persistent_uid(factory_, "11111111-2222-3333-4444-555555555555",
                                                  nullptr),
              0u);
    execute(nullptr);
    execute(nullptr);
    const auto records = sent();
    ASSERT_EQ(records.size(), 4u);
    // The uuid is the first 16 bytes of a record.
    auto uuid = [&](int i) {
        return std::vector<std::uint8_t>(records[i].begin(), records[i].begin() + 16);
    };
    const std::vector<std::uint8_t> nil(16, 0);
    // Checked against all zeros first, since a record without any uuid would otherwise be noticed
    // only by the comparison of the first two.
    EXPECT_NE(uuid(0), nil);
    EXPECT_NE(uuid(1), nil);
    EXPECT_NE(uuid(0), uuid(1));
    // A uid that was set stays with the factory and is used for every later execute, so the caller
    // has to change it to create a second VSU with its own id.
    EXPECT_EQ(uuid(2), uuid(3));
    EXPECT_EQ(uuid(2)[0], 0x11);
    EXPECT_EQ(uuid(2)[15], 0x55);
}

TEST_F(VsuFactory, UidThatIsNoUuidIsRefusedBeforeAnythingIsSent) {
    make_factory();
    set_required();
    // The setter accepts this text because it checks for null and length only. The text is parsed
    // in execute, so that is where the refusal shows.
    ASSERT_EQ(zarn_vsu_factory_set_persistent_uid(factory_, "not-a-uuid", nullptr), 0u);
    clear_log();
    qim_error_t err;
    zarn_handle_t *vsu = nullptr;
    EXPECT_EQ(execute(&err, &vsu), 36u);
    EXPECT_STREQ(err.message, "Invalid input.");
    EXPECT_EQ(vsu, nullptr);
    EXPECT_TRUE(sent().empty());
}

TEST_F(VsuFactory, UidSetterRefusesNullAndOverlongTextsAndKeepsTheEarlierValue) {
    make_factory();
    set_required();
    const char *kept = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    ASSERT_EQ(zarn_vsu_factory_set_persistent_uid(factory_, kept, nullptr), 0u);
    qim_error_t err;
    // One character more: cut to 36 it would still parse, as another id.
    EXPECT_EQ(zarn_vsu_factory_set_persistent_uid(factory_, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f07",
                                                  &err),
              36u);
    // Null is refused too and does not clear the uid, so there is no way back to a generated one
    // through this call.
    EXPECT_EQ(zarn_vsu_factory_set_persistent_uid(factory_, nullptr, &err), 36u);
    EXPECT_STREQ(err.message, "Invalid input.");
    clear_log();
    ASSERT_EQ(execute(&err), 0u) << err.message;
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0][15], 0xf0);
}

TEST_F(VsuFactory, MissingParametersGiveTwelveAndSendNothing) {
    struct Case {
        bool logical, type;
    };
    // Each case leaves out one of the two parameters without a default, so both are shown to be
    // required on their own.
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        make_factory();
        if (c.logical) {
            zarn_vsu_factory_set_logical_sector_count(factory_, 1000000, nullptr);
        }
        if (c.type) {
            zarn_vsu_factory_set_vsu_type(factory_, 1, nullptr);
        }
        clear_log();
        qim_error_t err;
        zarn_handle_t *vsu = nullptr;
        EXPECT_EQ(execute(&err, &vsu), 12u);
        EXPECT_STREQ(err.message, "Missing required to perform function..");
        EXPECT_EQ(vsu, nullptr);
        EXPECT_TRUE(sent().empty());
        zarn_destroy(&factory_, nullptr);
    }
}

TEST_F(VsuFactory, CardThatIsNotAttachedGivesSeventyTwo) {
    make_factory();
    set_required();
    // Detached, and a status that cannot be read at all.
    ASSERT_EQ(zcdsim_set_json("nodes.0.card.state", "\"detached\""), 0);
    qim_error_t err;
    EXPECT_EQ(execute(&err), 72u);
    EXPECT_STREQ(err.message, "The device is not attached.");
    // Attached again, so that the second 72 can come only from the failed status read.
    ASSERT_EQ(zcdsim_set_json("nodes.0.card.state", "\"attached\""), 0);
    fail(0, status_code, EIO);
    EXPECT_EQ(execute(&err), 72u);
    EXPECT_STREQ(err.message, "The device is not attached.");
    // Holds for both attempts, as the log was not cleared in between: the attach check stands
    // before the creation request.
    EXPECT_TRUE(sent().empty());
}

TEST_F(VsuFactory, DriverRefusalIsMappedAndHandsOutNothing) {
    struct Case {
        int err;
        qim_error_code_t code;
    };
    make_factory();
    set_required();
    // One factory serves all three cases: a refused creation leaves its parameters in place,
    // otherwise the second round would give 12.
    for (const Case c : {Case{EIO, 35}, Case{ENOMEM, 6}, Case{EINVAL, 36}}) {
        fail(0, vsu_create_code, c.err);
        qim_error_t err;
        zarn_handle_t *vsu = nullptr;
        EXPECT_EQ(execute(&err, &vsu), c.code);
        EXPECT_EQ(err.code, c.code);
        EXPECT_EQ(vsu, nullptr);
    }
}

TEST_F(VsuFactory, SectorSizeSetterAcceptsOnlyTheCardsOwn) {
    make_factory();
    qim_error_t err;
    // The card is formatted with 512-byte sectors, so the setter can only confirm that size and
    // not choose another.
    EXPECT_EQ(zarn_vsu_factory_set_sector_size_bytes(factory_, 4096, &err), 33u);
    EXPECT_STREQ(err.message, "The specified sector size is invalid.");
    EXPECT_EQ(zarn_vsu_factory_set_sector_size_bytes(factory_, 512, &err), 0u);
}

TEST_F(VsuFactory, CardWithoutSectorSizeRefusesEverySizeAndExecute) {
    // Set before the factory is made, so the factory has no chance to learn the card's sector
    // size.
    fail(0, format_info_code, EIO, -1);
    make_factory();
    set_required();
    qim_error_t err;
    EXPECT_EQ(zarn_vsu_factory_set_sector_size_bytes(factory_, 512, &err), 33u);
    // Zero is refused as well, so an unknown size is not treated as a size of zero that a caller
    // could match.
    EXPECT_EQ(zarn_vsu_factory_set_sector_size_bytes(factory_, 0, &err), 33u);
    clear_log();
    // Both required parameters are set, so the 12 comes from the missing sector size, which
    // execute needs for the record.
    EXPECT_EQ(execute(&err), 12u);
    EXPECT_TRUE(sent().empty());
}

TEST_F(VsuFactory, WrongHandlesAndLockedLibrary) {
    qim_error_t err;
    // The address of err serves as a non-null marker, to show that a refused creation clears the
    // output.
    zarn_handle_t *out = reinterpret_cast<zarn_handle_t *>(&err);
    EXPECT_EQ(zarn_vsu_factory_create(nullptr, &out, &err), 1u);
    EXPECT_EQ(out, nullptr);
    make_factory();
    // A factory is no device handle; a device handle is no factory.
    EXPECT_EQ(zarn_vsu_factory_create(factory_, &out, &err), 1u);
    EXPECT_EQ(zarn_vsu_factory_execute(device_, &out, &err), 1u);
    EXPECT_EQ(out, nullptr);
    zarn_handle_t *attach = nullptr;
    ASSERT_EQ(zarn_kiv_attach_create(device_, &attach, nullptr), 0u);
    owned_.push_back(attach);
    // The attach handle is of another kind, and the two calls differ on it: the setter answers 20,
    // for a method the object lacks, and execute answers 1, for an invalid handle.
    EXPECT_EQ(zarn_vsu_factory_set_sector_size_bytes(attach, 512, &err), 20u);
    EXPECT_EQ(zarn_vsu_factory_execute(attach, &out, &err), 1u);

    zarn_fini();
    // Started again without the access code. The device handle made before still works, and a
    // factory can still be created from it; only setting the sector size is refused, even for the
    // card's own 512.
    ASSERT_EQ(zarn_init(0, nullptr), 0u);
    EXPECT_EQ(zarn_vsu_factory_create(device_, &out, &err), 0u);
    owned_.push_back(out);
    EXPECT_EQ(zarn_vsu_factory_set_sector_size_bytes(out, 512, &err), 17u);
    EXPECT_STREQ(err.message, "sector_size_bytes is not available.");
}

TEST_F(VsuFactory, DeviceThatCannotBeCopiedGivesTheCopysFailure) {
    // The card disappears after SetUp made its device handle. The factory needs its own copy of
    // that handle, and the failure to make it is what the caller gets.
    ASSERT_EQ(zcdsim_set_node_present(0, 0), 0);
    qim_error_t err;
    zarn_handle_t *out = reinterpret_cast<zarn_handle_t *>(&err);
    EXPECT_EQ(zarn_vsu_factory_create(device_, &out, &err), 2u);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
