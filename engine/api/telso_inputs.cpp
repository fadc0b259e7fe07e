// Session inputs through the C interface that the other export sources do
// not hold: native events, scroll reports and quiet scrollers.
#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/api/export_support.h"
#include "engine/api/session_steps.h"
#include "engine/api/telso.h"
#include "engine/api/telso_engine.h"
#include "engine/core-engine/session_pump.h"
#include "support/check.h"

namespace telso {
namespace {

constexpr std::string_view kNativeTemplate = "native input {}; inspect the event record";
constexpr std::string_view kPostTemplate = "post {}; retry input when the queue has room";
constexpr const char* kUnknownNative = "unknown native event; regenerate the scene table";
constexpr const char* kKeyTooLong = "key input exceeds 256 UTF-8 bytes; send one keyboard record";
// A keyboard record holds one key's text.
constexpr std::uint32_t kKeyboardKind = 6;
// Counted in bytes and inclusive: 256 passes and 257 is refused, and only for the keyboard kind.
constexpr std::size_t kKeyTextLimit = 256;
// A record that carries neither text nor word.
constexpr std::uint32_t kBareKind = 28;

// The shortest decimal that reads back as the same number, without an
// exponent.
std::string shortest_decimal(double value) {
  // Fixed notation can need over 300 characters, as for the largest and smallest doubles, so 400
  // leaves room. 12.50 gives 12.5, 100 gives 100 without a point, and an infinity gives inf.
  char buffer[400];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  support::expect(written.ec == std::errc(), "a decimal that fits its buffer");
  return std::string(buffer, written.ptr);
}

}  // namespace
}  // namespace telso

using telso::Engine;
using telso::SessionStatus;

extern "C" {

int telso_clock_shown_native(TelsoEngine* s, const TelsoSceneTarget* target,
                             const TelsoShownIdentity* identity, uint32_t kind, uint64_t word,
                             const uint8_t* text, size_t length, uint8_t* queued) {
  support::expect(target != nullptr && identity != nullptr && queued != nullptr,
                  "a native input with a target and an identity");
  // Text is checked first, then kind, then key length, and the first failure gives the message.
  // The refusal is handed to post_aimed rather than recorded here.
  auto checked = telso::check_utf8_pair(text, length);
  std::optional<std::string> refusal;
  if (!checked) {
    refusal = checked.error();
  } else if (kind >= telso::kNativeKindLimit) {
    refusal = std::string(telso::kUnknownNative);
  } else if (kind == telso::kKeyboardKind && length > telso::kKeyTextLimit) {
    refusal = std::string(telso::kKeyTooLong);
  }
  // The lambda borrows the locals by reference, so it has to run before this call returns. It
  // dereferences checked, which holds text only when the pair check passed, so it must not run
  // after that check has failed.
  return telso::post_aimed(
      *telso::from_handle(s), *target, identity, queued, std::move(refusal), telso::kNativeTemplate,
      [&](const Engine&) -> std::optional<telso::SessionInput> {
        // A bare event carries neither text nor word.
        if (kind == telso::kBareKind && (length != 0 || word != 0)) return std::nullopt;
        return telso::SessionInput{telso::input::Native{
            std::string(*checked), target->revision, target->node, target->generation, word, kind}};
      });
}

int telso_clock_shown_scrolled(TelsoEngine* s, uint64_t session, uint32_t generation,
                               const TelsoSceneTarget* target, uint32_t completed, double offset,
                               double maximum) {
  support::expect(target != nullptr, "a scroll report with a target");
  Engine& engine = *telso::from_handle(s);
  if (auto access = telso::access_failure(engine); !access.ok()) {
    telso::record(engine, std::move(access).error());
    return 0;
  }
  telso::input::Report report;
  // Offset and maximum travel as one text: 120.5 and 900 make 120.5/900, and range_length is then
  // 9.
  report.text = telso::shortest_decimal(offset) + "/" + telso::shortest_decimal(maximum);
  report.session = session;
  report.revision = target->revision;
  // Two generations are carried: the one passed as an argument here, and the target's own in
  // node_generation.
  report.generation = generation;
  report.node = target->node;
  report.node_generation = target->generation;
  report.edit_number = 0;
  report.report_kind = 3;
  report.control_kind = completed != 0 ? 3 : 1;
  report.range_start = 0;
  report.range_length = static_cast<std::uint32_t>(report.text.size());

  // The report must follow everything queued before it.
  bool changed = false;
  if (auto ran = telso::run_until_idle_checked(engine, changed); !ran.ok()) {
    telso::record(engine, std::move(ran).error());
    return 0;
  }
  telso::apply_app_fence(engine, *engine.dispatcher);
  telso::SessionEvent event;
  event.input.payload = std::move(report);
  // The reading is taken after the earlier work has run and the fence is applied, just before the
  // event is queued.
  event.input_time = telso::stamp_reading(engine);
  const SessionStatus status = engine.ring.push(std::move(event));
  if (status != SessionStatus::Queued) {
    telso::record(engine, telso::status_text(telso::kPostTemplate, status));
    return 0;
  }
  // Queueing alone is not success: the result is that of the run that follows.
  return telso_clock_shown_run(s);
}

int telso_clock_shown_scroll_quiet(TelsoEngine* s, uint32_t node, double* low, double* high) {
  Engine& engine = *telso::from_handle(s);
  if (!engine.booted() || engine.dispatcher == nullptr) return 0;
  const std::optional<telso::ProjectedNode> projected =
      engine.dispatcher->project_node(engine, node);
  // Only a node of the scroll kind whose projection has handles_scroll false gets past this test.
  // Its bounds are then endless both ways, so no finite offset falls outside them. On a 0 result
  // low and high are not written.
  if (!projected || projected->kind != telso::kScrollProjectionKind || projected->handles_scroll) {
    return 0;
  }
  // Tested only once there is something to write, so null bounds do not matter in a call that
  // returns 0.
  support::expect(low != nullptr && high != nullptr, "scroll bounds to write");
  *low = -std::numeric_limits<double>::infinity();
  *high = std::numeric_limits<double>::infinity();
  return 1;
}

}  // extern "C"
