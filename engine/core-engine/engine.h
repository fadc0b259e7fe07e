// Engine: one window's session: its running engine state, event ring,
// clocks, options, window facts, location, outgoing lists, journal and
// publication state. The C interface's session handle points at it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core-data/facts.h"
#include "engine/core-engine/delivery_records.h"
#include "engine/core-engine/event_ring.h"
#include "engine/core-engine/host_request.h"
#include "engine/core-engine/loader.h"
#include "engine/core-engine/session_journal.h"
#include "engine/core-engine/session_viewport.h"
#include "engine/core-engine/telso_app.h"
#include "engine/core-plan/engine_state_builder.h"
#include "engine/core/core_status.h"
#include "engine/core/type_tag.h"
#include "scene/revision.h"
#include "scene/scene_publisher.h"

namespace telso {

class SessionDispatcher;
class LocationOpener;

using LiveClock = double (*)();

struct ClockState {
  std::optional<double> fixed_reading;
  LiveClock active_clock = nullptr;
  LiveClock pending_clock = nullptr;  // installed before boot
  double launch_clock = 0;
  std::optional<double> last_reading;
  std::optional<double> pending_reading;  // applied after dispatch
  std::uint64_t arm_counter = 0;
  bool armed = false;
  bool deadline_asked = false;
  bool frame_paced = false;
  std::uint8_t clock_mode = 0;  // 0..3
  bool ended = false;
};

struct InputOptions {
  bool host_submits = false;
  bool native_hover = false;     // native kinds 7 and 8
  bool native_keyboard = false;  // native kind 6
  bool key_capture = false;
  bool back_control = false;
  bool field_submit = false;
  bool field_policy = false;
  bool hover_receiver = false;
  bool interactive_scroll = false;
  std::vector<std::uint32_t> presented_dialogs;
};

struct WindowState {
  std::uint64_t window_id = 0;
  std::int32_t viewport_width = 0;  // 1/64 pt
  std::int32_t viewport_height = 0;
  std::int32_t insets[4] = {0, 0, 0, 0};
  std::uint8_t host_metric_column = 0;  // 0..3
  bool native_dialogs = false;
  // The scheme of a session without a shared application.
  ColourScheme colour_scheme = ColourScheme::Automatic;
  // The body font of the last accepted viewport: whole 1/64 points and the
  // size the host gave.
  std::int32_t body_font_units = 0;
  float body_font_size = 0;
  // The accessibility text scale of the session's typography.
  float text_scale = 1;
  // A layout refusal of the host's own facts (a body font out of range).
  std::optional<LayoutRefusalReason> layout_refusal;
  // The window target of the application handle the session was made from.
  std::optional<std::string> target;

  ViewportUnits viewport() const {
    return {viewport_width, viewport_height, body_font_units, body_font_size};
  }
};

struct LocationState {
  std::string current_url;
  bool opened = false;
  bool route_changed = false;
  // The plan enables fence intents and the session does not suppress them.
  bool fence_intents = false;
};

// An open asks the host for a window at a location; a close asks it to close
// this one.
enum class WindowIntentKind : std::uint8_t { Open = 1, Close = 2 };

struct WindowIntent {
  std::string location;
  std::optional<std::string> target;
  std::uint64_t fence_epoch = 0;
  bool reuse = false;  // an open's
  WindowIntentKind kind = WindowIntentKind::Open;
  bool close_at_once = false;  // a close's
};

// One item of a host command as the host reads it: a kind and a 32-bit
// argument read per kind.
struct HostCommandItem {
  std::uint32_t kind = 0;
  std::uint32_t argument = 0;
};

// A host command is one or more items (a share streams its texts item by
// item); the host is told how many commands it got, not how many items.
struct HostCommand {
  std::vector<HostCommandItem> items;
};

// The publisher's switches, one byte each, in the order publication reads
// them.
struct PublisherOptions {
  bool stacking = false;
  bool reference_marks = false;  // set from a plan query
  bool raw_markup = false;
  bool native_projection = false;
  bool dialogs = false;
  bool submit_tracking = false;     // the field-submit install
  bool press_handler_scan = false;  // the field-policy install
  bool hover_tracking = false;      // the hover-receiver install
  bool placements = false;
  bool reorder_records = false;
  bool refresh_records = false;

  // Placements and reorder records need every publication whole.
  bool every_publication_whole() const { return placements || reorder_records; }
};
static_assert(sizeof(PublisherOptions) == 11);

// The navigation state a revision's coverage was taken from, and its
// sequence; renewing the record resets its work fields.
struct NavigationCoverage {
  std::uint64_t sequence = 0;
  std::shared_ptr<const Typed> navigation;
  std::shared_ptr<const Typed> routes;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> pair;
};

// The session's viewport as publication and geometry settling read it.
struct SessionViewport {
  std::int32_t width = 0;  // 1/64 pt
  std::int32_t height = 0;
  std::int32_t insets[4] = {0, 0, 0, 0};  // top, right, bottom, left
  bool host_size = false;                 // the host gave its own size
  float host_width = 0;                   // points
  float host_height = 0;
  std::shared_ptr<const ViewportFacts> host_facts;
};

struct DialogPresentation {
  std::string key;
  std::uint8_t kind = 0;
};

struct ResolvedDialog {
  std::uint32_t number = 0;
  std::uint8_t kind = 0;
};

struct PublicationState {
  std::unique_ptr<ScenePublisher> publisher;
  PublisherOptions options;
  SessionViewport viewport;
  std::vector<std::string> scene_names;  // published
  std::uint32_t reference_marks = 0;
  bool projection_work_pending = false;
  std::optional<NavigationCoverage> coverage;
  std::uint64_t coverage_sequence = 0;             // advanced by navigation
  std::uint64_t in_flight_coverage = 0;            // the coverage sequence of the revision out
  std::uint64_t refusal_coverage = 0;              // the sequence the last refusal renewed
  std::map<std::uint32_t, std::uint32_t> covered;  // node number to generation
  std::vector<DialogPresentation> pending_dialogs;
  std::vector<ResolvedDialog> resolved_dialogs;
  RevisionIdentity dialogs_identity;  // the revision the resolved dialogs came with
  std::optional<SceneProjection> held_projection;
  bool revision_in_flight = false;
  std::uint64_t in_flight_revision = 0;
  std::uint64_t acknowledged_revision = 0;
  bool refusal_mark = false;  // a whole snapshot is owed
  std::vector<std::uint64_t> refused_revisions;
  std::uint64_t refusal_sequence = 0;
  // Host commands that wait for the revision they came with to be applied.
  RevisionIdentity held_commands_identity;
  std::vector<HostCommand> held_host_commands;
  bool frame_requested = false;
  bool structural = false;
  // Raised by every step that changes what the host is given (a frame, host
  // commands, window intents); a step changed the output when it moved.
  std::uint64_t output_counter = 0;
};

struct Engine {
  // Empty until the session boots.
  std::optional<SessionEngineState> running;

  std::uint64_t session_id = 0;  // also the window id
  std::uint32_t generation = 1;  // publication generation; never 0
  bool primary_window = false;
  bool rooted_window = false;

  // What the host holds: the identity counter and tag it must hand back.
  bool answers_shown_identity = false;
  std::optional<ShownIdentity> shown;

  EventRing ring;
  ClockState clock;
  InputOptions options;
  WindowState window;
  LocationState location;

  // What plan commands asked of the host, before resolution; then the
  // commands resolved from them, in the form the host takes.
  std::vector<HostRequest> host_requests;
  std::vector<HostCommand> host_commands;
  std::vector<WindowIntent> window_intents;
  // The texts of the window intent last handed out, kept so that the
  // pointers the host holds stay valid until the next take.
  std::string intent_location;
  std::string intent_target;
  std::vector<std::string> posted_messages;

  std::shared_ptr<TelsoApp> app;
  std::uint64_t fence_epoch = 0;
  // How the engine asks the host to pump this session; also held by the
  // window's registry entry. None for a session made without an application.
  std::shared_ptr<WakeTarget> wake;

  // The turn machinery and the router this session was built with.
  std::shared_ptr<SessionDispatcher> dispatcher;
  std::shared_ptr<LocationOpener> opener;

  SessionJournal journal;
  // What deliveries of work results reported and counted.
  DeliveryRecords deliveries;
  Loader loader;
  PublicationState publication;
  NativeDecision native_decision;

  // The C interface's pending error and the text it last handed out.
  std::string pending_error;
  std::string returned_text;

  // Inputs still being composed: the last pointer target, the back target
  // the session remembers, and each field's draft text by node.
  std::optional<SceneTarget> last_pointer_target;
  std::optional<SceneTarget> back_target;
  std::map<std::uint32_t, std::string> field_drafts;
  // The presentation facts the session started with, once taken.
  std::optional<PageFacts> start_facts;
  bool started = false;

  bool booted() const { return running.has_value(); }
};

}  // namespace telso
