// Dotted paths into the state document ("nodes.0.card.beacon"), for the generic setters of
// the control API and of the runner. A numeric part indexes an array.
#pragma once

#include <json/value.h>

#include <string>

namespace zcdsim {

// The value at PATH, or null when a part is missing. With CREATE, missing object members
// are created (array elements must exist).
Json::Value *json_at(Json::Value &doc, const std::string &path, bool create);

}  // namespace zcdsim
