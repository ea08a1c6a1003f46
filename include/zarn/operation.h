/*
 * Long-running operations: attach, detach, format, sure-erase, firmware update.
 *
 * An operation is a handle created from a device handle by its kind's create function.
 * The caller sets its options, calls zarn_op_start, may poll zarn_op_get_progress_percent
 * and zarn_op_is_running (the utilities poll every 200 ms) while the work runs on a worker
 * thread, and collects the outcome with zarn_op_wait_for_result. Start an operation again
 * only after waiting for its result; destroying it (zarn_destroy) without a wait first lets
 * a running worker end and finishes the run.
 */
#ifndef ZARN_OPERATION_H
#define ZARN_OPERATION_H

#include <stdbool.h>
#include <stdint.h>

#include <zarn/error.h>
#include <zarn/export.h>
#include <zarn/handle.h>

ZARN_BEGIN_DECLS

/*
 * Clears the record, runs the operation's checks and preparations on this thread, then
 * starts the work on a worker thread and returns once it runs (when no thread can be
 * created, the work runs here before the call returns). Returns 0 for every operation: a
 * failure of the checks, or of the work, comes back from zarn_op_wait_for_result.
 * Returns 1 ("Invalid handle.") for a null handle or one that is not an operation.
 */
ZARN_EXPORT qim_error_code_t zarn_op_start(zarn_handle_t *operation, qim_error_t *err);

/*
 * Clears the record, blocks until the work has ended, finishes the run and returns its
 * result code, with code and text copied into the record when the code is not 0. A handle
 * never started answers 0; asking again answers the same result. Returns 1 for a null
 * handle or one that is not an operation.
 */
ZARN_EXPORT qim_error_code_t zarn_op_wait_for_result(zarn_handle_t *operation, qim_error_t *err);

/*
 * The work's progress in percent: 0 before it runs (and when the start failed), the
 * operation's own value while it runs, 100 once it has ended. 0 for a null handle or one
 * that is not an operation.
 */
ZARN_EXPORT uint8_t zarn_op_get_progress_percent(zarn_handle_t *operation);

/* Whether the work is running now: true from the worker's start to its end only. False
 * for a null handle or one that is not an operation. */
ZARN_EXPORT bool zarn_op_is_running(zarn_handle_t *operation);

ZARN_END_DECLS

#endif
