// The simulated system: the driver and its cards as one JSON state document.
//
// The document is what state.json holds. A process keeps it in memory and reloads it only
// when another process has written a newer one, so a request costs no file access. Layout
// of the document (every key optional unless noted; later card models add their own keys
// under "card" or "driver" and read them with defaults):
//
//   { "format": 1,
//     "driver": { "interface": [63, 5], "version": [3, 2, 15, 1699],
//                 "version_text": "3.2.15.1699 brendal",
//                 "leb_map_present": 0, "upgrade_in_progress": 0 },
//     "clock": "virtual" | "real",
//     "dev_mem": "absent" | "read_only" | "window",
//     "log": false,
//     "swap": { "after": N }  or  { "done": true },    (driver swap, see control.h)
//     "faults": [ { "node": -1, "code": 0, "skip": 0, "count": 1, "errno": 5,
//                   "result": 0, "answer_offset": 0, "answer": "hex" } ],
//     "adapters": [ { ... } ],                          (profile data for later models)
//     "nodes": [ 256 objects (the file leaves out the empty ones after the last that holds
//                anything): { "present": bool, "open_errno": 0, "kind": 2,
//                 "driver": { overrides of the driver keys for this node },
//                 "channel_lock": { "pid": P, "fd": F } | null,
//                 "ioctl_lock": P | null,            (holder's pid, kept past its end)
//                 "card": { the card model's state: "beacon", "channels",
//                           "channel_info": {...}, ... } } ] }
#pragma once

#include <json/value.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zcdsim {

constexpr int node_count = 256;
constexpr int state_format = 1;

class System {
  public:
    System();
    // A system without a document yet, for a holder that loads one (assign) before it asks
    // anything: making the full empty document costs as much as a small state's parse, and
    // every program under the shim would pay it at start only to replace it.
    struct Unfilled {};
    explicit System(Unfilled);

    Json::Value &doc() { return doc_; }
    const Json::Value &doc() const { return doc_; }
    // Replaces the document (after a reload); fills in what an older or hand-written file
    // lacks, so every node index and every top-level section exists.
    void assign(Json::Value doc);

    // Moves whenever the document is replaced (assign) or said to have changed in this
    // process (touched). Views decoded from the document (the dispatcher's settings, the
    // driver versions) remember the revision they were decoded at and are decoded again once
    // it has moved. No two documents of a process share a revision.
    uint64_t revision() const { return revision_; }
    void touched();

    static bool valid_node(int node) { return node >= 0 && node < node_count; }
    Json::Value &node(int node) {
        if (Json::Value *kept = indexed_node(node)) {
            return *kept;
        }
        return doc_["nodes"][static_cast<Json::ArrayIndex>(node)];
    }
    const Json::Value &node(int node) const {
        if (const Json::Value *kept = indexed_node(node)) {
            return *kept;
        }
        return doc_["nodes"][static_cast<Json::ArrayIndex>(node)];
    }
    Json::Value &card(int n) { return node(n)["card"]; }
    const Json::Value &card(int n) const { return node(n)["card"]; }
    Json::Value &driver() { return doc_["driver"]; }

    bool present(int n) const { return valid_node(n) && node(n)["present"].asBool(); }
    int open_errno(int n) const { return node(n).get("open_errno", 0).asInt(); }

    // A driver-wide value, overridden by the node's own "driver" section when it has KEY.
    const Json::Value &driver_value(int n, const char *key) const;
    // Element I of a driver array value ("interface", "version"), or FALLBACK.
    uint32_t driver_word(int n, const char *key, unsigned i, uint32_t fallback) const;

    // Directory of the state (empty for a system that is not backed by one).
    const std::string &dir() const { return dir_; }
    // A new directory is a new revision: views keyed by the revision hold its mapped files.
    void set_dir(std::string dir) {
        dir_ = std::move(dir);
        touched();
    }

    // A shared, zero-initialised memory file NAME (relative to the state directory, e.g.
    // "mem/registers-0") of at least SIZE bytes, mapped once per process and kept mapped.
    // For large or hot state (register files, flash images) that must not go through the
    // JSON document. Null when it cannot be created.
    uint8_t *mapped(const std::string &name, size_t size);

  private:
    // The node objects, found once per revision: a request asks for its node and card several
    // times, and every lookup walks the document's maps (JsonCpp keeps an array as a map too).
    // A node object stays where it is until the document is replaced or its node list is,
    // and both move the revision. A copy of the system indexes its own document.
    struct NodeIndex {
        uint64_t revision = 0;  // no document has revision 0
        std::array<Json::Value *, node_count> at{};
        NodeIndex() = default;
        NodeIndex(const NodeIndex &) {}
        NodeIndex &operator=(const NodeIndex &) {
            revision = 0;
            return *this;
        }
    };
    // Node N's object when the document has one (never inserts), else null.
    Json::Value *indexed_node(int n) const;

    Json::Value doc_;
    std::string dir_;
    uint64_t revision_ = 0;
    mutable NodeIndex nodes_;
};

// Value of an unsigned member KEY of OBJ, or FALLBACK when absent or not a number.
uint32_t json_u32(const Json::Value &obj, const char *key, uint32_t fallback);

}  // namespace zcdsim
