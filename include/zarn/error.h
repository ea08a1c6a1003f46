/*
 * The caller's error record and the error functions of libzarn.
 *
 * Every exported function reports its outcome as a qim_error_code_t (0 = success) and, when
 * the caller passes a record, also as code plus message text in that record. Codes 0 to 102
 * are the library's own and take their texts from its built-in table (their names, such as
 * ZARN_ERR_DRIVER_NOT_LOADED, are in <zarn/error_codes.h>); larger codes belong to message
 * providers that a client registers with zarn_register_error_messages.
 */
#ifndef ZARN_ERROR_H
#define ZARN_ERROR_H

#include <stddef.h>
#include <stdint.h>

#include <zarn/error_codes.h>
#include <zarn/export.h>

ZARN_BEGIN_DECLS

/* Unsigned 64-bit error code; 0 means success. */
typedef uint64_t qim_error_code_t;

/* Size of the message field, including its terminating NUL. */
#define QIM_ERROR_MESSAGE_SIZE 1024

/*
 * The caller's error record. The caller allocates and owns it; the library writes it only
 * during the call that received it and never keeps the pointer. `message` always ends in a
 * NUL byte within its 1024 bytes.
 */
typedef struct qim_error_t {
    qim_error_code_t code;
    char message[QIM_ERROR_MESSAGE_SIZE];
} qim_error_t;

#ifdef __cplusplus
static_assert(sizeof(qim_error_t) == 1032, "qim_error_t is a fixed 1032-byte record");
static_assert(offsetof(qim_error_t, message) == 8, "the message follows the 64-bit code");
#else
_Static_assert(sizeof(qim_error_t) == 1032, "qim_error_t is a fixed 1032-byte record");
_Static_assert(offsetof(qim_error_t, message) == 8, "the message follows the 64-bit code");
#endif

/*
 * A client's message source for codes from 103 up: returns the message (a printf-style
 * format like the built-in texts) for the code. A provider that returns NULL counts as no
 * provider, and the code reads "Unrecognized internal error.".
 */
typedef const char *(*error_message_provider)(qim_error_code_t code);

/*
 * Stores `code` and its message in `record`, with every " '%s'" and then every " %s" of the
 * message removed (other conversions such as "%u" stay as they are). Returns `code`. A NULL
 * record is left alone. Does not clear the record first: it overwrites it.
 */
ZARN_EXPORT qim_error_code_t zarn_set_error(qim_error_code_t code, qim_error_t *record);

/*
 * Stores `code` and its message formatted with the following arguments (printf-style, cut
 * to 1023 characters) in `record`. Returns `code`. A NULL record is left alone. The caller
 * passes arguments that match the message's conversions.
 */
ZARN_EXPORT qim_error_code_t zarn_set_errorf(qim_error_code_t code, qim_error_t *record, ...);

/*
 * Registers `provider` for the codes from `base` up to the next larger registered base.
 * Returns the slot index (0 to 19) that now holds it; registering a base again replaces its
 * provider in the same slot. Returns 20, storing nothing, when all 20 slots hold other
 * bases. Base 0 marks an empty slot, so a provider registered for base 0 is never consulted.
 * Codes 0 to 102 always keep their built-in texts. Register providers while the client
 * starts, before any concurrent use of the library.
 */
ZARN_EXPORT int zarn_register_error_messages(qim_error_code_t base,
                                             error_message_provider provider);

ZARN_END_DECLS

#endif
