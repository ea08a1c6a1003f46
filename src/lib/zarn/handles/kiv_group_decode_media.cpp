// Decoders of the device groups that describe the flash media: LEB totals and good counts,
// channel geometry, factory size, format information and usage statistics.
#include "util/value_conversions.hpp"
#include "zarn/handles/kiv_group_decoders.hpp"
#include "zarn/handles/os_wrappers.hpp"

namespace zarn {

// The good counts are signed 64-bit so that -1 can mark a missing count while the whole 32-bit
// range stays usable. The totals come from the record and are stored whatever the good counts are.
void decode_leb_totals(handle_base &store, const kiv_leb_totals_record &record,
                       std::int64_t good_data, std::int64_t good_metadata) {
    const std::uint32_t data_total = record.data_leb_count;
    const std::uint32_t metadata_total = record.metadata_leb_count;
    put<ZARN_FIELD_TOTAL_DATA_LEB_COUNT>(store, data_total);
    put<ZARN_FIELD_TOTAL_METADATA_LEB_COUNT>(store, metadata_total);
    // A count that could not be had is left out rather than stored as a huge number, and
    // so is everything computed from it.
    if (good_data >= 0) {
        const auto good = static_cast<std::uint32_t>(good_data);
        put<ZARN_FIELD_GOOD_DATA_LEB_COUNT>(store, good);
        // No percentage exists for a data total of 0, and this test also avoids the division by
        // zero. 990 good of 1000 stores 99.
        if (data_total != 0) {
            put<ZARN_FIELD_GOOD_DATA_LEB_PCT>(
                store, static_cast<float>(good) / static_cast<float>(data_total) * 100.0f);
        }
    }
    if (good_metadata >= 0) {
        const auto good = static_cast<std::uint32_t>(good_metadata);
        put<ZARN_FIELD_GOOD_METADATA_LEB_COUNT>(store, good);
        // Unlike the data share, this one is stored for a total of 0 too: a card without metadata
        // LEBs counts as 100 percent good.
        put<ZARN_FIELD_GOOD_METADATA_LEB_PCT>(
            store, metadata_total != 0
                       ? static_cast<float>(good) / static_cast<float>(metadata_total) * 100.0f
                       : 100.0f);
    }
    // Needs both counts, because a sum with one missing would look like a real but too small
    // total.
    if (good_data >= 0 && good_metadata >= 0) {
        put<ZARN_FIELD_TOTAL_GOOD_LEB_COUNT>(store, static_cast<std::uint32_t>(good_data) +
                                                        static_cast<std::uint32_t>(good_metadata));
    }
}

void decode_channel_geometry(handle_base &store, const uzcd_channel_geometry &geometry) {
    // Just the low 16 bits count as erase blocks. The masked value feeds both the LEB total and
    // the physical size, which keeps the two consistent.
    const std::uint32_t erase_blocks = geometry.erase_blocks & 0xffffu;
    put<ZARN_FIELD_TOTAL_LEB_COUNT>(store, erase_blocks);
    put<ZARN_FIELD_GEOM_BLOCK_NUM_PAGES>(store, geometry.pages_per_block);
    put<ZARN_FIELD_GEOM_BLOCK_MAX_BYTES>(store, geometry.block_bytes);
    put<ZARN_FIELD_GEOM_BLOCK_MAX_BYTES_RAW>(store, geometry.raw_block_bytes);
    put<ZARN_FIELD_GEOM_NUM_BANKS>(store, geometry.banks);
    put<ZARN_FIELD_GEOM_NUM_PLANES>(store, geometry.planes);
    put<ZARN_FIELD_GEOM_NUM_TOTAL_PADS>(store, geometry.total_pads);
    put<ZARN_FIELD_GEOM_NUM_DATA_PADS>(store, geometry.data_pads);
    put<ZARN_FIELD_GEOM_NUM_PARITY_PADS>(store, geometry.parity_pads);
    // A fixed 1, not taken from the driver's geometry.
    put<ZARN_FIELD_GEOM_NUM_SLICES>(store, 1);
    put<ZARN_FIELD_GEOM_PAGE_MAX_BYTES>(store, geometry.page_bytes);
    put<ZARN_FIELD_GEOM_PAGE_MAX_BYTES_RAW>(store, geometry.raw_page_bytes);
    put<ZARN_FIELD_GEOM_PHYSICAL_PAGE_SIZE>(store, geometry.phys_page_bytes);
    put<ZARN_FIELD_GEOM_PHYSICAL_PAGE_OOB_SIZE>(store, geometry.phys_page_oob_bytes);
    put<ZARN_FIELD_ECC_CORRECTABLE_BITS>(store, geometry.ecc_correctable_bits);
    put<ZARN_FIELD_ECC_HW_CORRECTABLE_BITS>(store, geometry.ecc_hw_corrected_bits);
    put<ZARN_FIELD_ECC_CHUNK_DATA_SIZE_BYTES>(store, geometry.ecc_chunk_data_bytes);
    put<ZARN_FIELD_ECC_CHUNK_SIZE_BYTES>(store, geometry.ecc_chunk_bytes);
    put<ZARN_FIELD_ECC_EXPECTED_BITS>(store, geometry.expected_ecc_bits);
    // The thresholds come in hundredths of a percent.
    put<ZARN_FIELD_REDUCED_WRITE_THRESHOLD_PERCENT>(
        store, static_cast<float>(geometry.reduced_write_threshold) / 100.0f);
    put<ZARN_FIELD_RESERVE_WARNING_THRESHOLD_PERCENT>(
        store, static_cast<float>(geometry.reserve_warning_threshold) / 100.0f);
    put<ZARN_FIELD_READONLY_THRESHOLD_PERCENT>(
        store, static_cast<float>(geometry.read_only_threshold) / 100.0f);
    // The cast comes before the multiplication so that the product is formed in 64 bits. 2048
    // blocks of 4 MiB already make 8 GiB, more than 32 bits can hold.
    put<ZARN_FIELD_PHYSICAL_SIZE_BYTES>(
        store, static_cast<std::uint64_t>(erase_blocks) * geometry.block_bytes);
}

void decode_factory_size(handle_base &store, const format_query_record &record) {
    // Comes from the format query's default maximum, so it does not follow the size the card is
    // currently formatted to.
    put<ZARN_FIELD_FACTORY_SIZE_BYTES>(store, record.default_max_bytes);
}

// A version of 0 stands for no format version: version and UUID then stay unavailable, while size
// and sector count can still be stored if the record carries both factors.
void decode_format_info(handle_base &store, const kiv_format_info_record &record) {
    const std::uint32_t sector_size = record.sector_size;
    const std::uint64_t sector_count = record.sector_count;
    if (record.version != 0) {
        put<ZARN_FIELD_FORMAT_VERSION>(store, record.version);
        // The buffer and the store capacity share uuid_text_size, so the text written here fits
        // the attribute exactly.
        char text[uuid_text_size];
        os_uuid_unparse(record.uuid, text);
        put_text<ZARN_FIELD_FORMAT_UUID>(store, text, uuid_text_size);
    }
    // With a version present the size is stored even if it is 0; without one, both factors must be
    // non-zero for the size to mean anything.
    if (record.version != 0 || (sector_count != 0 && sector_size != 0)) {
        const std::uint64_t size = static_cast<std::uint64_t>(sector_size) * sector_count;
        put<ZARN_FIELD_SIZE_BYTES>(store, size);
        put<ZARN_FIELD_SECTOR_COUNT>(store, sector_count);
        // A non-zero size also proves that the sector size is non-zero, which the division below
        // relies on.
        if (size != 0) {
            // 64-bit arithmetic throughout: sector size x 10^6 overflows 32 bits above 4294.
            const auto scaled = static_cast<std::uint64_t>(static_cast<double>(size) * 12.701);
            // The sector size cancels out, leaving about 12.701 MB per million sectors, rounded
            // down. 1000000 sectors of 512 bytes give 6502912000 / 512000000, stored as 12.
            put<ZARN_FIELD_PREALLOC_RAM_REQUIRED_MB>(
                store, scaled / (static_cast<std::uint64_t>(sector_size) * 1000000u));
        }
    }
    // Stored outside both conditions, so it is available even for a record with no version and no
    // sectors.
    put<ZARN_FIELD_SECTOR_SIZE_BYTES>(store, sector_size);
    // Index types above 2 are not known here and are stored as 0 rather than passed on.
    put<ZARN_FIELD_EB_INDEX_TYPE>(store, record.index_type <= 2 ? record.index_type : 0);
    put<ZARN_FIELD_PTRIM_AVAILABLE>(store, record.trim);
    put<ZARN_FIELD_ATOMIC_WRITES_AVAILABLE>(store, record.atomic_writes);
}

// The counters and rated days are stored as the driver gives them; the remaining share of writes
// is the one value that depends on another group's answer.
void decode_usage(handle_base &store, const kiv_usage_record &record,
                  std::optional<std::uint32_t> rated_endurance_tbytes) {
    put<ZARN_FIELD_TOTAL_PHYSICAL_BYTES_WRITTEN>(store, record.physical_bytes_written);
    put<ZARN_FIELD_TOTAL_LOGICAL_BYTES_WRITTEN>(store, record.logical_bytes_written);
    put<ZARN_FIELD_TOTAL_PHYSICAL_BYTES_READ>(store, record.physical_bytes_read);
    put<ZARN_FIELD_TOTAL_LOGICAL_BYTES_READ>(store, record.logical_bytes_read);
    put<ZARN_FIELD_SESSION_WRITE_OPS>(store, record.session_write_ops);
    put<ZARN_FIELD_SESSION_READ_OPS>(store, record.session_read_ops);
    put<ZARN_FIELD_SESSION_ERASED_BYTES>(store, record.session_erased_bytes);
    put<ZARN_FIELD_SESSION_COPIED_BYTES>(store, record.session_copied_bytes);
    put<ZARN_FIELD_RAM_USAGE_CURRENT_BYTES>(store, record.ram_current_bytes);
    put<ZARN_FIELD_RAM_USAGE_PEAK_BYTES>(store, record.ram_peak_bytes);
    put<ZARN_FIELD_RATED_ENDURANCE_DAYS>(store, record.rated_days);
    // An absent rating and a calculation that util marks invalid both leave the percentage
    // unavailable, so no reader mistakes a failed estimate for a worn-out card.
    if (rated_endurance_tbytes.has_value()) {
        bool valid = false;
        // Uses physical rather than logical bytes, so writes the card adds on its own count
        // against the rating too.
        const double remaining = util::life_remaining_pct(record.physical_bytes_written,
                                                          *rated_endurance_tbytes, &valid);
        if (valid) {
            put<ZARN_FIELD_RATED_WRITES_REMAINING_PERCENT>(store, static_cast<float>(remaining));
        }
    }
}

}  // namespace zarn
