/*
 * Handle type ids: every handle reports one of these numbers, together with its type name,
 * so that a caller holding an opaque handle can tell what kind of object it is. The ids are
 * numbered alphabetically by type name; the values come from <zarn/kinds.def>.
 */
#ifndef ZARN_HANDLE_TYPES_H
#define ZARN_HANDLE_TYPES_H

#include <stdint.h>

#include <zarn/export.h>

ZARN_BEGIN_DECLS

typedef enum zarn_handle_type_id {
#define ZARN_KIND(id, NAME, name, base) ZARN_HANDLE_TYPE_##NAME = id,
#include <zarn/kinds.def>
} zarn_handle_type_id_t;

/* The bit of one kind in a 32-bit set of kinds (ZARN_HANDLE_TYPE_BIT(KIV)). */
#define ZARN_HANDLE_TYPE_BIT(NAME) (UINT32_C(1) << ZARN_HANDLE_TYPE_##NAME)

ZARN_END_DECLS

#endif
