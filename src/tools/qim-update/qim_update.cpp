// qim-update: programs the firmware components of one or more cards from a firmware archive.
// A declaration for the operation-utility frame with its own start (the library before the
// options), its own modes that end before any slot (-l lists the archive, -c clears stale
// driver locks), devices from -d or found by walking every card, warnings and a confirmation
// per device, and a result summary per device naming the updated or failed components.
#include <zarn/fw_archive.h>
#include <zarn/fw_archive_accessors.h>
#include <zarn/kiv.h>
#include <zarn/kiv_ioctl_lock.h>
#include <zarn/lifecycle.h>
#include <zarn/shared_accessors.h>
#include <zarn/update.h>
#include <zarn/update_accessors.h>
#include <zarn/util.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "utility_frame.h"
#include "zarn_build_config.h"

namespace {

using op_utility::option_outcome;

// Component types run from 0 to 5 and serve as the index into the components table, the program
// flags and the library's archive entry type alike. A new type needs a table row, a place in
// summary_order and an option handler, all agreeing on the same number.
constexpr int component_count = 6;
// The option ROM gets a name of its own because it is handled apart from the others: it can be
// erased as well as programmed, and it has its own flag in a program-all run.
constexpr int optrom_type = 5;
// The two result values are compared with what the library's result getters return. A component
// with some other value, or with no result at all, is left out of both the success and the failure
// summary.
constexpr std::uint64_t result_updated = 1;
constexpr std::uint64_t result_failed = 2;
// The bypass values are single bits that are ORed into one mask, so two options add up:
// --bypass-ecc with --bypass-barrier gives 2 | 4 = 6, and -f sets all three for 7.
constexpr std::uint32_t bypass_uptodate = 1;
constexpr std::uint32_t bypass_ecc = 2;
constexpr std::uint32_t bypass_barrier = 4;

// Filled by the option handlers in command line order, then read by fill, prepare and the result
// printers. Several handlers reset fields that others set, so for conflicting options the later
// one wins.
struct update_options {
    // Read in fill alone, to insist on a named device. The effect on the update itself travels
    // through the bypass mask.
    bool force = false;
    bool pretend = false;
    bool list = false;
    bool clear_lock = false;
    bool quiet = false;
    bool all_yes = false;
    bool attached = false;
    std::uint32_t bypass = 0;
    // True until a component or wipe option is given. While it holds, set_components leaves the
    // choice of components to the library, apart from the option ROM flag.
    bool program_all = true;
    // The type from the last component option given, used by the printers to pick the one
    // component they report. It has meaning only when program_all is false and nothing is being
    // wiped.
    int selected = 0;
    bool program[component_count] = {};
    bool wipe = false;
    const char *part = nullptr;
    // Kept beside the address because 0 is a valid address, so the value alone can't tell whether
    // the option was given. The option ROM address below works the same way.
    bool nor_given = false;
    std::uint32_t nor_address = 0;
    bool optrom_nor_given = false;
    std::uint32_t optrom_nor_address = 0;
    std::vector<char *> devices;
    // Stays null in a wipe or clear-lock run, where fill takes no archive operand. Code that
    // prints it has to allow for that.
    const char *path = nullptr;
};

using program_setter = qim_error_code_t (*)(zarn_handle_t *, std::uint8_t, qim_error_t *);
using result_getter = std::uint64_t (*)(zarn_handle_t *, qim_error_t *);
using presence = bool (*)(zarn_handle_t *, qim_error_t *);
using text_getter = const char *(*)(zarn_handle_t *, qim_error_t *);

// One component of the update, indexed by its archive entry type.
struct component {
    // Each version or result getter is paired with a presence check, and the helpers below ask the
    // check first, so a getter is not called for a value the operation doesn't hold.
    program_setter set_program;
    presence has_result;
    result_getter result;
    presence has_before;
    text_getter before;
    presence has_after;
    text_getter after;
};

// The row position is the component type: 0 fpga, 1 smp, 2 smpbase, 3 ctrlpdi, 4 adaptpdi, 5
// optrom. Rows must not be reordered, since the option handlers pass these numbers. The library
// names differ within some rows: the fpga row reads the controller versions and the optrom row the
// uefi versions.
const component components[component_count] = {
    {zarn_kiv_update_set_program_fpga, zarn_kiv_update_has_fpga_result, zarn_kiv_update_fpga_result,
     zarn_kiv_update_has_controller_before_ver, zarn_kiv_update_controller_before_ver,
     zarn_kiv_update_has_controller_after_ver, zarn_kiv_update_controller_after_ver},
    {zarn_kiv_update_set_program_smp, zarn_kiv_update_has_smp_result, zarn_kiv_update_smp_result,
     zarn_kiv_update_has_smp_before_ver, zarn_kiv_update_smp_before_ver,
     zarn_kiv_update_has_smp_after_ver, zarn_kiv_update_smp_after_ver},
    {zarn_kiv_update_set_program_smpbase, zarn_kiv_update_has_smpbase_result,
     zarn_kiv_update_smpbase_result, zarn_kiv_update_has_smpbase_before_ver,
     zarn_kiv_update_smpbase_before_ver, zarn_kiv_update_has_smpbase_after_ver,
     zarn_kiv_update_smpbase_after_ver},
    {zarn_kiv_update_set_program_ctrlpdi, zarn_kiv_update_has_ctrlpdi_result,
     zarn_kiv_update_ctrlpdi_result, zarn_kiv_update_has_smpctrl_before_ver,
     zarn_kiv_update_smpctrl_before_ver, zarn_kiv_update_has_smpctrl_after_ver,
     zarn_kiv_update_smpctrl_after_ver},
    {zarn_kiv_update_set_program_adaptpdi, zarn_kiv_update_has_adaptpdi_result,
     zarn_kiv_update_adaptpdi_result, zarn_kiv_update_has_smpadapt_before_ver,
     zarn_kiv_update_smpadapt_before_ver, zarn_kiv_update_has_smpadapt_after_ver,
     zarn_kiv_update_smpadapt_after_ver},
    {zarn_kiv_update_set_program_optrom, zarn_kiv_update_has_optrom_result,
     zarn_kiv_update_optrom_result, zarn_kiv_update_has_uefi_before_ver,
     zarn_kiv_update_uefi_before_ver, zarn_kiv_update_has_uefi_after_ver,
     zarn_kiv_update_uefi_after_ver},
};

// The order in which the summaries name the components.
constexpr int summary_order[component_count] = {0, 2, 1, 3, 4, 5};

// Held at file scope because the option handlers are captureless lambdas and the other callbacks
// are plain function pointers, so neither can carry a reference to it.
update_options options;
// Both flags gather over all devices: one device's result printer sets a flag and closing_lines
// reads it once at the end. Neither is ever cleared again.
bool retry_needed = false;
bool reboot_needed = false;
// Owns the text that the command line declaration in main points into, so it must not be changed
// once that declaration has been built.
std::string usage_head;
const char *program = "";
// Set by main before the run starts, since usage_error follows it without a null check.
const op_utility::command_line_spec *command_line = nullptr;

// The display name of a component type: the type name of an archive entry of that type.
std::string display_name(int type) {
    // The name comes from a throwaway entry that belongs to no archive, so the summaries use the
    // same words as the archive listing. It is empty if the entry can't be created.
    zarn_handle_t *entry = nullptr;
    qim_error_t err;
    std::string name;
    if (zarn_create_fw_archive_entry(nullptr, type, 0, &entry, &err) == 0) {
        const char *text = zarn_type_name(entry, &err);
        // The text is copied into the string before the entry is destroyed, so the result doesn't
        // depend on the entry's lifetime.
        name = text != nullptr ? text : "";
        zarn_destroy(&entry, nullptr);
    }
    return name;
}

// An empty string stands for an unknown version, whether the operation is null, holds no such
// value or returns a null text. Callers need just one test for all three cases.
std::string version_text(zarn_handle_t *op, presence has, text_getter get) {
    qim_error_t err;
    if (op == nullptr || !has(op, &err)) {
        return "";
    }
    const char *text = get(op, &err);
    return text != nullptr ? text : "";
}

// A null operation counts as having no result, which lets the failure printer call this for a
// device whose operation was never created. TYPE must be from 0 to 5, as it is not checked here.
bool has_result(zarn_handle_t *op, int type, std::uint64_t value) {
    qim_error_t err;
    const component &c = components[type];
    return op != nullptr && c.has_result(op, &err) && c.result(op, &err) == value;
}

// The line of one updated component.
std::string updated_entry(zarn_handle_t *op, int type) {
    const component &c = components[type];
    const std::string before = version_text(op, c.has_before, c.before);
    const std::string after = version_text(op, c.has_after, c.after);
    const std::string name = display_name(type);
    // The wording follows which versions are known. With 1.2 before and 1.3 after it reads
    // "Updated NAME from 1.2 to 1.3", with 1.3 after alone "Installed NAME 1.3", with 1.2 before
    // alone "Updated NAME from 1.2", and with neither just "Installed NAME".
    if (!before.empty() && !after.empty()) {
        return "  Updated " + name + " from " + before + " to " + after;
    }
    if (!after.empty()) {
        return "  Installed " + name + " " + after;
    }
    if (!before.empty()) {
        return "  Updated " + name + " from " + before;
    }
    return "  Installed " + name;
}

// The components whose result is VALUE: one line each for the updated ones, the names for
// the failed ones.
std::string build_update_summary(zarn_handle_t *op, std::uint64_t value) {
    std::string summary;
    for (const int type : summary_order) {
        if (!has_result(op, type, value)) {
            continue;
        }
        // The separator goes in front of an entry and only when something is already there, so the
        // result has none at either end. Two updated components give two lines, while two failed
        // ones give "A, B" to fit inside the brackets of the error message.
        if (!summary.empty()) {
            summary += value == result_updated ? "\n" : ", ";
        }
        summary += value == result_updated ? updated_entry(op, type) : display_name(type);
    }
    return summary;
}

// --- options ---

option_outcome set_flag(bool &flag) {
    flag = true;
    return option_outcome::go_on;
}

option_outcome set_bypass(std::uint32_t bit) {
    options.bypass |= bit;
    return option_outcome::go_on;
}

// Component options add up. With --smp --optrom, program[1] and program[5] are both true and
// selected ends as 5. The first of them also turns off the program-all default.
option_outcome select_component(int type) {
    options.program_all = false;
    options.selected = type;
    options.program[type] = true;
    if (type == optrom_type) {
        // Programming and erasing the option ROM exclude each other, so choosing to program it
        // drops an earlier wipe. wipe_optrom does the reverse by clearing the program flag.
        options.wipe = false;
    }
    return option_outcome::go_on;
}

// Handles both --optrom-clear and --disable-uefi. An earlier -c is dropped so that the run goes on
// to the erase, and program_all is cleared because set_components passes the wipe flag on only
// outside a program-all run.
option_outcome wipe_optrom() {
    options.wipe = true;
    options.program[optrom_type] = false;
    options.program_all = false;
    options.clear_lock = false;
    return option_outcome::go_on;
}

// A NOR address: the whole text a number (decimal, octal or 0x-hex) that fits 32 bits. A
// text that is not one would otherwise read as address 0, the bottom of the flash.
option_outcome take_address(const char *text, bool &given, std::uint32_t &address) {
    // A sign is refused up front because strtoull accepts a minus and wraps the value round
    // instead of failing.
    if (text == nullptr || *text == '\0' || *text == '-' || *text == '+') {
        return option_outcome::usage_error;
    }
    // strtoull reports overflow through errno and leaves it alone on success, so an old value has
    // to be cleared before the call.
    errno = 0;
    char *end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    // The end pointer must have reached the terminator, which rejects both trailing text such as
    // "0x10g" and text with no digits at all. Base 0 reads "0x1000" as 4096 and "010" as 8, while
    // "0x100000000" is one past the 32-bit limit and is refused.
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) {
        return option_outcome::usage_error;
    }
    // The flag and the address are written only after all the checks, so a rejected text leaves
    // both as they were.
    given = true;
    address = static_cast<std::uint32_t>(value);
    return option_outcome::go_on;
}

// Codes for options with no short letter. They start at 256, above the range of a single
// character, so they can't collide with letters such as 'f' or 'd'.
enum long_only : int {
    bypass_ecc_long = 256,
    bypass_barrier_long,
    bypass_uptodate_long,
    nor_address_long,
    fpga_long,
    smp_long,
    smpbase_long,
    ctrl_pdi_long,
    adapter_pdi_long,
    optrom_long,
    optrom_clear_long,
    optrom_nor_address_long,
    attached_long,
    enable_uefi_long,
    disable_uefi_long,
};

// The listed options in the order of the help text, then the ones the help does not show.
const op_utility::option_spec option_table[] = {
    {'h', "help", no_argument, nullptr, "help message (this screen)", {}},
    {'f', "force", no_argument, nullptr,
     "force upgrade (bypass all validation) \n"
     "                                     (may result in data loss)",
     [](const char *) {
         // Force is the three bypass bits together, 1 | 2 | 4 = 7, plus a flag that makes fill
         // demand a named device.
         options.force = true;
         return set_bypass(bypass_uptodate | bypass_ecc | bypass_barrier);
     }},
    {0, "bypass-ecc", no_argument, nullptr, "bypasses ECC compatibility validation ",
     [](const char *) { return set_bypass(bypass_ecc); }, bypass_ecc_long},
    {0, "bypass-barrier", no_argument, nullptr, "bypasses barrier version validation ",
     [](const char *) { return set_bypass(bypass_barrier); }, bypass_barrier_long},
    {0, "bypass-uptodate", no_argument, nullptr, "bypasses already up to date validation ",
     [](const char *) { return set_bypass(bypass_uptodate); }, bypass_uptodate_long},
    {'y', "all-yes", no_argument, nullptr, "confirm all warning messages ",
     [](const char *) { return set_flag(options.all_yes); }},
    {'d', "device", required_argument, nullptr, "specify a device to update (ex: /dev/zcd0)",
     [](const char *name) {
         // The const is cast away because fill_slots takes the names as an array of char pointers.
         // Repeating -d adds a device each time, in the order given.
         options.devices.push_back(const_cast<char *>(name));
         return option_outcome::go_on;
     }},
    {'p', "pretend", no_argument, nullptr,
     "show what updates would be done\n"
     "                                     (firmware will not be modified)",
     [](const char *) { return set_flag(options.pretend); }},
    {'l', "list", no_argument, nullptr, "list the firmware available in the archive",
     [](const char *) { return set_flag(options.list); }},
    {'c', "clear-lock", no_argument, nullptr, "clears locks placed on a device",
     [](const char *) { return set_flag(options.clear_lock); }},
    {'q', "quiet", no_argument, nullptr, "quiet mode - do not show update progress",
     [](const char *) { return set_flag(options.quiet); }},
    {'v', "version", no_argument, nullptr, "display version information", {}},
    {'P', "part", required_argument, nullptr, nullptr,
     [](const char *part) {
         options.part = part;
         return option_outcome::go_on;
     }},
    {0, "NORaddr", required_argument, nullptr, nullptr,
     [](const char *text) { return take_address(text, options.nor_given, options.nor_address); },
     nor_address_long},
    {0, "fpga", no_argument, nullptr, nullptr, [](const char *) { return select_component(0); },
     fpga_long},
    {0, "smp", no_argument, nullptr, nullptr, [](const char *) { return select_component(1); },
     smp_long},
    {0, "smpbase", no_argument, nullptr, nullptr, [](const char *) { return select_component(2); },
     smpbase_long},
    {0, "ctrl-pdi", no_argument, nullptr, nullptr, [](const char *) { return select_component(3); },
     ctrl_pdi_long},
    {0, "adapter-pdi", no_argument, nullptr, nullptr,
     [](const char *) { return select_component(4); }, adapter_pdi_long},
    {0, "optrom", no_argument, nullptr, nullptr,
     [](const char *) { return select_component(optrom_type); }, optrom_long},
    {0, "optrom-clear", no_argument, nullptr, nullptr, [](const char *) { return wipe_optrom(); },
     optrom_clear_long},
    {0, "NOROptRomAddr", required_argument, nullptr, nullptr,
     [](const char *text) {
         return take_address(text, options.optrom_nor_given, options.optrom_nor_address);
     },
     optrom_nor_address_long},
    {0, "attached", no_argument, nullptr, nullptr,
     [](const char *) { return set_flag(options.attached); }, attached_long},
    {0, "enable-uefi", no_argument, nullptr, nullptr,
     [](const char *) {
         // program_all is left as it is. With this option alone the run still updates everything,
         // and set_components passes the option ROM flag as true instead of false.
         options.program[optrom_type] = true;
         options.wipe = false;
         return option_outcome::go_on;
     },
     enable_uefi_long},
    {0, "disable-uefi", no_argument, nullptr, nullptr, [](const char *) { return wipe_optrom(); },
     disable_uefi_long},
};

// --- the modes that end before any slot ---

void print_unhandled(const qim_error_t &err) {
    std::fprintf(stderr, "Error: Encountered unhandled error.\n       %s\n", err.message);
}

// These codes are reported with the library's own message and without the unhandled error
// preamble.
bool reported_plainly(qim_error_code_t code) {
    return code == ZARN_ERR_INVALID_HANDLE || code == ZARN_ERR_OUT_OF_MEMORY ||
           code == ZARN_ERR_INVALID_INPUT;
}

int list_archive() {
    zarn_handle_t *archive = nullptr;
    qim_error_t err;
    const qim_error_code_t opened = zarn_create_fw_archive_handle(options.path, &archive, &err);
    if (opened != 0) {
        // An invalid handle is taken out of the plain group here, so at opening it falls through
        // to the unhandled report. The check after the listing loop makes no such exception.
        if (reported_plainly(opened) && opened != ZARN_ERR_INVALID_HANDLE) {
            std::fprintf(stderr, "Error: %s\n", err.message);
        } else if (opened == ZARN_ERR_TPK_NOT_FOUND) {
            std::fprintf(stderr, "Error: '%s' does not exist.\n", options.path);
        } else if (opened == ZARN_ERR_TPK_INVALID) {
            std::fprintf(stderr, "Error: '%s' is not a valid firmware archive.\n", options.path);
        } else {
            print_unhandled(err);
        }
        return 1;
    }
    std::puts("Available firmware:");
    std::printf("  %-28s%-12s%-16s%s\n", "Part Number Or Firmware ID", "Type", "Version", "File");
    zarn_handle_t *entry = nullptr;
    // The field getters get an error record of their own. The loop's record is examined afterwards
    // to see why the iteration stopped, and a failed getter must not overwrite it.
    qim_error_t read;
    while (zarn_fw_archive_entry_iterate(archive, &entry, true, &err)) {
        // The part number is optional and is asked for only after its presence check. Null texts
        // are printed as empty columns, because passing null to %s is undefined.
        const char *part = zarn_has_part_number(entry, &read) ? zarn_part_number(entry, &read) : "";
        const char *type = zarn_type_name(entry, &read);
        const char *version = zarn_fw_version(entry, &read);
        const char *file = zarn_file_name(entry, &read);
        std::printf("  %-28s%-12s%-16s%s\n", part != nullptr ? part : "",
                    type != nullptr ? type : "", version != nullptr ? version : "",
                    file != nullptr ? file : "");
    }
    int status = 0;
    // The iterator returns false both at the end of the archive and on an error, so the error code
    // is what tells them apart. Rows already printed stay on the screen, but the exit status
    // becomes 1.
    if (err.code != 0) {
        if (reported_plainly(err.code)) {
            std::fprintf(stderr, "Error: %s\n", err.message);
        } else {
            print_unhandled(err);
        }
        status = 1;
    }
    zarn_destroy(&archive, nullptr);
    return status;
}

// Stops at the first device that fails, so devices named before it have been cleared and those
// after it have not been touched. fill makes sure that at least one device was named.
int clear_locks() {
    for (char *name : options.devices) {
        zarn_handle_t *lock = nullptr;
        if (zarn_kiv_ioctl_lock_create_by_name(name, &lock, nullptr) != 0) {
            std::fprintf(stderr, "Error: Could not find device '%s'.\n", name);
            return 1;
        }
        const qim_error_code_t cleared = zarn_kiv_ioctl_lock_clear_lock(lock, nullptr);
        // The lock handle is destroyed before the outcome is looked at, so the early return below
        // doesn't leak it.
        zarn_destroy(&lock, nullptr);
        if (cleared != 0) {
            std::fputs("Error: failed to clear the lock.\n", stderr);
            return 1;
        }
    }
    return 0;
}

// Every card that can be updated (bit 0 of its capabilities), its handle kept in its slot.
void find_devices(op_utility::device_slots &slots) {
    // Filling with no names starts the slots off empty, and the loop then appends at slots.count.
    op_utility::fill_slots(slots, 0, nullptr);
    zarn_handle_t *cursor = nullptr;
    bool release = false;
    // The release argument concerns the handle from the previous round: true lets the iterator
    // free it, false keeps it because a slot now owns it. It starts false as there is no previous
    // handle yet. The walk also ends when the slots are full, and further cards are then left out.
    while (slots.count < op_utility::max_devices && zarn_kiv_iterate(&cursor, release, nullptr)) {
        qim_error_t err;
        // The presence check comes first, so a card that doesn't report its capabilities is passed
        // over instead of being judged on an absent value.
        const bool chosen = zarn_has_kiv_capabilities(cursor, &err) &&
                            (zarn_kiv_capabilities(cursor, &err) & 1u) != 0;
        release = !chosen;
        if (chosen) {
            slots.devices[slots.count] = cursor;
            slots.names[slots.count] = zarn_device_name(cursor, &err);
            ++slots.count;
        }
    }
    // A handle that was passed over last may still be held here, and it belongs to no slot. If the
    // loop ended because the slots were full, the last card was chosen, release is false and the
    // handle is left to its slot.
    if (release && cursor != nullptr) {
        zarn_destroy(&cursor, nullptr);
    }
    // The name list ends with a null entry. With all slots in use this writes at index
    // max_devices, so the array needs room for one more than that.
    slots.names[slots.count] = nullptr;
}

int usage_error() {
    op_utility::print_usage(stderr, program, *command_line);
    return 2;
}

// The operands, the consistency checks, the modes that end here, the warnings of the run
// and its devices: -1 to go on, or the exit status.
int fill(op_utility::device_slots &slots, std::vector<char *> &operands) {
    // Erasing the option ROM and clearing locks use no firmware file. Other runs, the archive
    // listing included, need exactly one operand, and none or two ends in the usage text with
    // status 2.
    const bool no_archive = options.wipe || options.clear_lock;
    if (operands.size() == 1 && !no_archive) {
        options.path = operands[0];
    } else if (!no_archive) {
        return usage_error();
    }
    const bool devices_given = !options.devices.empty();
    if (options.part != nullptr && !devices_given) {
        std::fputs("Error: you must specify a device (using -s or -d) when using -P\n", stderr);
        return 2;
    }
    // Bypassing the checks is allowed only for devices named on the command line, so -f can't
    // reach every card found by the walk.
    if (options.force && !devices_given) {
        std::fputs("Error: you must specify a device (using -s or -d) when using -f.\n", stderr);
        return 2;
    }
    if (options.wipe && options.attached) {
        std::fputs("Error: you cannot perform an attached update when disabling UEFI.\n", stderr);
        return 2;
    }
    if (options.attached && !options.quiet) {
        std::fputs(
            "Note: The --attached option is no longer required and will be removed in a future "
            "release.\n",
            stdout);
    }
    // The listing comes before the warnings and the device search, so it prints no power warning
    // and opens no card.
    if (options.list) {
        return list_archive();
    }
    if (options.clear_lock) {
        if (!devices_given) {
            std::fputs(
                "Error: you must specify a device (using -d) when using -c to clear "
                "locks.\n",
                stderr);
            return 2;
        }
        return clear_locks();
    }
    if (!options.quiet) {
        std::puts(
            "WARNING: DO NOT TURN OFF POWER OR RUN ANY VALDRUM UTILITIES WHILE THE FIRMWARE "
            "UPDATE IS IN PROGRESS");
        std::puts("  Please wait...this could take a while\n");
        if (options.pretend) {
            std::puts("PRETENDING: no changes are being made.\n");
        }
    }
    // Named devices go through fill_slots, and a failure there ends the run with status 2. Without
    // names an empty result is not an error at this point; the declaration in main has a message
    // and a status of 3 for that.
    if (devices_given) {
        if (!op_utility::fill_slots(slots, static_cast<int>(options.devices.size()),
                                    options.devices.data())) {
            return 2;
        }
    } else {
        find_devices(slots);
    }
    return -1;
}

// --- preparation ---

bool set_components(zarn_handle_t *op, qim_error_t *err) {
    // Here the option ROM flag is true only through --enable-uefi, because the component options
    // clear program_all. The other components are not set and keep the operation's defaults.
    if (options.program_all) {
        return zarn_kiv_update_set_program_optrom(op, options.program[optrom_type], err) == 0;
    }
    // All six flags are set, the false ones too, so nothing is left to the operation's defaults.
    // With --smp alone the values passed are false, true, false, false, false, false.
    for (int type = 0; type < component_count; ++type) {
        if (components[type].set_program(op, options.program[type], err) != 0) {
            return false;
        }
    }
    return zarn_kiv_update_set_wipe_optrom(op, options.wipe, err) == 0;
}

// The device's warnings; false when they were declined.
bool warn_and_confirm(zarn_handle_t *op) {
    // Quiet alone doesn't silence the warnings, since the user still has to answer them, and -y
    // alone still prints them. Only both together skip this step.
    if (options.all_yes && options.quiet) {
        return true;
    }
    qim_error_t err;
    bool warned = false;
    if (zarn_kiv_update_forcing_downgrade(op, &err) != 0) {
        std::puts(
            "WARNING: YOU ARE ATTEMPTING TO FORCE A FIRMWARE VERSION DOWNGRADE - THIS MAY RESULT "
            "IN DATA LOSS");
        warned = true;
    }
    if (options.attached) {
        std::puts(
            "\nWARNING: YOU ARE ATTEMPTING TO UPDATE WHILE DEVICE IS ATTACHED - PLEASE BE AWARE:");
        std::puts(
            "\t* All active I/O should be quiesced BEFORE updating firmware while device is "
            "attached");
        std::puts(
            "\t* The device will operate in synchronous mode during the attached update process, "
            "which will reduce performance of any I/O issued during the update");
        std::puts("\t* A reboot is required immediately after the update completes\n");
        warned = true;
    }
    // Both major versions must be known before they are compared, and only a rise counts: 2 to 3
    // warns, while 3 to 3 or 3 to 2 does not.
    if (zarn_kiv_update_has_fw_after_major_ver(op, &err) &&
        zarn_kiv_update_has_fw_before_major_ver(op, &err) &&
        zarn_kiv_update_fw_after_major_ver(op, &err) >
            zarn_kiv_update_fw_before_major_ver(op, &err)) {
        std::puts(
            "WARNING: IF YOU ARE UPGRADING FROM ZARN 2.x.x, AFTER THIS FIRMWARE UPDATE YOU WILL BE "
            "REQUIRED TO PERFORM A LOW-LEVEL QIM-FORMAT, WHICH WILL ERASE ALL USER DATA ON THE "
            "DEVICE. SEE RELEASE NOTES FOR FURTHER INFORMATION.");
        warned = true;
    }
    // One question covers all the warnings printed above it. Without a warning the user isn't
    // asked at all.
    return !warned || options.all_yes || confirm_continue(nullptr, nullptr);
}

// Builds the update operation for slot i in two steps with the confirmation between them. The
// operation is stored in the slot straight away, so the printers can still read versions and the
// part number from it after a later step fails.
op_utility::preparation prepare(op_utility::device_slots &slots, int i) {
    qim_error_t *err = &slots.errors[i];
    zarn_handle_t **op = &slots.operations[i];
    // The chain stops at the first call that fails, which leaves that call's error in the slot.
    // Creation has to come first because the later calls all work on the new operation. Options
    // that weren't given are skipped, leaving the library's defaults in place.
    const bool set_up =
        zarn_kiv_update_create_from_tpk(slots.devices[i], options.path, op, err) == 0 &&
        (!options.pretend || zarn_kiv_update_set_pretend(*op, 1, err) == 0) &&
        set_components(*op, err) &&
        (options.part == nullptr ||
         zarn_kiv_update_set_override_part_number(*op, options.part, err) == 0) &&
        (options.bypass == 0 || zarn_kiv_update_set_bypass_check(*op, options.bypass, err) == 0);
    if (!set_up) {
        return op_utility::preparation::failed;
    }
    if (!warn_and_confirm(*op)) {
        // Declining is not a library failure, so the slot's error has to be set by hand.
        // print_failure words this code as a cancellation by the user.
        zarn_set_error(ZARN_ERR_CANCELED, err);
        return op_utility::preparation::failed;
    }
    // The flash addresses and the attached mode are set only once the user has agreed to the
    // warnings. The chain works as the one above, with the first failure kept in the slot.
    const bool addressed =
        (!options.nor_given ||
         zarn_kiv_update_set_nor_address(*op, options.nor_address, err) == 0) &&
        (!options.optrom_nor_given ||
         zarn_kiv_update_set_optrom_nor_address(*op, options.optrom_nor_address, err) == 0) &&
        (!options.attached || zarn_kiv_update_set_attached_update_enabled(*op, 1, err) == 0);
    return addressed ? op_utility::preparation::ready : op_utility::preparation::failed;
}

// --- results ---

void print_up_to_date(const op_utility::device_slots &slots, int i) {
    zarn_handle_t *device = slots.devices[i];
    qim_error_t err;
    std::string line = std::string(" ") + slots.names[i] + " - already up to date";
    // A program-all run reports the firmware version held by the device itself, while a run for
    // chosen components reports the version of the last one selected. If the version is unknown
    // the line simply ends after "already up to date".
    if (options.program_all && device != nullptr && zarn_has_fw_current_version(device, &err) &&
        zarn_has_fw_current_revision(device, &err)) {
        line += std::string(" ") + zarn_fw_current_version(device, &err) + " rev " +
                std::to_string(zarn_fw_current_revision(device, &err));
    } else if (!options.program_all) {
        const component &c = components[options.selected];
        const std::string before = version_text(slots.operations[i], c.has_before, c.before);
        if (!before.empty()) {
            line += " " + before;
        }
    }
    std::puts(line.c_str());
}

// The controller firmware line of a program-all success, when every version it names is known.
void print_firmware_line(zarn_handle_t *device, zarn_handle_t *op) {
    qim_error_t err;
    const bool after_known = zarn_kiv_update_has_fw_after_major_ver(op, &err) ||
                             zarn_kiv_update_has_fw_after_minor_ver(op, &err) ||
                             zarn_kiv_update_has_fw_after_micro_ver(op, &err);
    if (device == nullptr || !zarn_has_fw_current_version(device, &err) || !after_known ||
        !zarn_kiv_update_has_fw_after_revision(op, &err)) {
        return;
    }
    const std::string current = zarn_fw_current_version(device, &err);
    const unsigned revision = zarn_fw_current_revision(device, &err);
    std::printf(
        " Updated the firmware from %s rev %u to %u.%u.%u rev %u\n", current.c_str(), revision,
        zarn_kiv_update_fw_after_major_ver(op, &err), zarn_kiv_update_fw_after_minor_ver(op, &err),
        zarn_kiv_update_fw_after_micro_ver(op, &err), zarn_kiv_update_fw_after_revision(op, &err));
}

void print_success(const op_utility::device_slots &slots, int i, qim_error_code_t) {
    // Quiet returns before reboot_needed is set, so a quiet run that succeeds doesn't print the
    // reboot line at the end either.
    if (options.quiet) {
        return;
    }
    const char *name = slots.names[i];
    zarn_handle_t *op = slots.operations[i];
    if (options.program_all) {
        std::printf(" %s - successfully updated the following:\n", name);
        print_firmware_line(slots.devices[i], op);
        std::printf("%s\n", build_update_summary(op, result_updated).c_str());
    } else if (options.wipe) {
        std::printf(" %s - successfully erased %s area\n", name, display_name(optrom_type).c_str());
    } else {
        // The entry is empty when the component carries no updated result, and the line then shows
        // just the device name and the dash.
        const std::string entry = has_result(op, options.selected, result_updated)
                                      ? updated_entry(op, options.selected)
                                      : "";
        std::printf(" %s - %s\n", name, entry.c_str());
    }
    reboot_needed = true;
}

// The current version is taken from the operation, but the barrier versions, which name the
// release to install first, are taken from the device. The casts make each argument match %d
// whatever integer type the getter returns.
void print_barrier_refusal(const op_utility::device_slots &slots, int i) {
    zarn_handle_t *op = slots.operations[i];
    zarn_handle_t *device = slots.devices[i];
    qim_error_t err;
    std::fprintf(stderr,
                 "Error: Update from current firmware %d.%d.%d.%d to target firmware for device "
                 "'%s' is not allowed.\n",
                 static_cast<int>(zarn_kiv_update_fw_before_major_ver(op, &err)),
                 static_cast<int>(zarn_kiv_update_fw_before_minor_ver(op, &err)),
                 static_cast<int>(zarn_kiv_update_fw_before_micro_ver(op, &err)),
                 static_cast<int>(zarn_kiv_update_fw_before_revision(op, &err)), slots.names[i]);
    std::fprintf(stderr,
                 "\tPlease install the firmware from driver v%d.%d.%d (firmware v%d.%d.%d.%d)\n",
                 static_cast<int>(zarn_driver_barrier_major_ver(device, &err)),
                 static_cast<int>(zarn_driver_barrier_minor_ver(device, &err)),
                 static_cast<int>(zarn_driver_barrier_micro_ver(device, &err)),
                 static_cast<int>(zarn_fw_barrier_major_ver(device, &err)),
                 static_cast<int>(zarn_fw_barrier_minor_ver(device, &err)),
                 static_cast<int>(zarn_fw_barrier_micro_ver(device, &err)),
                 static_cast<int>(zarn_fw_barrier_revision(device, &err)));
    std::fputs("\t   and also load that driver before trying this update again.\n", stderr);
}

void print_programming_failure(const op_utility::device_slots &slots, int i) {
    zarn_handle_t *op = slots.operations[i];
    qim_error_t err;
    std::string failed = build_update_summary(op, result_failed);
    // The version step has a result of its own but no row in the components table, so it is added
    // by hand. A failed component A together with this step gives "A, VERSION", and the step on
    // its own gives "VERSION".
    if (op != nullptr && zarn_kiv_update_has_version_result(op, &err) &&
        zarn_kiv_update_version_result(op, &err) == result_failed) {
        failed += failed.empty() ? "VERSION" : ", VERSION";
    }
    std::fprintf(stderr,
                 "Error: Firmware programming failure on device '%s' [%s].\n"
                 "WARNING: THIS DEVICE MAY BECOME INOPERABLE UNLESS THE\n"
                 "FIRMWARE IS SUCCESSFULLY UPDATED BEFORE THE NEXT REBOOT.\n",
                 slots.names[i], failed.c_str());
    // Set even in quiet mode, unlike the reboot flag, so the advice to retry before rebooting is
    // printed whenever programming has failed.
    retry_needed = true;
}

// Returns false for the two codes that are reported as notes, firmware already up to date and
// unsupported virtual controllers, and true for the rest. Quiet hides just the up-to-date line.
bool print_failure(const op_utility::device_slots &slots, int i, qim_error_code_t code) {
    const char *name = slots.names[i];
    const char *message = slots.errors[i].message;
    qim_error_t err;
    switch (code) {
        case ZARN_ERR_FIRMWARE_UP_TO_DATE:
            if (!options.quiet) {
                print_up_to_date(slots, i);
            }
            return false;
        case ZARN_ERR_VIRTUAL_CONTROLLERS_UNSUPPORTED:
            std::printf("Warning: %s - %s\n", name, message);
            return false;
        case ZARN_ERR_INVALID_HANDLE:
            std::fprintf(stderr, "Error: Unable to open CSR for device '%s'.\n", name);
            break;
        case ZARN_ERR_DEVICE_NOT_FOUND:
            std::fprintf(stderr, "Error: Could not find device '%s'.\n", name);
            break;
        case ZARN_ERR_PERMISSION_DENIED:
            std::fprintf(stderr, "Error: Unable to open '%s'. Permission denied.\n", name);
            break;
        case ZARN_ERR_INVALID_DEVICE_STATE:
            std::fprintf(stderr, "Error: Device '%s' is in an invalid state to update firmware.\n",
                         name);
            break;
        case ZARN_ERR_MISSING_REQUIREMENT:
            std::fprintf(stderr, "Error: Unable to read midprom from device '%s'.\n", name);
            break;
        case ZARN_ERR_CANCELED:
            std::fprintf(stderr, "Operation cancelled by user for device '%s'.\n", name);
            break;
        case ZARN_ERR_DEVICE_NOT_DETACHED:
            // With --attached the refusal means that the hardware can't do it, so that is said
            // first. The general line about detaching follows in both cases.
            if (options.attached) {
                std::fprintf(stderr, "Attached update not supported on this hardware: %s\n", name);
            }
            std::fprintf(stderr, "Error: Device '%s' must be detached to update firmware.\n", name);
            break;
        case ZARN_ERR_FIRMWARE_VERSION_UNAVAILABLE:
            std::fprintf(stderr,
                         "Error: Unable to determine current firmware version for device '%s'.\n",
                         name);
            break;
        case ZARN_ERR_TPK_NOT_FOUND:
            // The path is null in a run that took no archive, and it can't be printed with %s
            // then.
            if (options.path == nullptr) {
                std::fputs("Error: Operation requires a firmware file\n", stderr);
            } else {
                std::fprintf(stderr, "Error: Unable to open firmware file %s for '%s'.\n",
                             options.path, name);
            }
            break;
        case ZARN_ERR_TPK_INVALID:
            std::fprintf(stderr, "Error: Invalid firmware file %s for '%s'.\n", options.path, name);
            break;
        case ZARN_ERR_TPK_PART_MISSING: {
            // The part number given with -P wins, since it replaced the device's own in the
            // lookup. Otherwise the operation is asked, provided it was created, and failing that
            // the name is left empty.
            const char *part = options.part;
            if (part == nullptr && slots.operations[i] != nullptr) {
                part = zarn_kiv_update_part_number(slots.operations[i], &err);
            }
            std::fprintf(stderr,
                         "Error: Firmware file does not contain firmware for device '%s', part "
                         "'%s'.\n",
                         name, part != nullptr ? part : "");
            break;
        }
        case ZARN_ERR_FIRMWARE_UPGRADE_NOT_ALLOWED:
            print_barrier_refusal(slots, i);
            break;
        case ZARN_ERR_FIRMWARE_ECC_MISMATCH:
            std::fprintf(stderr,
                         "Error: Firmware and hardware ECC level mismatch for device '%s'.\n"
                         "\tForcing an upgrade to this firmware will result in data loss.\n",
                         name);
            break;
        // Four codes share one report because the component results held by the operation, not the
        // code, tell which parts failed.
        case ZARN_ERR_FIRMWARE_PROGRAMMING_FAILED:
        case ZARN_ERR_SMP_PROGRAMMING_FAILED:
        case ZARN_ERR_UEFI_PROGRAMMING_FAILED:
        case ZARN_ERR_FW_VERSION_PROGRAMMING_FAILED:
            print_programming_failure(slots, i);
            break;
        case ZARN_ERR_DEVICE_LOCKED_BY_PROCESS:
        case ZARN_ERR_UEFI_UNSUPPORTED:
            std::fprintf(stderr, "Error: %s\n", message);
            break;
        case ZARN_ERR_RELATED_DEVICE_INVALID_STATE:
            std::fprintf(stderr,
                         "Error: Device '%s': %s It is probably in minimal mode or not "
                         "detached.\n",
                         name, message);
            break;
        default:
            std::fprintf(stderr, "Error: Device '%s' had an error while updating. %s\n", name,
                         message);
            break;
    }
    return true;
}

void closing_lines() {
    // The retry advice takes precedence over the reboot advice. If one device was updated and
    // another failed, telling the user to reboot would contradict the warning printed with the
    // failure.
    if (retry_needed) {
        std::puts("\nPlease retry failed updates before rebooting.");
    } else if (reboot_needed) {
        std::puts("\nPlease reboot this machine to activate new firmware.");
    }
}

// The synopsis and the lines before the options, with the program name and the maker word
// in place ('%' doubled, since the frame prints it as a format).
std::string build_usage_head(const char *name) {
    const char *head =
        "Summary: %1$s is a tool for updating Valdrum firmware\n"
        "   Note: %1$s MUST NOT be used while the Valdrum is attached\n"
        "\n"
        "Usage: %1$s [OPTION] tpkfile\n"
        "   The default action is to upgrade all %2$s devices with firmware\n"
        "   contained in the tpkfile.\n";
    // The two placeholders are put in by hand: the text is fixed, and a formatted print of a
    // program name of unknown length would have to be sized twice.
    std::string text = head;
    // Replaces each occurrence, and the search resumes after the inserted value. A value that
    // happens to contain the placeholder is therefore not expanded again, which would otherwise
    // loop without end.
    const auto put = [&text](const std::string &placeholder, const char *value) {
        for (std::size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + std::strlen(value))) {
            text.replace(at, placeholder.size(), value);
        }
    };
    // Works on the text before the percent signs are doubled, so one inside the program name is
    // escaped along with the rest. A program called "a%b" ends up as "a%%b" and prints as "a%b".
    put("%1$s", name);
    put("%2$s", zarn_maker_word);
    std::string escaped;
    for (const char c : text) {
        escaped += c;
        if (c == '%') {
            escaped += '%';
        }
    }
    return escaped;
}

}  // namespace

int main(int argc, char **argv) {
    program = op_utility::program_name(argc > 0 ? argv[0] : nullptr);
    // Has to come after program is set and before the declaration below, which stores a pointer
    // into this string.
    usage_head = build_usage_head(program);
    // Joins the functions above to the frame: fill chooses the slots or ends the run, prepare
    // builds one operation per slot, the two printers report the outcomes, and closing_lines
    // speaks last. The minimum of 0 operands leaves the count to fill, because some modes take no
    // archive.
    op_utility::slot_utility_spec decl{
        .command_line = {.usage_head = usage_head.c_str(),
                         .help_column = 35,
                         .options = option_table,
                         .version_on_stdout = true,
                         .min_operands = 0},
        // Several of the update's options are restricted attributes.
        .access_code = ZARN_ACCESS_CODE,
        .not_loaded_line =
            "The driver must be loaded and the device must be detached in order "
            "to update its firmware",
        .fill_slots = fill,
        .prepare = prepare,
        .start_at_preparation = false,
        .stop_signal_guard = true,
        .guard_before_preparation = true,
        .progress_label = "Updating",
        .poll = {.finished_reads_full = false,
                 .wait_note = "\nPlease wait for reprogram to finish, otherwise your device may "
                              "get into a bad state.\n"},
        .quiet = &options.quiet,
        .newline_when_quiet = true,
        .no_device_error = "Error: No trelvan devices found.\n",
        .no_device_status = 3,
        .already_in_state_succeeds = false,
        .print_success = print_success,
        .print_failure = print_failure,
        .operation_kind = "update",
        .after_teardown = closing_lines,
    };
    // Points into a local of main, which is valid because the run below finishes before main
    // returns. It must be set first, since fill can end in usage_error.
    command_line = &decl.command_line;
    return op_utility::run_slot_utility(decl, argc, argv);
}
