/*
 * The Linux host back end: memory figures from /proc/meminfo and the cluster-master flag
 * from the cluster detection. The trim properties (5 to 8) are never filled.
 *
 * One read of the file fills every memory property it finds (both bits each); a property
 * the file lacks stays unfetched, so the group loader asks again when it reaches it. A
 * missing file is no error: nothing is filled.
 */
#ifndef ZARN_PLATFORM_HOST_HANDLE_LINUX_HPP
#define ZARN_PLATFORM_HOST_HANDLE_LINUX_HPP

#include <cstdio>

#include "zarn/platform/host_handle_platform.hpp"

namespace zarn {

class host_handle_linux : public host_handle_platform {
  public:
    // Property 9: read_cluster_master; every other id: read_meminfo.
    void load_property(std::uint32_t id, qim_error_t *err) override;

    // A new Linux back end in *out, the record at success, 0; error 6 without memory.
    static qim_error_code_t create(host_handle_platform **out, qim_error_t *err);

    // Fills the memory properties from the file at `path` (nothing when it does not open).
    void read_meminfo(const char *path = "/proc/meminfo");
    // The same from an open stream, read to its end; the caller closes it.
    void read_meminfo(std::FILE *stream);

    // Property 9 from the cluster reader. A failed detection or query leaves it unavailable
    // with error 11 in `err`, the failure's text formatted in when it has one.
    void read_cluster_master(qim_error_t *err);
};

}  // namespace zarn

#endif
