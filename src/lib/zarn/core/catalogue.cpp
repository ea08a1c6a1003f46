// Run-time access to the per-kind id lists of the attribute catalogue.
#include "zarn/core/catalogue.hpp"

#include <utility>

namespace zarn {
namespace {

template <std::size_t... Kinds>
constexpr std::array<std::span<const std::uint32_t>, handle_kind_count> make_kind_id_spans(
    std::index_sequence<Kinds...>) {
    return {std::span<const std::uint32_t>(kind_field_ids_v<Kinds>)...};
}

constexpr auto kind_id_spans = make_kind_id_spans(std::make_index_sequence<handle_kind_count>{});

}  // namespace

std::span<const std::uint32_t> kind_field_ids(std::uint32_t kind) {
    return kind < handle_kind_count ? kind_id_spans[kind] : std::span<const std::uint32_t>{};
}

}  // namespace zarn
