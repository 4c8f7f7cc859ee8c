/* The C entry points of the cloud vault transport.
 *
 * tallowmere_icloud_request starts one request: `bytes` holds `length` bytes
 * of UTF-8 JSON (1 to 75,497,472), copied before the call returns. The
 * completion function is called exactly once per call, on a background
 * thread and never during the call itself, with the request id and a
 * non-empty JSON answer frame that is valid only while it runs.
 * tallowmere_icloud_cancel asks every request in flight to stop; each still
 * gets its one answer. tallowmere_icloud_account_observer registers the one
 * function called after an account change (null clears it); account changes
 * are watched from the first accepted request on, and every request in flight
 * is cancelled before the function runs.
 */
#ifndef TALLOWMERE_ICLOUD_TRANSPORT_H
#define TALLOWMERE_ICLOUD_TRANSPORT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*tallowmere_icloud_completion)(uint64_t request_id, const uint8_t* answer, intptr_t length);
typedef void (*tallowmere_icloud_account_changed)(void);

void tallowmere_icloud_request(uint64_t request_id, const uint8_t* bytes, intptr_t length,
                               tallowmere_icloud_completion completion);
void tallowmere_icloud_cancel(void);
void tallowmere_icloud_account_observer(tallowmere_icloud_account_changed callback);

#ifdef __cplusplus
}
#endif

#endif
