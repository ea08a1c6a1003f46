// The simulated system's state document and its accessors.
#include "system.hpp"

#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "mapped_file.hpp"

namespace zcdsim {

namespace {

// Fills what a document lacks: every section and every node object exists afterwards, so
// handlers never meet a null where they expect an object.
void complete(Json::Value &doc) {
    if (!doc.isObject()) {
        doc = Json::Value(Json::objectValue);
    }
    if (!doc.isMember("format")) {
        doc["format"] = state_format;
    }
    for (const char *section : {"driver"}) {
        if (!doc[section].isObject()) {
            doc[section] = Json::Value(Json::objectValue);
        }
    }
    if (!doc["faults"].isArray()) {
        doc["faults"] = Json::Value(Json::arrayValue);
    }
    Json::Value &nodes = doc["nodes"];
    if (!nodes.isArray()) {
        nodes = Json::Value(Json::arrayValue);
    }
    nodes.resize(node_count);
    for (Json::ArrayIndex i = 0; i < static_cast<Json::ArrayIndex>(node_count); ++i) {
        Json::Value &n = nodes[i];
        if (!n.isObject()) {
            n = Json::Value(Json::objectValue);
        }
        if (!n["present"].isBool()) {
            n["present"] = false;
        }
        if (!n["card"].isObject()) {
            n["card"] = Json::Value(Json::objectValue);
        }
    }
}

}  // namespace

System::System() {
    complete(doc_);
    touched();
}

System::System(Unfilled) {
    touched();
}

void System::assign(Json::Value doc) {
    doc_ = std::move(doc);
    complete(doc_);
    touched();
}

void System::touched() {
    static std::atomic<uint64_t> last{0};
    revision_ = last.fetch_add(1, std::memory_order_relaxed) + 1;
}

Json::Value *System::indexed_node(int n) const {
    if (!valid_node(n)) {
        return nullptr;
    }
    if (nodes_.revision != revision_) {
        nodes_.at.fill(nullptr);
        nodes_.revision = revision_;
    }
    Json::Value *&slot = nodes_.at[static_cast<size_t>(n)];
    if (slot == nullptr) {
        // Const lookups insert nothing; a node the document lacks is not kept, so that a
        // non-const caller still creates it where it belongs.
        const Json::Value &list = doc_["nodes"];
        if (list.isArray() && static_cast<Json::ArrayIndex>(n) < list.size()) {
            const Json::Value &found = list[static_cast<Json::ArrayIndex>(n)];
            if (&found != &Json::Value::nullSingleton()) {
                // doc_ is this object's own member: the holder of a non-const System may
                // change it through the pointer.
                slot = const_cast<Json::Value *>(&found);
            }
        }
    }
    return slot;
}

const Json::Value &System::driver_value(int n, const char *key) const {
    if (valid_node(n)) {
        const Json::Value &own = node(n)["driver"];
        if (own.isObject() && own.isMember(key)) {
            return own[key];
        }
    }
    return doc_["driver"][key];
}

uint32_t System::driver_word(int n, const char *key, unsigned i, uint32_t fallback) const {
    const Json::Value &v = driver_value(n, key);
    if (!v.isArray() || i >= v.size() || !v[i].isUInt()) {
        return fallback;
    }
    return v[i].asUInt();
}

uint8_t *System::mapped(const std::string &name, size_t size) {
    // Mappings are kept for the life of the process: handlers hold plain pointers into them.
    struct Mapping {
        uint8_t *base;
        size_t size;
    };
    static std::mutex guard;
    static std::map<std::string, Mapping> mappings;
    std::lock_guard<std::mutex> lock(guard);
    const std::string path = dir_ + "/" + name;
    auto it = mappings.find(path);
    if (it != mappings.end() && it->second.size >= size) {
        return it->second.base;
    }
    if (dir_.empty() || size == 0) {
        return nullptr;
    }
    void *p = map_shared_file(path, size);  // makes one missing level, e.g. DIR/mem
    if (p == nullptr) {
        return nullptr;
    }
    mappings[path] = Mapping{static_cast<uint8_t *>(p), size};
    return static_cast<uint8_t *>(p);
}

uint32_t json_u32(const Json::Value &obj, const char *key, uint32_t fallback) {
    if (!obj.isObject()) {
        return fallback;
    }
    const Json::Value &v = obj[key];
    if (v.isBool()) {
        return v.asBool() ? 1u : 0u;
    }
    return v.isUInt() ? v.asUInt() : fallback;
}

}  // namespace zcdsim
