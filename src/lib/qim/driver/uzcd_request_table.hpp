// The catalogue of driver requests: one row per wrapper (several wrappers may share a code).
// Everything else about a request is derived from this table: the code constants in
// `uzcd_code`, the compile-time checks of every code against its stated type, number,
// direction and size and of every record against the size in its code, the pass-through
// wrappers of uzcd_requests.hpp, and the catalogue array that tests walk.
//
// Columns of UZCD_REQUEST_TABLE(X):
//   name    wrapper name without the uzcd_ prefix (the code constant carries the same name)
//   type    ioctl type character, nr the request number
//   code    the request code as the driver fixes it
//   dir     direction bits as the driver declares them (answers may come back in "write"
//           records all the same: 'h'5, 'h'38, 'h'58, 'h'110, 'h'151)
//   size    record size in the code
//   fit     exact: the record is that size; prefix: the size covers a fixed header and the
//           caller's buffer continues past it ('h'2, 'h'14, 'h'58, 'h'102, 'h'136, 'h'226,
//           'h'227)
//   record  the record type laid out in uzcd_records.hpp, void when the consumer of the
//           answer lays the record out itself (any trivially copyable type of the size is
//           accepted), uzcd_no_record for requests without a record
//   shape   pass: a generated wrapper hands the caller's record through the request frame;
//           custom: a hand-written wrapper in uzcd_requests.hpp builds or converts the record;
//           none: no wrapper in this layer (issued by the layer named in the comment)
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "qim/driver/uzcd_ioc.hpp"
#include "qim/driver/uzcd_records.hpp"

// Marks the requests that carry no record at all.
struct uzcd_no_record;

enum class uzcd_fit { exact, prefix };
enum class uzcd_shape { pass, custom, none };

// clang-format off
#define UZCD_REQUEST_TABLE(X)                                                                          \
    /* node, version and channel */                                                                     \
    X(channel_info,            'h',   1, 0xc0f06801u, both,  240,   exact,  uzcd_channel_info_record, custom) \
    X(channel_lock,            'h',  11, 0x4004680bu, write,   4,   exact,  uzcd_word_record,        custom) \
    X(channel_unlock,          'h',  12, 0x4004680cu, write,   4,   exact,  uzcd_word_record,        custom) \
    X(driver_version_string,   'h',  22, 0x84006816u, read, 1024,   exact,  void,                    custom) \
    X(api_version,             'h',  23, 0x80086817u, read,    8,   exact,  uzcd_api_version_record, pass)   \
    X(node_kind,               'h',  31, 0xc058681fu, both,   88,   exact,  uzcd_node_record,        pass)   \
    X(driver_version,          'h',  50, 0x84286832u, read, 1064,   exact,  uzcd_version_record,     custom) \
    X(driver_version_by_path,  'h',  50, 0x84286832u, read, 1064,   exact,  uzcd_version_record,     custom) \
    /* device state, locks and operations */                                                            \
    X(mel_set_mode,            'h',   6, 0x40046806u, write,   4,   exact,  uzcd_word_record,        custom) \
    X(channel_mel_persist,     'h',   6, 0x40046806u, write,   4,   exact,  uzcd_word_record,        custom) \
    X(mel_clear,               'h',   7, 0x00006807u, none,    0,   exact,  uzcd_no_record,          custom) \
    X(beacon_get,              'h',  17, 0xc0086811u, both,    8,   exact,  uzcd_beacon_record,      custom) \
    X(beacon_on,               'h',  17, 0xc0086811u, both,    8,   exact,  uzcd_beacon_record,      custom) \
    X(beacon_off,              'h',  17, 0xc0086811u, both,    8,   exact,  uzcd_beacon_record,      custom) \
    X(status,                  'h',  21, 0xc0286815u, both,   40,   exact,  uzcd_status_record,      custom) \
    X(channel_leb_map_check,   'h',  41, 0xc0086829u, both,    8,   exact,  uzcd_leb_map_record,     custom) \
    X(ioctl_lock_acquire,      'h',  51, 0xc0086833u, both,    8,   exact,  uzcd_ioctl_lock_record,  custom) \
    X(ioctl_lock_release,      'h',  51, 0xc0086833u, both,    8,   exact,  uzcd_ioctl_lock_record,  custom) \
    X(ioctl_lock_query,        'h',  51, 0xc0086833u, both,    8,   exact,  uzcd_ioctl_lock_record,  custom) \
    X(ioctl_lock_clear,        'h',  51, 0xc0086833u, both,    8,   exact,  uzcd_ioctl_lock_record,  custom) \
    X(attach,                  'h', 149, 0x40046895u, write,   4,   exact,  uzcd_word_record,        custom) \
    X(detach,                  'h', 150, 0x40046896u, write,   4,   exact,  uzcd_word_record,        custom) \
    X(detach_start,            'h', 151, 0x40046897u, write,   4,   exact,  uzcd_word_record,        custom) \
    X(format_query,            'h',  74, 0xc038684au, both,   56,   exact,  void,                    pass)   \
    X(format,                  'h',  75, 0xc038684bu, both,   56,   exact,  void,                    pass)   \
    X(format_info,             'h',  77, 0xc030684du, both,   48,   exact,  void,                    pass)   \
    X(clear_identification,    'h',  39, 0x44206827u, write, 1056,  exact,  uzcd_identification_record, custom) \
    X(read_identification,     'h',  38, 0x44206826u, write, 1056,  exact,  uzcd_identification_record, pass) \
    X(identification_areas,    'h',  63, 0x8080683fu, read,  128,   exact,  uzcd_identification_areas_record, pass) \
    /* information answered into the caller's record */                                                 \
    X(leb_info,                'h',   5, 0x40706805u, write, 112,   exact,  uzcd_leb_record,         custom) \
    X(leb_lwl_retired,         'h',   5, 0x40706805u, write, 112,   exact,  uzcd_leb_record,         custom) \
    X(pci_location,            'h',  16, 0x80186810u, read,   24,   exact,  void,                    pass)   \
    X(power_thermal_info,      'h',  25, 0x80486819u, read,   72,   exact,  void,                    pass)   \
    X(device_info,             'h',  27, 0xc388681bu, both,  904,   exact,  void,                    custom) \
    X(device_info_raw,         'h',  27, 0xc388681bu, both,  904,   exact,  void,                    pass)   \
    X(device_info_part,        'h',  27, 0xc388681bu, both,  904,   exact,  void,                    custom) \
    X(leb_totals,              'h',  28, 0xc050681cu, both,   80,   exact,  void,                    custom) \
    X(nand_id,                 'h',  29, 0x8010681du, read,   16,   exact,  void,                    pass)   \
    X(csr_bar_location,        'h',  30, 0x8010681eu, read,   16,   exact,  void,                    pass)   \
    X(firmware_versions,       'h',  32, 0x80186820u, read,   24,   exact,  void,                    pass)   \
    X(write_throttling,        'h',  40, 0x80286828u, read,   40,   exact,  void,                    pass)   \
    X(usage_statistics,        'h',  43, 0xc058682bu, both,   88,   exact,  void,                    pass)   \
    X(sensor_query,            'h',  52, 0xc0196834u, both,   25,   exact,  void,                    pass)   \
    X(pcie_link_info,          'h',  97, 0x80686861u, read,  104,   exact,  void,                    pass)   \
    X(pcie_errors,             'h',  98, 0x80306862u, read,   48,   exact,  void,                    pass)   \
    X(groomer_info,            'h',  99, 0x80306863u, read,   48,   exact,  void,                    pass)   \
    X(reserve_query,           'h', 110, 0x4010686eu, write,  16,   exact,  void,                    pass)   \
    X(count_good_lebs,         'h', 114, 0xc0106872u, both,   16,   exact,  uzcd_good_leb_count_record, custom) \
    X(nv_data_flags,           'h', 115, 0x80086873u, read,    8,   exact,  void,                    pass)   \
    X(usage_timestamps,        'h', 116, 0x80106874u, read,   16,   exact,  void,                    pass)   \
    X(lifetime_ext_get,        'h', 132, 0x80106884u, read,   16,   exact,  void,                    pass)   \
    X(lifetime_ext_set,        'h', 133, 0x40106885u, write,  16,   exact,  void,                    pass)   \
    X(write_regulation,        'h', 134, 0x80606886u, read,   96,   exact,  uzcd_write_regulation_answer, custom) \
    X(leb_erase_count,         'h', 136, 0x80106888u, read,   16,   prefix, uzcd_leb_erase_count_header, pass) \
    X(smp_versions,            'h', 146, 0x80186892u, read,   24,   exact,  void,                    pass)   \
    X(fpga_versions,           'h', 157, 0x8010689du, read,   16,   exact,  void,                    pass)   \
    /* VSUs, statistics and driver parameters (the parameter layer issues 'h'53..'h'58) */                                                        \
    X(vsu_create,              'h', 232, 0xc03868e8u, both,   56,   exact,  void,                    pass)   \
    X(vsu_delete,              'h', 233, 0x400868e9u, write,   8,   exact,  void,                    pass)   \
    X(vsu_info,                'h', 234, 0xc14868eau, both,  328,   exact,  void,                    pass)   \
    X(vsu_next,                'h', 235, 0xc01068ebu, both,   16,   exact,  void,                    pass)   \
    X(vsu_erase,               'h', 236, 0xc00868ecu, both,    8,   exact,  void,                    pass)   \
    X(vsu_sector_use,          'h', 237, 0x801868edu, read,   24,   exact,  void,                    pass)   \
    X(set_leb_erase_count,     'h', 137, 0x40106889u, write,  16,   exact,  uzcd_leb_erase_count_record, pass) \
    X(get_statistics,          'h', 152, 0xbe9c6898u, read, 16028,  exact,  void,                    pass)   \
    X(set_statistics,          'h', 153, 0x7e9c6899u, write, 16028, exact,  void,                    pass)   \
    X(param_count,             'h',  53, 0x80086835u, read,    8,   exact,  void,                    none)   \
    X(param_get,               'h',  54, 0xe2c06836u, both, 8896,   exact,  void,                    none)   \
    X(param_set,               'h',  55, 0x50e06837u, write, 4320,  exact,  void,                    none)   \
    X(param_names,             'h',  58, 0x4008683au, write,   8,   prefix, void,                    none)   \
    /* configuration store client: the caller's records */                                             \
    X(pps_info,                'h', 224, 0x801868e0u, read,   24,   exact,  void,                    pass)   \
    X(pps_control,             'h', 225, 0x401068e1u, write,  16,   exact,  void,                    pass)   \
    X(pps_write,               'h', 226, 0x401068e2u, write,  16,   prefix, void,                    pass)   \
    X(pps_read,                'h', 227, 0x801068e3u, read,   16,   prefix, void,                    pass)   \
    X(pps_delete,              'h', 228, 0x401068e4u, write,  16,   exact,  void,                    pass)   \
    X(pps_enum_first,          'h', 229, 0xc02868e5u, both,   40,   exact,  void,                    pass)   \
    X(pps_enum_next,           'h', 230, 0xc02868e6u, both,   40,   exact,  void,                    pass)   \
    X(pps_query,               'h', 231, 0xc01868e7u, both,   24,   exact,  void,                    pass)   \
    /* issued by other layers: raw flash commands, PCI configuration space (through the frame), */  \
    /* registers (directly), the media event log and the proc-key utility */                         \
    X(raw_command,             'h',   2, 0xcf786802u, both, 3960,   prefix, uzcd_raw_command_record, none)   \
    X(raw_pages_in_block,      'h', 128, 0x80106880u, read,   16,   exact,  uzcd_raw_pages_record,   none)   \
    X(raw_page_query,          'h', 129, 0x80206881u, read,   32,   exact,  uzcd_raw_page_record,    none)   \
    X(pci_cfg_read,            'h',  45, 0xc028682du, both,   40,   exact,  uzcd_csr_ioctl_record,   none)   \
    X(pci_cfg_write,           'h',  46, 0xc028682eu, both,   40,   exact,  uzcd_csr_ioctl_record,   none)   \
    X(csr_read,                'h',  47, 0xc028682fu, both,   40,   exact,  uzcd_csr_ioctl_record,   none)   \
    X(csr_write,               'h',  48, 0xc0286830u, both,   40,   exact,  uzcd_csr_ioctl_record,   none)   \
    X(mel_add_event,           'h',   4, 0x43f86804u, write, 1016,  exact,  void,                    none)   \
    X(mel_query,               'h',  14, 0xc008680eu, both,    8,   prefix, void,                    none)   \
    X(proc_key,                'h', 102, 0xc1186866u, both,  280,   prefix, void,                    none)   \
    /* offered by the interface, called by nothing in the system */                                     \
    X(attach_plain,            'h', 149, 0x40046895u, write,   4,   exact,  uzcd_word_record,        custom) \
    X(attach_all_online,       'h', 149, 0x40046895u, write,   4,   exact,  uzcd_word_record,        custom) \
    X(request_0,               'h',   0, 0x80046800u, read,    4,   exact,  uzcd_word_record,        custom) \
    X(request_8,               'h',   8, 0x00006808u, none,    0,   exact,  uzcd_no_record,          custom) \
    X(request_9,               'h',   9, 0x00006809u, none,    0,   exact,  uzcd_no_record,          custom) \
    X(channel_request_10,      'h',  10, 0x4004680au, write,   4,   exact,  uzcd_word_record,        custom) \
    X(request_15,              'h',  15, 0x0000680fu, none,    0,   exact,  uzcd_no_record,          custom) \
    X(request_18,              'h',  18, 0xc2086812u, both,  520,   exact,  void,                    pass)   \
    X(request_42,              'h',  42, 0x0000682au, none,    0,   exact,  uzcd_no_record,          custom) \
    X(request_44,              'h',  44, 0xc018682cu, both,   24,   exact,  void,                    pass)   \
    X(request_56,              'h',  56, 0x80386838u, read,   56,   exact,  void,                    pass)   \
    X(request_57,              'h',  57, 0x40046839u, write,   4,   exact,  uzcd_word_record,        custom) \
    X(request_62,              'h',  62, 0x4028683eu, write,  40,   exact,  void,                    pass)   \
    X(request_96,              'h',  96, 0x40016860u, write,   1,   exact,  uzcd_no_record,          custom) \
    X(request_112,             'h', 112, 0xc0106870u, both,   16,   exact,  void,                    custom) \
    X(request_141,             'h', 141, 0x8010688du, read,   16,   exact,  void,                    pass)   \
    X(request_142,             'h', 142, 0x4010688eu, write,  16,   exact,  void,                    pass)   \
    X(request_147,             'h', 147, 0x00006893u, none,    0,   exact,  uzcd_no_record,          custom) \
    X(request_w251,            'w', 251, 0xc02877fbu, both,   40,   exact,  void,                    pass)   \
    X(request_w252,            'w', 252, 0xc02877fcu, both,   40,   exact,  void,                    pass)   \
    X(channel_count_good_lebs, 'h', 114, 0xc0106872u, both,   16,   exact,  uzcd_good_leb_count_record, custom) \
    X(channel_leb_info_check,  'h',   5, 0x40706805u, write, 112,   exact,  uzcd_leb_record,         custom)
// clang-format on

// The request codes, by wrapper name.
namespace uzcd_code {
#define UZCD_CODE_CONSTANT(name, type, nr, code, dir, size, fit, record, shape) \
    inline constexpr uint32_t name = code;
UZCD_REQUEST_TABLE(UZCD_CODE_CONSTANT)
#undef UZCD_CODE_CONSTANT
}  // namespace uzcd_code

// Size of a record type as the table names it: 0 for "laid out by the consumer" (void) and
// for requests without a record.
template <typename Record>
inline constexpr size_t uzcd_declared_record_size = sizeof(Record);
template <>
inline constexpr size_t uzcd_declared_record_size<void> = 0;
template <>
inline constexpr size_t uzcd_declared_record_size<uzcd_no_record> = 0;

// Compile-time checks of every row: the code says what the row says, and a record laid out
// here is exactly the size in its code (the fixed part, for prefix records).
#define UZCD_CHECK_ROW(name, type, nr, code, dir, size, fit, record, shape)                        \
    static_assert(uzcd_ioc(uzcd_dir::dir, size, type, nr) == (code),                               \
                  "request code of " #name " disagrees with its type, number, direction or size"); \
    static_assert(uzcd_declared_record_size<record> == 0 ||                                        \
                      uzcd_declared_record_size<record> == uzcd_ioc_size(code),                    \
                  "record of " #name " does not match the size in its request code");
UZCD_REQUEST_TABLE(UZCD_CHECK_ROW)
#undef UZCD_CHECK_ROW

// One row of the catalogue as data.
struct uzcd_request_info {
    const char *name;
    char type;
    uint32_t nr;
    uint32_t code;
    uzcd_dir dir;
    uint32_t size;
    uzcd_fit fit;
    size_t record_size;  // 0 when the consumer lays the record out, or there is none
    uzcd_shape shape;
};

inline constexpr uzcd_request_info uzcd_request_catalogue[] = {
#define UZCD_CATALOGUE_ROW(name, type, nr, code, dir, size, fit, record, shape) \
    {#name,                                                                     \
     type,                                                                      \
     nr,                                                                        \
     code,                                                                      \
     uzcd_dir::dir,                                                             \
     size,                                                                      \
     uzcd_fit::fit,                                                             \
     uzcd_declared_record_size<record>,                                         \
     uzcd_shape::shape},
    UZCD_REQUEST_TABLE(UZCD_CATALOGUE_ROW)
#undef UZCD_CATALOGUE_ROW
};

// A record the caller may hand to the wrapper of `Code`: the type the table names, or, where
// the consumer lays the record out itself, any trivially copyable type of the code's size (at
// least that size for prefix records, whose buffer continues past the header).
template <typename Record, typename Declared, uint32_t Code, uzcd_fit Fit>
concept uzcd_record_for = (!std::is_void_v<Declared> &&
                           std::is_same_v<std::remove_cv_t<Record>, Declared>) ||
                          (std::is_void_v<Declared> && std::is_trivially_copyable_v<Record> &&
                           (Fit == uzcd_fit::exact ? sizeof(Record) == uzcd_ioc_size(Code)
                                                   : sizeof(Record) >= uzcd_ioc_size(Code)));
