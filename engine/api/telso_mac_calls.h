/* The native-call worker of a window: a background thread that owns the
 * application core and answers the plan's native calls in batches. The host
 * starts one per window, pumps it from the session's pump and closes it
 * with the window. Flag results are one byte, 1 or 0. */
#ifndef TELSO_MAC_CALLS_H
#define TELSO_MAC_CALLS_H

#include <stddef.h>
#include <stdint.h>

#include "engine/api/telso.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TelsoMacCalls TelsoMacCalls;

/* Called on the worker thread after each answered batch; flag is 0. */
typedef void (*TelsoMacCallsWake)(void* context, uint32_t flag);
/* Called once and only once, when nothing will use the context any more. */
typedef void (*TelsoMacCallsRelease)(void* context);

/* Starts a worker for the plan image (non-empty) over the NUL-terminated
 * UTF-8 data directory (not empty). The reserved span must be empty. Null
 * when the arguments are refused or the thread cannot start; release has
 * then already been called. */
TelsoMacCalls* telso_mac_calls_start(const uint8_t* plan_bytes, size_t plan_length,
                                     const uint8_t* reserved_bytes, size_t reserved_length,
                                     const char* data_directory, void* wake_context,
                                     TelsoMacCallsWake wake, TelsoMacCallsRelease release);

/* Delivers the worker's answers into the session and sends the session's
 * queued calls; never waits. 0 when either pointer is null, the worker has
 * ended or the session did not boot. Records no error text. */
uint8_t telso_mac_calls_pump(TelsoMacCalls* calls, TelsoEngine* session);

/* 1 when no call is waiting for an answer; 0 otherwise and for null. */
uint8_t telso_mac_calls_idle(const TelsoMacCalls* calls);

/* Frees the handle without waiting for the worker, which ends on its own;
 * answers not yet received are dropped. Null is accepted. */
void telso_mac_calls_close(TelsoMacCalls* calls);

#ifdef __cplusplus
}
#endif

#endif
