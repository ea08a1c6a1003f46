// The lowest layer of the library above the card driver: control device nodes, the driver
// check run on every open, the request frame every driver request passes through, and the
// channel object through which a device's command channel is opened, locked and released.
// The node functions that utilities may call are declared in <zarn/uzcd.h>; this header adds
// what only the library uses. Everything answers 0, -1 with errno, or an errno-style number.
#pragma once

#include <cstdint>

#include <zarn/uzcd.h>

#include "qim/driver/uzcd_records.hpp"

// The driver this library was built for. The build number is never compared.
inline constexpr uint32_t uzcd_wanted_api_major = 63;
inline constexpr uint32_t uzcd_wanted_api_minor = 5;
inline constexpr uint32_t uzcd_wanted_driver_major = 3;
inline constexpr uint32_t uzcd_wanted_driver_minor = 2;
inline constexpr uint32_t uzcd_wanted_driver_micro = 15;
// The expected driver version as the utilities print it.
inline constexpr const char *uzcd_wanted_driver_major_text = "3";
inline constexpr const char *uzcd_wanted_driver_minor_text = "2";
inline constexpr const char *uzcd_wanted_driver_micro_text = "15";

// errno-style value: the driver speaks another ioctl interface version.
inline constexpr int api_version_mismatch = UZCD_API_VERSION_MISMATCH;

// Control device nodes: "/dev/zcd" + decimal index. Probing and the version text look at
// nodes 0..254.
inline constexpr const char *uzcd_node_prefix = "/dev/zcd";
inline constexpr uint32_t uzcd_probe_node_count = 255;
// uzcd_driver_version_text's answer when no text could be read.
inline constexpr int uzcd_no_version_text = 14;

// One open command channel of a device.
struct uzcd_channel {
    uzcd_device *device;  // the node it was opened on; not owned, must outlive the channel
    uint32_t index;       // channel index (the library only uses channel 0)
    // Bytes 8..215 of the channel information record ('h'1), copied at open. Each field is
    // named after its record offset in uzcd_records.hpp; bytes() gives them as raw bytes,
    // bytes()[k] being record byte 8 + k.
    uzcd_channel_geometry info;
    uint32_t result[15];  // result area of the last raw flash command

    const uint8_t *bytes() const { return reinterpret_cast<const uint8_t *>(&info); }
};

// Interface and driver version check on an open descriptor. True when the driver speaks
// interface 63.5 and is version 3.2.15. `error` receives the failed request's errno,
// api_version_mismatch, or 0 (also when only the driver version differs); `version`
// receives the 'h'50 answer. Both may be null. Issues its requests directly, never through
// the request frame, so the frame's hook cannot re-enter it.
bool uzcd_api_check(int fd, int *error, uzcd_version_record *version);

// Post-request hook of the request frame: when errno is ENOTTY, checks the interface again
// and leaves api_version_mismatch (or the check's own failure) in errno, else ENOTTY.
// Returns `result` unchanged.
int uzcd_result_check(int fd, int result);

// The request frame: errno cleared, the ioctl issued with `record` (null for requests
// without one), the result passed through uzcd_result_check. 0 (or the driver's
// non-negative answer) on success, -1 with errno on failure.
int uzcd_request(int fd, uint32_t code, void *record);

// The test of a wrapper's result that every caller applies: the driver may answer any
// non-negative value for success, so only a negative result is a failure. (Wrappers whose
// comment gives another rule, such as the LEB-map check, are tested as that comment says.)
constexpr bool uzcd_succeeded(int result) {
    return result >= 0;
}

// The driver probe of uzcd_driver_loaded, telling why no node opened: 0 when one opened and
// passed the check; EACCES when none did and at least one refused the caller's rights
// (a user without them must not be told that the driver is absent); ENODEV otherwise.
int uzcd_driver_probe(void);

// Closes a node that was opened for one short look, whatever the system close answers. A
// node with open channels stays as it is. Leaves errno as it found it.
void uzcd_release(uzcd_device *node);

// Channel object. Open: null with errno EINVAL (null node), ENOMEM, or the errno of the
// failed channel information request; the node's `users` counts the open channels.
uzcd_channel *uzcd_channel_open(uzcd_device *node, uint32_t index);
// Frees the channel and drops the node's count; 0 (-1 with EINVAL for null). Does not drop
// a channel lock: unlock first.
int uzcd_channel_close(uzcd_channel *channel);
// The driver's lock on the channel ('h'11) and its release ('h'12); request results.
int uzcd_channel_lock(uzcd_channel *channel);
int uzcd_channel_unlock(uzcd_channel *channel);

// The version text of the first node 0..254 that opens read-write, fetched without the
// driver check, so that a driver of another version can still be named: 0, or
// uzcd_no_version_text. The incompatibility report uses it.
int uzcd_running_driver_version_text(char *buffer, uint32_t length);
