// The JSON writer (see json_writer.hpp).
#include "json_writer.hpp"

#include <json/json.h>

#include "field_tables.hpp"

namespace qim {
namespace {

// One string member per present value. An object that gets none stays null.
Json::Value values_object(const char *const *names, std::size_t count, char *const *values) {
    Json::Value object;
    for (std::size_t i = 0; i < count; ++i) {
        // A null slot, such as a hidden field's, leaves its key out of the object instead of
        // giving it a null value.
        if (values[i] != nullptr) {
            // Json::Value keeps members sorted by key, so the output follows the names and not the
            // table's index order.
            object[names[i]] = values[i];
        }
    }
    return object;
}

}  // namespace

void add_vsu_json(const vsu_record &vsu, Json::Value &parent) {
    // The first append creates the array, so a device without VSUs has no "vsu" key at all.
    parent["vsu"].append(values_object(vsu_field_names, vsu_field_count, vsu.values));
}

void add_kiv_json(const kiv_record &kiv, Json::Value &parent) {
    Json::Value object = values_object(kiv_field_names, kiv_field_count, kiv.values);
    for (std::size_t i = 0; i < kiv.vsu_count; ++i) {
        add_vsu_json(*kiv.vsus[i], object);
    }
    // The append stores a copy, so the VSUs must already be in the object by now.
    parent["kivara"].append(object);
}

void write_json_report(const status_report &report, std::ostream &stream) {
    Json::Value root;
    root["version"] = "1.0";

    Json::Value host = values_object(host_field_names, host_field_count, report.host_values);
    // Appended unconditionally: with no cluster values the array still holds one element, a null.
    host["cluster"].append(
        values_object(cluster_field_names, cluster_field_count, report.cluster_values));
    root["host"].append(host);

    for (std::size_t a = 0; a < report.adapter_count; ++a) {
        const adapter_record &adapter = *report.adapters[a];
        Json::Value object =
            values_object(adapter_field_names, adapter_field_count, adapter.values);
        for (std::size_t k = 0; k < adapter.kiv_count; ++k) {
            // Turns a still null adapter value into an object, so devices are written even when no
            // adapter field has a value.
            add_kiv_json(*adapter.kivs[k], object);
        }
        root["adapter"].append(object);
    }

    Json::StyledStreamWriter writer("    ");
    writer.write(stream, root);
    stream.flush();
}

}  // namespace qim
