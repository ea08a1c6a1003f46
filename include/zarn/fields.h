/*
 * Attribute ids. Every attribute of every handle kind has one fixed id in the library's
 * catalogue; the id is what the library prints in attribute error texts, and the accessor
 * functions are named after the attribute. The enumerators come from <zarn/catalogue.def>:
 * ZARN_FIELD_<NAME> for attributes of the device-like, host, cluster, storage and archive
 * kinds, ZARN_FIELD_<KIND>_<NAME> for options and results of an operation kind (for example
 * ZARN_FIELD_KIV_FORMAT_SIZE_BYTES beside ZARN_FIELD_SIZE_BYTES), and ZARN_FIELD_INTERNAL_<id>
 * for the library's nameless internal options.
 */
#ifndef ZARN_FIELDS_H
#define ZARN_FIELDS_H

#include <zarn/export.h>

ZARN_BEGIN_DECLS

typedef enum zarn_sdk_field_id {
#define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter) \
    ZARN_FIELD_##ENUM = id,
#include <zarn/catalogue.def>
} zarn_sdk_field_id_t;

ZARN_END_DECLS

#endif
