// The media event log handle through its exported functions, against the simulated cards:
// the round trip from one card through XML into another, the order of the write-back's
// requests, and every failure path keeping the card's log intact where it must.
#include <gtest/gtest.h>
#include <tinyxml.h>
#include <zarn/mel.h>
#include <zarn/zarn.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "../kiv/kiv_sim_fixture.hpp"
#include "capture.hpp"
#include "log_builder.hpp"

namespace {

using mel_test::hex;
using mel_test::log_builder;

// Checks the media event log handle by what reaches the card: a test plants a log as bytes, reads
// it through a handle into XML or writes XML back, and compares the card's stored log and the
// exact list of driver requests. The constants are the request codes those lists are built from.
// write_back() clears the recorded calls just before the write, so sent() shows that write alone.
// A successful write locks, checks, clears, adds the events between mode 1 and mode 0, and
// unlocks; a refusal must come before the clear for the old log to survive.
constexpr uint32_t channel_info = 0xc0f06801, add_event = 0x43f86804, mel_mode = 0x40046806,
                   mel_clear = 0x00006807, mel_query = 0xc008680e, ch_lock = 0x4004680b,
                   ch_unlock = 0x4004680c, device_info = 0xc388681b;

// A log with one event of every kind that plays back into the same bytes, in the header
// of the default card 0.
std::vector<uint8_t> replayable_log() {
    // The builder's default of 32 pads is replaced by 25. Each size is filled in when the next
    // entity starts: the first has 4 bytes of tag and size and 22 of payload, so 26. The value
    // 3000000000 does not fit a signed 32-bit number, and ~0 - 1 is one below the all-ones count
    // that stands for a missing one. Kind 4 is left out because it cannot play back as logged.
    return log_builder(3, "KV1411Z0101")
        .at(4, 25, 4)
        .entity(0, 1)
        .u16(40)
        .u32(2)
        .u16(0)
        .u16(0)
        .u32(3)
        .u16(479)
        .u16(0)
        .u32(255)
        .entity(2, 1)
        .u64(3000000000u)
        .entity(2, 2)
        .u64(4096)
        .entity(2, 3)
        .u64(77)
        .entity(2, 4)
        .entity(0, 2)
        .u16(41)
        .u32(1)
        .u16(33)
        .u16(0)
        .entity(0, 3)
        .u16(42)
        .u32(0)
        .entity(2, 1)
        .u64(~0ull - 1)
        .entity(0, 5)
        .u16(0xFFFF)
        .text8("scanner")
        .text8("worn")
        .u32(2)
        .u16(1)
        .u16(9)
        .u16(300)
        .u16(8)
        .entity(0, 6)
        .u32(123)
        .u32(0)
        .u32(1)
        .u32(2)
        .u32(3)
        .bytes();
}

// The node number picks the simulated card. The static helpers work on the simulator directly, the
// others go through the library's handles.
class MelHandle : public kiv_test::KivSim {
  protected:
    zarn_handle_t *log_handle() {
        zarn_handle_t *h = nullptr;
        qim_error_t e;
        EXPECT_EQ(zarn_kiv_mel_create(&h, &e), 0u) << e.message;
        keep(h);
        return h;
    }
    // The value is JSON text, so a string brings its own quotes. Node 1 with the key serial
    // becomes the path nodes.1.card.serial.
    static void card(int node, const char *key, const std::string &json) {
        const std::string path = "nodes." + std::to_string(node) + ".card." + key;
        ASSERT_EQ(zcdsim_set_json(path.c_str(), json.c_str()), 0) << path;
    }
    static std::string card_json(int node, const char *key) {
        // The JSON comes back as stored, quotes included; a failed read gives an empty string,
        // which no quoted log equals.
        std::vector<char> buf(1 << 20);
        const std::string path = "nodes." + std::to_string(node) + ".card." + key;
        return zcdsim_get_json(path.c_str(), buf.data(), buf.size()) == 0 ? buf.data() : "";
    }
    static void set_log(int node, const std::vector<uint8_t> &log) {
        card(node, "mel_log", "\"" + hex(log) + "\"");
    }
    // The card's log as XML text, read through a new log handle.
    std::string saved_xml(int node, bool pretty = false) {
        zarn_handle_t *mel = log_handle();
        qim_error_t e;
        // Has to come before the text is asked for, because the conversion runs once and keeps its
        // layout. The 7 shows that a non-zero value other than 1 turns the option on too.
        EXPECT_EQ(zarn_kiv_mel_set_pretty_print(mel, pretty ? 7 : 0, &e), 0u) << e.message;
        EXPECT_EQ(zarn_kiv_mel_read_from_kiv(mel, device(static_cast<uint32_t>(node)), &e), 0u)
            << e.message;
        char *text = nullptr;
        EXPECT_EQ(zarn_kiv_mel_write_to_xml(mel, &text, &e), 0u) << e.message;
        // The text belongs to the handle, so it is copied into the returned string.
        return text != nullptr ? text : "";
    }
    // Writes `xml` into the card of `node` with a new log handle; the code, the record and
    // standard error.
    qim_error_code_t write_back(int node, const char *xml, qim_error_t *e,
                                std::string *diagnostics = nullptr, bool ignore = false) {
        zarn_handle_t *mel = log_handle();
        // Expects success even for malformed text: the handle takes it as it is, and the errors
        // come out of the write.
        EXPECT_EQ(zarn_kiv_mel_read_from_xml(mel, xml, e), 0u);
        EXPECT_EQ(zarn_kiv_mel_set_ignore_incompatibility(mel, ignore, e), 0u);
        zarn_handle_t *kiv = device(static_cast<uint32_t>(node));
        // The device handle is made first, so requests from opening it are gone from the record
        // and do not mix with the write's.
        clear_log();
        zarn::test::stream_capture err(stderr);
        const qim_error_code_t code = zarn_kiv_mel_write_to_kiv(mel, kiv, e);
        const std::string printed = err.finish();
        if (diagnostics != nullptr) {
            *diagnostics = printed;
        }
        return code;
    }
    // The driver requests of the log without the node's open and its driver check (a write
    // starts with the 'h'1 of the channel object it locks), 'h'6 shown with its value (0x40046806 +
    // value << 32).
    std::vector<uint64_t> sent() const {
        std::vector<uint64_t> out;
        for (const zcdsim::test::Call &c : calls()) {
            if (c.code == ZCDSIM_OP_OPEN || c.code == ZCDSIM_OP_CLOSE ||
                c.code == kiv_test::code::api_version || c.code == kiv_test::code::driver_version) {
                continue;
            }
            uint64_t shown = c.code;
            // Mode requests share one code and differ in their first input byte, which goes above
            // the 32 bits of the code: value 1 shows as 0x140046806, value 0 as the bare code.
            if (c.code == mel_mode && c.in.size() >= 1) {
                shown |= uint64_t{c.in[0]} << 32;
            }
            out.push_back(shown);
        }
        return out;
    }
};

constexpr uint64_t mode(uint8_t value) {
    return mel_mode | uint64_t{value} << 32;
}

TEST_F(MelHandle, RoundTripGivesTheSecondCardTheSameLog) {
    set_log(0, replayable_log());
    // Without the matching serial the write would be refused, as the case of another serial below
    // shows.
    card(1, "serial", "\"KV1411Z0101\"");
    const std::string xml = saved_xml(0);
    TiXmlDocument parsed;
    parsed.Parse(xml.c_str());
    ASSERT_FALSE(parsed.Error()) << xml;

    qim_error_t e;
    ASSERT_EQ(write_back(1, xml.c_str(), &e), 0u) << e.message;
    EXPECT_EQ(card_json(1, "mel_log"), "\"" + hex(replayable_log()) + "\"");
    EXPECT_EQ(card_json(1, "mel_persisted"), card_json(1, "mel_log"));
    // device_info is asked because the XML names a serial; the second channel_info belongs to the
    // checks before the clear. Five add_event follow, one for each event of the log, and mode(0)
    // saves the result, which is why mel_persisted matches.
    const std::vector<uint64_t> expected = {
        channel_info, ch_lock,   device_info, channel_info, mel_clear, mode(1),  add_event,
        add_event,    add_event, add_event,   add_event,    mode(0),   ch_unlock};
    EXPECT_EQ(sent(), expected);
}

TEST_F(MelHandle, EventThatCannotPlayBackLeavesTheCardLogUntouched) {
    // An initialization failure as the card logs it has no quarantine action, which the
    // playback requires.
    const std::vector<uint8_t> log =
        log_builder(3, "KV1411Z0101").at(4, 25, 4).entity(0, 2).u16(1).u32(0).entity(0, 4).bytes();
    set_log(0, log);
    const std::string xml = saved_xml(0);
    qim_error_t e;
    std::string printed;
    // The first event is good, yet no add_event is sent: the events are checked before the clear,
    // so a bad one further on still leaves the card alone.
    EXPECT_EQ(write_back(0, xml.c_str(), &e, &printed), ZARN_ERR_EB_MAP_TRANSFER_FAILED);
    EXPECT_STREQ(e.message, "Failed to transfer EB map to driver memory.");
    EXPECT_EQ(printed,
              "Missing action in initalization error at line 1 in uzcd_mel_playback_events.\n");
    EXPECT_EQ(sent(),
              (std::vector<uint64_t>{channel_info, ch_lock, device_info, channel_info, ch_unlock}));
    EXPECT_EQ(card_json(0, "mel_log"), "\"" + hex(log) + "\"");
}

TEST_F(MelHandle, RefusalsBeforeTheClearKeepTheLog) {
    const std::vector<uint8_t> log = log_builder(3, "KV1411Z0101").entity(0, 4).bytes();
    // The request lists show how far each case gets. The serial has to be compared with the card,
    // hence its device_info; the other three fail on the text alone. In none of them does
    // mel_clear appear, and the lock is given back each time.
    const struct {
        const char *name;
        const char *xml;
        qim_error_code_t code;
        std::vector<uint64_t> requests;
    } cases[] = {
        {"not XML", "<media_event_log", ZARN_ERR_INVALID_INPUT, {channel_info, ch_lock, ch_unlock}},
        {"another serial",
         "<media_event_log serial=\"A1\"/>",
         63,
         {channel_info, ch_lock, device_info, ch_unlock}},
        {"version 4",
         "<media_event_log version=\"4\"/>",
         ZARN_ERR_MEL_INCOMPATIBLE,
         {channel_info, ch_lock, ch_unlock}},
        {"no log element",
         "<other/>",
         ZARN_ERR_MEL_INCOMPATIBLE,
         {channel_info, ch_lock, ch_unlock}},
    };
    for (const auto &c : cases) {
        set_log(0, log);
        qim_error_t e;
        EXPECT_EQ(write_back(0, c.xml, &e), c.code) << c.name;
        EXPECT_EQ(e.code, c.code) << c.name;
        EXPECT_EQ(sent(), c.requests) << c.name;
        EXPECT_EQ(card_json(0, "mel_log"), "\"" + hex(log) + "\"") << c.name;
    }
}

TEST_F(MelHandle, IgnoringIncompatibilityPlaysIntoAnyCard) {
    qim_error_t e;
    // Serial A1 is refused in the test above. Here neither device_info nor the second channel_info
    // is sent, so the checks are skipped and not merely overruled.
    ASSERT_EQ(write_back(0,
                         "<media_event_log serial=\"A1\"><event type=\"erase failure\" "
                         "leb=\"3\"/></media_event_log>",
                         &e, nullptr, true),
              0u)
        << e.message;
    EXPECT_EQ(sent(), (std::vector<uint64_t>{channel_info, ch_lock, mel_clear, mode(1), add_event,
                                             mode(0), ch_unlock}));
    // A text without a log element then clears the card's log and persists it.
    set_log(0, log_builder().entity(0, 4).bytes());
    ASSERT_EQ(write_back(0, "<other/>", &e, nullptr, true), 0u) << e.message;
    EXPECT_EQ(sent(), (std::vector<uint64_t>{channel_info, ch_lock, mel_clear, mode(1), mode(0),
                                             ch_unlock}));
    // The clear drops the entities and keeps the header, so what remains is the builder's 165
    // bytes with the serial SER1 planted above.
    EXPECT_EQ(card_json(0, "mel_log"), "\"" + hex(log_builder().bytes()) + "\"");
}

TEST_F(MelHandle, NullTextClearsAndPersists) {
    set_log(0, log_builder().entity(0, 4).bytes());
    qim_error_t e;
    // Null given as XML means an empty log, which needs no check against the card. A handle that
    // never got any XML is refused instead, as the test of the options shows.
    ASSERT_EQ(write_back(0, nullptr, &e), 0u) << e.message;
    EXPECT_EQ(sent(), (std::vector<uint64_t>{channel_info, ch_lock, mel_clear, mode(1), mode(0),
                                             ch_unlock}));
    EXPECT_EQ(card_json(0, "mel_persisted"), "\"" + hex(log_builder().bytes()) + "\"");
}

TEST_F(MelHandle, DriverFailuresDuringTheWrite) {
    const char *xml =
        "<media_event_log><event type=\"erase failure\" leb=\"3\"/><event type=\"erase "
        "failure\" leb=\"4\"/></media_event_log>";
    // skip is how many matching requests pass before one fails: for mel_mode with 1, mode(1) goes
    // through and mode(0), the saving, is refused. After a refused event nothing is saved and only
    // the unlock follows. A refused clear does not stop the write: mode(1) is left out, the events
    // still go in, and the result is 0. With the lock refused there is no unlock, as nothing is
    // held.
    const struct {
        const char *name;
        uint32_t code;
        uint32_t skip;
        int err;
        qim_error_code_t result;
        std::vector<uint64_t> requests;
    } cases[] = {
        {"second event refused",
         add_event,
         1,
         EIO,
         64,
         {channel_info, ch_lock, channel_info, mel_clear, mode(1), add_event, add_event,
          ch_unlock}},
        {"persist refused",
         mel_mode,
         1,
         EIO,
         64,
         {channel_info, ch_lock, channel_info, mel_clear, mode(1), add_event, add_event, mode(0),
          ch_unlock}},
        {"clear refused",
         mel_clear,
         0,
         EIO,
         0,
         {channel_info, ch_lock, channel_info, mel_clear, add_event, add_event, mode(0),
          ch_unlock}},
        {"lock refused", ch_lock, 0, EBUSY, ZARN_ERR_CHANNEL_LOCK_FAILED, {channel_info, ch_lock}},
        {"channel cannot open",
         channel_info,
         0,
         EIO,
         ZARN_ERR_COMMUNICATION_FAILED,
         {channel_info}},
    };
    for (const auto &c : cases) {
        // A fault left over from the case before must not strike in this one.
        zcdsim_clear_faults();
        fail(0, c.code, c.err, 1, c.skip);
        qim_error_t e;
        EXPECT_EQ(write_back(0, xml, &e), c.result) << c.name;
        EXPECT_EQ(sent(), c.requests) << c.name;
    }
}

TEST_F(MelHandle, XmlTextIsHandedOutAsHeld) {
    zarn_handle_t *mel = log_handle();
    qim_error_t e;
    // A non-null start value proves that the failing call itself sets the pointer to null.
    char *text = reinterpret_cast<char *>(1);
    EXPECT_EQ(zarn_kiv_mel_write_to_xml(mel, &text, &e), ZARN_ERR_INVALID_INPUT);
    EXPECT_STREQ(e.message, "Invalid input.");
    EXPECT_EQ(text, nullptr);
    // The doubled blank and the blank before the bracket would be lost in a parse and reprint, so
    // they show that the text is kept as given, even with pretty print on.
    const char *given = "<media_event_log  serial=\"X\" ></media_event_log>";
    ASSERT_EQ(zarn_kiv_mel_read_from_xml(mel, given, &e), 0u);
    ASSERT_EQ(zarn_kiv_mel_set_pretty_print(mel, 1, &e), 0u);
    ASSERT_EQ(zarn_kiv_mel_write_to_xml(mel, &text, &e), 0u);
    EXPECT_STREQ(text, given);
    EXPECT_NE(text, given) << "a copy";
    char *again = nullptr;
    ASSERT_EQ(zarn_kiv_mel_write_to_xml(mel, &again, &e), 0u);
    // Asking twice gives the same pointer, so the text is held by the handle and not made anew for
    // each call.
    EXPECT_EQ(again, text);
    // Null XML counts as held: the call succeeds with a null text, unlike the fresh handle above.
    ASSERT_EQ(zarn_kiv_mel_read_from_xml(mel, nullptr, &e), 0u);
    ASSERT_EQ(zarn_kiv_mel_write_to_xml(mel, &again, &e), 0u);
    EXPECT_EQ(again, nullptr) << "an empty log";
    EXPECT_EQ(zarn_kiv_mel_write_to_xml(mel, nullptr, &e), ZARN_ERR_INVALID_INPUT);
}

TEST_F(MelHandle, CardLogConvertsOnceIndentedOrOnOneLine) {
    set_log(0, log_builder(3, "KV1411Z0101").entity(0, 2).u16(5).u32(1).u16(1).u16(2).bytes());
    const std::string root =
        "<media_event_log version=\"3\" major=\"0\" minor=\"0\" micro=\"0\" serial=\"KV1411Z0101\" "
        "pads=\"32\" planes=\"2\" banks=\"8\" blocks=\"2760\" program-time=\"1397001600\">";
    EXPECT_EQ(saved_xml(0, true), "<?xml version=\"1.0\" ?>\n" + root +
                                      "\n    <event type=\"erase failure\" leb=\"5\">\n"
                                      "        <failure chip=\"1\" peb=\"2\" />\n"
                                      "    </event>\n</media_event_log>\n");
    EXPECT_EQ(saved_xml(0, false), "<?xml version=\"1.0\" ?>" + root +
                                       "<event type=\"erase failure\" leb=\"5\"><failure "
                                       "chip=\"1\" peb=\"2\" /></event></media_event_log>");
    zarn_handle_t *mel = log_handle();
    qim_error_t e;
    ASSERT_EQ(zarn_kiv_mel_read_from_kiv(mel, device(0), &e), 0u);
    char *first = nullptr, *second = nullptr;
    ASSERT_EQ(zarn_kiv_mel_write_to_xml(mel, &first, &e), 0u);
    clear_log();
    ASSERT_EQ(zarn_kiv_mel_set_pretty_print(mel, 1, &e), 0u);
    ASSERT_EQ(zarn_kiv_mel_write_to_xml(mel, &second, &e), 0u);
    // The changed option has no effect on a log already converted: the same text comes back and
    // the card is not asked again.
    EXPECT_EQ(second, first) << "not converted again";
    EXPECT_TRUE(sent().empty());
}

TEST_F(MelHandle, LogThatDoesNotConvertIsInvalidInputEveryTime) {
    // size(0) applies to the entity being built, the second one, and replaces the size counted at
    // its end. Its tag is 0 << 8 | 2, the 0x2 in the diagnostic. Fetching such a log still
    // succeeds; only the conversion fails.
    set_log(0, log_builder().entity(0, 4).entity(0, 2).size(0).u16(1).u32(0).bytes());
    zarn_handle_t *mel = log_handle();
    qim_error_t e;
    ASSERT_EQ(zarn_kiv_mel_read_from_kiv(mel, device(0), &e), 0u);
    // The failure is not remembered, so the second attempt converts and prints again. The capture
    // is inside the loop to get each attempt's line by itself.
    for (int attempt = 0; attempt < 2; ++attempt) {
        char *text = reinterpret_cast<char *>(1);
        zarn::test::stream_capture err(stderr);
        EXPECT_EQ(zarn_kiv_mel_write_to_xml(mel, &text, &e), ZARN_ERR_INVALID_INPUT);
        EXPECT_EQ(err.finish(), "Invalid entity tag 0x2 size of 0 bytes in uzcd_mel_parse_log.\n")
            << "converted again on attempt " << attempt;
        EXPECT_EQ(text, nullptr);
        EXPECT_STREQ(e.message, "Invalid input.");
    }
}

TEST_F(MelHandle, FailedFetchLeavesTheHandleEmpty) {
    zarn_handle_t *mel = log_handle();
    qim_error_t e;
    // Gives the handle something to lose, so that finding it empty after the failed fetch means
    // something.
    ASSERT_EQ(zarn_kiv_mel_read_from_xml(mel, "<media_event_log/>", &e), 0u);
    fail(0, mel_query, EIO);
    zarn::test::stream_capture err(stderr);
    const qim_error_code_t code = zarn_kiv_mel_read_from_kiv(mel, device(0), &e);
    err.finish();
    EXPECT_NE(code, 0u);
    EXPECT_EQ(e.code, code);
    char *text = nullptr;
    EXPECT_EQ(zarn_kiv_mel_write_to_xml(mel, &text, &e), ZARN_ERR_INVALID_INPUT)
        << "the XML read before is gone";
}

TEST_F(MelHandle, HandleAndOptionChecks) {
    zarn_handle_t *mel = log_handle();
    zarn_handle_t *kiv = device(0);
    qim_error_t e;
    EXPECT_EQ(zarn_kiv_mel_read_from_kiv(kiv, kiv, &e), ZARN_ERR_INVALID_HANDLE)
        << "not a log handle";
    EXPECT_EQ(zarn_kiv_mel_read_from_kiv(mel, mel, &e), ZARN_ERR_INVALID_HANDLE)
        << "not a device handle";
    EXPECT_EQ(zarn_kiv_mel_write_to_kiv(mel, nullptr, &e), ZARN_ERR_INVALID_HANDLE);
    EXPECT_EQ(zarn_kiv_mel_write_to_kiv(nullptr, kiv, &e), ZARN_ERR_INVALID_HANDLE);
    // A device handle is valid but lacks this option, hence another code than for null.
    EXPECT_EQ(zarn_kiv_mel_set_pretty_print(kiv, 1, &e), ZARN_ERR_METHOD_NOT_SUPPORTED)
        << "setter on another kind";
    EXPECT_EQ(zarn_kiv_mel_set_pretty_print(nullptr, 1, &e), ZARN_ERR_INVALID_HANDLE);
    EXPECT_EQ(zarn_kiv_mel_create(nullptr, &e), ZARN_ERR_INVALID_INPUT);
    EXPECT_EQ(zarn_kiv_mel_write_to_kiv(mel, kiv, &e), ZARN_ERR_INVALID_INPUT) << "no XML held";

    // Locked library: the restricted option is refused and stays as it was.
    zarn_fini();
    unlock(false);
    EXPECT_EQ(zarn_kiv_mel_set_ignore_incompatibility(mel, 1, &e), ZARN_ERR_NOT_AVAILABLE);
    EXPECT_STREQ(e.message, "ignore_incompatibility is not available.");
    ASSERT_EQ(zarn_kiv_mel_read_from_xml(mel, "<media_event_log serial=\"A1\"/>", &e), 0u);
    zarn::test::stream_capture err(stderr);
    // The serial check still applies, which shows that the refused option stayed off.
    EXPECT_EQ(zarn_kiv_mel_write_to_kiv(mel, kiv, &e), ZARN_ERR_MEL_INCOMPATIBLE);
}

}  // namespace
