/*
 * libzarn: management SDK for Kivara PCIe flash storage cards.
 * The one header a C client includes; it pulls in every public part of the interface.
 */
#ifndef ZARN_ZARN_H
#define ZARN_ZARN_H

#include <zarn/export.h>

#endif
