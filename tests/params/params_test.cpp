/*
 * Driver module parameters against the simulated driver's parameter table: the four
 * requests, the fetch of all parameters (with damaged name lists), setting and persisting,
 * and the options file, which lands in the simulator's state directory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <zarn/uzcd.h>

#include "capture.hpp"
#include "qim/driver/driver_params.hpp"
#include "sim_node_fixture.hpp"

namespace {

// Request codes as the simulator logs them. The tests compare them with `code` of a logged call,
// and the damaged list cases also use `names_code` to pick the request whose answer is altered.
constexpr std::uint32_t get_code = 0xe2c06836;
constexpr std::uint32_t names_code = 0x4008683a;
constexpr std::uint32_t count_code = 0x80086835;
// Absolute path on the host. It is only tested for existence, while `options_file()` gives the
// place below the state directory where the tests read and write.
constexpr char options_path[] = "/etc/modprobe.d/kivara-zarn.conf";

// Records come from `calloc` in `named()` or from the array that `uzcd_param_get_all` hands out,
// so `std::free` is the matching release. One pointer releases a whole array, and a null pointer
// is never passed on by `unique_ptr`.
struct record_deleter {
    void operator()(driver_param_record *r) const { std::free(r); }
};
using record_ptr = std::unique_ptr<driver_param_record, record_deleter>;

// The zeroed record keeps a terminator behind a name cut to fit, because `strncpy` stops one byte
// short of the field. Kind and value start as 0 as well, so a caller that skips the get has to
// fill them in itself.
record_ptr named(const char *name) {
    record_ptr r(static_cast<driver_param_record *>(std::calloc(1, sizeof(driver_param_record))));
    std::strncpy(r->name, name, sizeof r->name - 1);
    return r;
}

class ParamsTest : public zcdsim::test::with_open_node<zcdsim::test::SimTest> {
  protected:
    // Needs an open node: between `close_node()` and `open_node()` there is no descriptor to hand
    // out.
    int fd() const { return node_->fd; }

    // The simulator keeps absolute paths under `root` in its state directory, so this is the
    // redirected counterpart of `options_path`.
    std::filesystem::path options_file() const {
        return std::filesystem::path(state_dir()) / "root/etc/modprobe.d/kivara-zarn.conf";
    }
    std::string options_text() const {
        std::ifstream in(options_file(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return in ? s.str() : "<none>";
    }
    void write_options(const std::string &text) const {
        std::filesystem::create_directories(options_file().parent_path());
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the next call looks at the file.
        std::ofstream(options_file(), std::ios::binary) << text;
    }
    void set_json(const std::string &path, const std::string &json) {
        // A failing ASSERT returns from this helper only; the calling test goes on with the
        // failure recorded.
        ASSERT_EQ(zcdsim_set_json(path.c_str(), json.c_str()), 0) << path;
    }

    // Sets one parameter through the library: kind and value as the driver has them, the
    // value changed by `change`.
    template <typename Change>
    int set(const char *name, Change change, std::uint32_t flags) {
        // Starting from the driver's record matters for arrays and text, where `change` may touch
        // only some elements. It also supplies the right kind, which `change` can overwrite on
        // purpose. The function returns a value, so the check on the get has to be EXPECT; ASSERT
        // works only in void functions.
        record_ptr r = named(name);
        EXPECT_EQ(uzcd_param_get(fd(), r.get()), 0) << name;
        change(*r);
        return uzcd_param_set(fd(), r.get(), flags);
    }

    // Counts in the log as it stands, that is since the last `clear_log()` or the start of the
    // log. The comparison adds 1 for a match and 0 otherwise.
    std::size_t count_calls(std::uint32_t code) const {
        std::size_t n = 0;
        for (const auto &c : calls()) {
            n += c.code == code;
        }
        return n;
    }
};

TEST_F(ParamsTest, EveryParameterOfTheDriverIsFetched) {
    driver_param_record *raw = nullptr;
    const int count = uzcd_param_get_all(fd(), &raw);
    // Ownership is taken before the first assertion, so the array is freed even when the count is
    // wrong and the test returns early.
    record_ptr all(raw);
    // Must stop the test on a mismatch, because the loop below indexes the five-row `table` with
    // `count` as its limit.
    ASSERT_EQ(count, 5);

    struct expected {
        const char *name;
        const char *module;
        std::uint32_t never_persist;
        std::uint32_t kind;
    };
    // The rows are in the driver's own order, which is also the order of the name list and of the
    // words in the options file. Kinds 0 and 1 are used through `value.integer`, kind 2 through
    // `value.text` and kind 3 through `value.array`.
    const expected table[] = {
        {"QIM_PREALLOCATE_MEMORY", "preallocate_memory", 0, 2},
        {"QIM_MAX_IN_FLIGHT", "max_in_flight", 0, 0},
        {"QIM_IRQ_CPUS", "irq_cpus", 0, 3},
        {"QIM_DEBUG_TRACE", "debug_trace", 1, 1},
        {"QIM_RUNTIME_SCAN_MS", "", 0, 0},
    };
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(table[i].name);
        EXPECT_STREQ(raw[i].name, table[i].name);
        EXPECT_STREQ(raw[i].module_name, table[i].module);
        EXPECT_EQ(raw[i].never_persist, table[i].never_persist);
        EXPECT_EQ(raw[i].kind, table[i].kind);
    }
    EXPECT_EQ(raw[1].default_value.integer, 64u);
    EXPECT_EQ(raw[1].value.integer, 64u);
    EXPECT_STREQ(raw[0].value.text, "");
    EXPECT_EQ(raw[2].value.array.count, 2u);
    EXPECT_EQ(raw[2].value.array.values[1], 1);
    EXPECT_EQ(raw[2].default_value.array.count, 2u);
    // The fetch asks once for the count and once for the names, then once per name for the record:
    // 1 + 1 + 5 requests.
    EXPECT_EQ(count_calls(count_code), 1u);
    EXPECT_EQ(count_calls(names_code), 1u);
    EXPECT_EQ(count_calls(get_code), 5u);
}

TEST_F(ParamsTest, ValuesRoundTripThroughTheDriver) {
    // 300 characters go far beyond the length of a parameter name, so a value cut to the size of a
    // name field would show up in the comparison below.
    const std::string long_list(300, 'S');
    ASSERT_EQ(set(
                  "QIM_MAX_IN_FLIGHT", [](driver_param_record &r) { r.value.integer = -7; }, 0),
              0);
    ASSERT_EQ(set(
                  "QIM_PREALLOCATE_MEMORY",
                  [&](driver_param_record &r) { std::strcpy(r.value.text, long_list.c_str()); }, 0),
              0);
    ASSERT_EQ(set(
                  "QIM_IRQ_CPUS",
                  [](driver_param_record &r) {
                      // The driver's array has two elements. Raising the count makes the third
                      // valid, and the first two stay as they were read.
                      r.value.array.count = 3;
                      r.value.array.values[2] = 9;
                  },
                  0),
              0);

    record_ptr integer = named("QIM_MAX_IN_FLIGHT");
    record_ptr text = named("QIM_PREALLOCATE_MEMORY");
    record_ptr array = named("QIM_IRQ_CPUS");
    ASSERT_EQ(uzcd_param_get(fd(), integer.get()), 0);
    ASSERT_EQ(uzcd_param_get(fd(), text.get()), 0);
    ASSERT_EQ(uzcd_param_get(fd(), array.get()), 0);
    // The field is unsigned, so -7 is held as 0xfffffff9 and has to be cast back before comparing.
    EXPECT_EQ(static_cast<std::int32_t>(integer->value.integer), -7);
    // Setting a value must leave the default alone, since the options file is built from the
    // difference between the two.
    EXPECT_EQ(integer->default_value.integer, 64u);
    EXPECT_EQ(std::string(text->value.text), long_list);
    EXPECT_EQ(array->value.array.count, 3u);
    EXPECT_EQ(array->value.array.values[2], 9);
    EXPECT_EQ(options_text(), "<none>");  // nothing was persisted

    // The driver refuses an unknown name and a kind that is not the parameter's.
    record_ptr unknown = named("QIM_NO_SUCH_THING");
    // A refusal by the driver comes back as -1 with the reason in `errno`. This differs from the
    // missing driver, where the error number itself is the result.
    EXPECT_EQ(uzcd_param_get(fd(), unknown.get()), -1);
    EXPECT_EQ(errno, EINVAL);
    // The get inside `set()` succeeds with the real kind 0; the kind is changed afterwards, so the
    // -1 comes from the set request.
    EXPECT_EQ(set(
                  "QIM_MAX_IN_FLIGHT", [](driver_param_record &r) { r.kind = 2; }, 0),
              -1);
    EXPECT_EQ(errno, EINVAL);
}

// Hides the three default nodes after the fixture has opened one. The descriptor is still there,
// so the refusals come from the library's search for a driver and not from a bad descriptor.
TEST_F(ParamsTest, WithoutDriverNothingIsRequested) {
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(zcdsim_set_node_present(n, 0), 0);
    }
    clear_log();
    record_ptr r = named("QIM_MAX_IN_FLIGHT");
    // No get can fill the record here, so the kind is given by hand.
    r->kind = 0;
    r->value.integer = 5;
    EXPECT_EQ(uzcd_param_get(fd(), r.get()), EINVAL);
    EXPECT_EQ(uzcd_param_set(fd(), r.get(), 0), EINVAL);
    EXPECT_EQ(uzcd_param_set(fd(), r.get(), driver_param_persist), EINVAL);
    // With this flag a missing driver counts as success, yet still no set request goes out.
    // Persisting was not asked for either, so the options file stays absent.
    EXPECT_EQ(uzcd_param_set(fd(), r.get(), driver_param_accept_no_driver), 0);
    // The search for a driver may open and close nodes, but a parameter request in the log would
    // mean the library went on without one.
    for (const auto &c : calls()) {
        EXPECT_TRUE(c.code == ZCDSIM_OP_OPEN || c.code == ZCDSIM_OP_CLOSE) << std::hex << c.code;
    }
    EXPECT_EQ(options_text(), "<none>");
}

TEST_F(ParamsTest, SetAsksForTheDriverBeforeEachStep) {
    constexpr std::uint32_t set_code = 0x50e06837;
    constexpr std::uint32_t api_code = 0x80086817;
    constexpr std::uint32_t version_code = 0x84286832;
    // The calls of the set, with each driver probe (open, interface and version check,
    // close of a node of its own) written as P.
    const auto sequence = [this] {
        std::vector<std::string> out;
        const std::vector<std::uint32_t> all = codes();
        for (std::size_t i = 0; i < all.size(); ++i) {
            // The bound lets a probe that ends the log match: with four codes, i = 0 gives 3 < 4.
            // Three codes are skipped here and the loop's own step takes the fourth.
            if (i + 3 < all.size() && all[i] == ZCDSIM_OP_OPEN && all[i + 1] == api_code &&
                all[i + 2] == version_code && all[i + 3] == ZCDSIM_OP_CLOSE) {
                out.push_back("P");
                i += 3;
                continue;
            }
            const std::uint32_t c = all[i];
            // A code outside the known four appears as its decimal number, so an unexpected
            // request, or a probe with a step missing, breaks the comparison and can be read in
            // the failure output.
            out.push_back(c == set_code     ? "set"
                          : c == get_code   ? "get"
                          : c == count_code ? "count"
                          : c == names_code ? "names"
                                            : std::to_string(c));
        }
        return out;
    };
    using seq = std::vector<std::string>;
    struct sequence_case {
        const char *name;
        std::uint32_t flags;
        seq expected;
    };
    // Persisting: the probe of the set, the probe before reading the parameter back, the
    // read (which probes itself), then the fetch of all five parameters for the file.
    seq persisted = {"P", "set", "P", "P", "get", "count", "names"};
    // Each get in the fetch probes for itself, so five parameters add five pairs and the expected
    // sequence has 7 + 10 = 17 entries.
    for (int n = 0; n < 5; ++n) {
        persisted.insert(persisted.end(), {"P", "get"});
    }
    const sequence_case cases[] = {
        {"driver_only", 0, {"P", "set"}},
        {"persisted", driver_param_persist, persisted},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        record_ptr r = named("QIM_MAX_IN_FLIGHT");
        // Read before `clear_log()`, so the calls of this get are not part of the checked
        // sequence.
        ASSERT_EQ(uzcd_param_get(fd(), r.get()), 0);
        r->value.integer = 70;
        clear_log();
        EXPECT_EQ(uzcd_param_set(fd(), r.get(), c.flags), 0);
        EXPECT_EQ(sequence(), c.expected);
    }
    // Only the second case persists. The value 70 differs from the default 64, so it is written;
    // the blank before the newline follows each parameter.
    EXPECT_EQ(options_text(), "options kivara-zarn max_in_flight=70 \n");
}

TEST_F(ParamsTest, PersistingWritesTheParametersThatDiffer) {
    using change_fn = void (*)(driver_param_record &);
    struct persist_case {
        const char *name;
        const char *parameter;
        change_fn change;
        const char *file;  // expected options file, or null: left as it was
    };
    // The file always starts with the module's options line, even if no parameter follows.
    // "unchanged" and "no_module_name" therefore still replace "previous", while "never_persisted"
    // returns success without touching the file. Each changed parameter adds `name=value` and a
    // blank.
    const persist_case cases[] = {
        {"unchanged", "QIM_MAX_IN_FLIGHT", [](driver_param_record &) {}, "options kivara-zarn \n"},
        {"integer", "QIM_MAX_IN_FLIGHT", [](driver_param_record &r) { r.value.integer = 100; },
         "options kivara-zarn max_in_flight=100 \n"},
        {"negative_integer", "QIM_MAX_IN_FLIGHT",
         [](driver_param_record &r) { r.value.integer = static_cast<std::uint32_t>(-3); },
         "options kivara-zarn max_in_flight=-3 \n"},
        {"text", "QIM_PREALLOCATE_MEMORY",
         [](driver_param_record &r) { std::strcpy(r.value.text, "KV1411Z0101,KV1411Z0102"); },
         "options kivara-zarn preallocate_memory=KV1411Z0101,KV1411Z0102 \n"},
        {"array_values_only", "QIM_IRQ_CPUS",
         [](driver_param_record &r) {
             // The count stays 2 and only the elements change, from 0,1 to 2,3. A comparison with
             // the default by count alone would leave the parameter out.
             r.value.array.values[0] = 2;
             r.value.array.values[1] = 3;
         },
         "options kivara-zarn irq_cpus=2,3 \n"},
        {"array_count_only", "QIM_IRQ_CPUS",
         [](driver_param_record &r) {
             // The opposite case: the first two elements still equal the default 0,1 and only the
             // count tells the arrays apart.
             r.value.array.count = 3;
             r.value.array.values[2] = 2;
         },
         "options kivara-zarn irq_cpus=0,1,2 \n"},
        {"never_persisted", "QIM_DEBUG_TRACE", [](driver_param_record &r) { r.value.integer = 1; },
         nullptr},
        {"no_module_name", "QIM_RUNTIME_SCAN_MS",
         [](driver_param_record &r) { r.value.integer = 9; }, "options kivara-zarn \n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs on a freshly started simulator. Without it the integer changed by one
        // case would still differ from its default and appear in the line expected by the next.
        close_node();
        start();
        open_node();
        write_options("previous\n");
        EXPECT_EQ(set(c.parameter, c.change, driver_param_persist), 0);
        EXPECT_EQ(options_text(), c.file ? c.file : "previous\n");
        // The driver has the new value, persisted or not.
        record_ptr wanted = named(c.parameter);
        record_ptr now = named(c.parameter);
        ASSERT_EQ(uzcd_param_get(fd(), wanted.get()), 0);
        // The changes are plain assignments, so applying one to a value that already has it alters
        // nothing. If the driver had not taken the value, `wanted` and `now` would differ.
        c.change(*wanted);
        ASSERT_EQ(uzcd_param_get(fd(), now.get()), 0);
        // Comparing the whole value works for every kind because both records start zeroed and are
        // filled by the same request.
        EXPECT_EQ(std::memcmp(&now->value, &wanted->value, sizeof now->value), 0);
        close_node();
    }
}

TEST_F(ParamsTest, AllDifferingParametersAreWrittenTogether) {
    const std::string serials = "KV" + std::string(120, '7');  // longer than a name field
    // The first two sets reach the driver only. The third one persists and so writes what the
    // driver holds by then, including the integer set earlier.
    ASSERT_EQ(set(
                  "QIM_MAX_IN_FLIGHT", [](driver_param_record &r) { r.value.integer = 8; }, 0),
              0);
    ASSERT_EQ(set(
                  "QIM_DEBUG_TRACE", [](driver_param_record &r) { r.value.integer = 1; }, 0),
              0);
    ASSERT_EQ(set(
                  "QIM_PREALLOCATE_MEMORY",
                  [&](driver_param_record &r) { std::strcpy(r.value.text, serials.c_str()); },
                  driver_param_persist),
              0);
    // The text comes before the integer although it was set last, since the order is that of the
    // driver's table. The debug parameter also differs from its default but is marked as never
    // persisted, so it is missing.
    EXPECT_EQ(options_text(),
              "options kivara-zarn preallocate_memory=" + serials + " max_in_flight=8 \n");
    // The new content goes through a temporary file named after the process, which must be gone
    // once the write is done.
    EXPECT_FALSE(
        std::filesystem::exists(options_file().string() + "." + std::to_string(getpid()) + ".tmp"));
}

TEST_F(ParamsTest, ValuesThatWouldBreakTheFileAreRefused) {
    struct unsafe_case {
        const char *name;
        const char *value;
    };
    // Options in this file are separated by blanks and end with the line, so such a value would be
    // cut or would start a new directive. With the second one, `install y /bin/sh` would stand on
    // a line of its own.
    const unsafe_case cases[] = {
        {"blank", "a b"},      {"newline_directive", "x\ninstall y /bin/sh"},
        {"tab", "KV1\tKV2"},   {"carriage_return", "KV1\r"},
        {"delete", "KV1\x7f"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_options("options kivara-zarn max_in_flight=4 \n");
        zarn::test::stream_capture err(stderr);
        EXPECT_EQ(set(
                      "QIM_PREALLOCATE_MEMORY",
                      [&](driver_param_record &r) { std::strcpy(r.value.text, c.value); },
                      driver_param_persist),
                  0);  // the driver took the value; only the file is refused
        const std::string message = err.finish();
        // `rfind` with position 0 can match only at the start, so this tests for the prefix.
        EXPECT_EQ(message.rfind("error: ", 0), 0u) << message;
        // Exactly one line is printed, also for the value that itself contains a newline.
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        EXPECT_EQ(options_text(), "options kivara-zarn max_in_flight=4 \n");

        record_ptr now = named("QIM_PREALLOCATE_MEMORY");
        ASSERT_EQ(uzcd_param_get(fd(), now.get()), 0);
        EXPECT_STREQ(now->value.text, c.value);
    }
    // A module parameter name with a blank is refused the same way.
    set_json("driver.params",
             R"([{"name": "QIM_X", "module": "x y", "never_persist": 0, "kind": 0,
                  "default": 1, "value": 2}])");
    // The value 2 differs from the default 1, so this parameter is due to be written and its name
    // gets examined; with equal values it would be left out.
    zarn::test::stream_capture err(stderr);
    // Called directly, the writer reports the refusal as 1, whereas `uzcd_param_set` above still
    // returned 0 for it.
    EXPECT_EQ(write_modprobe_options(fd()), 1);
    EXPECT_EQ(err.finish().rfind("error: ", 0), 0u);
    EXPECT_EQ(options_text(), "options kivara-zarn max_in_flight=4 \n");
}

TEST_F(ParamsTest, FailedWriteKeepsTheOldFile) {
    const std::string old = "options kivara-zarn max_in_flight=4 \n";
    struct write_case {
        const char *name;
        int err;
        const char *message;
    };
    // The two errors strike at different steps, opening and writing, and the prefix of the message
    // tells which one failed.
    const write_case cases[] = {
        {"open_refused", EACCES, "fopen: Permission denied\n"},
        {"disk_full", ENOSPC, "fwrite: No space left on device\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the fault of the previous case, which would otherwise still act on the
        // directory.
        ASSERT_EQ(zcdsim_clear_faults(), 0);
        write_options(old);
        // 5 differs from both the default and the 4 in the old file, so a write that got through
        // would change the text.
        ASSERT_EQ(set(
                      "QIM_MAX_IN_FLIGHT", [](driver_param_record &r) { r.value.integer = 5; }, 0),
                  0);
        ASSERT_EQ(zcdsim_add_path_fault("/etc/modprobe.d/", c.err, -1, 0), 0);
        zarn::test::stream_capture err(stderr);
        EXPECT_EQ(write_modprobe_options(fd()), 1);
        EXPECT_EQ(err.finish(), c.message);
        EXPECT_EQ(options_text(), old);
        // Nothing but the options file is left in the directory.
        std::size_t files = 0;
        for ([[maybe_unused]] const auto &f :
             std::filesystem::directory_iterator(options_file().parent_path())) {
            ++files;
        }
        // A temporary file left behind by the failed write would make this 2.
        EXPECT_EQ(files, 1u);
    }
}

TEST_F(ParamsTest, OptionsFileStaysInTheStateDirectory) {
    close_node();
    // Detached, the process sees the host's own files, so the next line looks at the real path and
    // not at the redirected one.
    zcdsim_detach();
    // The host may have such a file already. Its state is recorded here and compared after the
    // write, instead of demanding that it is absent.
    const bool existed = std::filesystem::exists(options_path);
    ASSERT_EQ(zcdsim_attach(state_dir().c_str()), 0);
    open_node();

    ASSERT_EQ(set(
                  "QIM_MAX_IN_FLIGHT", [](driver_param_record &r) { r.value.integer = 1; },
                  driver_param_persist),
              0);
    EXPECT_EQ(options_text(), "options kivara-zarn max_in_flight=1 \n");
    zcdsim_detach();
    EXPECT_EQ(std::filesystem::exists(options_path), existed);
    // Leaves the simulator attached, as the test found it.
    ASSERT_EQ(zcdsim_attach(state_dir().c_str()), 0);
}

TEST_F(ParamsTest, DamagedNameListsFailTheFetch) {
    // 80 characters is the longest name that still fits with its terminator, so 81 must fail and
    // 80 must pass.
    const std::string long_name(81, 'N');
    const std::string longest_name(80, 'L');
    struct list_case {
        const char *name;
        std::vector<std::uint8_t> answer;  // bytes over the model's 'h'58 answer at +0
        const char *table;                 // JSON of driver.params, or null for the default
        int result;                        // count, or 0 for "negative"
    };
    auto le32 = [](std::uint32_t v) { return zcdsim::test::SimTest::le32(v); };
    const std::string table_long =
        R"([{"name": ")" + long_name + R"(", "module": "", "never_persist": 0, "kind": 0,
             "default": 0, "value": 0}])";
    const std::string table_longest =
        R"([{"name": ")" + longest_name + R"(", "module": "", "never_persist": 0, "kind": 0,
             "default": 0, "value": 0}])";
    // The order matters: a table set by one case stays in force, so the two cases that need the
    // default list come first. A length of 30 covers the first name with its terminator, 23 bytes,
    // and only the first 7 characters of the second.
    const list_case cases[] = {
        // The driver says it used fewer bytes than the names need.
        {"short_answer", le32(30), nullptr, 0},
        // The last name loses its terminator (the list is 90 bytes, its last byte is 89).
        {"missing_terminator", {}, nullptr, 0},
        {"name_too_long", {}, table_long.c_str(), 0},
        {"longest_name", {}, table_longest.c_str(), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(zcdsim_clear_faults(), 0);
        if (c.table != nullptr) {
            set_json("driver.params", c.table);
        }
        if (!c.answer.empty()) {
            answer(ZCDSIM_ANY_NODE, names_code, 0, c.answer);
        } else if (std::string(c.name) == "missing_terminator") {
            // The names follow an 8-byte header, so the last byte of the 90-byte list is at 8 +
            // 89. Overwriting it leaves the last name without an end inside the list.
            answer(ZCDSIM_ANY_NODE, names_code, 8 + 89, {'X'});
        }
        // A value that is neither null nor a real array shows that a failing fetch sets the
        // pointer to null itself. Were it left alone, `all` would try to free it.
        driver_param_record *raw = reinterpret_cast<driver_param_record *>(0x1);
        const int result = uzcd_param_get_all(fd(), &raw);
        record_ptr all(raw);
        if (c.result > 0) {
            EXPECT_EQ(result, c.result);
            ASSERT_NE(raw, nullptr);
        } else {
            EXPECT_LT(result, 0);
            EXPECT_EQ(raw, nullptr);
        }
    }
}

TEST_F(ParamsTest, NameListRequestCopiesTheAnswerBack) {
    // The request wants the names directly behind the header in one buffer.
    struct list_buffer {
        driver_param_names_header head;
        char names[200];
    } list{};
    list.head.length = sizeof list.names;
    ASSERT_EQ(uzcd_param_names(fd(), &list.head), 0);
    // `length` works both ways: it goes in as the room for names, 200, and comes back as the bytes
    // used. The five names need 23 + 18 + 13 + 16 + 20 = 90 with their terminators.
    EXPECT_EQ(list.head.length, 90u);
    EXPECT_STREQ(list.names, "QIM_PREALLOCATE_MEMORY");
    // "QIM_PREALLOCATE_MEMORY" has 22 characters and a terminator, so the second name starts at
    // 23.
    EXPECT_STREQ(list.names + 23, "QIM_MAX_IN_FLIGHT");

    // The length has to be set again before every request, since the last answer overwrote it.
    list.head.length = 10;  // too small: the driver refuses
    EXPECT_EQ(uzcd_param_names(fd(), &list.head), -1);
    EXPECT_EQ(errno, ENOSPC);
}

}  // namespace
