// Decoding of the dispatcher's settings and the fault list's matching and counting.
#include "settings.hpp"

#include <cerrno>

namespace zcdsim {

namespace {

// Gathers two hex digits at a time into one byte. Characters that are no hex digit are skipped
// even between the two halves of a byte, and a last digit without a partner is dropped: "1a:2b 3"
// gives 0x1a, 0x2b.
std::vector<uint8_t> parse_hex(const std::string &hex) {
    std::vector<uint8_t> out;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    // -1 means no high half is waiting, which keeps a real high digit of 0 apart from none.
    int high = -1;
    for (char c : hex) {
        int d = digit(c);
        if (d < 0) {
            continue;  // separators are allowed
        }
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    return out;
}

// The form parse_hex reads back: two lowercase digits per byte, high half first, no separators.
std::string hex_of(const uint8_t *bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

// The presence of "path", not its value, makes a path fault. An entry that names neither count nor
// skip hits once, on the first call it matches.
Fault decode_fault(const Json::Value &f) {
    Fault out;
    out.on_path = f.isMember("path");
    if (out.on_path) {
        out.path = f["path"].asString();
    }
    out.node = f.get("node", -1).asInt();
    out.code = f.get("code", 0).asUInt();
    out.skip = f.get("skip", 0).asUInt();
    out.count = f.get("count", 1).asInt();
    out.err = f.get("errno", 0).asInt();
    out.result = f.get("result", 0).asInt();
    out.answer_offset = f.get("answer_offset", 0).asUInt();
    out.answer = parse_hex(f.get("answer", "").asString());
    return out;
}

// Must stay the inverse of decode_fault, since take_matching writes the whole list back through it
// after each change.
Json::Value encode_fault(const Fault &f) {
    if (f.on_path) {
        return path_fault_json(f.path, f.err, f.count, f.skip);
    }
    return fault_json(f.node, f.code, f.skip, f.count, f.err, f.result, f.answer_offset,
                      f.answer.data(), f.answer.size());
}

// Walks FAULTS, counting down the ones that MATCH, and answers the first that hits; used-up
// faults leave the list. A changed list is written into the document.
template <class Match>
FaultAnswer take_matching(System &sys, std::vector<Fault> &faults, bool &dirty, Match &&match) {
    FaultAnswer answer;
    if (faults.empty()) {
        return answer;
    }
    bool changed = false;
    for (Fault &f : faults) {
        // After a hit the remaining faults are left as they are, so one call uses up at most one
        // answer and later entries don't count it.
        if (answer.hit || !match(f)) {
            continue;
        }
        // A skip is spent before any count: with skip 2 and count 1, two matching calls pass, the
        // third hits and the entry is then removed.
        if (f.skip > 0) {
            --f.skip;
            changed = true;
        } else if (f.count != 0) {
            answer.hit = true;
            answer.err = f.err;
            answer.result = f.result;
            answer.offset = f.answer_offset;
            answer.bytes = f.answer;
            // A negative count is never lowered, so a permanent fault keeps hitting without making
            // the document dirty.
            if (f.count > 0) {
                --f.count;
                changed = true;
            }
        }
    }
    const size_t before = faults.size();
    // Erased only after the walk, because the loop holds references into the vector. An entry that
    // arrived with count 0 leaves here too, whether it matched or not.
    std::erase_if(faults, [](const Fault &f) { return f.count == 0; });
    changed = changed || faults.size() != before;
    if (changed) {
        Json::Value list(Json::arrayValue);
        for (const Fault &f : faults) {
            list.append(encode_fault(f));
        }
        sys.doc()["faults"] = std::move(list);
        // DIRTY is only ever raised here, so a caller can gather several changes in one flag
        // before saving.
        dirty = true;
    }
    return answer;
}

}  // namespace

Settings decode_settings(const Json::Value &doc) {
    Settings s;
    for (const Json::Value &f : doc["faults"]) {
        s.faults.push_back(decode_fault(f));
        s.path_faults += s.faults.back().on_path ? 1 : 0;
    }
    const Json::Value &swap = doc["swap"];
    // The mere presence of a "swap" object means a swap is at least pending; its "done" member
    // decides the rest.
    if (swap.isObject()) {
        s.swap = swap.get("done", false).asBool() ? Swap::done : Swap::pending;
    }
    // Any text but "real" selects the virtual clock, and below an unknown "dev_mem" counts as
    // absent.
    s.clock_virtual = doc.get("clock", "virtual").asString() != "real";
    const std::string mem = doc.get("dev_mem", "absent").asString();
    s.dev_mem = mem == "window"      ? DevMem::window
                : mem == "read_only" ? DevMem::read_only
                                     : DevMem::absent;
    s.log = doc.get("log", false).asBool();
    return s;
}

Json::Value fault_json(int node, uint32_t code, uint32_t skip, int32_t count, int err,
                       int32_t result, uint32_t answer_offset, const uint8_t *answer,
                       size_t answer_len) {
    Json::Value f(Json::objectValue);
    // Any negative node or count is stored as -1, the one spelling for every node and for no
    // limit.
    f["node"] = node < 0 ? -1 : node;
    f["code"] = code;
    f["skip"] = skip;
    f["count"] = count < 0 ? -1 : count;
    f["errno"] = err;
    f["result"] = result;
    f["answer_offset"] = answer_offset;
    f["answer"] = answer && answer_len > 0 ? hex_of(answer, answer_len) : std::string();
    return f;
}

Json::Value path_fault_json(const std::string &prefix, int err, int32_t count, uint32_t skip) {
    Json::Value f(Json::objectValue);
    f["path"] = prefix;
    f["code"] = op_open;
    f["skip"] = skip;
    f["count"] = count < 0 ? -1 : count;
    f["errno"] = err;
    return f;
}

FaultAnswer take_path_fault(System &sys, std::vector<Fault> &faults, const std::string &path,
                            bool writing, bool &dirty) {
    return take_matching(sys, faults, dirty, [&](const Fault &f) {
        // A full disk shows only when writing, so opens for reading pass an ENOSPC fault without
        // using up its skip or count.
        const bool full = f.err == ENOSPC;
        // The prefix is compared byte by byte, not by path component: "/etc/mod" also matches
        // "/etc/modprobe.d". A path shorter than the prefix doesn't match.
        return f.on_path && path.compare(0, f.path.size(), f.path) == 0 && (writing || !full);
    });
}

FaultAnswer take_fault(System &sys, std::vector<Fault> &faults, int node, uint32_t code,
                       bool &dirty) {
    // Code 0 stands for any request, but opens and closes must be named by their own code. op_mmap
    // and op_munmap are not excluded, so code 0 hits them as well.
    const bool pseudo = code == op_open || code == op_close;
    return take_matching(sys, faults, dirty, [&](const Fault &f) {
        return !f.on_path && (f.node < 0 || f.node == node) &&
               (f.code == code || (f.code == 0 && !pseudo));
    });
}

}  // namespace zcdsim
