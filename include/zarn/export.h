/*
 * Symbol visibility and C linkage for the public interface of libzarn.
 * Everything the library exports is declared between ZARN_BEGIN_DECLS and ZARN_END_DECLS
 * and marked ZARN_EXPORT; everything else stays hidden inside the shared object.
 */
#ifndef ZARN_EXPORT_H
#define ZARN_EXPORT_H

#define ZARN_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#define ZARN_BEGIN_DECLS extern "C" {
#define ZARN_END_DECLS }
#else
#define ZARN_BEGIN_DECLS
#define ZARN_END_DECLS
#endif

#endif
