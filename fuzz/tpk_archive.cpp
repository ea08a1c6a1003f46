// Firmware archives: any file opens or is refused, and whatever it lists can be read.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zarn/handles/update/tpk/tpk.hpp"

using namespace zarn;

namespace {

// The archive reader takes a path (it goes through the zip library), so each input is
// written to one file of this process.
const std::string &archive_path() {
    static const std::string path = [] {
        char name[] = "/tmp/zarn-fuzz-tpk.XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) {
            ::close(fd);
        }
        return std::string(name);
    }();
    return path;
}

const char *const part_numbers[] = {"ABC-123", "PN-V", "general-1", "X"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::FILE *file = std::fopen(archive_path().c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    tpk_archive tpk;
    if (tpk_init(&tpk, archive_path().c_str()) != 0) {
        tpk_fini(&tpk);
        return 0;
    }
    for (int s = 0; s < tpk_part_count(&tpk); ++s) {
        for (std::int32_t part = 0; part <= tpk_part_last; ++part) {
            tpk_entry e;
            (void)tpk_entry_info(&tpk, part, s, &e);
        }
    }
    for (const char *pn : part_numbers) {
        for (std::int32_t part = 0; part <= tpk_part_last; ++part) {
            tpk_image fw;
            if (tpk_open(&tpk, &fw, pn, part) == 0) {
                tpk_close(&fw);
            }
            tpk_version v;
            (void)tpk_part_version(&tpk, pn, &v, part);
        }
    }
    tpk_fini(&tpk);
    return 0;
}
