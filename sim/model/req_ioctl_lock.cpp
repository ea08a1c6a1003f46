// The driver's ioctl lock ('h'51): one lock per card, taken by a process under its process
// id. Unlike the channel lock it is not tied to a descriptor or to a living process: it stays
// with its pid until that holder releases it or anybody clears it, which is what leaves a
// stale lock behind after a crashed update. The holder is the node's "ioctl_lock" (a pid, or
// null while free); tests set a foreign holder there.
#include <cerrno>

#include "request.hpp"

namespace {

// 8 bytes: u32 +0 operation, u32 +4 process id (in for acquire, answered by query).
constexpr size_t lock_op = 0, lock_pid = 4;
constexpr uint32_t op_release = 0, op_acquire = 1, op_query = 2, op_clear = 3;

}  // namespace

ZCDSIM_REQUEST(0xc0086833, ioctl_lock, zcdsim::Access::writes_state) {
    Json::Value &holder = req.node_state()["ioctl_lock"];
    const bool held = holder.isUInt();
    switch (req.rec.u32(lock_op)) {
        case op_acquire:
            // The holder asking again is refused as well: the driver keeps no count.
            if (held) {
                return EBUSY;
            }
            holder = Json::Value(req.rec.u32(lock_pid));
            req.changed();
            return 0;
        case op_query:
            // The holder is answered also with EBUSY, which is how a held lock is reported.
            req.rec.put_u32(lock_pid, held ? holder.asUInt() : 0);
            return held ? EBUSY : 0;
        case op_release:
            // Only the holder releases; for anybody else the lock is not held (clear is the
            // way to take another process's lock away).
            if (!held || holder.asUInt() != static_cast<uint32_t>(req.pid)) {
                return EINVAL;
            }
            holder = Json::Value(Json::nullValue);
            req.changed();
            return 0;
        case op_clear:
            if (held) {
                holder = Json::Value(Json::nullValue);
                req.changed();
            }
            return 0;
        default:
            return EINVAL;
    }
}
