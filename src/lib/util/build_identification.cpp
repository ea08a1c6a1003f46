// The banner line and build identification that every utility prints.
#include <zarn/util.h>

#include <cstdio>

#include "zarn_build_config.h"

#define ZARN_STRINGIFY_VALUE(x) #x
#define ZARN_STRINGIFY(x) ZARN_STRINGIFY_VALUE(x)

extern "C" {

const char zarn_maker_word[] = "Trelvan";

// Release and build number, the release word, then "@" and the source revision the build
// was made from (zeros when it is not known).
const char zarn_build_identification[] =
    ZARN_VERSION_STRING "." ZARN_STRINGIFY(ZARN_BUILD_NUMBER) " brendal@" ZARN_SOURCE_REVISION;

int print_utility_banner(FILE *stream, const char *utility_name) {
    return std::fprintf(stream, "%s %s utility (%s)\n", zarn_maker_word,
                        utility_name != nullptr ? utility_name : "", zarn_build_identification);
}

int print_copyright_line(FILE *stream) {
    return std::fprintf(stream, "Copyright (c) %s. All rights reserved.\n", zarn_maker_word);
}

}  // extern "C"
