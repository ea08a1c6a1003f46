// A card's section read in place over its defaults: what card::section followed by
// card::put_fields answers, without building the merged value. Most information requests are
// asked once or twice per card and process, so the first answer has to be cheap: a lookup
// per key, no copies.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "card_model.hpp"
#include "record.hpp"

namespace zcdsim::card {

// Writes every field of the table from the section OWN laid over FALLBACKS (one per field):
// a member the section has replaces the default whatever it holds, and one that is no number
// reads 0. The section's own members are walked rather than each key looked up, since a
// profile names few of them, or none.
template <size_t N>
void put_over(Record &rec, const Json::Value &own, const Field (&fields)[N],
              const uint64_t (&fallbacks)[N]) {
    for (size_t i = 0; i < N; ++i) {
        put_width(rec, fields[i].offset, fields[i].width, fallbacks[i]);
    }
    if (!own.isObject()) {
        return;
    }
    for (auto it = own.begin(); it != own.end(); ++it) {
        const char *end = nullptr;
        const char *name = it.memberName(&end);
        const std::string_view key(name, static_cast<size_t>(end - name));
        for (size_t i = 0; i < N; ++i) {
            if (key == fields[i].key) {
                put_width(rec, fields[i].offset, fields[i].width, u64(own, fields[i].key, 0));
            }
        }
    }
}

}  // namespace zcdsim::card
