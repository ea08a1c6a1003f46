// Profiles: the description of a simulated system from which a state directory starts.
//
// A profile is a JSON file: "driver", "clock", "dev_mem", "log" and "adapters" are copied into
// the state as they are; every entry of "cards" becomes a present node (its "node" index,
// default: its position), with the entry's other keys as the node's card state, "kind" (2 by
// default) as the node kind and "open_errno" as the node's open errno. Later card models read
// further keys of the card entries; unknown keys are carried unchanged.
#pragma once

#include <json/value.h>

#include <string>

namespace zcdsim {

// Text of the default profile (sim/profiles/default.json, built in).
const char *default_profile_text();

// Reads a profile file (empty PATH: the default profile). False with a message in ERR.
bool load_profile(const std::string &path, Json::Value &profile, std::string &err);

// The state document of PROFILE. CARDS < 0 keeps the profile's cards; otherwise the first
// CARDS cards are kept, on nodes 0..CARDS-1, and missing ones are copies of the last card,
// each on an adapter of its own like the last card's.
Json::Value state_from_profile(const Json::Value &profile, int cards);

}  // namespace zcdsim
