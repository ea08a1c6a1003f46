/*
 * zarn::product_handle: the abstract handle of anything that carries a product record in its
 * identification blob (devices and adapters), the decoder of that record and the two maps
 * that give a device's OEM code.
 *
 * Like board_handle (its base), the class has no data of its own.
 */
#ifndef ZARN_HANDLES_PRODUCT_HANDLE_HPP
#define ZARN_HANDLES_PRODUCT_HANDLE_HPP

#include <cstdint>

#include "qim/driver/tlv_codec.hpp"
#include "zarn/handles/board_handle.hpp"

namespace zarn {

class product_handle : public board_handle {
  public:
    product_handle() = default;
    ~product_handle() override = default;
};

// Decodes the product record (kind 1) the cursor stands on: names, part numbers, OEM data,
// serial number and minimum driver version. The PA part number also gives
// part_number_legacy when the store has none yet (the PA text without its first '-' and cut
// at its first '_'). The OEM element holds a decimal enterprise number, mapped to an OEM
// code; a number the map does not know stores nothing and stops later OEM elements of the
// same record from storing one.
void decode_product_record(handle_base &handle, tlv_cursor *cursor,
                           const identification_skip_set &skip);

// The OEM code of a PCI subsystem vendor id; false (and *oem untouched) for an unknown id.
bool oem_from_subsystem_vendor(std::uint16_t subsystem_vendor, std::uint64_t *oem);

// Decodes every product and board record of an adapter's identification blob (1032 bytes)
// and, whenever a board kind is known, the number of devices such an adapter carries
// (num_expected_kiv). Always 0.
int walk_adapter_identification(handle_base &handle, const std::uint8_t *blob,
                                const identification_skip_set &skip);

}  // namespace zarn

#endif
