// Scripted platform objects for the host, cluster and storage tests: a back end whose
// property loads succeed or fail as a test says, and that counts every load.
#pragma once

#include <zarn/error.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "zarn/core/error.hpp"
#include "zarn/platform/property_bits.hpp"

namespace zarn::test {

// What one load of a property does.
struct property_outcome {
    enum kind_t {
        fill,            // the field gets its value, both bits set, the record untouched
        fill_and_clear,  // the same, and the record is set to success
        fail,            // error `code` in the record, nothing filled
    } kind = fill;
    qim_error_code_t code = 0;
};

// Counts of load_property calls by property id, shared between a test and the objects it
// scripted (an object lives as long as the handle that adopted it).
using load_counter = std::shared_ptr<std::map<std::uint32_t, int>>;

inline load_counter new_counter() {
    return std::make_shared<std::map<std::uint32_t, int>>();
}

// Platform is the abstract platform class; its pure load_property is answered by the
// script. Properties without an outcome are filled.
template <typename Platform>
class scripted : public Platform {
  public:
    explicit scripted(load_counter counter = new_counter()) : calls(std::move(counter)) {}

    void load_property(std::uint32_t id, qim_error_t *err) override {
        ++(*calls)[id];
        auto it = outcomes.find(id);
        const property_outcome outcome = it != outcomes.end() ? it->second : property_outcome{};
        if (outcome.kind == property_outcome::fail) {
            set_error_plain(outcome.code, err);
            return;
        }
        if (fill_field) {
            fill_field(*this, id);
        }
        mark_property_filled(*this, id);
        if (outcome.kind == property_outcome::fill_and_clear) {
            clear_error_record(err);
        }
    }

    std::map<std::uint32_t, property_outcome> outcomes;
    std::function<void(Platform &, std::uint32_t)> fill_field;
    load_counter calls;
};

}  // namespace zarn::test
