// An archive record opened for one test and closed again.
#pragma once

#include "zarn/handles/update/tpk/tpk.hpp"

namespace archive_test {

struct open_archive {
    explicit open_archive(const std::string &path) : status(zarn::tpk_init(&tpk, path.c_str())) {}
    ~open_archive() {
        if (status == 0) {
            zarn::tpk_fini(&tpk);
        }
    }
    open_archive(const open_archive &) = delete;
    open_archive &operator=(const open_archive &) = delete;

    zarn::tpk_archive tpk;
    int status;
};

}  // namespace archive_test
