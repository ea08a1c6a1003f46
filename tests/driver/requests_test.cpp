// The request wrappers against the simulated driver: what each one sends, byte for byte, and
// what it makes of the answer, including answers of failed requests.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "driver_sim.hpp"
#include "qim/driver/uzcd.hpp"
#include "qim/driver/uzcd_requests.hpp"

namespace {

using namespace driver_test;

// Record fields are packed and may be misaligned: expectations compare copies (+field), never
// references to them.

class RequestTest : public DriverSimTest {
  protected:
    // The channel needs the open node, and the simulator must be ready before either. A failed
    // assertion here skips the test body but not TearDown, which therefore has to cope with null
    // pointers.
    void SetUp() override {
        DriverSimTest::SetUp();
        node_ = uzcd_open("/dev/zcd0");
        ASSERT_NE(node_, nullptr);
        channel_ = uzcd_channel_open(node_, 0);
        ASSERT_NE(channel_, nullptr);
        // Borrowed from node_, which closes it; the tests must not close it themselves.
        fd_ = node_->fd;
        // Drops the calls of the two opens, so that first_request() and codes() see only what the
        // test itself sends.
        zcdsim_log_clear();
    }
    // The channel goes first, because uzcd_close refuses a node with an open channel with EBUSY
    // and would leave it open. The base comes last, as both closes still run against the
    // simulator.
    void TearDown() override {
        if (channel_ != nullptr) {
            uzcd_channel_close(channel_);
        }
        if (node_ != nullptr) {
            uzcd_close(node_);
        }
        DriverSimTest::TearDown();
    }
    // Makes the next request of CODE succeed with the given answer bytes at offset 0.
    void succeed(uint32_t code, const std::vector<uint8_t> &bytes = {}) {
        // Node 0 is the one SetUp opened; an answer scripted for another node would never be used.
        answer_once(0, code, 0, bytes);
    }

    uzcd_device *node_ = nullptr;
    uzcd_channel *channel_ = nullptr;
    int fd_ = -1;
};

// ---- generated pass-through wrappers ---------------------------------------------------------

// The argument type a pass-through wrapper takes for a row: the record the table names, or a
// byte array of the code's size where the consumer lays the record out.
template <typename Declared, size_t Size>
struct pass_argument {
    using type = Declared;
};
// Chosen for table rows whose record is void. The array makes sizeof give the code's size, where a
// declared record brings its own.
template <size_t Size>
struct pass_argument<void, Size> {
    using type = std::array<uint8_t, Size>;
};

// One row of the request table, reduced to what the test needs. The untyped record pointer lets
// wrappers with different argument types share one function pointer type; size says how many bytes
// it must point to.
struct pass_case {
    const char *name;
    uint32_t code;
    size_t size;
    bool prefix;
    int (*call)(int fd, void *record);
};
void PrintTo(const pass_case &c, std::ostream *os) {
    *os << c.name;
}

// Expands to one initializer with its trailing comma, so that the rows can simply follow each
// other in the array. The lambda captures nothing, which is what lets it convert to the plain
// function pointer, and it casts the buffer back to the type the wrapper takes.
#define PASS_CASE_pass(name, size, fit, record)                                            \
    {#name, uzcd_code::name, sizeof(pass_argument<record, size>::type),                    \
     uzcd_fit::fit == uzcd_fit::prefix, [](int fd, void *buffer) {                         \
         return uzcd_##name(fd, static_cast<pass_argument<record, size>::type *>(buffer)); \
     }},
// Rows of the other two shapes expand to nothing and so leave no gap in the array.
#define PASS_CASE_custom(name, size, fit, record)
#define PASS_CASE_none(name, size, fit, record)
// The shape column is pasted into the macro name and thereby picks the expansion. A new shape in
// the table does not compile until it has a macro here.
#define PASS_CASE(name, type, nr, code, dir, size, fit, record, shape) \
    PASS_CASE_##shape(name, size, fit, record)
// Built from the table itself, so a pass-through request added there is tested without a change
// here.
const pass_case pass_cases[] = {UZCD_REQUEST_TABLE(PASS_CASE)};
#undef PASS_CASE

class PassThrough : public RequestTest, public testing::WithParamInterface<pass_case> {};

TEST_P(PassThrough, HandsTheCallersRecordToTheDriverAndBack) {
    const pass_case &c = GetParam();
    // Records whose length the header gives are sent with a header saying "no data".
    std::vector<uint8_t> sent(c.size), reply(c.size);
    // The two patterns run differently, so an untouched buffer is not taken for an answer: byte 0
    // goes out as 5 and comes back as 3, byte 1 as 18 and 10. The cast keeps the low eight bits,
    // so byte 20 is sent as 265 - 256 = 9.
    for (size_t i = 0; i < c.size; ++i) {
        sent[i] = c.prefix ? 0 : static_cast<uint8_t>(i * 13 + 5);
        reply[i] = c.prefix ? 0 : static_cast<uint8_t>(i * 7 + 3);
    }
    // With all else zero, this one byte is what tells the reply from the record sent.
    if (c.prefix) {
        reply[0] = 0x5a;
    }
    // Error 0 turns the scripted fault into an answer that succeeds, with the result and bytes set
    // below.
    zcdsim_fault f = zcdsim_fault_errno(0, c.code, 0);
    f.result = 7;  // a driver's non-negative answer passes through
    f.answer = reply.data();
    f.answer_len = reply.size();
    ASSERT_EQ(zcdsim_add_fault(&f), 0);

    // The wrapper works on a copy, because the call overwrites it and the bytes sent are still
    // needed for the comparison.
    std::vector<uint8_t> buffer = sent;
    const int result = c.call(fd_, buffer.data());
    // Where the simulator models the request it may refuse this pattern; either way the
    // wrapper must hand over exactly the caller's bytes and give back what the driver did.
    const logged_call request = first_request();
    EXPECT_EQ(request.code, c.code);
    EXPECT_EQ(request.in, sent);
    EXPECT_EQ(buffer, request.out);
    EXPECT_EQ(result, request.result);
    // The scripted 7 and reply are due only if the simulator accepted the record; after a refusal
    // the comparisons above are the whole test.
    if (request.err == 0) {
        EXPECT_EQ(result, 7);
        EXPECT_EQ(buffer, reply);
    }
}

// The generator uses the case names as test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Wrappers, PassThrough, testing::ValuesIn(pass_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- what the hand-written wrappers send -----------------------------------------------------

struct sent_case {
    const char *name;
    // Gets both handles; each case uses the one its wrapper takes and ignores the other.
    std::function<int(int fd, uzcd_channel *channel)> call;
    uint32_t code;
    std::vector<uint8_t> in;  // the record as the driver receives it
};
void PrintTo(const sent_case &c, std::ostream *os) {
    *os << c.name;
}

// The leading words followed by zeros up to size: with_words(112, {0, 0x0203}) is 8 given bytes
// and 104 zeros. The size must cover the words, since resize would otherwise cut them off.
std::vector<uint8_t> with_words(size_t size, std::initializer_list<uint32_t> leading) {
    std::vector<uint8_t> bytes = words(leading);
    bytes.resize(size, 0);
    return bytes;
}

const uint32_t test_pid = 4242;

// Sixteen different bytes, 0xa0 to 0xaf, so that a shifted or shortened copy cannot match.
std::vector<uint8_t> identification_header() {
    std::vector<uint8_t> h(16);
    for (size_t i = 0; i < h.size(); ++i) {
        h[i] = static_cast<uint8_t>(0xa0 + i);
    }
    return h;
}

// The expected bytes fix the length of each record as well as its contents: words({1, 0}) stands
// for 01 and seven zero bytes. An empty list means that no record is sent at all, which holds for
// request_8 even though it is given the argument 81.
const sent_case sent_cases[] = {
    {"beacon_on", [](int fd, uzcd_channel *) { return uzcd_beacon_on(fd); }, uzcd_code::beacon_on,
     words({1, 0})},
    {"beacon_off", [](int fd, uzcd_channel *) { return uzcd_beacon_off(fd); },
     uzcd_code::beacon_off, words({0, 0})},
    {"beacon_get",
     [](int fd, uzcd_channel *) {
         // Left unset on purpose: it only receives the answer, and the record sent is the
         // wrapper's own.
         uint8_t state;
         return uzcd_beacon_get(fd, &state);
     },
     uzcd_code::beacon_get, words({2, 0})},
    {"ioctl_lock_acquire",
     [](int fd, uzcd_channel *) { return uzcd_ioctl_lock_acquire(fd, test_pid); },
     uzcd_code::ioctl_lock_acquire, words({1, test_pid})},
    {"ioctl_lock_release", [](int fd, uzcd_channel *) { return uzcd_ioctl_lock_release(fd); },
     uzcd_code::ioctl_lock_release, words({0, 0})},
    {"ioctl_lock_query",
     [](int fd, uzcd_channel *) {
         // The query shares its record layout with the other lock requests: the first word selects
         // the operation, and the second carries the pid only when acquiring.
         uint32_t holder;
         return uzcd_ioctl_lock_query(fd, &holder);
     },
     uzcd_code::ioctl_lock_query, words({2, 0})},
    {"ioctl_lock_clear", [](int fd, uzcd_channel *) { return uzcd_ioctl_lock_clear(fd); },
     uzcd_code::ioctl_lock_clear, words({3, 0})},
    {"attach", [](int fd, uzcd_channel *) { return uzcd_attach(fd, 0x24); }, uzcd_code::attach,
     words({0x24})},
    {"attach_plain", [](int fd, uzcd_channel *) { return uzcd_attach_plain(fd); },
     uzcd_code::attach_plain, words({0})},
    {"attach_all_online", [](int fd, uzcd_channel *) { return uzcd_attach_all_online(fd); },
     uzcd_code::attach_all_online, words({1})},
    {"detach", [](int fd, uzcd_channel *) { return uzcd_detach(fd); }, uzcd_code::detach,
     words({0})},
    {"detach_start",
     [](int fd, uzcd_channel *) {
         uint8_t ready;
         return uzcd_detach_start(fd, &ready);
     },
     uzcd_code::detach_start, words({0})},
    {"mel_set_mode", [](int fd, uzcd_channel *) { return uzcd_mel_set_mode(fd, 1); },
     uzcd_code::mel_set_mode, words({1})},
    {"channel_mel_persist",
     [](int, uzcd_channel *channel) { return uzcd_channel_mel_persist(channel); },
     uzcd_code::channel_mel_persist, words({0})},
    {"status",
     [](int fd, uzcd_channel *) {
         uzcd_status_record record;
         // Zeroed by the caller here, matching the 40 zero bytes expected.
         std::memset(&record, 0, sizeof record);
         return uzcd_status(fd, 0, &record);
     },
     uzcd_code::status, with_words(40, {0})},
    {"leb_info",
     [](int fd, uzcd_channel *) {
         uzcd_leb_record record;
         std::memset(&record, 0xee, sizeof record);  // the wrapper zeroes it
         return uzcd_leb_info(fd, 0, 0x0203, &record);
     },
     uzcd_code::leb_info, with_words(112, {0, 0x0203})},
    {"leb_lwl_retired",
     [](int fd, uzcd_channel *) {
         uint8_t retired;
         return uzcd_leb_lwl_retired(fd, 0x0102, &retired);
     },
     uzcd_code::leb_lwl_retired, with_words(112, {0, 0x0102})},
    // Bytes 6-7 after the 16-bit first LEB stay zero.
    {"count_good_lebs",
     [](int fd, uzcd_channel *) { return uzcd_count_good_lebs(fd, 0, 0xabcd, 77); },
     uzcd_code::count_good_lebs, words({0, 0xabcd, 77, 0})},
    {"channel_count_good_lebs",
     [](int, uzcd_channel *channel) { return uzcd_channel_count_good_lebs(channel, 3, 9); },
     uzcd_code::channel_count_good_lebs, words({0, 3, 9, 0})},
    {"channel_leb_map_check",
     [](int, uzcd_channel *channel) { return uzcd_channel_leb_map_check(channel); },
     uzcd_code::channel_leb_map_check, words({0, 0})},
    {"device_info",
     [](int fd, uzcd_channel *) {
         std::array<uint8_t, 904> record;
         // Marks the caller's bytes, which this wrapper sends on as they are, apart from the first
         // word.
         record.fill(0x11);
         return uzcd_device_info(fd, 0, &record);
     },
     uzcd_code::device_info,
     [] {
         std::vector<uint8_t> b(904, 0x11);
         // The first four bytes are the 0 passed as the second argument, written over the caller's
         // fill.
         std::memset(b.data(), 0, 4);
         return b;
     }()},
    {"clear_identification",
     [](int fd, uzcd_channel *) {
         uzcd_area_header header;
         const std::vector<uint8_t> h = identification_header();
         // Copies as many bytes as the header type holds, so that must not exceed the 16 the
         // vector provides.
         std::memcpy(header.bytes, h.data(), sizeof header.bytes);
         return uzcd_clear_identification(fd, &header);
     },
     uzcd_code::clear_identification,
     [] {
         std::vector<uint8_t> b = identification_header();
         b.resize(1056, 0);  // 16 header bytes, then 1040 zeros
         return b;
     }()},
    {"request_0",
     [](int fd, uzcd_channel *) {
         // A value that must not reach the driver: the wrapper sends a zero word whatever the
         // caller's variable holds.
         uint32_t value = 0xdeadbeef;
         return uzcd_request_0(fd, &value);
     },
     uzcd_code::request_0, words({0})},
    {"request_8",
     [](int fd, uzcd_channel *) { return uzcd_request_8(fd, 81); },
     uzcd_code::request_8,
     {}},
    {"channel_request_10",
     [](int, uzcd_channel *channel) { return uzcd_channel_request_10(channel, 10); },
     uzcd_code::channel_request_10, words({10})},
    {"request_15",
     [](int fd, uzcd_channel *) { return uzcd_request_15(fd); },
     uzcd_code::request_15,
     {}},
    {"request_57", [](int fd, uzcd_channel *) { return uzcd_request_57(fd, 57); },
     uzcd_code::request_57, words({57})},
    {"request_112",
     [](int fd, uzcd_channel *) {
         std::array<uint8_t, 16> record;
         // Only the last eight bytes of this fill arrive; the arguments 5 and 6 replace the first
         // eight.
         record.fill(0x22);
         return uzcd_request_112(fd, 5, 6, &record);
     },
     uzcd_code::request_112,
     [] {
         std::vector<uint8_t> b = words({5, 6});
         // Growing the vector fills just the new bytes, so the two words in front stay.
         b.resize(16, 0x22);
         return b;
     }()},
};

class SentBytes : public RequestTest, public testing::WithParamInterface<sent_case> {};

TEST_P(SentBytes, DriverReceivesTheDocumentedRecord) {
    const sent_case &c = GetParam();
    // The result is ignored, because the simulator may refuse a request and the bytes sent are
    // still right. A refusal with ENOTTY also sets off the version check, whose requests follow in
    // the log; hence only the first one is compared.
    c.call(fd_, channel_);
    const logged_call request = first_request();
    EXPECT_EQ(request.code, c.code);
    EXPECT_EQ(request.in, c.in);
}

INSTANTIATE_TEST_SUITE_P(Wrappers, SentBytes, testing::ValuesIn(sent_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- what the hand-written wrappers make of the answer ---------------------------------------

TEST_F(RequestTest, BeaconStateIsTheLowByteAndStaysOnFailure) {
    // The upper bytes of the answer must be dropped: 0x301 reads as 0x01.
    succeed(uzcd_code::beacon_get, words({0x301}));
    uint8_t state = 0xee;
    EXPECT_EQ(uzcd_beacon_get(fd_, &state), 0);
    EXPECT_EQ(state, 0x01);

    // On failure the caller's variable keeps its value, so 0xee must still be there.
    fail(0, uzcd_code::beacon_get, EIO);
    state = 0xee;
    EXPECT_EQ(uzcd_beacon_get(fd_, &state), -1);
    EXPECT_EQ(state, 0xee);
}

TEST_F(RequestTest, DetachReadyIsTheLowByteAndStaysOnFailure) {
    // 0x100 is the telling case: the word is not zero, but its low byte is, so the device does not
    // count as ready.
    const struct {
        uint32_t answered;
        uint8_t ready;
    } cases[] = {{0x1, 1}, {0x100, 0}, {0, 0}};
    for (const auto &c : cases) {
        succeed(uzcd_code::detach_start, words({c.answered}));
        uint8_t ready = 0xee;
        EXPECT_EQ(uzcd_detach_start(fd_, &ready), 0);
        EXPECT_EQ(ready, c.ready) << c.answered;
    }
    fail(0, uzcd_code::detach_start, EBUSY);
    uint8_t ready = 0xee;
    EXPECT_EQ(uzcd_detach_start(fd_, &ready), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(ready, 0xee);
}

// Three outcomes share one return value: 0 when the second word of the answer is set, -2 when it
// is zero, and the positive error number when the request fails. A caller testing for -1 would
// miss the failure.
TEST_F(RequestTest, LebMapCheckTellsAFailureFromNoMap) {
    succeed(uzcd_code::channel_leb_map_check, with_words(8, {0, 0}));
    EXPECT_EQ(uzcd_channel_leb_map_check(channel_), -2);
    succeed(uzcd_code::channel_leb_map_check, with_words(8, {0, 1}));
    EXPECT_EQ(uzcd_channel_leb_map_check(channel_), 0);
    fail(0, uzcd_code::channel_leb_map_check, EIO);
    EXPECT_EQ(uzcd_channel_leb_map_check(channel_), EIO);
}

TEST_F(RequestTest, GoodLebCountIsTheAnswerOrMinusOne) {
    // Offset 12 is the fourth word of the record, sent as zero and filled in by the driver. A
    // count is never negative, which leaves -1 free for failure.
    answer_once(0, uzcd_code::count_good_lebs, 12, words({37}));
    EXPECT_EQ(uzcd_count_good_lebs(fd_, 0, 0, 40), 37);
    fail(0, uzcd_code::count_good_lebs, EIO);
    EXPECT_EQ(uzcd_count_good_lebs(fd_, 0, 0, 40), -1);
    EXPECT_EQ(errno, EIO);
}

// Unlike the beacon and detach wrappers, these two overwrite the caller's variable even on
// failure. The zero then looks like a real answer, so the return value has to be checked first.
TEST_F(RequestTest, AnswersOfFailedRequestsReadAsZero) {
    fail(0, uzcd_code::leb_lwl_retired, EIO);
    uint8_t retired = 0xee;
    EXPECT_EQ(uzcd_leb_lwl_retired(fd_, 1, &retired), -1);
    EXPECT_EQ(retired, 0);

    fail(0, uzcd_code::ioctl_lock_query, EIO);
    uint32_t holder = 0xeeeeeeee;
    EXPECT_EQ(uzcd_ioctl_lock_query(fd_, &holder), -1);
    EXPECT_EQ(holder, 0u);
}

TEST_F(RequestTest, AnsweredFlagsAndHolderAreRead) {
    // Here the whole word counts: 0x100 gives 1, where the low-byte rule of the detach wrapper
    // would give 0.
    answer_once(0, uzcd_code::leb_lwl_retired, 12, words({0x100}));
    uint8_t retired = 0;
    EXPECT_EQ(uzcd_leb_lwl_retired(fd_, 1, &retired), 0);
    EXPECT_EQ(retired, 1);

    // The holder comes back in the second word, the place where an acquire sends its pid.
    answer_once(0, uzcd_code::ioctl_lock_query, 4, words({4321}));
    uint32_t holder = 0;
    EXPECT_EQ(uzcd_ioctl_lock_query(fd_, &holder), 0);
    EXPECT_EQ(holder, 4321u);

    // The wrapper turns the LEB state at offset 8 into a flag: state 0 sets it to 1, and state 2
    // clears it.
    const struct {
        uint32_t state;
        uint32_t unmapped;
    } cases[] = {{0, 1}, {2, 0}};
    for (const auto &c : cases) {
        answer_once(0, uzcd_code::channel_leb_info_check, 8, words({c.state}));
        uint32_t unmapped = 0xee;
        EXPECT_EQ(uzcd_channel_leb_info_check(channel_, 4, &unmapped), 0);
        EXPECT_EQ(unmapped, c.unmapped) << "LEB state " << c.state;
    }
}

TEST_F(RequestTest, StatusFieldsLieAtTheirOffsets) {
    // Counting words from 0, the state is word 1 at byte 4, the progress word 2 at byte 8 and
    // op_errno word 5 at byte 20. The two negative values show that those fields are read as
    // signed; an unsigned read of -3 would give 4294967293.
    std::vector<uint8_t> reply =
        words({0, 6, static_cast<uint32_t>(-3), 0, 0, static_cast<uint32_t>(-5), 2, 0x30, 1, 0});
    succeed(uzcd_code::status, reply);
    uzcd_status_record record{};
    EXPECT_EQ(uzcd_status(fd_, 0, &record), 0);
    EXPECT_EQ(+record.state, 6u);
    EXPECT_EQ(+record.progress, -3);
    EXPECT_EQ(+record.op_errno, -5);
    EXPECT_EQ(+record.op_state, 2u);
    EXPECT_EQ(+record.minimal_reason, 0x30u);
    EXPECT_EQ(+record.minimal_mode, 1);
}

// The part covers bytes 568 to 727 of the record. Its bytes count from 1 to 160, all different and
// none zero, so a copy that starts one byte off cannot match.
TEST_F(RequestTest, DeviceInfoPartIsThe160BytesAt568) {
    std::vector<uint8_t> part(160);
    for (size_t i = 0; i < part.size(); ++i) {
        part[i] = static_cast<uint8_t>(i + 1);
    }
    answer_once(0, uzcd_code::device_info_part, 568, part);
    uint8_t out[160] = {};
    EXPECT_EQ(uzcd_device_info_part(fd_, out), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 160), part);
    EXPECT_EQ(word_at(first_request().in, 0), 0u);
}

// A clear takes two requests, first the clear itself and then the mode. If the first fails, the
// second must not be sent, and the caller gets the first one's error.
TEST_F(RequestTest, MelClearPersistsOnlyAfterASuccessfulClear) {
    fail(0, uzcd_code::mel_clear, EIO);
    EXPECT_EQ(uzcd_mel_clear(fd_), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{uzcd_code::mel_clear}));

    // Without this the failed clear above would count among the two requests expected below.
    zcdsim_log_clear();
    succeed(uzcd_code::mel_clear);
    fail(0, uzcd_code::mel_set_mode, EAGAIN);
    // The clear has already taken effect at this point, so -1 does not mean that nothing was
    // changed.
    EXPECT_EQ(uzcd_mel_clear(fd_), -1) << "the result of the mode request";
    EXPECT_EQ(errno, EAGAIN);
    const std::vector<logged_call> sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, uzcd_code::mel_clear);
    EXPECT_TRUE(sent[0].in.empty());
    EXPECT_EQ(sent[1].code, uzcd_code::mel_set_mode);
    // The same record that uzcd_mel_set_mode sends for mode 1.
    EXPECT_EQ(sent[1].in, words({1}));
}

// Four groups of six words, 24 bytes each. A group holds the average, a word whose low half is the
// window, and two 64-bit counters with the low word first: the accumulator is 100 + g, and the
// update count has a high word of 1.
std::vector<uint8_t> regulation_answer(const std::array<uint32_t, 4> &averages) {
    std::vector<uint8_t> bytes;
    for (unsigned g = 0; g < 4; ++g) {
        const std::vector<uint8_t> group =
            words({averages[g], 0x12340000u + g, 100 + g, 0, 200 + g, 1});
        bytes.insert(bytes.end(), group.begin(), group.end());
    }
    return bytes;
}

// Averages arrive in thousandths of a percent, so 12345 becomes 12.345. The level is 0 for an
// average of exactly 0, 10 below 2000, 20 below 10000 and 30 from there on; the cases sit on both
// sides of each limit.
TEST_F(RequestTest, WriteRegulationConvertsEveryGroup) {
    const struct {
        std::array<uint32_t, 4> averages;
        std::array<float, 4> percents;
        std::array<uint32_t, 4> levels;
    } cases[] = {{{0, 1999, 2000, 9999}, {0.0f, 1.999f, 2.0f, 9.999f}, {0, 10, 20, 20}},
                 {{10000, 12345, 1, 4000000}, {10.0f, 12.345f, 0.001f, 4000.0f}, {30, 30, 10, 30}}};
    for (const auto &c : cases) {
        succeed(uzcd_code::write_regulation, regulation_answer(c.averages));
        uzcd_write_regulation_record record;
        std::memset(&record, 0xee, sizeof record);
        EXPECT_EQ(uzcd_write_regulation(fd_, &record), 0);
        for (unsigned g = 0; g < 4; ++g) {
            const uzcd_write_regulation_group_values &v = record.group[g];
            EXPECT_EQ(+v.level, c.levels[g]) << "average " << c.averages[g];
            // Compared with a small tolerance, as values such as 1.999 have no exact float form.
            EXPECT_FLOAT_EQ(+v.average_percent, c.percents[g]);
            // For group 3 the word is 0x12340003: the upper half 0x1234 must be dropped, leaving
            // 3.
            EXPECT_EQ(+v.window_seconds, static_cast<int>(g))
                << "the low 16 bits of the second word";
            EXPECT_EQ(+v.update_accumulator, 100u + g);
            // The high word of 1 adds 2^32, so a counter read as 32 bits would come out as just
            // 200 + g.
            EXPECT_EQ(+v.update_count, (uint64_t{1} << 32) + 200 + g);
        }
    }
}

TEST_F(RequestTest, WriteRegulationConvertsNothingOnFailure) {
    fail(0, uzcd_code::write_regulation, EIO);
    uzcd_write_regulation_record record;
    std::memset(&record, 0xee, sizeof record);
    EXPECT_EQ(uzcd_write_regulation(fd_, &record), -1);
    EXPECT_EQ(errno, EIO);
    // The comparison covers the whole record, so a single group cleared or converted after the
    // failure would show.
    const std::vector<uint8_t> untouched(sizeof record, 0xee);
    EXPECT_EQ(bytes_of(record), untouched);
}

// The log holds just the open, the version request and the close. With no interface check in
// front, the version of a driver that would fail the check can still be read this way.
TEST_F(RequestTest, DriverVersionByPathOpensThePathPlainly) {
    uzcd_version_record record;
    EXPECT_EQ(uzcd_driver_version_by_path("/dev/zcd1", &record), 0);
    EXPECT_EQ(+record.driver_major, 3u);
    EXPECT_EQ(codes(),
              (std::vector<uint32_t>{ZCDSIM_OP_OPEN, uzcd_code::driver_version, ZCDSIM_OP_CLOSE}));
    EXPECT_EQ(uzcd_driver_version_by_path("/dev/zcd9", &record), -1);
}

}  // namespace
