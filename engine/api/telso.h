/* The engine's C interface: the only way the host reaches the engine.
 * Text goes in as (pointer, byte length) UTF-8 pairs and comes out as a
 * pointer plus a length written through an out-parameter, never
 * NUL-terminated. Boolean results are int 1 or 0. */
#ifndef TELSO_H
#define TELSO_H

#include <stddef.h>
#include <stdint.h>

#include "engine/api/telso_scene.h"
#include "engine/core-layout/telso_text.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An application handle: an optional window target over the shared
 * application record. */
typedef struct TelsoApp TelsoApp;
/* A window's session. */
typedef struct TelsoEngine TelsoEngine;

typedef struct TelsoSceneTarget {
  uint64_t revision;
  uint32_t node;
  uint32_t generation;
} TelsoSceneTarget;

typedef struct TelsoShownIdentity {
  uint64_t reply_identity;
  uint64_t session;
  uint64_t tag;
} TelsoShownIdentity;

typedef struct TelsoArmedDeadline {
  uint64_t reply_identity;
  uint64_t session;
  uint64_t tag;
  double deadline;
  double computed_at;
  double tolerance;
  uint64_t arm_identity;
} TelsoArmedDeadline;

typedef struct TelsoRevisionIdentity {
  uint64_t session;
  uint64_t revision;
  uint32_t generation;
  uint32_t unused;
} TelsoRevisionIdentity;

typedef struct TelsoRevisionHeader {
  uint64_t session;
  uint64_t revision;
  uint64_t base;
  uint64_t tables;
  uint32_t schema;
  uint32_t generation;
  uint32_t whole;
  uint32_t roots;
} TelsoRevisionHeader;

typedef struct TelsoNativeDecision {
  uint64_t word;
  uint32_t node;
  uint32_t generation;
  uint32_t flag;
  uint32_t unused;
} TelsoNativeDecision;

/* A published step of the scene, owned by the host until released. */
typedef struct TelsoRevision TelsoRevision;

typedef void (*TelsoWakeCallback)(void* context);
typedef void (*TelsoDialogCallback)(void* context, uint32_t node, uint8_t show_modal);
typedef double (*TelsoLiveClock)(void);
typedef void (*TelsoHostCommandCallback)(void* context, uint32_t kind, uint32_t argument);

/* The application object. */
TelsoApp* telso_app_create(const uint8_t* bytes, size_t length);
TelsoApp* telso_app_for_window(TelsoApp* app, const uint8_t* target, size_t length);
uint64_t telso_app_find_window_by_target(TelsoApp* app, const uint8_t* target, size_t length);
uint64_t telso_app_auth_epoch(TelsoApp* app);
void telso_app_destroy(TelsoApp* app);

/* Building a session. Neither constructor answers null: a session that
 * could not be built or opened carries the reason as its error. The wake
 * target's `release` runs exactly once, when the session lets go of it or
 * at once when creation fails. The standalone constructor has a second
 * name. */
TelsoEngine* telso_clock_shown_create_styled_in_app(
    TelsoApp* app, uint64_t session, uint8_t primary_window, uint8_t rooted_window,
    TelsoMeasureCallback measure, size_t no_default_open, const uint8_t* url, size_t url_length,
    float width, float height, float body_font_size, void* wake_context, TelsoWakeCallback wake,
    TelsoWakeCallback release);
TelsoEngine* telso_clock_shown_create_styled_dialogs(const uint8_t* plan, size_t plan_length,
                                                     uint64_t session, TelsoMeasureCallback measure,
                                                     size_t no_default_open, float width,
                                                     float height, float body_font_size);
TelsoEngine* telso_clock_shown_create_styled_inputs_dialogs(const uint8_t* plan, size_t plan_length,
                                                            uint64_t session,
                                                            TelsoMeasureCallback measure,
                                                            size_t no_default_open, float width,
                                                            float height, float body_font_size);

/* Opening a location, running one step, resizing (points) and the
 * accessibility text scale. `changed` tells whether the step changed what
 * the host is given. */
int telso_clock_shown_open(TelsoEngine* s, const uint8_t* url, size_t length);
int telso_clock_shown_run(TelsoEngine* s);
int telso_clock_shown_run_shown(TelsoEngine* s, uint8_t* changed);
int telso_clock_shown_resize(TelsoEngine* s, float width, float height, float body_font_size);
int telso_mac_text_scale(TelsoEngine* s, float scale);

/* Session configuration, inputs and texts. */
int telso_clock_shown_live_clock(TelsoEngine* s, TelsoLiveClock clock);
int telso_clock_shown_press(TelsoEngine* s, const TelsoSceneTarget* target,
                            const TelsoShownIdentity* identity, uint8_t* queued);
int telso_clock_shown_text(TelsoEngine* s, const TelsoSceneTarget* target,
                           const TelsoShownIdentity* identity, const uint8_t* text, size_t length,
                           uint8_t* queued);
int telso_clock_shown_submit(TelsoEngine* s, const TelsoSceneTarget* target,
                             const TelsoShownIdentity* identity, uint8_t* queued);
int telso_clock_shown_native(TelsoEngine* s, const TelsoSceneTarget* target,
                             const TelsoShownIdentity* identity, uint32_t kind, uint64_t word,
                             const uint8_t* text, size_t length, uint8_t* queued);
int telso_clock_shown_back(TelsoEngine* s);
/* A scroller's position (points) in the snapshot the host shows; the
 * session runs until idle before and one step after. */
int telso_clock_shown_scrolled(TelsoEngine* s, uint64_t session, uint32_t generation,
                               const TelsoSceneTarget* target, uint32_t completed, double offset,
                               double maximum);
/* True, with the bounds -inf and +inf, for a scroller whose positions the
 * plan does not need. */
int telso_clock_shown_scroll_quiet(TelsoEngine* s, uint32_t node, double* low, double* high);
int telso_clock_shown_install_field_policy(TelsoEngine* s);
int telso_clock_shown_install_field_submit(TelsoEngine* s);
int telso_clock_shown_install_hover_receiver(TelsoEngine* s);
void telso_clock_shown_scroll_interactive(TelsoEngine* s, int interactive);
int telso_clock_shown_native_decision(TelsoEngine* s, TelsoNativeDecision* decision);
void telso_clock_shown_set_presented_dialogs(TelsoEngine* s, const uint32_t* nodes, size_t count);
/* Destroys the session; null is allowed. */
void telso_clock_shown_free(TelsoEngine* s);
const uint8_t* telso_clock_shown_error(TelsoEngine* s, size_t* length);
/* Revisions: the header, the rows of table 0 to 66 or 71 (none for any other
 * id), and releasing one (null is ignored). */
/* The next revision to apply, owned by the host until released; null when
 * nothing is due or one is still in flight. */
TelsoRevision* telso_clock_shown_take(TelsoEngine* s);
const TelsoRevisionHeader* telso_revision_header(const TelsoRevision* revision);
const uint8_t* telso_revision_rows(const TelsoRevision* revision, uint32_t table, size_t* count);
void telso_revision_release(TelsoRevision* revision);
int telso_clock_shown_refuse(TelsoEngine* s, const TelsoRevisionIdentity* identity);
int telso_clock_shown_acknowledge_dialogs(TelsoEngine* s, const TelsoRevisionIdentity* identity,
                                          void* context, TelsoDialogCallback callback);

/* The session's current location: empty for a session that did not boot.
 * The text stays valid until the next call of this or of
 * telso_clock_shown_error on the session. */
const uint8_t* telso_clock_shown_url(TelsoEngine* s, size_t* length);

/* Host commands, streamed item by item; the answer counts commands. Taking
 * answers nothing while a revision is in flight: its commands come with its
 * acknowledgement, followed by the pending ones. */
size_t telso_clock_shown_take_host_commands(TelsoEngine* s, void* context,
                                            TelsoHostCommandCallback callback);
size_t telso_clock_shown_acknowledge_host_commands(TelsoEngine* s,
                                                   const TelsoRevisionIdentity* identity,
                                                   void* context,
                                                   TelsoHostCommandCallback callback);
size_t telso_session_take_host_commands(TelsoEngine* s, void* context,
                                        TelsoHostCommandCallback callback);
size_t telso_session_acknowledge_host_commands(TelsoEngine* s,
                                               const TelsoRevisionIdentity* identity, void* context,
                                               TelsoHostCommandCallback callback);

/* The oldest window intent: 0 none, 1 open, 2 close. The texts stay valid
 * until the next take; every out-parameter may be null. `flag` is an open's
 * reuse flag or a close's close-at-once flag. */
int telso_clock_shown_take_window_intent(TelsoEngine* s, const uint8_t** location,
                                         size_t* location_length, const uint8_t** target,
                                         size_t* target_length, uint8_t* flag, uint64_t* epoch);

/* The natural sizes of shown images, each naming its source text as a range
 * of `arena`. */
int telso_clock_shown_image_sizes(TelsoEngine* s, const TelsoSceneNaturalImageSize* records,
                                  size_t count, const uint8_t* arena, size_t arena_length);

/* Whether two armed deadlines are the same arming (due times aside). */
int telso_armed_deadline_same(const TelsoArmedDeadline* a, const TelsoArmedDeadline* b);

/* What the session shows; null for a session that did not boot. Aimed inputs
 * are accepted only with this identity from then on. */
TelsoShownIdentity* telso_clock_shown_shown_identity(TelsoEngine* s);
void telso_shown_identity_release(TelsoShownIdentity* identity);
void telso_armed_deadline_release(TelsoArmedDeadline* deadline);

/* The clock, test identifiers, clipboard texts and the process start. */

/* The next deadline the host arms a wake for: its due time and leeway in
 * milliseconds and a record the host owns until
 * telso_armed_deadline_release. False, with `armed` null, when nothing is
 * due or the session's clock is not driven by deadlines. */
int telso_clock_shown_deadline(TelsoEngine* s, double* due, double* leeway,
                               TelsoArmedDeadline** armed, double now);
/* Hands back an armed deadline at `now`. A stale deadline answers true and
 * does nothing; `pump` is set when the session changed and wants pumping. */
int telso_clock_shown_wake(TelsoEngine* s, const TelsoArmedDeadline* armed, uint8_t* pump,
                           double now);

/* What the host last heard of the shown nodes' test identifiers. */
typedef struct TelsoIdentifierCursor TelsoIdentifierCursor;
/* Called per node whose identifier is new or changed, and with node 0 and
 * no text for one that lost it. */
typedef void (*TelsoIdentifierCallback)(void* context, uint32_t key, uint32_t node,
                                        const uint8_t* text, size_t length);
/* Reports the identifiers changed since the cursor's mark; a null cursor
 * starts a new one. The answer is the cursor to pass next time. */
TelsoIdentifierCursor* telso_clock_shown_identifiers(TelsoEngine* s, TelsoIdentifierCursor* cursor,
                                                     void* context,
                                                     TelsoIdentifierCallback callback);
void telso_identifier_cursor_free(TelsoIdentifierCursor* cursor);

/* Texts plan code asked to copy, oldest first; `text` is valid during the
 * call only. */
typedef void (*TelsoClipboardCallback)(void* context, const uint8_t* text, size_t length);
void telso_clock_shown_take_clipboard(TelsoEngine* s, void* context,
                                      TelsoClipboardCallback callback);

/* When the calling process started, in seconds since 1970; -1 when the
 * system does not say. */
double telso_process_start(void);

#ifdef __cplusplus
}
#endif

#include "engine/api/telso_clipboard.h"
#include "engine/api/telso_mac_calls.h"
#include "engine/api/telso_snapshot.h"

#endif
