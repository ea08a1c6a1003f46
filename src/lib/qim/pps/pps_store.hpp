// The frame every store operation shares: the driver and record checks up front, then the
// device opened for one request and closed again, whatever the request answered.
#pragma once

#include "qim/pps/pps.hpp"

// 7 unless the driver is loaded, 8 for a record the module does not accept, else 0.
pps_result pps_store_precheck(const pps_device *device);

// Refuses PCI locators (6), opens the device, runs `send` on its node's descriptor and
// closes the device again. The request's result wins over a failed close.
template <typename Send>
pps_result pps_on_open_device(pps_device *device, Send send) {
    if (pps_device_is_pci(device)) {
        return pps_pci_locator;
    }
    const pps_result opened = pps_device_open(device);
    if (opened != pps_ok) {
        return opened;
    }
    const pps_result result = device->node != nullptr ? send(device->node->fd) : pps_open_failed;
    const pps_result closed = pps_device_close(device);
    return result != pps_ok ? result : closed;
}
