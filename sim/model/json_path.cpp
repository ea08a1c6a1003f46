// Resolution of dotted paths in the state document.
#include "json_path.hpp"

#include <cstdlib>

namespace zcdsim {

// Walks the path one dot-separated part at a time, moving a pointer down the document, so the
// result points into doc itself and a caller can assign through it.
Json::Value *json_at(Json::Value &doc, const std::string &path, bool create) {
    Json::Value *v = &doc;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t dot = path.find('.', start);
        const std::string part =
            path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // An empty path, a doubled dot and a trailing dot all end here; with create, members made
        // for the earlier parts ("a" in "a.") stay behind.
        if (part.empty()) {
            return nullptr;
        }
        if (v->isArray()) {
            char *end = nullptr;
            const unsigned long i = std::strtoul(part.c_str(), &end, 10);
            if (*end != 0 || i >= v->size()) {
                return nullptr;
            }
            v = &(*v)[static_cast<Json::ArrayIndex>(i)];
        } else if (v->isObject() || (create && v->isNull())) {
            if (!create && !v->isMember(part)) {
                return nullptr;
            }
            v = &(*v)[part];
        } else {
            return nullptr;
        }
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    return v;
}

}  // namespace zcdsim
