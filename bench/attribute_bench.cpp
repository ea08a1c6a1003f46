// The getter path of a cached attribute: the typed access cores with a kind's two checks, on
// a handle whose group was loaded once before the measured loop, for one number and one text;
// and the availability test of the same attribute.
#include <benchmark/benchmark.h>
#include <zarn/error.h>
#include <zarn/fields.h>

#include <cstdint>

#include "scripted_kind.hpp"
#include "zarn/handles/typed_access.hpp"

namespace {

using zarn::test::device_like_block;
using zarn::test::device_like_handle;

// A handle of the test kind with its identity and version groups scripted.
struct cached_handle {
    cached_handle() {
        schema_built = device_like_block::build_schema();
        handle.groups[zarn::test::group_identity].fill = [](zarn::handle_base &b) {
            b.write_string_value(ZARN_FIELD_SERIAL_NUMBER, "SN-0001", 129);
        };
        handle.groups[zarn::test::group_versions].fill = [](zarn::handle_base &b) {
            b.write_u32_value(ZARN_FIELD_FW_CURRENT_MAJOR_VER, 7);
        };
    }
    // True while exactly one group has been loaded, once: the cache answers everything else.
    bool loaded_once() const {
        return handle.loads.size() == 1 && handle.loads.begin()->second == 1;
    }

    bool schema_built = false;
    device_like_handle handle;
};

template <typename Get>
void run_cached(benchmark::State &state, std::uint32_t id, Get get) {
    cached_handle h;
    if (!h.schema_built) {
        state.SkipWithError("schema not built");
        return;
    }
    zarn_handle_t *opaque = h.handle.opaque();
    qim_error_t err{};
    get(opaque, id, &err);  // loads the group once; every later call reads the cache
    if (err.code != 0 || !h.loaded_once()) {
        state.SkipWithError("first access did not load the group");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(get(opaque, id, &err));
    }
    if (!h.loaded_once()) {
        state.SkipWithError("the measured accesses loaded again");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CachedGetU32(benchmark::State &state) {
    run_cached(state, ZARN_FIELD_FW_CURRENT_MAJOR_VER,
               [](zarn_handle_t *h, std::uint32_t id, qim_error_t *e) {
                   return zarn::get_attribute_u32(h, id, e, &device_like_block::check_handle,
                                                  &device_like_block::check_attribute);
               });
}
BENCHMARK(BM_CachedGetU32);

void BM_CachedGetString(benchmark::State &state) {
    run_cached(state, ZARN_FIELD_SERIAL_NUMBER,
               [](zarn_handle_t *h, std::uint32_t id, qim_error_t *e) {
                   return zarn::get_attribute_string(h, id, e, &device_like_block::check_handle,
                                                     &device_like_block::check_attribute);
               });
}
BENCHMARK(BM_CachedGetString);

void BM_CachedHasAttribute(benchmark::State &state) {
    run_cached(state, ZARN_FIELD_FW_CURRENT_MAJOR_VER,
               [](zarn_handle_t *h, std::uint32_t id, qim_error_t *e) {
                   return zarn::has_attribute(h, id, e, &device_like_block::check_attribute);
               });
}
BENCHMARK(BM_CachedHasAttribute);

}  // namespace

BENCHMARK_MAIN();
