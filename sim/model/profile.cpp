// Turning a profile into the initial state document.
#include "profile.hpp"

#include "store.hpp"
#include "system.hpp"

namespace zcdsim {

// An empty PATH selects the built-in default profile, which goes through the same parsing and
// object check as a file.
bool load_profile(const std::string &path, Json::Value &profile, std::string &err) {
    std::string text;
    if (path.empty()) {
        text = default_profile_text();
    } else if (!read_file(path, text)) {
        err = "cannot read profile " + path;
        return false;
    }
    if (!parse_json(text, profile, &err) || !profile.isObject()) {
        // The old ERR is appended to the new message before being replaced, which keeps the
        // parser's reason. Text that parses but is not an object also ends up here.
        err = "profile " + (path.empty() ? std::string("(default)") : path) +
              " is not a JSON object: " + err;
        return false;
    }
    return true;
}

Json::Value state_from_profile(const Json::Value &profile, int cards) {
    System sys;
    Json::Value &doc = sys.doc();
    // Only these keys carry over, and absent ones are not created. The cards are handled
    // separately below; other profile keys do not reach the state.
    for (const char *key : {"driver", "clock", "dev_mem", "log", "adapters"}) {
        if (profile.isMember(key)) {
            doc[key] = profile[key];
        }
    }
    // The code below indexes and appends to this value, so a missing or malformed one becomes an
    // empty array.
    if (!doc["adapters"].isArray()) {
        doc["adapters"] = Json::Value(Json::arrayValue);
    }
    Json::Value list =
        profile["cards"].isArray() ? profile["cards"] : Json::Value(Json::arrayValue);
    // A negative CARDS keeps the profile's list as it is. Otherwise the list is cut or extended to
    // that number, with node_count as the upper limit.
    if (cards >= 0) {
        Json::Value cut(Json::arrayValue);
        for (int i = 0; i < cards && i < node_count; ++i) {
            if (i < static_cast<int>(list.size())) {
                cut.append(list[static_cast<Json::ArrayIndex>(i)]);
                continue;
            }
            Json::Value extra =
                list.empty() ? Json::Value(Json::objectValue) : list[list.size() - 1];
            // A copied card sits alone on a new adapter modelled on the last card's.
            Json::Value adapter(Json::objectValue);
            const Json::Value &adapters = doc["adapters"];
            if (!adapters.empty()) {
                adapter = adapters[adapters.size() - 1];
            }
            // Taken before the append, so the id equals the new adapter's position: with two
            // adapters present, the new one gets id 2 and the card points to it.
            const Json::UInt id = adapters.size();
            adapter["id"] = id;
            adapter["kind"] = "single";
            adapter["slots"] = 1;
            adapter["serial"] = "AD1411Z" + std::to_string(9000 + i);
            doc["adapters"].append(adapter);
            extra["adapter"] = id;
            extra["slot"] = 0;
            extra["serial"] = "KV1411Z" + std::to_string(9000 + i);
            cut.append(extra);
        }
        // Renumbering overrides nodes named in the profile, so that a copied card does not land on
        // the node of its model.
        for (Json::ArrayIndex i = 0; i < cut.size(); ++i) {
            cut[i]["node"] = i;
        }
        list = cut;
    }
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        Json::Value card = list[i];
        // Without a node of its own, a card takes its list position. If two cards name the same
        // node, the later one replaces the earlier.
        const int index = card.isMember("node") ? card["node"].asInt() : static_cast<int>(i);
        if (!System::valid_node(index)) {
            continue;
        }
        Json::Value &node = sys.node(index);
        node["present"] = true;
        node["kind"] = card.get("kind", 2);
        node["open_errno"] = card.get("open_errno", 0);
        // These belong to the node, not the card, and are removed only after being read above.
        // CARD is a copy, so the list keeps them.
        for (const char *key : {"node", "kind", "open_errno"}) {
            card.removeMember(key);
        }
        node["card"] = card;
    }
    return doc;
}

}  // namespace zcdsim
