// The device kind's group dispatcher over the loader column of groups/kiv.def (see
// kiv_groups.hpp).
#include "zarn/handles/kiv_groups.hpp"

#include "zarn/handles/kiv_group_loaders.hpp"
#include "zarn/handles/kiv_handle.hpp"

namespace zarn {

namespace {

#define ZARN_GROUP(number, name, requests, loader) loader,
constexpr kiv_group_loader loaders[] = {
#include "zarn/handles/groups/kiv.def"
};
#undef ZARN_GROUP

}  // namespace

kiv_group_loader kiv_loader_for(std::uint16_t group) {
    return group >= 1 && group <= kiv_group_count ? loaders[group - 1] : nullptr;
}

qim_error_code_t kiv_handle::load_attribute_group(std::uint16_t group, qim_error_t *err) {
    // A failed open leaves the group without a status, so the next access tries again.
    const qim_error_code_t opened = open(err);
    if (opened != 0) {
        return opened;
    }
    const kiv_group_loader loader = kiv_loader_for(group);
    const qim_error_code_t result = loader != nullptr ? loader(*this, group, err) : 0;
    // Groups without a loader store nothing and keep no status.
    close(nullptr);
    return result;
}

}  // namespace zarn
