/*
 * What every storage handle kind (disk, extent, file system, pool, pool volume, RAID
 * volume) shares: it holds one platform object of its kind (storage_platforms.hpp) through
 * a platform_ref record, hands it to the factories of storage_factory.hpp, and drops the
 * object's loaded properties together with the attribute store when its cache is cleared.
 *
 * platform_handle<Platform, Base> adds the platform to a handle class Base (a cachable or
 * an access handle); block_device_handle<Platform> is the access handle of the block-device
 * kinds, whose platform keeps a persistent-path list for the persistent_paths slot.
 */
#ifndef ZARN_HANDLES_PLATFORM_HANDLE_HPP
#define ZARN_HANDLES_PLATFORM_HANDLE_HPP

#include <zarn/error.h>

#include <cstdint>
#include <memory>

#include "zarn/handles/access_handle.hpp"
#include "zarn/platform/platform_ref.hpp"
#include "zarn/platform/property_bits.hpp"
#include "zarn/platform/storage_factory.hpp"

namespace zarn {

template <typename Platform, typename Base>
class platform_handle : public Base {
  public:
    using platform_type = Platform;

    // The adopted object, or null while the handle has none.
    Platform *platform() const { return platform_.get(); }
    void adopt_platform(std::unique_ptr<Platform> platform) {
        platform_.adopt(std::move(platform));
    }

    // Clears both property masks, so that the next read loads again, then the store.
    qim_error_code_t clear_cache(qim_error_t *err) override {
        if (platform() != nullptr) {
            clear_property_bits(*platform());
        }
        return Base::clear_cache(err);
    }

    // The kind-wide settings (cache file, recache) of the kinds whose back end has them: they
    // go to the kind's back end as a whole.
    static qim_error_code_t set_cache_file_enabled(bool enabled, qim_error_t *err) {
        return Platform::hooks().set_cache_file_enabled(enabled, err);
    }
    static qim_error_code_t set_immediate_recache(qim_error_t *err) {
        return Platform::hooks().set_immediate_recache(err);
    }
    static qim_error_code_t set_recache_interval_seconds(std::uint32_t seconds, qim_error_t *err) {
        return Platform::hooks().set_recache_interval_seconds(seconds, err);
    }

  private:
    platform_link<Platform> platform_;
};

template <typename Platform>
class block_device_handle : public platform_handle<Platform, access_handle> {
  public:
    qim_error_code_t persistent_paths(const char ***paths, std::uint16_t *count,
                                      qim_error_t *err) override {
        return hand_out_persistent_paths(this->platform(), Platform::persistent_paths_property,
                                         paths, count, err);
    }
};

}  // namespace zarn

#endif
