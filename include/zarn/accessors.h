/*
 * The shared attribute accessors: one getter and one availability test per attribute that
 * several handle kinds carry (identification texts, PCI and PCIe facts, firmware and
 * component versions, sizes and names of units, the cluster's address).
 *
 * For an attribute <name> of value type T:
 *   T    zarn_<name>(zarn_handle_t *handle, qim_error_t *err);
 *   bool zarn_has_<name>(zarn_handle_t *handle, qim_error_t *err);
 * (an attribute whose name begins with has_ keeps it: zarn_has_pcie_errors is the getter of
 * has_pcie_errors and zarn_has_has_pcie_errors its availability test).
 *
 * The getter clears the record and answers the value, or the type's default (0, 0.0, or an
 * empty text that no handle owns) with the reason in the record: 1 for a null handle, 20
 * for a kind that does not carry the attribute, the load's failure when the attribute's
 * group does not load. A group that loaded without the value answers the default with
 * success; only the availability test tells the two apart: it answers false with error 17
 * ("<name> is not available."). The availability test does not clear the record, so a
 * true answer leaves the record as it was.
 *
 * A text points into the handle's own buffer: valid until the handle is destroyed, emptied
 * by zarn_clear_cache and refilled by the next load. Copy it when you need it later.
 *
 * The accessors are declared by name in <zarn/shared_accessors.h>, generated from
 * <zarn/catalogue.def> (the rows whose scope is a shared set of kinds).
 */
#ifndef ZARN_ACCESSORS_H
#define ZARN_ACCESSORS_H

#include <stdbool.h>
#include <stdint.h>

#include <zarn/error.h>
#include <zarn/export.h>
#include <zarn/handle.h>
#include <zarn/shared_accessors.h>

#endif
