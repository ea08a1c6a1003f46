// The driver's proc keys ('h'102): a tree of named parameters and status entries, one for
// the whole simulated driver, answered on any node.
//
// State: driver.proc_keys, an object from key name (".a", ".b.c": components after '.') to
// { "type": 2 INT32 | 3 UINT32 | 4 UINT64 | 5 STRING | 6 TEXT | 7 SEQFILE,
//   "mode": 0x100 readable | 0x80 writable (default 0x100),
//   "value": number (the numeric types), "data": text (the variable types),
//   "size": answered as the size instead of the data length (to model a driver that
//           claims more than it hands over), "length": answered as the length instead of
//           4, 8 or the data length }.
// The root "" is a STRING whose data lists every key name, each ending with a NUL, in
// name order, unless the table holds an entry "" of its own.
//
// Record (280 bytes, then the data): key +0 (256 bytes, NUL-terminated), u32 size +256,
// u32 type +260, u32 mode / request +264, u32 length +268, u64 value +272, data from +280.
// A query (request 0) answers size (the data length, 0 for numbers), type, mode, length
// and value; a read (256) answers the value, or the data into the bytes the caller gave
// after the record (at most size), and the size; a write (128) stores the value.
// Choices where the driver's behaviour is open: an unknown key answers ENOENT; a write to a
// key without 0x80, or of a variable type, EACCES; any other request word EINVAL.
#include <json/value.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "request.hpp"

namespace {

using zcdsim::Record;

constexpr size_t key_at = 0, key_size = 256, size_at = 256, type_at = 260, mode_at = 264,
                 length_at = 268, value_at = 272, data_at = 280;
constexpr uint32_t request_query = 0, request_read = 256, request_write = 128;
constexpr uint32_t type_int32 = 2, type_uint32 = 3, type_uint64 = 4, type_string = 5;
constexpr uint32_t mode_readable = 0x100, mode_writable = 0x80;

bool numeric(uint32_t type) {
    return type == type_int32 || type == type_uint32 || type == type_uint64;
}

uint32_t number_length(uint32_t type) {
    return type == type_uint64 ? 8 : 4;
}

// The entry of KEY, with the root made up from the table when it has none of its own.
bool find_key(const Json::Value &keys, const std::string &key, Json::Value &entry) {
    if (keys.isObject() && keys.isMember(key)) {
        entry = keys[key];
        return true;
    }
    if (!key.empty()) {
        return false;
    }
    std::string names;
    if (keys.isObject()) {
        for (const std::string &name : keys.getMemberNames()) {
            names += name;
            names.push_back('\0');
        }
    }
    entry = Json::Value(Json::objectValue);
    entry["type"] = type_string;
    entry["mode"] = mode_readable;
    entry["data"] = names;
    return true;
}

uint32_t field(const Json::Value &entry, const char *name, uint32_t fallback) {
    return entry.isMember(name) && entry[name].isNumeric() ? entry[name].asUInt() : fallback;
}

}  // namespace

ZCDSIM_REQUEST(0xc1186866, proc_key, zcdsim::Access::writes_state) {
    Record &r = req.rec;
    const std::string key = r.text(key_at, key_size);
    Json::Value &keys = req.sys.driver()["proc_keys"];
    Json::Value entry;
    if (!find_key(keys, key, entry)) {
        return ENOENT;
    }
    const uint32_t type = field(entry, "type", type_uint32);
    const uint32_t mode = field(entry, "mode", mode_readable);
    const std::string data = entry.isMember("data") ? entry["data"].asString() : std::string();
    const uint32_t data_length = numeric(type) ? 0 : static_cast<uint32_t>(data.size());
    const uint32_t size = field(entry, "size", data_length);
    const uint32_t length =
        field(entry, "length", numeric(type) ? number_length(type) : data_length);
    const uint64_t value = entry.isMember("value") ? entry["value"].asUInt64() : 0;

    switch (r.u32(mode_at)) {
        case request_query:
            r.put_u32(size_at, size);
            r.put_u32(type_at, type);
            r.put_u32(mode_at, mode);
            r.put_u32(length_at, length);
            r.put_u64(value_at, value);
            return 0;
        case request_read:
            if (numeric(type)) {
                r.put_u64(value_at, value);
            } else {
                const size_t room = r.size() > data_at ? r.size() - data_at : 0;
                r.put_bytes(data_at, reinterpret_cast<const uint8_t *>(data.data()),
                            std::min(room, data.size()));
                r.put_u32(size_at, size);
            }
            return 0;
        case request_write: {
            if ((mode & mode_writable) == 0 || !numeric(type)) {
                return EACCES;
            }
            const uint64_t written = type == type_uint64 ? r.u64(value_at) : r.u32(value_at);
            keys[key]["value"] = Json::UInt64(written);
            r.put_u64(value_at, written);
            req.changed();
            return 0;
        }
        default:
            return EINVAL;
    }
}
