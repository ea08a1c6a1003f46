// The update's plan: one table of (card, archive manifest, options) -> verdict and planned
// components, then the creation failures, the setters and the outside-input edge cases.
#include "nor_window_holder.hpp"
#include "update_fixture.hpp"

namespace {

using namespace update_test;

class UpdatePlan : public UpdateFixture {};

struct plan_case {
    const char *name;
    card_setup card;
    std::vector<std::string> info;
    std::function<void(zarn_handle_t *)> options;  // null: none
    qim_error_code_t verdict;
    bool fpga_planned;
};

std::vector<plan_case> plan_cases() {
    card_setup barrier_card;
    barrier_card.firmware = R"({"current": "1.2.1", "revision": 17000})";
    card_setup past_barrier = barrier_card;
    past_barrier.firmware = R"({"current": "1.2.1", "revision": 17350})";
    card_setup masked_card;
    masked_card.firmware = R"({"current": "3.2.15", "revision": 1073743523})";  // 0x400006A3
    card_setup ecc39;
    ecc39.ecc = 39;
    card_setup five;
    five.firmware = R"({"current": "5.0.1", "revision": 100})";
    const auto bypass = [](std::uint32_t bits) {
        return [bits](zarn_handle_t *u) {
            EXPECT_EQ(zarn_kiv_update_set_bypass_check(u, bits, nullptr), 0u);
        };
    };
    return {
        {"newer", {}, controller_info("3.2.16.1750"), nullptr, 0, true},
        {"equal", {}, controller_info("3.2.15.1699"), nullptr, ZARN_ERR_FIRMWARE_UP_TO_DATE, false},
        {"equal_bypassed", {}, controller_info("3.2.15.1699"), bypass(1), 0, true},
        {"older", {}, controller_info("3.2.14.1600"), nullptr, ZARN_ERR_FIRMWARE_UP_TO_DATE, false},
        {"no_section",
         {},
         {"[XYZ-9]", "file = ctrl.bin", "version = 9.0.0.1"},
         nullptr,
         ZARN_ERR_TPK_PART_MISSING,
         false},
        {"override_part_number",
         {},
         {"[XYZ-9]", "file = ctrl.bin", "version = 9.0.0.1"},
         [](zarn_handle_t *u) {
             EXPECT_EQ(zarn_kiv_update_set_override_part_number(u, "XYZ-9", nullptr), 0u);
         },
         0,
         true},
        {"ecc_mismatch", ecc39, controller_info("3.2.16.1750", "ecc = 11"), nullptr,
         ZARN_ERR_FIRMWARE_ECC_MISMATCH, false},
        {"ecc_skipped", ecc39, controller_info("3.2.16.1750", "ecc = 11"), bypass(2), 0, true},
        {"ecc_raised_by_major_6", five, controller_info("6.0.0.1", "ecc = 39"), nullptr, 0, true},
        {"ecc_not_raised_by_major_5", five, controller_info("5.1.0.1", "ecc = 39"), nullptr,
         ZARN_ERR_FIRMWARE_ECC_MISMATCH, false},
        {"barrier", barrier_card, controller_info("1.2.3.17400"), nullptr,
         ZARN_ERR_FIRMWARE_UPGRADE_NOT_ALLOWED, false},
        {"barrier_skipped", barrier_card, controller_info("1.2.3.17400"), bypass(4), 0, true},
        {"past_barrier", past_barrier, controller_info("1.2.3.17400"), nullptr, 0, true},
        // The four-part compare keeps the revision's flag bits: the image counts as older.
        {"revision_flag_bits", masked_card, controller_info("3.2.15.1700"), nullptr,
         ZARN_ERR_FIRMWARE_UP_TO_DATE, false},
        {"fpga_unwanted",
         {},
         controller_info("3.2.16.1750"),
         [](zarn_handle_t *u) { EXPECT_EQ(zarn_kiv_update_set_program_fpga(u, 0, nullptr), 0u); },
         0,
         false},
    };
}

TEST_F(UpdatePlan, VerdictAndControllerPlanPerCase) {
    for (const plan_case &c : plan_cases()) {
        SCOPED_TRACE(c.name);
        set_card(c.card);
        zarn_destroy(&device_, nullptr);
        ASSERT_EQ(create(archive(c.info, {{"ctrl.bin", "controller image"}}).c_str()), 0u)
            << last_.message;
        if (c.options) {
            c.options(update_);
        }
        EXPECT_EQ(validate(), c.verdict) << last_.message;
        EXPECT_EQ(plan().program_fpga, c.fpga_planned);
    }
}

// A card configured for two virtual controllers runs the dual-controller image (DP) of its
// section, and cannot be updated from an archive without one.
TEST_F(UpdatePlan, TwoConfiguredControllersTakeTheDualImage) {
    const char *areas =
        R"([{}, {"records": [{"kind": 2, "elements": [{"tag": 5, "text": "ABC-100"}]},
        {"kind": 3, "elements": [{"tag": 24, "u8": 2}]}]}])";
    ASSERT_EQ(zcdsim_set_json("nodes.0.card.ident.areas", areas), 0);
    std::vector<std::string> info = controller_info("3.2.16.1750");
    info.emplace_back("dpfile = dp.bin");
    info.emplace_back("dpformat = bin");
    ASSERT_EQ(create(archive(info, {{"ctrl.bin", "single"}, {"dp.bin", "dual image"}}).c_str()),
              0u);
    EXPECT_EQ(validate(), 0u) << last_.message;
    EXPECT_TRUE(plan().program_fpga);
    const zarn::tpk_image &image = zarn::as_kiv_update_handle(zarn::handle_from_opaque(update_))
                                       ->image(zarn::update_component_controller);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(image.data), image.size), "dual image");

    ASSERT_EQ(create(archive(controller_info("3.2.16.1750"), {{"ctrl.bin", "single"}}).c_str()),
              0u);
    EXPECT_EQ(validate(), ZARN_ERR_VIRTUAL_CONTROLLERS_UNSUPPORTED);
    EXPECT_STREQ(last_.message,
                 "This device does not support virtual controllers with this firmware. No changes "
                 "were made to this device.");
}

// The SMP's running version from the I2C bus: its application, or its boot loader when only
// that answers; an SMP that answers nothing is left out without failing the plan.
TEST_F(UpdatePlan, SmpVersionOverTheBus) {
    struct smp_case {
        const char *name;
        const char *i2c;  // nodes.0.card.i2c
        bool planned;
        const char *running;  // smp_before_ver, or null when not read
    };
    const smp_case cases[] = {
        {"application older", R"({"smp": {"version": [1, 2, 2], "config": 0}})", true,
         "1.2.2.66050"},
        {"application equal", R"({"smp": {"version": [1, 2, 3]}})", false, "1.2.3.66051"},
        {"boot loader only", R"({"smp": {"state": "boot", "config": 0}})", true, nullptr},
        // Without an SMP-base image the configuration's low nibble must say there is none.
        {"base configured", R"({"smp": {"version": [1, 2, 2], "config": 1}})", false,
         "1.2.2.66050"},
        {"silent", R"({"smp": {"state": "off"}})", false, nullptr},
    };
    for (const smp_case &c : cases) {
        SCOPED_TRACE(c.name);
        restart(card_setup{});
        ASSERT_EQ(zcdsim_set_json("nodes.0.card.i2c", c.i2c), 0);
        // A newer controller keeps the verdict 0 whatever becomes of the SMP.
        std::vector<std::string> info = controller_info("3.2.16.1750");
        info.emplace_back("avrfile = smp.bin");
        info.emplace_back("avrversion = 66051");  // build number 0x010203
        ASSERT_EQ(create(archive(info, {{"ctrl.bin", "newer"}, {"smp.bin", "image"}}).c_str()), 0u);
        EXPECT_EQ(validate(), 0u) << last_.message;
        EXPECT_EQ(plan().program_smp, c.planned);
        EXPECT_EQ(text(zarn_kiv_update_smp_after_ver), "1.2.3.66051");
        if (c.running != nullptr) {
            EXPECT_EQ(text(zarn_kiv_update_smp_before_ver), c.running);
        }
    }
}

// The micro-controllers' running versions come from their identification over the link.
TEST_F(UpdatePlan, MicroControllerVersionsOverTheLink) {
    struct pdi_case {
        const char *name;
        const char *link;     // nodes.0.card.link
        const char *member;   // "cntrpdi" or "adaptpdi"
        const char *version;  // of the image
        qim_error_code_t verdict;
        bool planned;
        const char *(*before)(zarn_handle_t *, qim_error_t *);
        const char *running;  // null: not read
    };
    const pdi_case cases[] = {
        {"controller older", R"({"controller": {"version": [1, 2, 3, 4]}})", "cntrpdi", "1.2.4.0",
         0, true, zarn_kiv_update_smpctrl_before_ver, "1.2.3.4"},
        {"controller equal", R"({"controller": {"version": [1, 2, 4, 0]}})", "cntrpdi", "1.2.4.0",
         ZARN_ERR_FIRMWARE_UP_TO_DATE, false, zarn_kiv_update_smpctrl_before_ver, "1.2.4.0"},
        // Nothing answers: the part is planned all the same, its running version unknown.
        {"link silent", R"({"silent": true})", "cntrpdi", "1.2.4.0", 0, true, nullptr, nullptr},
        {"adapter older", R"({"adapter": {"version": [2, 1, 0, 0]}})", "adaptpdi", "2.1.1.0", 0,
         true, zarn_kiv_update_smpadapt_before_ver, "2.1.0.0"},
        // The adapter's versions are known before the controller's node is asked.
        {"adapter read, controller silent",
         R"({"adapter": {"version": [2, 1, 0, 0]}, "controller": {"never_identify": true}})",
         "adaptpdi", "2.1.1.0", 0, true, zarn_kiv_update_smpadapt_before_ver, "2.1.0.0"},
    };
    for (const pdi_case &c : cases) {
        SCOPED_TRACE(c.name);
        restart(card_setup{});
        ASSERT_EQ(zcdsim_set_json("nodes.0.card.link", c.link), 0);
        const std::string member = c.member;
        std::vector<std::string> info = controller_info("3.2.15.1699");
        info.push_back(member + "file = part.pdi");
        info.push_back(member + "version = " + c.version);
        ASSERT_EQ(create(archive(info, {{"ctrl.bin", "current"}, {"part.pdi", "image"}}).c_str()),
                  0u);
        EXPECT_EQ(validate(), c.verdict) << last_.message;
        const bool adapter = member == "adaptpdi";
        EXPECT_EQ(adapter ? plan().program_adaptpdi : plan().program_ctrlpdi, c.planned);
        if (c.running != nullptr) {
            EXPECT_EQ(text(c.before), c.running);
        }
    }
}

// Asking for a merge of the card's virtual controllers: the wear test, the partner a card
// with two active controllers needs, and the plan made for the configuration after the
// change (one controller: the single image, written again even when it is the running one).
TEST_F(UpdatePlan, VirtualControllerMergeIsPlannedForTheConfigurationAfterIt) {
    struct convert_case {
        const char *name;
        const char *written;  // bytes the card has written
        int rated_tbytes;     // < 0: the card reports no rating
        int configured;
        int active;
        bool partner;  // node 1: virtual controller 1 on the same bus
        qim_error_code_t verdict;
        bool convert;
    };
    const convert_case cases[] = {
        // A tenth of 10 TB rated, exactly: not yet too worn.
        {"one of two active", "1000000000000", 10, 2, 1, false, 0, true},
        {"worn past a tenth", "1000000000001", 10, 2, 1, false, ZARN_ERR_UNSUITABLE_FOR_VC_CHANGE,
         false},
        {"no rating", "0", -1, 2, 1, false, ZARN_ERR_MISSING_REQUIREMENT, true},
        {"two active, no partner", "0", 10, 2, 2, false, ZARN_ERR_VC_MERGE_INCOMPLETE, false},
        // Both histories are merged into the carry-over block before anything is written.
        {"two active with partner", "0", 10, 2, 2, true, 0, true},
        // Nothing to merge: the equal image is not written.
        {"single controller", "0", 10, 1, 1, false, ZARN_ERR_FIRMWARE_UP_TO_DATE, false},
    };
    for (const convert_case &c : cases) {
        SCOPED_TRACE(c.name);
        restart(card_setup{});
        shape_virtual_controllers(0, {c.written, c.rated_tbytes, c.configured, c.active});
        if (c.partner) {
            shape_virtual_controllers(1, {c.written, c.rated_tbytes, c.configured, c.active});
        }
        // The running firmware in both images.
        std::vector<std::string> info = controller_info("3.2.15.1699");
        info.emplace_back("dpfile = dp.bin");
        info.emplace_back("dpformat = bin");
        ASSERT_EQ(create(archive(info, {{"ctrl.bin", "single"}, {"dp.bin", "dual"}}).c_str()), 0u);
        clear_log();
        EXPECT_EQ(zarn_kiv_update_set_virtual_controller_convert(update_, 1, nullptr), 0u);
        EXPECT_EQ(validate(), c.verdict) << last_.message;
        // The merge's statistics records: read from both devices, and only for a merge.
        constexpr std::uint32_t get_statistics = 0xbe9c6898;
        bool read_from[2] = {false, false};
        for (const auto &call : calls()) {
            if (call.code == get_statistics && call.node >= 0 && call.node < 2) {
                read_from[call.node] = true;
            }
        }
        EXPECT_EQ(read_from[0], c.partner);
        EXPECT_EQ(read_from[1], c.partner);
        EXPECT_EQ(plan().virtual_controller_convert, c.convert);
        EXPECT_EQ(plan().program_fpga, c.convert);
        if (c.convert) {
            const zarn::tpk_image &image =
                zarn::as_kiv_update_handle(zarn::handle_from_opaque(update_))
                    ->image(zarn::update_component_controller);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(image.data), image.size),
                      "single");
            EXPECT_EQ(zarn_kiv_update_forcing_downgrade(update_, nullptr), 0u);
        }
    }
}

TEST_F(UpdatePlan, VersionsAndDowngradeFlagAfterCreation) {
    ASSERT_EQ(create(archive(controller_info("3.2.15.1699"), {{"ctrl.bin", "x"}}).c_str()), 0u);
    EXPECT_EQ(zarn_kiv_update_fw_before_major_ver(update_, nullptr), 3u);
    EXPECT_EQ(zarn_kiv_update_fw_before_revision(update_, nullptr), 1699u);
    EXPECT_EQ(zarn_kiv_update_fpga_result(update_, nullptr), 0u);
    EXPECT_FALSE(zarn_kiv_update_has_optrom_result(update_, nullptr));
    EXPECT_EQ(text(zarn_kiv_update_part_number), "ABC-100");
    EXPECT_EQ(text(zarn_kiv_update_controller_before_ver), "3.2.15.1699");
    EXPECT_EQ(zarn_kiv_update_forcing_downgrade(update_, nullptr), 0u);
    ASSERT_EQ(zarn_kiv_update_set_bypass_check(update_, 1, nullptr), 0u);
    EXPECT_EQ(validate(), 0u);
    EXPECT_EQ(zarn_kiv_update_forcing_downgrade(update_, nullptr), 1u);
    EXPECT_EQ(zarn_kiv_update_fw_after_revision(update_, nullptr), 1699u);
}

TEST_F(UpdatePlan, CreationFailures) {
    qim_error_t e{};
    zarn_handle_t *out = nullptr;
    EXPECT_EQ(zarn_kiv_update_create_from_tpk(nullptr, "x", &out, &e), ZARN_ERR_INVALID_HANDLE);
    EXPECT_EQ(out, nullptr);

    const std::string missing = dir_.path("missing.tpk");
    EXPECT_EQ(create(missing.c_str()), ZARN_ERR_TPK_NOT_FOUND);
    EXPECT_EQ(update_, nullptr);
    EXPECT_STREQ(last_.message, "Invalid tpk path.  File not found.");

    const std::string notzip = dir_.path("notzip.tpk");
    FILE *f = std::fopen(notzip.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a zip archive", f);
    std::fclose(f);
    EXPECT_EQ(create(notzip.c_str()), ZARN_ERR_TPK_INVALID);
    EXPECT_EQ(update_, nullptr);

    // The running version cannot be read: the handle is handed out holding 49.
    zarn_destroy(&device_, nullptr);
    fail(0, firmware_request, EIO, -1);
    EXPECT_EQ(create(notzip.c_str()), 0u);
    EXPECT_EQ(validate(), ZARN_ERR_FIRMWARE_VERSION_UNAVAILABLE);
    EXPECT_EQ(zarn_op_start(update_, nullptr), 0u);
    EXPECT_EQ(zarn_op_wait_for_result(update_, &e), ZARN_ERR_FIRMWARE_VERSION_UNAVAILABLE);
    zcdsim_clear_faults();

    zarn_destroy(&device_, nullptr);
    ASSERT_EQ(zcdsim_set_json("nodes.0.card.info.capability", "0"), 0);
    EXPECT_EQ(create(notzip.c_str()), ZARN_ERR_FIRMWARE_UPDATE_UNSUPPORTED);
    EXPECT_EQ(update_, nullptr);
}

TEST_F(UpdatePlan, SettersRefuseAsTheirOptionsSay) {
    ASSERT_EQ(create(archive(controller_info("3.2.16.1750"), {{"ctrl.bin", "x"}}).c_str()), 0u);
    qim_error_t e{};
    EXPECT_EQ(zarn_kiv_update_set_optrom_arch(update_, 0, &e), ZARN_ERR_ATTRIBUTE_NOT_SETTABLE);
    EXPECT_STREQ(e.message, "Attribute 185 is not settable for object kiv_update.");
    EXPECT_EQ(zarn_kiv_update_set_program_version(update_, 1, &e), ZARN_ERR_ATTRIBUTE_NOT_SETTABLE);
    EXPECT_STREQ(e.message, "Attribute 197 is not settable for object kiv_update.");
    EXPECT_EQ(zarn_kiv_update_set_virtual_controller_convert(update_, 2, &e),
              ZARN_ERR_UNSUPPORTED_OS);
    EXPECT_TRUE(plan().program_fpga);
    EXPECT_FALSE(plan().virtual_controller_convert);
    EXPECT_EQ(zarn_kiv_update_set_attached_update_enabled(update_, 0, &e),
              ZARN_ERR_FEATURE_UNSUPPORTED_BY_HARDWARE);
    EXPECT_STREQ(e.message,
                 "The attached update feature is not supported by the hardware, no changes were "
                 "made to the hardware.");
    EXPECT_EQ(zarn_kiv_update_set_pretend(device_, 1, &e), ZARN_ERR_METHOD_NOT_SUPPORTED);
    EXPECT_EQ(zarn_kiv_update_validate(device_, &e), ZARN_ERR_INVALID_HANDLE);
    // Turning the option ROM off is ignored, as the option says.
    EXPECT_EQ(zarn_kiv_update_set_program_optrom(update_, 0, &e), 0u);

    zarn_fini();
    ASSERT_EQ(zarn_init(0, &e), 0u);
    EXPECT_EQ(zarn_kiv_update_set_program_fpga(update_, 1, &e), ZARN_ERR_NOT_AVAILABLE);
    EXPECT_STREQ(e.message, "program_fpga is not available.");
}

TEST_F(UpdatePlan, WipeWithoutArchiveFollowsTheOptionRomBase) {
    struct wipe_case {
        const char *registers;
        qim_error_code_t verdict;
    };
    const wipe_case cases[] = {
        {R"({"values": {"0x9248": 3405695742}})", 0},  // 0xCAFECAFE: the default base
        {R"({"values": {"0x9248": 0}})", ZARN_ERR_UEFI_UNSUPPORTED},
    };
    for (const wipe_case &c : cases) {
        SCOPED_TRACE(c.registers);
        card_setup card;
        card.registers = c.registers;
        restart(card);
        ASSERT_EQ(create(nullptr), 0u) << last_.message;
        EXPECT_EQ(validate(), ZARN_ERR_FIRMWARE_UP_TO_DATE);
        EXPECT_EQ(zarn_kiv_update_set_wipe_optrom(update_, 1, nullptr), 0u);
        EXPECT_EQ(validate(), c.verdict) << last_.message;
        EXPECT_EQ(plan().wipe_optrom, c.verdict == 0);
    }
}

TEST_F(UpdatePlan, OptionRomImagesAgainstTheCardsTrailer) {
    // The simulated card's option ROM carries 4.2.7.1331.
    struct rom_case {
        const char *name;
        std::string image;
        const char *version;
        qim_error_code_t verdict;
        bool planned;
    };
    std::string short_header(3, '\0');
    short_header[0] = '\x55';
    short_header[1] = '\xAA';
    std::string claims_more(1024, '\0');  // header says 3 units, the member holds 2
    claims_more[0] = '\x55';
    claims_more[1] = '\xAA';
    claims_more[2] = 3;
    claims_more[4] = '\xF1';
    claims_more[5] = '\x0E';
    const rom_case cases[] = {
        {"newer", "rom", "4.2.8.1400", 0, true},
        {"same_as_trailer", "rom", "4.2.7.1331", ZARN_ERR_FIRMWARE_UP_TO_DATE, false},
        // Too short to carry a header: nothing read past its end, compared as any image.
        {"three_bytes", short_header, "4.2.8.1400", 0, true},
        {"size_mismatch", claims_more, "4.2.8.1400", ZARN_ERR_FIRMWARE_UP_TO_DATE, false},
    };
    for (const rom_case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            archive({"[ABC-100]", "file = ctrl.bin", "version = 3.2.15.1699",
                     "optromfile = uefi.rom", std::string("optromversion = ") + c.version},
                    {{"ctrl.bin", "current"}, {"uefi.rom", c.image}});
        ASSERT_EQ(create(path.c_str()), 0u) << last_.message;
        EXPECT_EQ(zarn_kiv_update_set_program_optrom(update_, 1, nullptr), 0u);
        EXPECT_EQ(validate(), c.verdict) << last_.message;
        EXPECT_EQ(plan().program_optrom, c.planned);
    }
}

// The check against the card's trailer reads through the NOR window: while another user keeps
// it, nothing is read and the image counts as having nothing to compare with (the stage that
// writes it needs the window in any case); once it is free, the card's version is compared.
TEST_F(UpdatePlan, AnOptionRomCheckReadsNoWindowHeldElsewhere) {
    const std::string path = archive({"[ABC-100]", "file = ctrl.bin", "version = 3.2.15.1699",
                                      "optromfile = uefi.rom", "optromversion = 4.2.7.1331"},
                                     {{"ctrl.bin", "current"}, {"uefi.rom", "rom"}});
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "window held" : "window free");
        zarn::test::nor_window_holder other("/dev/zcd0");
        if (!held) {
            other.release();
        }
        zcdsim_nor_stats before{};
        ASSERT_EQ(zcdsim_nor_get_stats(0, &before), 0);
        ASSERT_EQ(create(path.c_str()), 0u) << last_.message;
        EXPECT_EQ(zarn_kiv_update_set_program_optrom(update_, 1, nullptr), 0u);
        EXPECT_EQ(validate(),
                  held ? qim_error_code_t{0} : qim_error_code_t{ZARN_ERR_FIRMWARE_UP_TO_DATE})
            << last_.message;
        zcdsim_nor_stats after{};
        ASSERT_EQ(zcdsim_nor_get_stats(0, &after), 0);
        EXPECT_EQ(plan().program_optrom, held);
        EXPECT_EQ(after.register_accesses == before.register_accesses, held)
            << "a held window was read, or a free one was not";
    }
}

}  // namespace
