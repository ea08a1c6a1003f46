// The report walk against the simulated cards: grouping by adapter serial number, board
// counters, VSU records, host and cluster values, locked and failing devices, and the
// requests the walk sends per device.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "capture.hpp"
#include "field_fill.hpp"
#include "status_sim_fixture.hpp"

namespace qim::test {
namespace {

// Fixture for the walk tests. They change simulated state first, then build the model into the
// inherited report_, and then read it back by field name through the three text helpers. That
// order matters because the model is a snapshot: state set after build() does not show in it.
class Walk : public StatusSim {
  protected:
    // Builds the model of every device with the driver's entry points.
    status_report *build(bool show_unavailable = true, bool detail = true) {
        // A null device name asks for every device; NamedDevice passes a path instead. EXPECT is
        // needed here because a gtest ASSERT expands to a plain return and cannot be used in a
        // function that returns a value. A failed build therefore still hands back report_, so
        // callers check it or its counts before following pointers.
        EXPECT_TRUE(build_status_report(nullptr, &report_, show_unavailable, detail, true));
        return report_;
    }

    // The value slots carry no names of their own, so the slot is found by looking the field name
    // up in kiv_fields. The values array and the field table must belong to the same record type,
    // which is why there is one helper for each record type.
    static std::string device_text(const kiv_record *kiv, const char *field) {
        return text_of(kiv->values, kiv_fields, field);
    }
    static std::string adapter_text(const adapter_record *adapter, const char *field) {
        return text_of(adapter->values, adapter_fields, field);
    }
    static std::string vsu_text(const vsu_record *vsu, const char *field) {
        return text_of(vsu->values, vsu_fields, field);
    }

    // The board record of node N's adapter area: its serial (tag 1) and kind code (tag 3).
    static void set_board(int node, const char *serial, unsigned kind_code) {
        // Replaces the whole list of areas of the node with one area holding one record of kind 2,
        // so nothing that was there before can supply another serial. The serial is pasted into
        // the JSON as it is and must not contain quotes or backslashes.
        const std::string path = "nodes." + std::to_string(node) + ".card.ident.areas";
        const std::string json = std::string("[{\"records\": [{\"kind\": 2, \"elements\": [") +
                                 "{\"tag\": 1, \"text\": \"" + serial + "\"}, " +
                                 "{\"tag\": 3, \"u16\": " + std::to_string(kind_code) + "}]}]}]";
        set_state(path.c_str(), json.c_str());
    }
};

// Two cards on the dual adapter share one record, in index order; the single adapter has its
// own; each device has its VSU; the host answers only driver_loaded; no cluster exists.
TEST_F(Walk, DefaultSystem) {
    build();
    ASSERT_NE(report_, nullptr);
    EXPECT_EQ(report_->devices_found, 3);
    EXPECT_EQ(report_->devices_locked, 0);
    // The counts are asserted before the arrays are indexed, so a shorter model ends the test here
    // instead of reading past the end of a list.
    ASSERT_EQ(report_->adapter_count, 2);
    const adapter_record *dual = report_->adapters[0];
    const adapter_record *single = report_->adapters[1];
    EXPECT_STREQ(dual->serial, "AD1411Z0001");
    EXPECT_STREQ(single->serial, "AD1411Z0002");
    EXPECT_FALSE(dual->no_adapter);
    EXPECT_EQ(adapter_text(dual, "board_kind"), "Dual Adapter");
    EXPECT_EQ(adapter_text(single, "board_kind"), "Single Adapter");
    ASSERT_EQ(dual->kiv_count, 2);
    ASSERT_EQ(single->kiv_count, 1);
    EXPECT_EQ(device_text(dual->kivs[0], "device_name"), "zcd0");
    EXPECT_EQ(device_text(dual->kivs[1], "device_name"), "zcd1");
    EXPECT_EQ(device_text(single->kivs[0], "device_name"), "zcd2");
    // 1402012800 is 16227 whole days of 86400 seconds after the epoch, which is exactly midnight
    // UTC at the start of 2014-06-06. Formatting it in a local time zone west of UTC would show
    // the day before.
    EXPECT_EQ(device_text(single->kivs[0], "first_use_ts"), "1402012800 (2014-06-06)");
    EXPECT_EQ(report_->dual_boards, 1);
    EXPECT_EQ(report_->other_boards, 1);
    // Three counters are checked through their sum: they are counts, so none can be negative and
    // hide another.
    EXPECT_EQ(report_->tamrel_boards + report_->pelgrin_boards + report_->unknown_boards, 0);

    const kiv_record *first = dual->kivs[0];
    ASSERT_EQ(first->vsu_count, 1);
    EXPECT_EQ(vsu_text(first->vsus[0], "device_name"), "qimkiva");
    EXPECT_EQ(vsu_text(first->vsus[0], "vsu_state"), "Online");
    EXPECT_EQ(vsu_text(first->vsus[0], "vsu_type"), "block device");
    EXPECT_EQ(vsu_text(first->vsus[0], "sector_size_bytes"), "512");
    EXPECT_EQ(vsu_text(dual->kivs[1]->vsus[0], "device_name"), "qimkivb");

    EXPECT_STREQ(report_->host_values[0], "1");
    // Slot 0 was checked above and is the one with a real answer. The others hold a text and not
    // null, because build() asks for the unavailable texts by default.
    for (std::size_t i = 1; i < host_field_count; ++i) {
        EXPECT_STREQ(report_->host_values[i], "Unavailable: Not supported on current OS.")
            << host_field_names[i];
    }
    // Cluster values stay null even though unavailable texts were requested, unlike the host
    // values above.
    EXPECT_EQ(report_->cluster_values[0], nullptr);
    EXPECT_EQ(report_->cluster_values[1], nullptr);
}

TEST_F(Walk, WithoutUnavailableTexts) {
    // With both switches off, the host fields that DefaultSystem sees as an "Unavailable" text are
    // null pointers. Code that prints the model must therefore accept null values.
    build(false, false);
    EXPECT_STREQ(report_->host_values[0], "1");
    for (std::size_t i = 1; i < host_field_count; ++i)
        EXPECT_EQ(report_->host_values[i], nullptr);
    const kiv_record *kiv = report_->adapters[0]->kivs[0];
    // The helper shows "(null)" for this field, while kiv_state below still has its text: leaving
    // out unavailable texts must not drop values the card did answer.
    EXPECT_EQ(device_text(kiv, "client_progress_pct"), "(null)");
    EXPECT_EQ(device_text(kiv, "kiv_state"), "Attached");
}

// The walk asks each of a device's own groups once per device (the adapter and the VSUs do
// not send these requests).
TEST_F(Walk, EachDeviceGroupOncePerDevice) {
    build();
    for (int node = 0; node < 3; ++node) {
        SCOPED_TRACE(node);
        // The count must be exactly one, so a group that is fetched twice fails just as one that
        // is never fetched.
        for (std::uint32_t request :
             {code::pci_location, code::firmware, code::throttling, code::usage, code::param_get,
              code::format_query, code::format_info, code::timestamps, code::write_regulation,
              code::fpga_versions}) {
            EXPECT_EQ(count_requests(node, request), 1) << std::hex << request;
        }
        // The sensor request uses one code with different selectors, so it is counted for each
        // selector. The five values have one bit set each, and each must be asked for once per
        // device.
        for (int selector : {1, 2, 4, 8, 16}) {
            EXPECT_EQ(count_requests(node, code::sensor, selector), 1) << selector;
        }
    }
}

// Profiles of one card (node 0) and the texts they give in the model.
struct profile_case {
    const char *name;
    // A plain function pointer, so the lambdas in the table must capture nothing. They can still
    // change the card because set_state needs no object; the static set_board calls it in the same
    // way.
    void (*set_up)(Walk &);
    // The list ends at the first null field, or after four entries when all are used, as in the
    // timestamp case. Entries that are not written out are zero-filled and so end the list too.
    struct expected {
        const char *field;
        const char *text;
    } texts[4];
};

TEST_F(Walk, ProfilesOfOneCard) {
    const profile_case cases[] = {
        {"failed timestamp group",
         [](Walk &) {
             // Both timestamp fields come from the one failed request and carry its error text.
             // The state and the firmware version come from other requests and must keep their
             // values, so a failed group spoils its own fields and no more.
             const zcdsim_fault f = zcdsim_fault_errno(0, code::timestamps, EBUSY);
             // ASSERT inside the lambda returns from the lambda alone. The test goes on with that
             // case and then fails on its texts as well.
             ASSERT_EQ(zcdsim_add_fault(&f), 0);
         },
         {{"first_use_ts", "Unavailable: The device is busy."},
          {"origin_ts", "Unavailable: The device is busy."},
          {"kiv_state", "Attached"},
          {"fw_current_version", "7.1.17"}}},
        {"minimal mode",
         [](Walk &) {
             set_state("nodes.0.card.status", "{\"minimal\": 1, \"minimal_reason\": 2}");
         },
         {{"kiv_state", "Minimal Mode"},
          {"minimal_mode_reason",
           "Device has been configured for dual-plane mode but does not support dual-plane "
           "mode"},
          {"device_name", "zcd0"},
          {nullptr, nullptr}}},
        {"failed card",
         [](Walk &) { set_state("nodes.0.card.state", "\"failed\""); },
         {{"kiv_state", "Failed"},
          {"current_errors",
           "The Kivara has encountered an internal error and has been temporarily disabled.  "
           "All reads and writes will fail."},
          {nullptr, nullptr}}},
        {"detached card",
         [](Walk &) { set_state("nodes.0.card.state", "\"detached\""); },
         {{"kiv_state", "Detached"}, {nullptr, nullptr}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new system with a single card. The library is initialised
        // against that system before set_up changes the card, and the build comes last so that it
        // sees the change.
        start(1);
        qim_error_t err{};
        ASSERT_EQ(zarn_init(0, &err), 0u);
        c.set_up(*this);
        // Gives up whatever report an earlier step left in report_ before build() stores a new one
        // there.
        free_status_report(&report_, true);
        build();
        ASSERT_NE(report_, nullptr);
        ASSERT_EQ(report_->adapter_count, 1);
        ASSERT_EQ(report_->adapters[0]->kiv_count, 1);
        const kiv_record *kiv = report_->adapters[0]->kivs[0];
        for (const auto &e : c.texts) {
            if (e.field == nullptr)
                break;
            EXPECT_EQ(device_text(kiv, e.field), e.text) << e.field;
        }
        // The report and the library session both end inside the loop, so the next start() and
        // zarn_init() do not inherit state from this case.
        free_status_report(&report_, true);
        zarn_fini();
    }
}

// A detached card has no VSU records; several VSUs come in the driver's order.
TEST_F(Walk, VsuRecords) {
    set_state("nodes.1.card.state", "\"detached\"");
    // Two VSUs of different kinds and sector sizes replace the default one. The ids 4 and 9 are
    // neither consecutive nor equal to the positions 0 and 1, so an index reported as the numeric
    // id would be noticed.
    set_state("nodes.0.card.vsus",
              "{\"list\": ["
              "{\"id\": 4, \"kind\": 1, \"uuid\": \"5f1c2a7e-0b3d-4e8a-9c61-000000000004\", "
              "\"sector_count\": 1000, \"sector_bytes\": 512, \"name\": \"qimkiva\", "
              "\"min_reserved\": 10, \"max_allowed\": 2000, \"in_use\": 7},"
              "{\"id\": 9, \"kind\": 2, \"uuid\": \"5f1c2a7e-0b3d-4e8a-9c61-000000000009\", "
              "\"sector_count\": 64, \"sector_bytes\": 4096, \"name\": \"qimkivcache\", "
              "\"min_reserved\": 0, \"max_allowed\": 64, \"in_use\": 0}]}");
    build();
    const adapter_record *dual = report_->adapters[0];
    ASSERT_EQ(dual->kiv_count, 2);
    const kiv_record *zcd0 = dual->kivs[0];
    ASSERT_EQ(zcd0->vsu_count, 2);
    // Each row names a VSU by its position in the list. size_bytes is not part of the JSON above
    // and has to be computed: 64 sectors of 4096 bytes make 262144.
    const struct {
        int vsu;
        const char *field;
        const char *text;
    } cases[] = {
        {0, "numeric_id", "4"},
        {0, "vsu_type", "block device"},
        {0, "sector_count", "1000"},
        {0, "sector_size_bytes", "512"},
        {0, "persistent_uid", "5f1c2a7e-0b3d-4e8a-9c61-000000000004"},
        {0, "in_use_physical_sectors", "7"},
        {0, "min_physical_reserved_sectors", "10"},
        {0, "max_physical_allowed_sectors", "2000"},
        {1, "numeric_id", "9"},
        {1, "vsu_type", "cache device"},
        {1, "sector_size_bytes", "4096"},
        {1, "size_bytes", "262144"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(vsu_text(zcd0->vsus[c.vsu], c.field), c.text) << c.vsu << " " << c.field;
    }
    // The detached card keeps its place under the dual adapter; just its VSU list is empty.
    EXPECT_EQ(dual->kivs[1]->vsu_count, 0);
    EXPECT_EQ(device_text(dual->kivs[1], "kiv_state"), "Detached");
}

// Board kinds by code (code k is kind k - 1), one adapter per card, and the counters.
TEST_F(Walk, BoardCounters) {
    // The five expected counters of each row add up to 3, the number of boards, so each board is
    // counted in exactly one of them. The kinds in the table are the decoded values, not the codes
    // stored on the card.
    const struct {
        unsigned kinds[3];
        std::uint16_t other, tamrel, dual, pelgrin, unknown;
    } cases[] = {
        {{1, 13, 9}, 1, 0, 2, 0, 0},
        {{12, 2, 3}, 0, 1, 0, 1, 1},
        {{0, 4, 15}, 2, 0, 0, 1, 0},
    };
    for (const auto &c : cases) {
        start();
        qim_error_t err{};
        ASSERT_EQ(zarn_init(0, &err), 0u);
        for (int node = 0; node < 3; ++node) {
            // Different serials keep the three cards apart; with equal ones they would be grouped
            // under one adapter. The added 1 turns the kind into the stored code, so kind 12 is
            // written as 13.
            set_board(node, ("AD-" + std::to_string(node)).c_str(), c.kinds[node] + 1);
        }
        free_status_report(&report_, true);
        build();
        ASSERT_EQ(report_->adapter_count, 3);
        EXPECT_EQ(report_->other_boards, c.other) << c.kinds[0];
        EXPECT_EQ(report_->tamrel_boards, c.tamrel) << c.kinds[0];
        EXPECT_EQ(report_->dual_boards, c.dual) << c.kinds[0];
        EXPECT_EQ(report_->pelgrin_boards, c.pelgrin) << c.kinds[0];
        EXPECT_EQ(report_->unknown_boards, c.unknown) << c.kinds[0];
        for (int node = 0; node < 3; ++node) {
            // The expected text is looked up with the kind itself, without the added 1. If the
            // walk skipped the conversion, it would show the text of the neighbouring kind.
            EXPECT_EQ(adapter_text(report_->adapters[node], "board_kind"),
                      coded_text(board_kind_table, c.kinds[node]));
        }
        free_status_report(&report_, true);
        zarn_fini();
    }
}

// An adapter whose board record carries an empty serial identifies nothing: its devices get
// no-adapter records of one device each, and no board counter moves.
TEST_F(Walk, EmptyAdapterSerialGroupsNothing) {
    set_state("adapters.0.serial", "\"\"");
    build();
    ASSERT_EQ(report_->adapter_count, 3);
    // Adapter 0 is the dual one that carries zcd0 and zcd1. Two empty serials compare equal, so
    // grouping by plain comparison would put both cards in one record; the walk has to give each
    // its own.
    for (int i = 0; i < 2; ++i) {
        const adapter_record *a = report_->adapters[i];
        EXPECT_TRUE(a->no_adapter) << i;
        EXPECT_EQ(a->serial[0], '\0');
        ASSERT_EQ(a->kiv_count, 1);
        EXPECT_EQ(device_text(a->kivs[0], "device_name"), "zcd" + std::to_string(i));
        // A no-adapter record still carries its device, but no adapter field may be filled, not
        // even with an "Unavailable" text.
        for (std::size_t f = 0; f < adapter_field_count; ++f)
            EXPECT_EQ(a->values[f], nullptr);
    }
    // The record of zcd2 has a serial and is not affected. Its board accounts for the single count
    // in other_boards.
    EXPECT_FALSE(report_->adapters[2]->no_adapter);
    EXPECT_EQ(report_->other_boards, 1);
    EXPECT_EQ(report_->dual_boards + report_->unknown_boards, 0);
}

// An adapter whose identification areas cannot be read reports no serial number: its device
// gets a no-adapter record without values, and the other adapters are grouped as usual.
TEST_F(Walk, AdapterWithoutSerial) {
    // Both areas answer errno 5, which is EIO on Linux, so no board record can be read for node 2.
    set_state("nodes.2.card.ident.areas", "[{\"errno\": 5}, {\"errno\": 5}]");
    build();
    ASSERT_EQ(report_->adapter_count, 2);
    EXPECT_EQ(report_->adapters[0]->kiv_count, 2);
    // The record without a serial stays in device order, after the adapter of zcd0 and zcd1.
    const adapter_record *lone = report_->adapters[1];
    EXPECT_TRUE(lone->no_adapter);
    ASSERT_EQ(lone->kiv_count, 1);
    EXPECT_EQ(device_text(lone->kivs[0], "device_name"), "zcd2");
    for (std::size_t f = 0; f < adapter_field_count; ++f)
        EXPECT_EQ(lone->values[f], nullptr);
    EXPECT_EQ(report_->dual_boards, 1);
    EXPECT_EQ(report_->other_boards + report_->unknown_boards, 0);
}

// A card that opens at its probe but not for its record is left out without a message, and the
// walk goes on to the later cards without starting over.
TEST_F(Walk, DeviceFailingItsOpenIsLeftOut) {
    zcdsim_fault f = zcdsim_fault_errno(1, ZCDSIM_OP_OPEN, EACCES);
    f.skip = 1;  // the iteration's probe opens; the walk's open fails
    // One failure is enough, since the walk opens the card once for its record. With skip it picks
    // out the second open of node 1.
    f.count = 1;
    ASSERT_EQ(zcdsim_add_fault(&f), 0);
    // The captures start before the walk, so anything it prints is caught; both streams must stay
    // empty for a card that is left out.
    zarn::test::stream_capture out(stdout), err(stderr);
    build();
    EXPECT_EQ(out.finish(), "");
    EXPECT_EQ(err.finish(), "");
    EXPECT_EQ(report_->devices_found, 2);
    // An open refused with EACCES is not a lock: the card counts neither as found nor as locked.
    EXPECT_EQ(report_->devices_locked, 0);
    ASSERT_EQ(report_->adapter_count, 2);
    ASSERT_EQ(report_->adapters[0]->kiv_count, 1);
    EXPECT_EQ(device_text(report_->adapters[0]->kivs[0], "device_name"), "zcd0");
    EXPECT_EQ(device_text(report_->adapters[1]->kivs[0], "device_name"), "zcd2");
    // One probe per index: the walk did not start over after the failed open.
    for (int node = 3; node <= 254; ++node) {
        // Nodes 0 to 2 are not checked here because a present card is opened again for its record
        // and so has more than one open.
        EXPECT_EQ(count_requests(node, ZCDSIM_OP_OPEN), 1) << node;
    }
}

TEST_F(Walk, HostWithoutDevices) {
    for (int node = 0; node < 3; ++node)
        ASSERT_EQ(zcdsim_set_node_present(node, 0), 0);
    // A host without cards is a success: build() expects true and gets a report whose counters are
    // all 0, not a missing report.
    build();
    ASSERT_NE(report_, nullptr);
    EXPECT_EQ(report_->adapter_count, 0);
    EXPECT_EQ(report_->devices_found, 0);
    EXPECT_EQ(report_->devices_locked, 0);
    EXPECT_EQ(report_->other_boards + report_->tamrel_boards + report_->dual_boards +
                  report_->pelgrin_boards + report_->unknown_boards,
              0);
}

TEST_F(Walk, NamedDevice) {
    ASSERT_TRUE(build_status_report("/dev/zcd1", &report_, true, true, true));
    EXPECT_EQ(report_->devices_found, 1);
    ASSERT_EQ(report_->adapter_count, 1);
    EXPECT_STREQ(report_->adapters[0]->serial, "AD1411Z0001");
    // The dual board is counted even though one of its two cards was asked for. The counter
    // follows the kind stored on the board, not the number of devices in the record.
    EXPECT_EQ(report_->dual_boards, 1);
    ASSERT_EQ(report_->adapters[0]->kiv_count, 1);
    EXPECT_EQ(device_text(report_->adapters[0]->kivs[0], "device_name"), "zcd1");
    EXPECT_EQ(report_->adapters[0]->kivs[0]->vsu_count, 1);
}

TEST_F(Walk, NamedDeviceThatDoesNotExist) {
    zarn::test::stream_capture out(stdout), err(stderr);
    // This message goes to standard output, while the messages about locked devices go to standard
    // error. After the failure report_ has to be null, so the caller is not left with a half-built
    // model.
    EXPECT_FALSE(build_status_report("/dev/zcd9", &report_, true, true, true));
    EXPECT_EQ(out.finish(),
              "Error: could not open device '/dev/zcd9'.  Check that device exists.\n");
    EXPECT_EQ(err.finish(), "");
    EXPECT_EQ(report_, nullptr);
}

// ---- the walk with injected entry points: a device locked by another process -------------

// Open entry that answers 87 for the listed calls (1-based) and the library's open otherwise.
struct locking_open {
    // The entry is a plain function pointer without a context argument, so its counter and mask
    // have to be static. They outlive a test, which is why table() sets both again.
    static inline int calls = 0;
    // Bit n stands for call n. Counting starts at 1, so bit 0 is never looked at, and call numbers
    // must stay below the 32 bits of the mask.
    static inline std::uint32_t locked_mask = 0;
    static qim_error_code_t open(zarn_handle_t *device, qim_error_t *err) {
        // Counted before the mask is tested, so the first open is call 1. The slot in the error is
        // calls - 1: a mask of 1u << 2 refuses the second open and reports slot 1.
        ++calls;
        if ((locked_mask >> calls & 1u) != 0) {
            return zarn_set_errorf(87, err, 4242, calls - 1);
        }
        return zarn_open(device, err);
    }
    // Starts from the complete driver set and replaces open_device alone. Adapters keep the
    // library's open, so their opens neither move the counter nor meet the mask.
    static sdk_entry_table table(std::uint32_t mask) {
        calls = 0;
        locked_mask = mask;
        sdk_entry_table t{};
        select_sdk_entries(true, &t);
        t.open_device = open;
        return t;
    }
};

class LockedWalk : public Walk {
  protected:
    void SetUp() override {
        Walk::SetUp();
        // These tests call the collect functions directly, without build_status_report, so the
        // report has to exist first. Zeroed memory gives counters of 0 and empty lists, which the
        // exact totals below depend on.
        report_ = static_cast<status_report *>(std::calloc(1, sizeof(status_report)));
        ASSERT_NE(report_, nullptr);
    }
};

TEST_F(LockedWalk, SecondOfThreeDevicesLocked) {
    const sdk_entry_table table = locking_open::table(1u << 2);
    zarn::test::stream_capture out(stdout), err(stderr);
    // One locked device does not make the whole walk fail. It is reported on standard error,
    // counted as locked, and left out of the records.
    EXPECT_TRUE(collect_all_devices(report_, table, true, true));
    EXPECT_EQ(err.finish(),
              "Error: The pid:4242 currently holds a lock on the device in slot 1.\n");
    EXPECT_EQ(out.finish(), "");
    EXPECT_EQ(report_->devices_found, 2);
    EXPECT_EQ(report_->devices_locked, 1);
    ASSERT_EQ(report_->adapter_count, 2);
    ASSERT_EQ(report_->adapters[0]->kiv_count, 1);
    EXPECT_EQ(device_text(report_->adapters[0]->kivs[0], "device_name"), "zcd0");
    ASSERT_EQ(report_->adapters[1]->kiv_count, 1);
    EXPECT_EQ(device_text(report_->adapters[1]->kivs[0], "device_name"), "zcd2");
}

TEST_F(LockedWalk, EveryDeviceLocked) {
    // Bits 1, 2 and 3 refuse the opens of all three cards. The walk still returns true, so the
    // caller has to look at devices_locked to tell this from a host without cards.
    const sdk_entry_table table = locking_open::table(0b1110);
    zarn::test::stream_capture err(stderr);
    EXPECT_TRUE(collect_all_devices(report_, table, true, true));
    const std::string lines = err.finish();
    EXPECT_EQ(lines,
              "Error: The pid:4242 currently holds a lock on the device in slot 0.\n"
              "Error: The pid:4242 currently holds a lock on the device in slot 1.\n"
              "Error: The pid:4242 currently holds a lock on the device in slot 2.\n");
    EXPECT_EQ(report_->adapter_count, 0);
    EXPECT_EQ(report_->devices_found, 0);
    EXPECT_EQ(report_->devices_locked, 3);
}

TEST_F(LockedWalk, NamedDeviceLocked) {
    const sdk_entry_table table = locking_open::table(1u << 1);
    zarn::test::stream_capture out(stdout), err(stderr);
    // For a single named device a lock is a failure, unlike in the walk over all devices, but it
    // is still counted in devices_locked.
    EXPECT_FALSE(collect_one_device("/dev/zcd0", report_, table, true, true));
    EXPECT_EQ(err.finish(),
              "Error: The pid:4242 currently holds a lock on the device in slot 0.\n");
    EXPECT_EQ(out.finish(), "");
    EXPECT_EQ(report_->devices_locked, 1);
    EXPECT_EQ(report_->devices_found, 0);
    EXPECT_EQ(report_->adapter_count, 0);
}

// The iteration's own failure ends the walk with its message.
TEST_F(LockedWalk, FailedIteration) {
    sdk_entry_table table{};
    select_sdk_entries(true, &table);
    // Captures nothing, so it converts to the function pointer of the table. It fails at the first
    // step with error 9, whose text ends the message expected below.
    table.iterate_devices = [](zarn_handle_t **, bool, qim_error_t *err) {
        zarn_set_error(9, err);
        return false;
    };
    zarn::test::stream_capture err(stderr);
    EXPECT_FALSE(collect_all_devices(report_, table, true, true));
    EXPECT_EQ(err.finish(), "Failed to iterate Kivara: Failed to communicate with device.\n");
    EXPECT_EQ(report_->adapter_count, 0);
}

// The entries are compared by address, so no simulator is needed. The sets differ in how handles
// are made; opening and destroying go through the same functions in both.
TEST(SdkEntries, TheTwoSets) {
    sdk_entry_table loaded{}, registers{};
    select_sdk_entries(true, &loaded);
    select_sdk_entries(false, &registers);
    EXPECT_EQ(loaded.create_device_by_name, &zarn_kiv_create_by_name);
    EXPECT_EQ(loaded.iterate_devices, &zarn_kiv_iterate);
    EXPECT_EQ(loaded.create_adapter, &zarn_adapter_create);
    EXPECT_EQ(registers.create_device_by_name, &zarn_csr_kiv_create_by_pci_addr_str);
    EXPECT_EQ(registers.iterate_devices, &zarn_csr_kiv_iterate);
    EXPECT_EQ(registers.create_adapter, &zarn_csr_adapter_create);
    for (const sdk_entry_table *t : {&loaded, &registers}) {
        EXPECT_EQ(t->open_device, &zarn_open);
        EXPECT_EQ(t->open_adapter, &zarn_open);
        EXPECT_EQ(t->destroy_device, &zarn_destroy);
        EXPECT_EQ(t->destroy_adapter, &zarn_destroy);
    }
}

}  // namespace
}  // namespace qim::test
