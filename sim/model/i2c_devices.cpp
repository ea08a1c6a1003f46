// The slaves on the simulated I2C bus: the multiplexer and the two management processors
// with their application and boot-loader behaviour (see i2c_bus.hpp).
#include <json/value.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>

#include "i2c_bus.hpp"

namespace zcdsim::i2c {

namespace {

// Addresses are kept in their 8-bit form with the read bit clear; device_address masks that bit
// off before comparing.
constexpr uint8_t mux_address = 0xE0;
constexpr uint8_t mux_select = 1;

// Application commands and registers.
constexpr uint8_t app_enter_boot = 0xF0, app_version = 1, app_config = 4, app_status = 5;
// Boot-loader commands and registers.
constexpr uint8_t bl_version = 0x10, bl_page_size = 0x11, bl_page_number = 0x12,
                  bl_page_data = 0x13, bl_program = 0x14, bl_begin = 0x15, bl_end = 0x16,
                  bl_leave = 0x19, bl_status = 1, bl_busy = 2, bl_config = 0x1A;
constexpr int64_t ns_per_ms = 1000000;
constexpr int64_t begin_end_busy_ns = 1 * ns_per_ms;

// A missing key, or an OBJ that is not an object, gives a shared null value. Lookups can therefore
// be chained through absent sections without checks, and the returned reference stays valid as
// long as OBJ does.
const Json::Value &member(const Json::Value &obj, const char *key) {
    static const Json::Value none;
    return obj.isObject() && obj.isMember(key) ? obj[key] : none;
}

// Elements that are not given keep what OUT held, so callers store the default first: [2] over
// 1.0.8 gives 2.0.8.
void bytes3(const Json::Value &v, uint8_t out[3]) {
    if (v.isArray()) {
        for (Json::ArrayIndex i = 0; i < 3 && i < v.size(); ++i) {
            out[i] = static_cast<uint8_t>(v[i].asUInt());
        }
    }
}

void configure_smp(Smp &smp, const Json::Value &c, bool present_by_default, uint8_t app) {
    // Giving the section as an object is what makes an optional processor present. The fields
    // below are filled in either way.
    smp.present = static_cast<uint8_t>(c.isObject() || present_by_default);
    const std::string state = member(c, "state").isString() ? member(c, "state").asString() : "";
    // Any other text, or none, means the application is running.
    smp.state = state == "boot" ? smp_boot : state == "off" ? smp_off : smp_app;
    smp.app_address = app;
    // Each processor has a second address for its boot loader: 0x88 gives 0x8A and 0x8C gives
    // 0x8E.
    smp.boot_address = static_cast<uint8_t>(app + 2);
    const uint8_t default_version[3] = {1, 0, 8};
    std::memcpy(smp.version, default_version, 3);
    bytes3(member(c, "version"), smp.version);
    const uint8_t default_programmed[3] = {1, 0, 9};
    std::memcpy(smp.programmed_version, default_programmed, 3);
    bytes3(member(c, "programmed_version"), smp.programmed_version);
    smp.config = static_cast<uint8_t>(json_u32(c, "config", 0x21));
    smp.status = static_cast<uint8_t>(json_u32(c, "status", 0));
    smp.page_size = static_cast<uint16_t>(json_u32(c, "page_size", 128));
    smp.page = 0;
    smp.pages_written = 0;
    smp.state_until_ns = 0;
    smp.busy_until_ns = 0;
    smp.enter_ms = json_u32(c, "enter_ms", 100);
    smp.leave_ms = json_u32(c, "leave_ms", 100);
    smp.program_ms = json_u32(c, "program_ms", 10);
    const Json::Value &silent = member(c, "silent_after_probes");
    // -1 stands for no limit, which keeps a configured 0 distinct: that processor never
    // acknowledges its application address.
    smp.probes_left = silent.isUInt() ? static_cast<int32_t>(silent.asUInt()) : -1;
    smp.never_boot = static_cast<uint8_t>(json_u32(c, "never_boot", 0));
    smp.busy_stuck = static_cast<uint8_t>(json_u32(c, "busy_stuck", 0));
    smp.refuse_leave = static_cast<uint8_t>(json_u32(c, "refuse_leave", 0));
    smp.nack_read_address = static_cast<uint8_t>(json_u32(c, "nack_read_address", 0));
    const Json::Value &nack = member(c, "nack");
    smp.nack_enabled = static_cast<uint8_t>(nack.isObject());
    smp.nack_command = static_cast<uint8_t>(json_u32(nack, "command", 0));
    smp.nack_from = json_u32(nack, "from", 1);
    smp.nack_to = json_u32(nack, "to", 0xFFFFFFFFu);
    smp.nack_seen = 0;
    smp.pointer = 0;
    // A program command that comes before any page data therefore writes 0xFF over the page.
    std::memset(smp.buffer, 0xFF, sizeof smp.buffer);
}

// Entering and leaving end by the virtual clock.
void advance(Smp &smp) {
    // No timer drives the transitions. They are settled when this is called, so it must run before
    // a decision is based on the state.
    const int64_t now = now_realtime_ns();
    if (smp.state == smp_entering && now >= smp.state_until_ns) {
        smp.state = smp.never_boot ? smp_app : smp_boot;
    } else if (smp.state == smp_leaving && now >= smp.state_until_ns) {
        smp.state = smp_app;
        // The count covers the whole time since power-up. Leaving the boot loader without having
        // programmed a page keeps the old version.
        if (smp.pages_written > 0) {
            std::memcpy(smp.version, smp.programmed_version, 3);
        }
    }
}

Smp *addressed_smp(BusState &bus) {
    if (bus.target == target_smp || bus.target == target_smp_base) {
        // Target values 1 and 2 map to entries 0 and 1 of the processor array.
        return &bus.smp[bus.target - target_smp];
    }
    return nullptr;
}

// Replaces any earlier answer and rewinds it. The answer buffer has room for 4 bytes, so no list
// may be longer.
void set_answer(BusState &bus, std::initializer_list<uint8_t> bytes) {
    bus.answer_len = 0;
    for (const uint8_t b : bytes) {
        bus.answer[bus.answer_len++] = b;
    }
    bus.answer_pos = 0;
}

void prepare_answer(BusState &bus, Smp &smp) {
    // Starting from an empty answer means that a register not handled below reads as 0xFF through
    // device_next.
    set_answer(bus, {});
    const bool boot = bus.target_role == 1;
    const uint8_t r = smp.pointer;
    if (!boot) {
        // The three version bytes are separate registers, 1 to 3, each answering a single byte:
        // pointer 2 gives version[1].
        if (r >= app_version && r < app_version + 3) {
            set_answer(bus, {smp.version[r - app_version]});
        } else if (r == app_config) {
            set_answer(bus, {smp.config});
        } else if (r == app_status) {
            set_answer(bus, {smp.status});
        }
        return;
    }
    const bool busy = smp.busy_stuck || now_realtime_ns() < smp.busy_until_ns;
    switch (r) {
        case bl_version:
            set_answer(bus, {smp.version[0], smp.version[1], smp.version[2], 0x5A});
            break;
        case bl_page_size:
            // The size goes out low byte first: 128 is sent as 80 00 00 00 in hex, 512 as 00 02 00
            // 00.
            set_answer(bus, {static_cast<uint8_t>(smp.page_size),
                             static_cast<uint8_t>(smp.page_size >> 8), 0, 0});
            break;
        case bl_status:
            set_answer(bus, {smp.status});
            break;
        case bl_busy:
            set_answer(bus, {static_cast<uint8_t>(busy ? 1 : 0)});
            break;
        case bl_config:
            set_answer(bus, {smp.config});
            break;
        default:
            break;
    }
}

// A command as it came: LENGTH data bytes, or refused (its byte not acknowledged).
void log_command(BusState &bus, const Smp &smp, uint8_t command, uint32_t length,
                 bool refused = false) {
    SmpCommand &c = bus.commands[bus.command_next % command_log_size];
    // The instance is found by comparing addresses, so SMP must be an element of bus.smp and not a
    // copy.
    c.instance = static_cast<uint8_t>(&smp == &bus.smp[0] ? 0 : 1);
    c.command = command;
    c.refused = refused ? 1 : 0;
    c.page = smp.page;
    c.length = length;
    ++bus.command_next;
}

void commit_boot(BusState &bus, Smp &smp) {
    const uint8_t *tx = bus.tx;
    // device_end calls this only for writes of at least two bytes, so there is at least one data
    // byte and tx[1] is valid.
    const uint32_t data = bus.tx_len - 1;
    const int64_t now = now_realtime_ns();
    // Logging comes before the command acts, so a page-number command is recorded with the page
    // that was set before it, and commands that end in a protocol error are recorded too.
    log_command(bus, smp, tx[0], data);
    switch (tx[0]) {
        case bl_page_number:
            if (data != 2) {
                protocol_error(bus, "page number of other than 2 bytes");
                return;
            }
            // The page number arrives high byte first, unlike the page size in the answer above:
            // bytes 01 02 select page 258.
            smp.page = static_cast<uint16_t>(tx[1] << 8 | tx[2]);
            break;
        case bl_page_data:
            if (data != smp.page_size) {
                protocol_error(bus, "page data of other than the page size");
                return;
            }
            std::memcpy(smp.buffer, tx + 1, data);
            break;
        case bl_program: {
            // With 128-byte pages the last valid page is 1023: it starts at 130944 and ends
            // exactly at 131072, the flash size. Page 1024 is refused.
            const uint32_t at = uint32_t{smp.page} * smp.page_size;
            if (tx[1] != 1 || at + smp.page_size > flash_size) {
                protocol_error(bus, "program outside the flash or without value 1");
                return;
            }
            std::memcpy(smp.flash + at, smp.buffer, smp.page_size);
            ++smp.pages_written;
            // The busy time is only reported through the busy register; commands that arrive
            // before it ends are still carried out.
            smp.busy_until_ns = now + int64_t{smp.program_ms} * ns_per_ms;
            break;
        }
        case bl_begin:
        case bl_end:
            smp.busy_until_ns = now + begin_end_busy_ns;
            break;
        case bl_leave:
            // While leaving, the processor answers at neither address; advance returns it to the
            // application once the time is up.
            smp.state = smp_leaving;
            smp.state_until_ns = now + int64_t{smp.leave_ms} * ns_per_ms;
            break;
        default:
            protocol_error(bus, "unknown boot-loader command");
            break;
    }
}

void commit_app(BusState &bus, Smp &smp) {
    log_command(bus, smp, bus.tx[0], bus.tx_len - 1);
    // Only this command with a data byte of 0 changes anything. Other application writes are
    // logged and have no further effect.
    if (bus.tx[0] == app_enter_boot && bus.tx[1] == 0) {
        smp.state = smp_entering;
        smp.state_until_ns = now_realtime_ns() + int64_t{smp.enter_ms} * ns_per_ms;
    }
}

}  // namespace

void power_up(System &sys, int node, BusState &bus) {
    const Json::Value &c = member(sys.card(node), "i2c");
    // Everything but the processors' flash.
    const size_t head = offsetof(BusState, smp);
    // The flash sits inside the Smp entries, so clearing stops where they begin. Fields placed
    // after them in BusState are not covered and need their own reset, as done at the end of this
    // function.
    std::memset(&bus, 0, head);
    bus.latched = bit_scl_out | bit_sda_out;
    bus.scl = bus.sda = 1;
    // Needed after the clearing, because 0 is the multiplexer's target value.
    bus.target = no_target;
    const Json::Value &mux = member(c, "mux");
    bus.mux_present = static_cast<uint8_t>(json_u32(mux, "present", 1));
    bus.mux_value = static_cast<uint8_t>(json_u32(mux, "value", 0));
    bus.stretch = json_u32(c, "stretch", 0);
    bus.scl_in_stuck_low = static_cast<uint8_t>(json_u32(c, "scl_in_stuck_low", 0));
    configure_smp(bus.smp[0], member(c, "smp"), true, 0x88);
    configure_smp(bus.smp[1], member(c, "smp_base"), false, 0x8C);
    bus.reads = bus.writes = bus.protocol_errors = 0;
    bus.last_error[0] = '\0';
    bus.event_next = 0;
    bus.command_next = 0;
}

bool device_address(BusState &bus, uint8_t address) {
    bus.reading = address & 1;
    const uint8_t a = address & 0xFE;
    if (a == mux_address && bus.mux_present) {
        bus.target = target_mux;
        set_answer(bus, {});
        // The register must have been selected by an earlier write; with another pointer the
        // answer stays empty and reads give 0xFF.
        if (bus.mux_pointer == mux_select) {
            set_answer(bus, {bus.mux_value});
        }
        return true;
    }
    for (int i = 0; i < 2; ++i) {
        Smp &smp = bus.smp[i];
        if (!smp.present) {
            continue;
        }
        // A transition whose time has passed must end before the address is matched, since the
        // state decides which of the two addresses answers. In the application state that is 0x88
        // for the SMP, in the boot loader 0x8A, and in between neither.
        advance(smp);
        const bool app = a == smp.app_address && smp.state == smp_app;
        const bool boot = a == smp.boot_address && smp.state == smp_boot;
        if (!app && !boot) {
            continue;
        }
        // With a limit of 2, two application addresses are acknowledged and the third is not. The
        // count is taken before the read check below, so a refused read uses up a probe as well.
        if (app && smp.probes_left >= 0) {
            if (smp.probes_left == 0) {
                return false;
            }
            --smp.probes_left;
        }
        if (bus.reading && smp.nack_read_address) {
            return false;
        }
        bus.target = static_cast<int8_t>(target_smp + i);
        bus.target_role = boot ? 1 : 0;
        if (bus.reading) {
            // The answer is fixed when the address arrives. A master polling the busy register has
            // to address the processor again to see the flag change.
            prepare_answer(bus, smp);
        }
        return true;
    }
    return false;
}

bool device_take(BusState &bus, uint8_t byte) {
    Smp *smp = addressed_smp(bus);
    // With nothing stored yet, this byte is the command byte, the only one that the configured
    // refusals apply to.
    if (smp != nullptr && bus.tx_len == 0) {
        if (smp->nack_enabled && byte == smp->nack_command) {
            ++smp->nack_seen;
            // Matching commands are counted from 1, whether refused or not: with from 2 and to 3,
            // the first passes, the next two are refused and the fourth passes.
            if (smp->nack_seen >= smp->nack_from && smp->nack_seen <= smp->nack_to) {
                log_command(bus, *smp, byte, 0, true);
                // The refused byte is not stored, so a transaction that ends here leaves
                // device_end nothing to commit.
                return false;
            }
        }
        if (smp->refuse_leave && bus.target_role == 1 && byte == bl_leave) {
            log_command(bus, *smp, byte, 0, true);
            return false;
        }
    }
    // Bytes beyond the buffer are still acknowledged but dropped, and each one counts as a
    // protocol error.
    if (bus.tx_len >= sizeof bus.tx) {
        protocol_error(bus, "write transaction longer than a page");
        return true;
    }
    bus.tx[bus.tx_len++] = byte;
    return true;
}

uint8_t device_next(BusState &bus) {
    return bus.answer_pos < bus.answer_len ? bus.answer[bus.answer_pos++] : 0xFF;
}

void device_end(BusState &bus) {
    // Writes take effect here, at STOP or repeated START, and not as their bytes arrive. Reads,
    // and writes without data after the address, change nothing.
    if (bus.target != no_target && !bus.reading && bus.tx_len > 0) {
        if (bus.target == target_mux) {
            // A one-byte write just selects the register for a later read. Bytes after the second
            // are ignored.
            bus.mux_pointer = bus.tx[0];
            if (bus.tx_len >= 2 && bus.tx[0] == mux_select) {
                bus.mux_value = bus.tx[1];
                bus.mux_log[bus.mux_writes % mux_log_size] = bus.tx[1];
                ++bus.mux_writes;
            }
        } else if (Smp *smp = addressed_smp(bus)) {
            // The pointer outlives the transaction, which is what lets a read follow: write 0x88
            // 0x01, repeated START, then 0x89 reads version[0].
            smp->pointer = bus.tx[0];
            if (bus.tx_len >= 2) {
                if (bus.target_role == 1) {
                    commit_boot(bus, *smp);
                } else {
                    commit_app(bus, *smp);
                }
            }
        }
    }
    // Resetting both makes the next first byte count as a command again and keeps a finished
    // transaction from being committed twice.
    bus.tx_len = 0;
    bus.target = no_target;
}

std::string programmed_smp_version(System &sys, int node) {
    BusState *bus = bus_of(sys, node);
    if (bus == nullptr || bus->smp[0].pages_written == 0) {
        return {};
    }
    advance(bus->smp[0]);
    if (bus->smp[0].state != smp_app) {
        return {};
    }
    const uint8_t *v = bus->smp[0].version;
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + ".0";
}

}  // namespace zcdsim::i2c
