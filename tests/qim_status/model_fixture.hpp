// Hand-built report models for the writer tests: records without library handles, whose
// values are set by field name. A name that is not in the kind's table fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "command_line.hpp"
#include "field_tables.hpp"
#include "status_report.hpp"
#include "value_text.hpp"

namespace qim::test {

using field_list = std::initializer_list<std::pair<const char *, const char *>>;

// Values and names are parallel arrays of count entries: a name's index in the table is its slot
// in values. Pairs are applied in order.
inline void set_values(char **values, const char *const *names, std::size_t count,
                       field_list fields) {
    for (const auto &[name, text] : fields) {
        std::uint64_t index = 0;
        // A miss leaves index at 0, so going on would overwrite the first field; the failure is
        // recorded and the other pairs are still set.
        if (!find_field_index(names, count, name, &index)) {
            ADD_FAILURE() << "no field " << name;
            continue;
        }
        // Releases the text this one slot held before the new one goes in.
        free_field_values(values + index, 1);
        set_field_value(values, index, text, std::strlen(text));
    }
}

// Owns one model; every record it adds has a null handle.
class model {
  public:
    // Zeroed memory gives an empty report: no records and all counters at 0.
    model() : report_(static_cast<status_report *>(std::calloc(1, sizeof(status_report)))) {}
    // A copy would free the same report twice.
    model(const model &) = delete;
    model &operator=(const model &) = delete;
    ~model() { free_status_report(&report_, true); }

    // For members without a helper here, such as devices_locked.
    status_report &report() { return *report_; }

    model &host(field_list fields) {
        set_values(report_->host_values, host_field_names, host_field_count, fields);
        return *this;
    }
    model &cluster(field_list fields) {
        set_values(report_->cluster_values, cluster_field_names, cluster_field_count, fields);
        return *this;
    }
    // Answers the record, not the model, because kiv() needs it as the parent, as vsu() needs the
    // card. The reference must not outlive the model.
    adapter_record &adapter(field_list fields, bool no_adapter = false) {
        adapter_record *record = add_adapter_record(report_, nullptr);
        record->no_adapter = no_adapter;
        set_values(record->values, adapter_field_names, adapter_field_count, fields);
        return *record;
    }
    kiv_record &kiv(adapter_record &adapter, field_list fields) {
        kiv_record *record = add_kiv_record(&adapter, nullptr);
        // The count is kept here by hand; the text report's headline depends on it.
        ++report_->devices_found;
        set_values(record->values, kiv_field_names, kiv_field_count, fields);
        return *record;
    }
    vsu_record &vsu(kiv_record &kiv, field_list fields) {
        vsu_record *record = add_vsu_record(&kiv, nullptr);
        set_values(record->values, vsu_field_names, vsu_field_count, fields);
        return *record;
    }

  private:
    status_report *report_;
};

}  // namespace qim::test
