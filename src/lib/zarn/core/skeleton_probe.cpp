/*
 * Exports one C-linkage function that takes nothing and returns 1.
 */
#include <zarn/zarn.h>
extern "C" ZARN_EXPORT int zarn_skeleton_probe(void) { return 1; }
