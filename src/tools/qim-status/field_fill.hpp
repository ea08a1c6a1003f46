// The fill operations of qim-status: one per kind, each turning the library's answers for a
// handle into the value texts of the kind's field table (field_tables.hpp) in a values array.
//
// All five take the same arguments:
//   handle            the library handle of the kind
//   values            the record's values array of the kind's field count
//   show_unavailable  store an unavailable text for a field whose value the library does not
//                     have; when false such a slot stays null
//   detail            the unavailable text carries the library's message
//   index             null for every field, or the index of the one field to compute (every
//                     other slot is left untouched); a hidden field or an index beyond the
//                     table computes nothing
// A slot is written at most once. The adapter and device operations open their handle first
// and return at once, writing nothing, when that fails; they close it at the end (a failed
// close writes "Unable to close adapter_base handle" / "Unable to close kiv_base handle" on
// standard error). The host, cluster and VSU handles are read without opening them.
#pragma once

#include <cstdint>

#include <zarn/handle.h>

namespace qim {

void fill_adapter_fields(zarn_handle_t *adapter, char **values, bool show_unavailable, bool detail,
                         const std::uint64_t *index);
void fill_cluster_fields(zarn_handle_t *cluster, char **values, bool show_unavailable, bool detail,
                         const std::uint64_t *index);
void fill_host_fields(zarn_handle_t *host, char **values, bool show_unavailable, bool detail,
                      const std::uint64_t *index);
void fill_kiv_fields(zarn_handle_t *device, char **values, bool show_unavailable, bool detail,
                     const std::uint64_t *index);
void fill_vsu_fields(zarn_handle_t *vsu, char **values, bool show_unavailable, bool detail,
                     const std::uint64_t *index);

}  // namespace qim
