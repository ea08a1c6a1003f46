// The driver's module parameters: one table for the whole simulated driver, answered on any
// node by 'h'53 (count), 'h'58 (names), 'h'54 (get) and 'h'55 (set).
//
// State: driver.params, an array of { "name", "module", "never_persist", "kind", "default",
// "value" } (kinds 0 and 1 integers, 2 text, 3 integer array). Without it the built-in table
// below is used; the first set writes the table into the state.
//
// Records: 'h'53 (8 bytes) u32 count, u32 bytes of the name list. 'h'58 {u32 length, u32 0,
// length bytes}: the names, each NUL-terminated, and the used length in word 0. 'h'54 (8896
// bytes): name +0 (81 bytes, in); answers module parameter name +81 (81), never-persist word
// +164, default +168 (4224 bytes), kind +4396, current value +4664 (4232 bytes). 'h'55 (4320
// bytes): name +0, kind +84, value +88. A value is a u32 (kinds 0, 1), a text (kind 2), or
// u32 count, 4 reserved bytes and 256 i32 (kind 3).
//
// The library writes the driver options file into the redirected /etc/modprobe.d
// (DIR/root/etc/modprobe.d/kivara-zarn.conf), which every state directory has.
//
// Choices where the driver's behaviour is open: a name list buffer shorter than the list
// answers ENOSPC and fills nothing; an unknown name, or a set whose kind is not the
// parameter's, answers EINVAL; an array value keeps at most 256 elements.
#include <json/value.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "request.hpp"

namespace {

constexpr size_t name_size = 81;
constexpr size_t text_size = 4224;
constexpr size_t array_max = 256;

constexpr size_t get_module = 81, get_never_persist = 164, get_default = 168;
constexpr size_t get_kind = 4396, get_value = 4664;
constexpr size_t set_kind = 84, set_value = 88;

constexpr uint32_t kind_text = 2, kind_array = 3;

constexpr char params_key[] = "params";

// The built-in table: the preallocation list the library manages, an integer, an array,
// one that is never persisted and one that cannot be set at module load. A text starts
// empty and the array holds CPUs 0 and 1; an integer starts at NUMBER.
struct BuiltinParam {
    const char *name;
    const char *module;
    int never_persist;
    uint32_t kind;
    int number;
};
constexpr BuiltinParam builtin_params[] = {
    {"QIM_PREALLOCATE_MEMORY", "preallocate_memory", 0, kind_text, 0},
    {"QIM_MAX_IN_FLIGHT", "max_in_flight", 0, 0, 64},
    {"QIM_IRQ_CPUS", "irq_cpus", 0, kind_array, 0},
    {"QIM_DEBUG_TRACE", "debug_trace", 1, 1, 0},
    {"QIM_RUNTIME_SCAN_MS", "", 0, 0, 500},
};

Json::Value initial_value(const BuiltinParam &b) {
    if (b.kind == kind_text) {
        return "";
    }
    if (b.kind == kind_array) {
        Json::Value cpus(Json::arrayValue);
        cpus.append(0);
        cpus.append(1);
        return cpus;
    }
    return b.number;
}

// Built once per process, from the table rather than from a text to parse.
const Json::Value &builtin() {
    static const Json::Value table = [] {
        Json::Value t(Json::arrayValue);
        for (const BuiltinParam &b : builtin_params) {
            Json::Value p(Json::objectValue);
            p["name"] = b.name;
            p["module"] = b.module;
            p["never_persist"] = b.never_persist;
            p["kind"] = static_cast<int>(b.kind);
            p["default"] = initial_value(b);
            p["value"] = initial_value(b);
            t.append(std::move(p));
        }
        return t;
    }();
    return table;
}

// The table in the state, or the built-in one.
const Json::Value &table(zcdsim::Request &req) {
    const Json::Value &driver = req.sys.driver();
    const Json::Value *params =
        driver.isObject() ? driver.find(params_key, params_key + sizeof params_key - 1) : nullptr;
    return params != nullptr && params->isArray() ? *params : builtin();
}

// V as the text asString gives, read in place when it is one (SPARE holds any other).
std::string_view text_of(const Json::Value &v, std::string &spare) {
    const char *begin = nullptr, *end = nullptr;
    if (v.isString() && v.getString(&begin, &end)) {
        return {begin, static_cast<size_t>(end - begin)};
    }
    spare = v.asString();
    return spare;
}

int find(const Json::Value &params, std::string_view name) {
    std::string spare;
    for (Json::ArrayIndex i = 0; i < params.size(); ++i) {
        if (text_of(params[i]["name"], spare) == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The parameter name a record carries at +0, up to its first NUL.
std::string_view name_in(const zcdsim::Record &rec) {
    if (!rec.fits(0, name_size)) {
        return {};
    }
    const char *p = reinterpret_cast<const char *>(rec.data());
    return {p, strnlen(p, name_size)};
}

void put_value(zcdsim::Record &rec, size_t at, size_t room, uint32_t kind,
               const Json::Value &value) {
    rec.zero(at, room);
    if (kind == kind_text) {
        std::string spare;
        rec.put_text(at, text_size, text_of(value, spare));
    } else if (kind == kind_array) {
        const Json::ArrayIndex n = value.isArray() ? value.size() : 0;
        rec.put_u32(at, n);
        for (Json::ArrayIndex i = 0; i < n && i < array_max; ++i) {
            rec.put_s32(at + 8 + 4 * i, value[i].asInt());
        }
    } else {
        rec.put_u32(at, static_cast<uint32_t>(value.asInt64()));
    }
}

Json::Value take_value(const zcdsim::Record &rec, size_t at, uint32_t kind) {
    if (kind == kind_text) {
        return rec.text(at, text_size);
    }
    if (kind == kind_array) {
        Json::Value list(Json::arrayValue);
        uint32_t n = rec.u32(at);
        n = n > array_max ? array_max : n;
        for (uint32_t i = 0; i < n; ++i) {
            list.append(rec.s32(at + 8 + 4 * i));
        }
        return list;
    }
    return rec.s32(at);
}

}  // namespace

ZCDSIM_REQUEST(0x80086835, param_count, zcdsim::Access::read_only) {
    const Json::Value &params = table(req);
    uint32_t bytes = 0;
    for (const Json::Value &p : params) {
        bytes += static_cast<uint32_t>(p["name"].asString().size() + 1);
    }
    req.rec.put_u32(0, params.size());
    req.rec.put_u32(4, bytes);
    return 0;
}

ZCDSIM_REQUEST(0x4008683a, param_names, zcdsim::Access::read_only) {
    const Json::Value &params = table(req);
    std::string list;
    for (const Json::Value &p : params) {
        list += p["name"].asString();
        list.push_back('\0');
    }
    const uint32_t room = req.rec.u32(0);
    if (list.size() > room) {
        return ENOSPC;
    }
    req.rec.put_bytes(8, reinterpret_cast<const uint8_t *>(list.data()), list.size());
    req.rec.put_u32(0, static_cast<uint32_t>(list.size()));
    return 0;
}

ZCDSIM_REQUEST(0xe2c06836, param_get, zcdsim::Access::read_only) {
    const Json::Value &params = table(req);
    const int i = find(params, name_in(req.rec));
    if (i < 0) {
        return EINVAL;
    }
    const Json::Value &p = params[static_cast<Json::ArrayIndex>(i)];
    const uint32_t kind = p["kind"].asUInt();
    std::string spare;
    req.rec.put_text(get_module, name_size, text_of(p["module"], spare));
    req.rec.put_u32(get_never_persist, p["never_persist"].asUInt());
    put_value(req.rec, get_default, text_size, kind, p["default"]);
    req.rec.put_u32(get_kind, kind);
    put_value(req.rec, get_value, text_size + 8, kind, p["value"]);
    return 0;
}

ZCDSIM_REQUEST(0x50e06837, param_set, zcdsim::Access::writes_state) {
    Json::Value params = table(req);
    const int i = find(params, name_in(req.rec));
    if (i < 0) {
        return EINVAL;
    }
    Json::Value &p = params[static_cast<Json::ArrayIndex>(i)];
    const uint32_t kind = req.rec.u32(set_kind);
    if (kind != p["kind"].asUInt()) {
        return EINVAL;
    }
    p["value"] = take_value(req.rec, set_value, kind);
    req.sys.driver()["params"] = params;
    req.changed();
    return 0;
}
