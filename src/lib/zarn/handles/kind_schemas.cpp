// The schema tables of the 25 handle kinds, each kept in schemas/<kind>.def, and the
// kind_traits<...>::rows() that hand them to the per-kind blocks. A kind fills its own .def
// file; nothing here changes when it does.
#include <zarn/fields.h>

#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kind_groups.hpp"

namespace zarn {

namespace {

// Every table starts with the row of id 0, which the schema builder skips; it keeps the
// tables of kinds without attributes from being empty arrays.
#define ZARN_SCHEMA_ROW(field, group) {field, group},
// clang-format off
constexpr schema_row adapter_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/adapter.def"
};
constexpr schema_row cluster_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/cluster.def"
};
constexpr schema_row csr_adapter_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/csr_adapter.def"
};
constexpr schema_row csr_kiv_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/csr_kiv.def"
};
constexpr schema_row csr_nand_module_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/csr_nand_module.def"
};
constexpr schema_row disk_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/disk.def"
};
constexpr schema_row extent_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/extent.def"
};
constexpr schema_row file_system_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/file_system.def"
};
constexpr schema_row fw_archive_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/fw_archive.def"
};
constexpr schema_row fw_archive_entry_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/fw_archive_entry.def"
};
constexpr schema_row host_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/host.def"
};
constexpr schema_row kiv_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/kiv.def"
};
constexpr schema_row kiv_attach_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/kiv_attach.def"
};
constexpr schema_row kiv_detach_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/kiv_detach.def"
};
constexpr schema_row kiv_format_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/kiv_format.def"
};
constexpr schema_row kiv_ioctl_lock_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/kiv_ioctl_lock.def"
};
constexpr schema_row kiv_mel_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/kiv_mel.def"
};
constexpr schema_row kiv_sure_erase_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/kiv_sure_erase.def"
};
constexpr schema_row kiv_update_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/kiv_update.def"
};
constexpr schema_row nand_module_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/nand_module.def"
};
constexpr schema_row pool_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/pool.def"
};
constexpr schema_row pool_volume_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/pool_volume.def"
};
constexpr schema_row raid_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/raid.def"
};
constexpr schema_row vsu_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/vsu.def"
};
constexpr schema_row vsu_factory_rows[] = {
    {0, 0},
#include "zarn/handles/schemas/vsu_factory.def"
};
// clang-format on
#undef ZARN_SCHEMA_ROW

}  // namespace

#define ZARN_KIND(kind_id, NAME, name, kind_base)                              \
    template <>                                                                \
    std::span<const schema_row> kind_traits<ZARN_HANDLE_TYPE_##NAME>::rows() { \
        return name##_rows;                                                    \
    }
#include <zarn/kinds.def>

}  // namespace zarn
