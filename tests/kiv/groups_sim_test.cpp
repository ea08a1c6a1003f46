// The device groups against the simulated cards: each group is loaded by its own requests
// once and then served from the cache, a failed request is kept as the group's status until
// zarn_clear_cache, and the attributes answer what the card's profile implies, for cards
// attached, detached, in minimal mode, busy, failed, throttled and unformatted.
#include <gtest/gtest.h>

#include <zarn/zarn.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "kiv_sim_fixture.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/kiv_groups.hpp"
#include "zarn/handles/kiv_handle.hpp"

using namespace kiv_test;

namespace {

using has_fn = bool (*)(zarn_handle_t *, qim_error_t *);

// One row drives both table tests: `has` triggers the load, `sent` is compared with the whole
// request log including its order, and `failing` names the request that must make the entire load
// fail. A row for a new group therefore needs the complete sequence, with the requests of any
// groups it pulls in.
struct group_case {
    // Labels the failure trace in the two table tests; the group that really loads is chosen by
    // `has`, so the two must be kept in step by hand.
    std::uint16_t group;
    has_fn has;                       // an attribute of the group that the card answers
    std::vector<std::uint32_t> sent;  // the requests of one load, in order
    std::uint32_t failing;            // the request a failure is injected into (0: none)
};

// Built on the first call and shared by reference between the tests, so it is const. The expected
// requests describe the default card. The LEB totals row, for instance, lists the good-LEB request
// twice because the load counts data LEBs and then metadata LEBs, while the PCIe link and usage
// rows end with the three requests of the identification walk.
const std::vector<group_case> &group_cases() {
    static const std::vector<group_case> cases = {
        {zarn::kiv_group_beacon, zarn_has_beacon_state, {code::beacon}, code::beacon},
        {zarn::kiv_group_leb_totals,
         zarn_has_total_data_leb_count,
         {code::channel_info, code::leb_totals, code::good_lebs, code::good_lebs},
         code::leb_totals},
        {zarn::kiv_group_sensor_alert,
         zarn_has_current_sysmon_alert_type,
         {code::sensor},
         code::sensor},
        {zarn::kiv_group_device_names,
         zarn_has_device_label,
         {code::device_info},
         code::device_info},
        {zarn::kiv_group_device_identity,
         zarn_has_hardware_generation,
         {code::device_info},
         code::device_info},
        {zarn::kiv_group_driver_version,
         zarn_has_driver_version,
         {code::driver_version},
         code::driver_version},
        {zarn::kiv_group_pcie_errors,
         zarn_has_has_pcie_errors,
         {code::pcie_errors},
         code::pcie_errors},
        {zarn::kiv_group_firmware, zarn_has_fw_max_major_ver, {code::firmware}, code::firmware},
        {zarn::kiv_group_geometry,
         zarn_has_total_leb_count,
         {code::channel_info},
         code::channel_info},
        {zarn::kiv_group_factory_size,
         zarn_has_factory_size_bytes,
         {code::format_query},
         code::format_query},
        {zarn::kiv_group_groomer,
         zarn_has_groomer_enabled,
         {code::status, code::groomer},
         code::groomer},
        {zarn::kiv_group_power_thermal,
         zarn_has_nand_thermal_deg_c,
         {code::power_thermal},
         code::power_thermal},
        {zarn::kiv_group_lifetime_ext,
         zarn_has_lifetime_ext_enabled,
         {code::lifetime_get},
         code::lifetime_get},
        {zarn::kiv_group_selected_leb_retired,
         zarn_has_selected_leb_lwl_retired,
         {code::leb_info},
         code::leb_info},
        {zarn::kiv_group_nand_id, zarn_has_nand_device_id, {code::nand_id}, code::nand_id},
        // The walk falls back on the PCI subsystem vendor for the OEM code (PCI location).
        {zarn::kiv_group_identification,
         zarn_has_product_name,
         {code::ident_areas, code::read_ident, code::pci_location},
         code::ident_areas},
        {zarn::kiv_group_timestamps, zarn_has_origin_ts, {code::timestamps}, code::timestamps},
        {zarn::kiv_group_overtemp_setpoints,
         zarn_has_overtemp_setpoint_high_deg_c,
         {code::sensor},
         code::sensor},
        {zarn::kiv_group_pci_location, zarn_has_pci_bus, {code::pci_location}, code::pci_location},
        {zarn::kiv_group_smp_versions,
         zarn_has_smp_app_version,
         {code::smp_versions},
         code::smp_versions},
        {zarn::kiv_group_power_setpoint,
         zarn_has_power_setpoint_high_watts,
         {code::sensor},
         code::sensor},
        {zarn::kiv_group_state, zarn_has_kiv_state, {code::status}, code::status},
        {zarn::kiv_group_pcie_link,
         zarn_has_pcie_link_lanes,
         {code::pcie_link, code::ident_areas, code::read_ident, code::pci_location},
         code::pcie_link},
        {zarn::kiv_group_nv_flags, zarn_has_nv_data_scan_skipped, {code::nv_flags}, code::nv_flags},
        {zarn::kiv_group_temp_setpoints,
         zarn_has_temp_setpoint_high_deg_c,
         {code::sensor},
         code::sensor},
        {zarn::kiv_group_usage,
         zarn_has_session_read_ops,
         {code::usage, code::ident_areas, code::read_ident, code::pci_location},
         code::usage},
        {zarn::kiv_group_vccaux_setpoints,
         zarn_has_vccaux_setpoint_high_volts,
         {code::sensor},
         code::sensor},
        {zarn::kiv_group_vccint_setpoints,
         zarn_has_vccint_setpoint_high_volts,
         {code::sensor},
         code::sensor},
        {zarn::kiv_group_build_identification, zarn_has_driver_version_detail, {}, 0},
        {zarn::kiv_group_format_info,
         zarn_has_format_version,
         {code::format_info},
         code::format_info},
        {zarn::kiv_group_write_regulation,
         zarn_has_write_reg_total_level,
         {code::write_regulation},
         code::write_regulation},
        {zarn::kiv_group_throttling,
         zarn_has_write_throttling_state,
         {code::throttling},
         code::throttling},
    };
    // The build identification row has an empty request list and 0 as its failing request: the
    // load test then expects an empty log on first access too, and the failure test skips the row
    // because there is nothing to inject into.
    return cases;
}

// Adds to the simulator fixture a way past the opaque handle and a device that is already open,
// which the exact request comparisons below rely on.
class KivGroups : public KivSim {
  protected:
    // Reaches the internal object for checks the public interface does not offer here, such as
    // whether a group is loaded or a register mapping is still held. The result is dereferenced at
    // once, so `h` has to be a device handle.
    static zarn::kiv_handle &as_device(zarn_handle_t *h) {
        return *zarn::as_kiv_handle(zarn::handle_from_opaque(h));
    }

    // A device handle of node 0, held open so that the log shows only the groups' requests.
    zarn_handle_t *open_device() {
        zarn_handle_t *h = device(0);
        EXPECT_EQ(zarn_open(h, nullptr), 0u);
        // Opening sends the API version and driver version requests itself, as the closed-handle
        // test shows. Left in the log, they would precede each group's own requests and break the
        // exact comparisons.
        clear_log();
        return h;
    }
};

// Covers three accesses per group: the first must send exactly the listed requests, the second
// none, and the one after a cache clear the full list again. The last step shows that the clear
// also drops the source groups, since a group such as usage must repeat the identification
// requests and not just its own.
TEST_F(KivGroups, EachGroupLoadsOnceThenAnswersFromTheCache) {
    for (const group_case &c : group_cases()) {
        SCOPED_TRACE(::testing::Message() << "group " << c.group);
        // Each row needs a handle whose cache is still empty. The names and identity rows, for
        // example, both expect a device-information request although one answer fills both groups,
        // so a cache left over from the row before would make the second one fail.
        zarn_handle_t *h = open_device();
        qim_error_t e;
        EXPECT_TRUE(c.has(h, &e)) << e.message;
        EXPECT_EQ(requests(), c.sent);
        clear_log();
        EXPECT_TRUE(c.has(h, &e));
        EXPECT_TRUE(requests().empty());
        // Clearing the cache makes the next access ask the driver again.
        ASSERT_EQ(zarn_clear_cache(h, nullptr), 0u);
        clear_log();
        EXPECT_TRUE(c.has(h, &e));
        EXPECT_EQ(requests(), c.sent);
    }
}

// The failure has to survive as the group's status: the second access must return the same code
// without a request. An implementation that simply retried would succeed there and be caught,
// because the injected failure is used up by the first request it hits.
TEST_F(KivGroups, AFailedRequestIsKeptUntilTheCacheIsCleared) {
    for (const group_case &c : group_cases()) {
        if (c.failing == 0) {
            continue;
        }
        SCOPED_TRACE(::testing::Message() << "group " << c.group);
        zarn_handle_t *h = open_device();
        fail(0, c.failing, EIO);
        qim_error_t e;
        EXPECT_FALSE(c.has(h, &e));
        EXPECT_EQ(e.code, zarn::error_code_for_errno(EIO)) << e.message;
        clear_log();
        EXPECT_FALSE(c.has(h, &e));
        EXPECT_EQ(e.code, zarn::error_code_for_errno(EIO));
        EXPECT_TRUE(requests().empty());
        ASSERT_EQ(zarn_clear_cache(h, nullptr), 0u);
        // No failure is injected again and none is removed, so this success depends on the
        // injection having been spent and on the clear having dropped the kept status.
        EXPECT_TRUE(c.has(h, &e)) << e.message;
    }
}

// The names and the identity come from one device-information answer: whichever is asked
// first fills the other, a failure is kept by both, and a cache clear reloads both once.
TEST_F(KivGroups, DeviceInformationGroupsShareOneAnswer) {
    // Both orders are tried because either group may be the one that triggers the request; a
    // loader that filled its partner in one direction only would pass one order and send a second
    // request in the other.
    const struct {
        const char *first;
        has_fn asked, other;
    } orders[] = {{"names", zarn_has_device_name, zarn_has_serial_number},
                  {"identity", zarn_has_serial_number, zarn_has_device_name}};
    for (const auto &o : orders) {
        SCOPED_TRACE(o.first);
        zarn_handle_t *h = open_device();
        qim_error_t e;
        EXPECT_TRUE(o.asked(h, &e)) << e.message;
        EXPECT_TRUE(o.other(h, &e)) << e.message;
        EXPECT_EQ(requests(), (std::vector<std::uint32_t>{code::device_info}));
        EXPECT_STREQ(zarn_device_name(h, &e), "zcd0");
        ASSERT_EQ(zarn_clear_cache(h, nullptr), 0u);
        // Injected after the clear, so it meets the reload. The log is emptied afterwards, which
        // leaves the injection in place, and one request must then account for both failing
        // answers.
        fail(0, code::device_info, EIO);
        clear_log();
        EXPECT_FALSE(o.asked(h, &e));
        EXPECT_FALSE(o.other(h, &e));
        EXPECT_EQ(e.code, zarn::error_code_for_errno(EIO));
        EXPECT_EQ(requests(), (std::vector<std::uint32_t>{code::device_info}));
        ASSERT_EQ(zarn_clear_cache(h, nullptr), 0u);
        clear_log();
        // The reload is asked in the opposite order to the first load, so the group that was
        // filled by its partner earlier now sends the request.
        EXPECT_TRUE(o.other(h, &e)) << e.message;
        EXPECT_TRUE(o.asked(h, &e)) << e.message;
        EXPECT_EQ(requests(), (std::vector<std::uint32_t>{code::device_info}));
    }
}

// The handle is not opened by the caller, so the access does it: open, the two version requests
// that belong to opening, the status request of the group, close. The open and close must stay
// paired around the load, and the handle must report closed afterwards.
TEST_F(KivGroups, AClosedHandleOpensAndClosesAroundEachLoad) {
    zarn_handle_t *h = device(0);
    clear_log();
    EXPECT_EQ(zarn_kiv_state(h, nullptr), 2u);
    EXPECT_EQ(codes(),
              (std::vector<std::uint32_t>{ZCDSIM_OP_OPEN, code::api_version, code::driver_version,
                                          code::status, ZCDSIM_OP_CLOSE}));
    EXPECT_FALSE(zarn_is_handle_open(h, nullptr));
}

// A failure to open happens before the group's own request, so it must not be stored as the
// group's status. The second access succeeds without a cache clear, unlike after a failed request,
// where the error would be returned again.
TEST_F(KivGroups, AFailedOpenLeavesNoStatus) {
    zarn_handle_t *h = device(0);
    fail(0, ZCDSIM_OP_OPEN, ENOENT);
    qim_error_t e;
    EXPECT_FALSE(zarn_has_kiv_state(h, &e));
    EXPECT_EQ(e.code, ZARN_ERR_DEVICE_NOT_FOUND);
    EXPECT_STREQ(e.message, "Device not found.");
    EXPECT_TRUE(zarn_has_kiv_state(h, &e)) << e.message;
}

TEST_F(KivGroups, InterfaceGroupKeepsSuccessAfterAFailedCheck) {
    zarn_handle_t *h = open_device();
    // Set after the open, since opening sends the same request and would otherwise use up the
    // failure before the group's check runs.
    fail(0, code::api_version, EIO);
    qim_error_t e;
    // The failed check is reported once; the group keeps status 0 with the flag false.
    EXPECT_FALSE(zarn_has_ioctl_api_compatible(h, &e));
    EXPECT_EQ(e.code, zarn::error_code_for_errno(EIO));
    clear_log();
    // The second access turns true with the value 0: the flag is now stored as "not compatible",
    // while the version numbers stay absent. A caller that asks twice therefore sees an error
    // first and a valid negative answer next, and no new request is sent.
    EXPECT_TRUE(zarn_has_ioctl_api_compatible(h, &e));
    EXPECT_EQ(zarn_ioctl_api_compatible(h, &e), 0);
    EXPECT_FALSE(zarn_has_ioctl_api_version_major(h, &e));
    EXPECT_TRUE(requests().empty());
}

TEST_F(KivGroups, OptionRomGroupLoadsOnce) {
    zarn_handle_t *h = open_device();
    qim_error_t e;
    // The requests of this load are not listed exactly; the test asks for at least one here and
    // for none on the repeated access.
    EXPECT_TRUE(zarn_has_optrom_base_supported(h, &e)) << e.message;
    EXPECT_FALSE(requests().empty());
    // The simulated card carries an option ROM with its version block.
    EXPECT_EQ(zarn_optrom_base_supported(h, &e), 1);
    EXPECT_TRUE(zarn_has_optrom_current_version(h, &e)) << e.message;
    clear_log();
    EXPECT_TRUE(zarn_has_optrom_base_supported(h, &e));
    EXPECT_TRUE(requests().empty());
    // The mapping the load took is released again.
    EXPECT_EQ(as_device(h).register_map_count(), 0u);
    EXPECT_EQ(as_device(h).register_context(), nullptr);
}

// For numbers that have no loader, a load returns 0, the success value, yet must not mark the
// group as loaded. A return of 0 is therefore no proof that values are present; callers have to
// check for the value itself, which is why the attribute below answers "not available".
TEST_F(KivGroups, GroupsWithoutLoaderStoreNothing) {
    zarn_handle_t *h = open_device();
    zarn::kiv_handle &device0 = as_device(h);
    ASSERT_EQ(zarn_clear_cache(h, nullptr), 0u);
    for (const std::uint16_t group : {0, 22, 46, 200}) {
        qim_error_t e;
        EXPECT_EQ(device0.load_attribute_group(group, &e), 0u) << group;
        EXPECT_FALSE(device0.group_loaded(group)) << group;
    }
    EXPECT_TRUE(requests().empty());
    qim_error_t e;
    EXPECT_FALSE(zarn_has_selected_leb(h, &e));
    EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
}

TEST_F(KivGroups, DerivedGroupsLoadOnceFromTheirSources) {
    // The derived groups' loaders come from the same table as the request loaders: each
    // computes its value from other groups once and keeps a status like any other group.
    const struct {
        std::uint16_t group;
        has_fn has;
    } derived[] = {
        {zarn::kiv_group_current_errors, zarn_has_current_errors},
        {zarn::kiv_group_current_info, zarn_has_current_info},
        {zarn::kiv_group_current_warnings, zarn_has_current_warnings},
        {zarn::kiv_group_reserve, zarn_has_reserve_space_pct},
    };
    for (const auto &c : derived) {
        SCOPED_TRACE(::testing::Message() << "group " << c.group);
        zarn_handle_t *h = open_device();
        // Empties whatever the handle already holds, so the sources have to be loaded within the
        // test and the log must show requests. Without this, a derived value computed from cached
        // sources could leave the log empty and fail the check below.
        ASSERT_EQ(zarn_clear_cache(h, nullptr), 0u);
        qim_error_t e;
        EXPECT_TRUE(c.has(h, &e)) << e.message;
        EXPECT_TRUE(as_device(h).group_loaded(c.group));
        EXPECT_FALSE(requests().empty());
        clear_log();
        EXPECT_TRUE(c.has(h, &e));
        EXPECT_TRUE(requests().empty());
        // The derived loader loads other groups on the way. Those nested loads must not close a
        // handle that the caller opened.
        EXPECT_TRUE(zarn_is_handle_open(h, nullptr));
    }
}

// The product name has to come from the card's own area even though the adapter's area, listed
// first, has one as well. Only the missing media record may be filled from there: its capacity of
// 640000 is in units of a million bytes and becomes 640000000000.
TEST_F(KivGroups, IdentificationTakesOnlyMediaRecordsFromTheOtherArea) {
    // The card's area holds a product record but no media record; the adapter's area holds
    // a product and a media record.
    set_json("nodes.0.card.ident.areas",
             R"([{"records": [{"kind": 1, "elements": [{"tag": 1, "text": "Adapter Name"}]},
                              {"kind": 3, "elements": [{"tag": 1, "u32": 640000}]}]},
                 {"records": [{"kind": 1, "elements": [{"tag": 1, "text": "Card Name"}]}]}])");
    zarn_handle_t *h = open_device();
    qim_error_t e;
    EXPECT_STREQ(zarn_product_name(h, &e), "Card Name");
    EXPECT_EQ(zarn_shipped_capacity_bytes(h, &e), 640000000000u);
    // Both areas are read, once each, for the two attributes together. The default card in the
    // table needs a single read, so the second one here comes from looking for the missing media
    // record.
    EXPECT_EQ(count(code::read_ident), 2u);

    // Without any product record the group still loads; the product values are absent.
    set_json("nodes.1.card.ident.areas",
             R"([{}, {"records": [{"kind": 3, "elements": [{"tag": 2, "u32": 4096}]}]}])");
    zarn_handle_t *other = device(1);
    EXPECT_FALSE(zarn_has_product_name(other, &e));
    EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
    EXPECT_EQ(zarn_shipped_sector_size_bytes(other, &e), 4096u);
}

// ---- Values the default profile implies (node 0: first card of the dual adapter) -----------

TEST_F(KivGroups, DefaultCardAnswersItsProfile) {
    zarn_handle_t *h = open_device();
    qim_error_t e;
    EXPECT_EQ(zarn_ioctl_api_compatible(h, &e), 1);
    EXPECT_EQ(zarn_ioctl_api_version_major(h, &e), 63u);
    EXPECT_EQ(zarn_ioctl_api_version_minor(h, &e), 5u);
    EXPECT_STREQ(zarn_serial_number(h, &e), "KV1411Z0101");
    EXPECT_STREQ(zarn_persistent_uid(h, &e), "KV1411Z0101");
    EXPECT_STREQ(zarn_device_label(h, &e), "Kivara Duo 440GB");
    EXPECT_STREQ(zarn_device_name(h, &e), "zcd0");
    EXPECT_STREQ(zarn_device_path(h, &e), "/dev/zcd0");
    EXPECT_STREQ(zarn_ctrl_dev_path(h, &e), "/dev/zcd0");
    EXPECT_EQ(zarn_hardware_generation(h, &e), 3);
    EXPECT_EQ(zarn_port_in_adapter(h, &e), 0);
    EXPECT_EQ(zarn_powerloss_protect_avail(h, &e), 1);
    EXPECT_EQ(zarn_virtual_controller_active_count(h, &e), 1);
    EXPECT_EQ(zarn_kiv_capabilities(h, &e), 1u);
    EXPECT_STREQ(zarn_driver_version(h, &e), "3.2.15");
    EXPECT_EQ(zarn_driver_build_ver(h, &e), 1699u);
    EXPECT_EQ(zarn_leb_map_present(h, &e), 1);
    EXPECT_EQ(zarn_beacon_state(h, &e), 0);
    EXPECT_EQ(zarn_kiv_state(h, &e), 2u);
    EXPECT_EQ(zarn_nand_mfr(h, &e), 0u);
    EXPECT_EQ(zarn_nand_device_id(h, &e), 0x84);
    EXPECT_STREQ(zarn_fw_current_version(h, &e), "7.1.17");
    EXPECT_EQ(zarn_fw_current_revision(h, &e), 116341u);
    EXPECT_EQ(zarn_fw_min_revision(h, &e), 109322u);
    EXPECT_EQ(zarn_fw_min_micro_ver(h, &e), 13u);
    // A revision above the barrier's stores no barrier attributes.
    EXPECT_FALSE(zarn_has_fw_barrier_revision(h, &e));
    EXPECT_STREQ(zarn_smp_app_version(h, &e), "1.0.8.0");
    EXPECT_EQ(zarn_origin_ts(h, &e), 1394409600);
    // This is 2592000 seconds, exactly 30 days, after the origin timestamp. The lifetime extension
    // target further down is 1826 days after first use, one more than the 1825 rated days, so it
    // cannot be obtained by adding the rated days.
    EXPECT_EQ(zarn_first_use_ts(h, &e), 1397001600);
    EXPECT_EQ(zarn_total_physical_bytes_written(h, &e), 48213456789504u);
    EXPECT_EQ(zarn_rated_endurance_days(h, &e), 1825u);
    EXPECT_EQ(zarn_rated_endurance_tbytes(h, &e), 17000u);
    // Endurance is counted in decimal terabytes: 17000 of them are 1.7e16 bytes, of which about
    // 4.82e13 are written. That is 0.2836 percent used, so roughly 99.7164 percent must remain;
    // binary terabytes would give about 99.742 and miss the tolerance of 0.01.
    EXPECT_NEAR(zarn_rated_writes_remaining_percent(h, &e),
                100.0 * (1.0 - 48213456789504.0 / (17000.0 * 1e12)), 0.01);
    EXPECT_EQ(zarn_groomer_enabled(h, &e), 1);
    EXPECT_EQ(zarn_groomer_state(h, &e), 2u);
    EXPECT_EQ(zarn_lifetime_ext_enabled(h, &e), 0);
    EXPECT_EQ(zarn_lifetime_ext_target_date(h, &e), 1554768000);
    EXPECT_EQ(zarn_pcie_link_lanes(h, &e), 4);
    EXPECT_EQ(zarn_pcie_link_speed_gtps(h, &e), 1u);
    EXPECT_FLOAT_EQ(zarn_pcie_slot_power_watts(h, &e), 25.0f);
    EXPECT_NEAR(zarn_temp_internal_deg_c(h, &e), 46.3, 0.5);
    EXPECT_NEAR(zarn_temp_internal_peak_deg_c(h, &e), 61.5, 0.5);
    EXPECT_EQ(zarn_nand_thermal_deg_c(h, &e), 41u);
    EXPECT_EQ(zarn_write_throttling_state(h, &e), 0u);
    EXPECT_EQ(zarn_write_pwr_throttling_count(h, &e), 0u);
    // With a throttling count of 0 there is no last event to measure from, so the time is absent
    // instead of 0, which would read as "just now".
    EXPECT_FALSE(zarn_has_write_pwr_throttling_sec_since_last(h, &e));
    EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
    EXPECT_EQ(zarn_shipped_capacity_bytes(h, &e), 1200000000000u);
    EXPECT_EQ(zarn_format_version(h, &e), 3);
    EXPECT_TRUE(zarn_has_format_uuid(h, &e));
    // The text form of a UUID has 32 hexadecimal digits and 4 hyphens, 36 characters in all.
    EXPECT_EQ(std::string(zarn_format_uuid(h, &e)).size(), 36u);
    // The sector size is widened to 64 bits before multiplying, so the expected size of a large
    // card cannot wrap at 32 bits.
    EXPECT_EQ(zarn_size_bytes(h, &e),
              zarn_sector_count(h, &e) * std::uint64_t{zarn_sector_size_bytes(h, &e)});
    EXPECT_EQ(zarn_geom_num_slices(h, &e), 1u);
    // An inequality, since the total may include LEBs that are counted neither as data nor as
    // metadata.
    EXPECT_EQ(zarn_total_data_leb_count(h, &e) + zarn_total_metadata_leb_count(h, &e) <=
                  zarn_total_leb_count(h, &e),
              true);
    // Three bad LEBs on this card, none among the metadata LEBs.
    EXPECT_EQ(zarn_good_data_leb_count(h, &e) + 3, zarn_total_data_leb_count(h, &e));
    // The same three bad LEBs are missing from the overall sum, because the metadata part
    // contributes none; that is also why the metadata percentage below is exactly 100.
    EXPECT_EQ(zarn_total_good_leb_count(h, &e) + 3,
              zarn_total_data_leb_count(h, &e) + zarn_total_metadata_leb_count(h, &e));
    EXPECT_FLOAT_EQ(zarn_good_metadata_leb_pct(h, &e), 100.0f);
    EXPECT_STRNE(zarn_driver_version_detail(h, &e), "");
}

TEST_F(KivGroups, AttributesNoLoaderFills) {
    // With programmed FPGA words the group of the unactivated versions loads.
    set_json("nodes.0.card.fpga", R"({"version": "3.9.9", "revision": 5})");
    zarn_handle_t *h = open_device();
    qim_error_t loaded;
    EXPECT_STREQ(zarn_fpga_unactivated_version(h, &loaded), "3.9.9");
    EXPECT_EQ(zarn_fw_unactivated_revision(h, &loaded), 5u);
    // The programmed FPGA words matter for this list: without them, asking for an unactivated
    // version can report the load's own error, "not implemented". Once that group has loaded, a
    // value that nobody stored must answer "not available" instead.
    const has_fn never[] = {
        zarn_has_fw_single_version,          zarn_has_formatted_min_required_sectors,
        zarn_has_smp0_unactivated_major_ver, zarn_has_smp0_unactivated_minor_ver,
        zarn_has_smp0_unactivated_micro_ver, zarn_has_smp0_unactivated_version,
        zarn_has_smp1_unactivated_major_ver, zarn_has_smp1_unactivated_minor_ver,
        zarn_has_smp1_unactivated_micro_ver, zarn_has_smp1_unactivated_version,
        zarn_has_lifetime_ext_days,
    };
    for (const has_fn has : never) {
        qim_error_t e;
        EXPECT_FALSE(has(h, &e));
        EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE) << e.message;
    }
}

// ---- Card states ------------------------------------------------------------------------

TEST_F(KivGroups, StateOfTheCardInEachProfile) {
    // The state is derived from more than the status code. Code 6 gives state 4 with mode word 2
    // and state 5 with the minimal flag, whereas the default card answers 2. The reason is
    // translated as well: a raw 6 stays 6, but a raw 2 becomes 4.
    struct {
        const char *status;
        std::uint64_t kiv_state;
        std::uint64_t minimal_reason;
    } const cases[] = {
        {R"({"code": 1})", 0, 0},
        {R"({"code": 10})", 6, 0},
        {R"({"code": 8})", 7, 0},
        {R"({"code": 6, "mode_word": 2})", 4, 0},
        {R"({"code": 6, "minimal": 1, "minimal_reason": 6})", 5, 6},
        {R"({"code": 6, "minimal": 1, "minimal_reason": 2})", 5, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        set_json("nodes.0.card.status", c.status);
        zarn_handle_t *h = device(0);
        qim_error_t e;
        EXPECT_EQ(zarn_kiv_state(h, &e), c.kiv_state) << e.message;
        EXPECT_EQ(zarn_minimal_mode_reason(h, &e), c.minimal_reason);
        // Outside state 5 the reason must be absent, so the 0 expected above for those rows is
        // what the getter returns for a missing value, not a reason of its own.
        EXPECT_EQ(zarn_has_minimal_mode_reason(h, &e), c.kiv_state == 5);
    }
}

// The groomer load looks at the card status first and stops there when the card is detached, so
// the groomer request is not sent. This refusal is not kept: the second access asks for the status
// again and would notice a card that has been attached in the meantime.
TEST_F(KivGroups, GroomerAsksAgainWhileTheCardIsDetached) {
    set_json("nodes.0.card.status", R"({"code": 1})");
    zarn_handle_t *h = open_device();
    qim_error_t e;
    EXPECT_FALSE(zarn_has_groomer_enabled(h, &e));
    EXPECT_EQ(e.code, ZARN_ERR_INVALID_DEVICE_STATE);
    EXPECT_EQ(requests(), (std::vector<std::uint32_t>{code::status}));
    clear_log();
    EXPECT_FALSE(zarn_has_groomer_enabled(h, &e));
    EXPECT_EQ(requests(), (std::vector<std::uint32_t>{code::status}));
}

// In contrast to the detached groomer case, this refusal is stored as the group's status. A
// different attribute of the same group then gets the same error without a request, and it would
// take a cache clear to ask again.
TEST_F(KivGroups, LebTotalsInMinimalModeKeepStatus8) {
    set_json("nodes.0.card.status", R"({"code": 6, "minimal": 1, "minimal_reason": 1})");
    zarn_handle_t *h = open_device();
    qim_error_t e;
    EXPECT_FALSE(zarn_has_total_data_leb_count(h, &e));
    EXPECT_EQ(e.code, ZARN_ERR_INVALID_DEVICE_STATE) << e.message;
    clear_log();
    EXPECT_FALSE(zarn_has_good_data_leb_count(h, &e));
    EXPECT_EQ(e.code, ZARN_ERR_INVALID_DEVICE_STATE);
    EXPECT_TRUE(requests().empty());
}

TEST_F(KivGroups, AFailedGoodLebCountLeavesItsValuesOut) {
    zarn_handle_t *h = open_device();
    // The injection hits one request, so the second count, for the metadata LEBs, still succeeds.
    // The group as a whole must load: the data values and the overall good total, which needs both
    // counts, are left out, while the metadata values stay available.
    fail(0, code::good_lebs, EIO);  // the first count: the data LEBs
    qim_error_t e;
    EXPECT_TRUE(zarn_has_total_data_leb_count(h, &e)) << e.message;
    for (const has_fn has : {zarn_has_good_data_leb_count, zarn_has_good_data_leb_pct,
                             zarn_has_total_good_leb_count}) {
        EXPECT_FALSE(has(h, &e));
        EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
    }
    EXPECT_TRUE(zarn_has_good_metadata_leb_count(h, &e));
    EXPECT_TRUE(zarn_has_good_metadata_leb_pct(h, &e));
}

TEST_F(KivGroups, ThrottledCardReportsTimeSinceLastThrottling) {
    set_json("nodes.0.card.throttling",
             R"({"state": 2, "reason": 10, "power_count": 3, "power_last_ago_s": 600,
                 "thermal_count": 0})");
    zarn_handle_t *h = device(0);
    qim_error_t e;
    EXPECT_EQ(zarn_write_throttling_state(h, &e), 2u);
    // The raw reason 10 is translated to 9, while the state 2 above passes through with the same
    // number.
    EXPECT_EQ(zarn_write_throttling_reason(h, &e), 9u);
    EXPECT_EQ(zarn_write_pwr_throttling_count(h, &e), 3u);
    // The profile gives the last event as 600 seconds ago. The margin of 2 seconds leaves room for
    // time passing between setting up the card and reading the value. The thermal count is 0, so
    // its time is absent.
    EXPECT_NEAR(zarn_write_pwr_throttling_sec_since_last(h, &e), 600.0, 2.0);
    EXPECT_FALSE(zarn_has_write_thermal_throttling_sec_since_last(h, &e));
}

// Within format information, some attributes do not depend on a format being present, such as the
// sector size and the feature flags, and must still be answered. The version, UUID, size and RAM
// requirement have to be absent, not zero.
TEST_F(KivGroups, UnformattedCardAndCardWithoutFpgaVersion) {
    set_json("nodes.0.card.format", R"({"formatted": false})");
    zarn_handle_t *h = device(0);
    qim_error_t e;
    EXPECT_TRUE(zarn_has_sector_size_bytes(h, &e)) << e.message;
    EXPECT_TRUE(zarn_has_eb_index_type(h, &e));
    EXPECT_TRUE(zarn_has_ptrim_available(h, &e));
    EXPECT_TRUE(zarn_has_atomic_writes_available(h, &e));
    EXPECT_FALSE(zarn_has_format_version(h, &e));
    EXPECT_FALSE(zarn_has_format_uuid(h, &e));
    EXPECT_FALSE(zarn_has_size_bytes(h, &e));
    EXPECT_FALSE(zarn_has_prealloc_ram_required_mb(h, &e));

    // The default card has no programmed FPGA version words.
    EXPECT_FALSE(zarn_has_fpga_unactivated_version(h, &e));
    // Here the load itself is refused, so the code differs from the "not available" given when a
    // group has loaded without a particular value.
    EXPECT_EQ(e.code, ZARN_ERR_NOT_IMPLEMENTED);
}

}  // namespace
