/*
 * libzarn: management SDK for Kivara PCIe flash storage cards.
 * The one header a C client includes; it pulls in every public part of the interface.
 */
#ifndef ZARN_ZARN_H
#define ZARN_ZARN_H

#include <zarn/export.h>
#include <zarn/fields.h>
#include <zarn/handle_types.h>
#include <zarn/error.h>
#include <zarn/util.h>

#endif
