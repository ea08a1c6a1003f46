// The fill operations of qim-status: every visible field of a kind's table is asked of the
// library through its availability test and getter, and its value text is stored.
#include "field_fill.hpp"

#include <cstdio>
#include <string>
#include <type_traits>
#include <variant>

#include <zarn/error.h>

#include "field_tables.hpp"
#include "value_text.hpp"

namespace qim {
namespace {

// Reads one value through the row's getter, keeping what its type says about it.
field_value read_value(const field_getter &getter, zarn_handle_t *handle, qim_error_t *err) {
    return std::visit(
        [&](auto get) -> field_value {
            using getter_type = decltype(get);
            if constexpr (std::is_same_v<getter_type, std::monostate>) {
                return field_value{field_value::type::text};
            } else {
                using value_type =
                    std::invoke_result_t<getter_type, zarn_handle_t *, qim_error_t *>;
                const value_type value = get(handle, err);
                field_value out{field_value::type::text};
                if constexpr (std::is_same_v<value_type, const char *>) {
                    out.text = value != nullptr ? value : "";
                } else if constexpr (std::is_same_v<value_type, float>) {
                    out.kind = field_value::type::real;
                    out.f = value;
                } else if constexpr (std::is_same_v<value_type, std::int64_t>) {
                    out.kind = field_value::type::signed_int;
                    out.s = value;
                } else {
                    out.kind = field_value::type::unsigned_int;
                    out.u = static_cast<std::uint64_t>(value);
                }
                return out;
            }
        },
        getter);
}

// The common shape of every fill: one error record for all calls, fields in index order,
// hidden ones skipped, only the given index when there is one.
void fill_from_table(const field_table &table, zarn_handle_t *handle, char **values,
                     bool show_unavailable, bool detail, const std::uint64_t *index,
                     qim_error_t &err) {
    for (std::size_t i = 0; i < table.count; ++i) {
        const field_row &row = table.rows[i];
        if (row.hidden || (index != nullptr && *index != i))
            continue;
        // The availability test leaves its reason in the record but does not clear it, so a
        // fresh record keeps another field's message out of this field's text.
        err = qim_error_t{};
        if (row.has(handle, &err)) {
            const std::string text =
                format_field_value(row.rule, read_value(row.get, handle, &err));
            set_field_value(values, i, text.c_str(), text.size());
        } else if (show_unavailable) {
            set_field_unavailable(values, i, detail, err.message);
        }
    }
}

// Adapter and device: open around the work; a failed open writes nothing.
void fill_opened(const field_table &table, const char *close_message, zarn_handle_t *handle,
                 char **values, bool show_unavailable, bool detail, const std::uint64_t *index) {
    qim_error_t err{};
    if (zarn_open(handle, &err) != 0)
        return;
    try {
        fill_from_table(table, handle, values, show_unavailable, detail, index, err);
    } catch (...) {
        zarn_close(handle, &err);
        throw;
    }
    if (zarn_close(handle, &err) != 0) {
        std::fprintf(stderr, "%s\n", close_message);
        std::fflush(stderr);
    }
}

}  // namespace

void fill_adapter_fields(zarn_handle_t *adapter, char **values, bool show_unavailable, bool detail,
                         const std::uint64_t *index) {
    fill_opened(adapter_fields, "Unable to close adapter_base handle", adapter, values,
                show_unavailable, detail, index);
}

void fill_kiv_fields(zarn_handle_t *device, char **values, bool show_unavailable, bool detail,
                     const std::uint64_t *index) {
    fill_opened(kiv_fields, "Unable to close kiv_base handle", device, values, show_unavailable,
                detail, index);
}

void fill_cluster_fields(zarn_handle_t *cluster, char **values, bool show_unavailable, bool detail,
                         const std::uint64_t *index) {
    qim_error_t err{};
    fill_from_table(cluster_fields, cluster, values, show_unavailable, detail, index, err);
}

void fill_host_fields(zarn_handle_t *host, char **values, bool show_unavailable, bool detail,
                      const std::uint64_t *index) {
    qim_error_t err{};
    fill_from_table(host_fields, host, values, show_unavailable, detail, index, err);
}

void fill_vsu_fields(zarn_handle_t *vsu, char **values, bool show_unavailable, bool detail,
                     const std::uint64_t *index) {
    qim_error_t err{};
    fill_from_table(vsu_fields, vsu, values, show_unavailable, detail, index, err);
}

}  // namespace qim
