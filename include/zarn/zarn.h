/*
 * libzarn: management SDK for Kivara PCIe flash storage cards.
 * The one header a C client includes; it pulls in every public part of the interface.
 */
#ifndef ZARN_ZARN_H
#define ZARN_ZARN_H

#include <zarn/accessors.h>
#include <zarn/adapter.h>
#include <zarn/adapter_accessors.h>
#include <zarn/attach.h>
#include <zarn/cluster.h>
#include <zarn/csr.h>
#include <zarn/csr_kinds.h>
#include <zarn/error.h>
#include <zarn/error_codes.h>
#include <zarn/export.h>
#include <zarn/fields.h>
#include <zarn/format.h>
#include <zarn/fw_archive.h>
#include <zarn/handle.h>
#include <zarn/handle_types.h>
#include <zarn/host.h>
#include <zarn/host_accessors.h>
#include <zarn/kiv.h>
#include <zarn/kiv_accessors.h>
#include <zarn/kiv_format_accessors.h>
#include <zarn/kiv_ioctl_lock.h>
#include <zarn/kiv_ioctl_lock_accessors.h>
#include <zarn/lifecycle.h>
#include <zarn/mel.h>
#include <zarn/nand_module.h>
#include <zarn/operation.h>
#include <zarn/pcidev.h>
#include <zarn/shared_accessors.h>
#include <zarn/storage.h>
#include <zarn/sure_erase.h>
#include <zarn/storage_accessors.h>
#include <zarn/update.h>
#include <zarn/update_accessors.h>
#include <zarn/util.h>
#include <zarn/uzcd.h>
#include <zarn/vsu.h>
#include <zarn/vsu_accessors.h>
#include <zarn/vsu_factory.h>

#endif
