/*
 * The register-access kinds: "csr_kiv" (type id 3), the device reached through its
 * registers while no driver is loaded, and "csr_adapter" (type id 2), its adapter. This
 * platform cannot reach a card that way: every creator answers 15 ("Not supported on
 * current OS.") with a null handle and the iteration finds nothing, so a caller that
 * chooses these entry points when no driver is loaded simply finds no device and no
 * adapter. Their attributes would be read through <zarn/accessors.h>.
 */
#ifndef ZARN_CSR_KINDS_H
#define ZARN_CSR_KINDS_H

#include <stdbool.h>
#include <stdint.h>

#include <zarn/error.h>
#include <zarn/export.h>
#include <zarn/handle.h>

ZARN_BEGIN_DECLS

/* Always 15 with *out null; the other arguments are not read. */
ZARN_EXPORT qim_error_code_t zarn_csr_adapter_create(zarn_handle_t *device, zarn_handle_t **out,
                                                     qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_csr_kiv_create_by_copy(zarn_handle_t *source, zarn_handle_t **out,
                                                         qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_csr_kiv_create_by_pci_addr(uint16_t domain, uint8_t bus,
                                                             uint8_t device, uint8_t function,
                                                             zarn_handle_t **out, qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_csr_kiv_create_by_pci_addr_str(const char *pci_address,
                                                                 zarn_handle_t **out,
                                                                 qim_error_t *err);

/* Always false with code 0: a csr_kiv handle in *cursor stays there, any other handle is
 * replaced by null without being destroyed. */
ZARN_EXPORT bool zarn_csr_kiv_iterate(zarn_handle_t **cursor, bool release_previous,
                                      qim_error_t *err);

/* Order two handles by their serial numbers, as zarn_compare_adapter. */
ZARN_EXPORT int zarn_compare_csr_kiv(zarn_handle_t *a, zarn_handle_t *b);
ZARN_EXPORT int zarn_compare_csr_adapter(zarn_handle_t *a, zarn_handle_t *b);

ZARN_END_DECLS

#endif
