/*
 * Answers a plan's reads of host state by building records whose fields are chosen by name. A
 * record type drives the work: for each declared field a source function is asked for the value,
 * the value is checked against the field's type, and one miss makes the whole sample none.
 * Activities and surfaces arrive as JSON and go through the JSON conversion instead. The remaining
 * functions tell whether new page or viewport facts differ from the old ones.
 */
#include "engine/core-data/src/host_facts/samplers.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "engine/core-data/src/host_facts/host_json.h"
#include "plan/opcode.h"
#include "plan/value_type.h"

namespace telso {

namespace {

using FieldSource = std::function<std::optional<Value>(std::string_view name, std::uint32_t type)>;

const TypeRow* type_row(const Plan& plan, std::uint32_t type) {
  return type < plan.types.size() ? &plan.types[type] : nullptr;
}

// True also means that `type` is in range, so callers index the type table directly afterwards.
bool is_record_type(const Plan& plan, std::uint32_t type) {
  const TypeRow* row = type_row(plan, type);
  return row != nullptr && row->kind == static_cast<std::uint8_t>(TypeKind::Record);
}

// One field a type field, by name; any miss or misfit makes the whole record
// none.
std::optional<Value> build_record(const Plan& plan, std::uint32_t type, const FieldSource& source) {
  if (!is_record_type(plan, type)) return std::nullopt;
  const TypeRow& row = plan.types[type];
  std::vector<Value> fields;
  for (std::uint32_t i = 0; i < row.fields.count; ++i) {
    // Added in 64 bits, so a large start cannot wrap around to a valid index.
    std::uint64_t index = std::uint64_t{row.fields.start} + i;
    if (index >= plan.fields.size()) return std::nullopt;
    const FieldRow& field = plan.fields[index];
    auto name = lookup_string(plan, field.name);
    if (!name) return std::nullopt;
    auto value = source(*name, field.ty);
    // The type check sits here, so most field sources can return their natural value without
    // looking at the declared type.
    if (!value || !value_has_type_finite(*value, plan, field.ty)) return std::nullopt;
    fields.push_back(std::move(*value));
  }
  return Value::record(std::move(fields));
}

Value number(double d) {
  return Value::number(d);
}

template <std::size_t N>
Value text_by(std::uint32_t index, const std::array<std::string_view, N>& names) {
  // The modulo keeps the index inside the array; the callers here mask to two bits and pass four
  // names.
  return Value::text(names[index % N]);
}

bool record_has_field(const Plan& plan, std::uint32_t type, std::string_view name) {
  if (!is_record_type(plan, type)) return false;
  const TypeRow& row = plan.types[type];
  for (std::uint32_t i = 0; i < row.fields.count; ++i) {
    std::uint64_t index = std::uint64_t{row.fields.start} + i;
    if (index >= plan.fields.size()) return false;
    // A name that cannot be looked up is an empty optional, which never equals a text, so that
    // field is passed over.
    if (lookup_string(plan, plan.fields[index].name) == name) return true;
  }
  return false;
}

// What the activities sample reads while the host has reported none.
constexpr std::string_view kNoActivities = R"({"activities":[],"frequentPushesEnabled":false})";

std::optional<Value> sample_activities(const Plan& plan, std::uint32_t type,
                                       const HostFacts& facts) {
  auto json =
      parse_host_json(facts.activities ? std::string_view(*facts.activities) : kNoActivities);
  // The root's kind is tested first because with_member() demands an object.
  if (!json || json->root().kind() != HostJsonKind::Object) return std::nullopt;
  // The fact replaces a "linked" member the host's text may hold. The new document needs a name of
  // its own, since the root view points into it during the conversion.
  const HostJsonDocument linked = json->with_member("linked", facts.linked);
  // Strict: a declared field missing from the host's text makes the sample none.
  return json_to_value(plan, type, linked.root());
}

std::optional<Value> sample_surface(const Plan& plan, const ResourceRow& row,
                                    const HostFacts& facts) {
  auto surface = surface_argument_text(plan, row.args);
  if (!surface || !is_record_type(plan, row.ty)) return std::nullopt;
  auto it = facts.surfaces.find(*surface);
  // A surface the host has not reported reads as its type's defaults, while a reported text that
  // is malformed or not an object gives none.
  if (it == facts.surfaces.end()) return json_to_value_or_default(plan, row.ty, nullptr);
  auto json = parse_host_json(it->second);
  if (!json || json->root().kind() != HostJsonKind::Object) return std::nullopt;
  const HostJson root = json->root();
  // Lenient, unlike activities: fields the host left out take their defaults.
  return json_to_value_or_default(plan, row.ty, &root);
}

}  // namespace

std::optional<Value> viewport_segment_field(std::string_view name, const ViewportSegment& segment) {
  if (name == "x") return number(segment.x);
  if (name == "y") return number(segment.y);
  if (name == "width") return number(segment.width);
  if (name == "height") return number(segment.height);
  return std::nullopt;
}

// Gives one viewport field, or none for an unknown name, which then fails the whole record in
// build_record(). The field's type matters to the two names whose value has more than one shape or
// needs an element type.
std::optional<Value> viewport_field(const Plan& plan, std::string_view name,
                                    std::uint32_t field_type, const ViewportFacts& f) {
  namespace pref = viewport_preference;
  static constexpr std::array<std::string_view, 4> kScreenReader = {"unknown", "off", "unknown",
                                                                    "on"};
  static constexpr std::array<std::string_view, 4> kContrast = {"no-preference", "more", "less",
                                                                "custom"};
  static constexpr std::pair<std::string_view, std::string_view> kConstants[] = {
      {"colorGamut", "srgb"}, {"dynamicRange", "standard"}, {"displayMode", "browser"},
      {"pointer", "fine"},    {"hover", "hover"},           {"update", "fast"},
      {"gpuTier", "unknown"},
  };
  // These fields have fixed answers that do not depend on the facts.
  for (const auto& [field, text] : kConstants)
    if (name == field) return Value::text(text);
  if (name == "width") return number(f.viewport_width);
  if (name == "height") return number(f.viewport_height);
  if (name == "devicePixelRatio") return Value::none();
  if (name == "keyboardHeight") return number(f.keyboard_height);
  if (name == "safeAreaTop") return number(f.inset_top);
  if (name == "safeAreaRight") return number(f.inset_right);
  if (name == "safeAreaBottom") return number(f.inset_bottom);
  if (name == "safeAreaLeft") return number(f.inset_left);
  // Two bits of the preference word pick the text: 1 is "off", 3 is "on", and both 0 and 2 read
  // "unknown".
  if (name == "screenReader")
    return text_by((f.preferences >> pref::kScreenReaderShift) & 3, kScreenReader);
  if (name == "prefersReducedMotion") return Value::boolean(f.preferences & pref::kReducedMotion);
  if (name == "prefersReducedTransparency")
    return Value::boolean(f.preferences & pref::kReducedTransparency);
  if (name == "prefersContrast")
    return text_by((f.preferences >> pref::kContrastShift) & 3, kContrast);
  if (name == "prefersColorScheme")
    return Value::text((f.preferences & pref::kDarkScheme) ? "dark" : "light");
  if (name == "arrangementAvailable")
    return Value::boolean(f.preferences & pref::kArrangementAvailable);
  if (name == "devicePosture")
    return Value::text(f.posture == kPostureFolded ? "folded" : "continuous");
  // A count of 0 reads as one segment.
  if (name == "horizontalViewportSegments") return number(std::max<int>(f.horizontal_segments, 1));
  if (name == "verticalViewportSegments") return number(std::max<int>(f.vertical_segments, 1));
  // The declared type picks the form of the answer. A Bool is true just for mark 1, so the mark 2
  // set by default_host_metrics() reads as false; a Number or Text gets a fixed value.
  if (name == "accessibilityTextSize") {
    const TypeRow* row = type_row(plan, field_type);
    auto kind = row != nullptr ? static_cast<TypeKind>(row->kind) : TypeKind::Text;
    if (kind == TypeKind::Bool) return Value::boolean(f.text_size_mark == 1);
    if (kind == TypeKind::Number) return number(1);
    return Value::text("normal");
  }
  if (name == "segments") {
    const TypeRow* row = type_row(plan, field_type);
    if (row == nullptr || row->kind != static_cast<std::uint8_t>(TypeKind::List) || !row->elem ||
        !is_record_type(plan, *row->elem))
      return std::nullopt;
    std::vector<Value> segments;
    // The reported count is capped, so a larger one does not lead past the entries in use.
    std::size_t used = std::min<std::size_t>(f.segment_count, kViewportSegmentsUsed);
    for (std::size_t i = 0; i < used; ++i) {
      const ViewportSegment& segment = f.segments[i];
      // The element type's own fields decide which parts of the segment are read, again by name.
      auto record = build_record(plan, *row->elem, [&](std::string_view field, std::uint32_t) {
        return viewport_segment_field(field, segment);
      });
      if (!record) return std::nullopt;
      segments.push_back(std::move(*record));
    }
    return Value::list(std::move(segments));
  }
  return std::nullopt;
}

std::optional<Value> sample_viewport_facts(const Plan& plan, std::uint32_t type,
                                           const ViewportFacts& facts) {
  return build_record(plan, type, [&](std::string_view name, std::uint32_t field_type) {
    return viewport_field(plan, name, field_type, facts);
  });
}

// These names must stay in step with the branches of sample_host_module(): a name listed here
// without a branch there would always sample as none.
bool is_sampled_host_module(std::string_view name) {
  return name == "telsoTime" || name == "telsoDelivery" || name == "telsoActivities" ||
         name == "telsoSurface" || name == "telsoPage";
}

std::optional<Value> page_field(std::string_view name, const HostFacts& facts) {
  static constexpr std::array<std::string_view, 4> kNavigation = {"", "navigate", "reload",
                                                                  "back_forward"};
  // One marker in `persisted` stands for the whole set: when it is there, all the page facts are
  // replaced by defaults, not that one alone.
  const PageFacts page =
      facts.page.persisted == kPageFactsNotReported ? default_page_facts() : facts.page;
  const std::pair<std::string_view, std::uint8_t> flags[] = {
      {"frozen", page.frozen},
      {"onLine", page.on_line},
      {"canShare", page.can_share},
      {"canShareFiles", page.can_share_files},
      {"canSharePictures", page.can_share_pictures},
      {"canOpenFiles", page.can_open_files},
      {"hasFocus", page.has_focus},
      {"persisted", page.persisted},
      {"iframePartition", page.iframe_partition},
  };
  for (const auto& [field, byte] : flags)
    if (name == field) return Value::boolean(byte != 0);
  if (name == "name") return Value::text(facts.page_name.value_or("main"));
  if (name == "platform") return Value::text("macos");
  // Just the lowest bit of `hidden` decides.
  if (name == "visibilityState") return Value::text((page.hidden & 1) ? "hidden" : "visible");
  if (name == "navigationType") return text_by(page.navigation_type & 3, kNavigation);
  if (name == "restores") return number(page.restores);
  return std::nullopt;
}

std::optional<Value> time_field(std::string_view name, const HostFacts& facts) {
  if (name == "epochAtZero") return number(facts.epoch_at_zero);
  if (name == "utcOffset") return number(facts.utc_offset);
  if (name == "seed") return number(facts.seed);
  if (name == "locale") return Value::text(facts.locale);
  if (name == "resolvedLocale") return Value::text(facts.resolved_locale);
  if (name == "timeZone") return Value::text(facts.time_zone);
  // An empty format locale means that formatting follows the main locale.
  if (name == "formatLocale")
    return Value::text(facts.format_locale.empty() ? facts.locale : facts.format_locale);
  return std::nullopt;
}

std::optional<Value> delivery_field(std::string_view name, const DeliveryInfo& d) {
  if (name == "stream") return Value::text(d.stream);
  if (name == "sunset") return Value::text(d.sunset);
  if (name == "compatibilityId") return Value::text(d.compatibility_id);
  if (name == "version") return Value::text(d.version);
  if (name == "buildNumber") return Value::text(d.build_number);
  // Plan numbers are doubles, which hold whole numbers exactly up to 2^53.
  if (name == "seq") return number(static_cast<double>(d.seq));
  if (name == "embeddedSeq") return number(static_cast<double>(d.embedded_seq));
  if (name == "staged") return Value::boolean(d.staged);
  if (name == "interpreted") {
    std::vector<Value> texts;
    for (const std::string& t : d.interpreted) texts.push_back(Value::text(t));
    return Value::list(std::move(texts));
  }
  return std::nullopt;
}

// Picks the sampler by the resource's source name. A row with a nonzero context gives none, as
// does a row with arguments for a module that takes none; a surface needs its one argument to say
// which surface is meant.
std::optional<Value> sample_host_module(const Plan& plan, const ResourceRow& row,
                                        const HostFacts& facts) {
  auto source = lookup_string(plan, row.source);
  if (!source || row.context != 0) return std::nullopt;
  const std::string_view name = *source;
  const bool no_arguments = row.args.count == 0;
  if (name == "telsoPage") {
    if (!no_arguments) return std::nullopt;
    return build_record(plan, row.ty, [&](std::string_view field, std::uint32_t) {
      return page_field(field, facts);
    });
  }
  if (name == "telsoTime") {
    if (!no_arguments) return std::nullopt;
    return build_record(plan, row.ty, [&](std::string_view field, std::uint32_t) {
      return time_field(field, facts);
    });
  }
  if (name == "telsoDelivery") {
    if (!no_arguments) return std::nullopt;
    return build_record(plan, row.ty, [&](std::string_view field, std::uint32_t) {
      return delivery_field(field, facts.delivery);
    });
  }
  if (name == "telsoActivities") {
    if (!no_arguments) return std::nullopt;
    return sample_activities(plan, row.ty, facts);
  }
  if (name == "telsoSurface") return sample_surface(plan, row, facts);
  return std::nullopt;
}

// Reads the argument without running it, by matching the code for a constant string: a Str opcode,
// four bytes of string id and a Return, six bytes in all. Other expressions give none, even if
// they would yield a text.
std::optional<std::string> surface_argument_text(const Plan& plan, RowRange arguments) {
  if (arguments.count != 1 || arguments.start == 0xFFFFFFFF || arguments.start >= plan.args.size())
    return std::nullopt;
  CodeRange code = plan.args[arguments.start].expr;
  if (code.length != 6 || std::uint64_t{code.offset} + code.length > plan.code.size())
    return std::nullopt;
  const std::uint8_t* b = plan.code.data() + code.offset;
  if (b[0] != static_cast<std::uint8_t>(Opcode::Str) ||
      b[5] != static_cast<std::uint8_t>(Opcode::Return))
    return std::nullopt;
  // The id is little-endian: bytes 01 02 00 00 give 0x0201, or 513. The top byte is widened to
  // unsigned first, because shifting 0x80 or more into an int's sign bit would overflow.
  StringId id =
      static_cast<StringId>(b[1] | (b[2] << 8) | (b[3] << 16) | (std::uint32_t{b[4]} << 24));
  auto text = lookup_string(plan, id);
  if (!text) return std::nullopt;
  return std::string(*text);
}

// Tells whether a page sample of this type needs reading again. A change counts just when the
// record has the field concerned: a type with "restores" alone is not disturbed by a change of
// focus.
bool page_facts_changed(const Plan& plan, StringId name, std::uint32_t type, const PageFacts& old,
                        const PageFacts& now) {
  if (lookup_string(plan, name) != "telsoPage") return false;
  // Old facts that were never reported have nothing to compare with, so all four listed fields
  // count as changed, even where the values agree.
  const bool all = old.persisted == kPageFactsNotReported;
  const std::pair<std::string_view, bool> facts[] = {
      {"hasFocus", all || old.has_focus != now.has_focus},
      {"visibilityState", all || old.hidden != now.hidden},
      {"persisted", all || old.persisted != now.persisted},
      {"restores", all || old.restores != now.restores},
  };
  for (const auto& [field, changed] : facts)
    if (changed && record_has_field(plan, type, field)) return true;
  return false;
}

ViewportFacts default_host_metrics(ViewportSize size) {
  ViewportFacts facts;
  facts.horizontal_segments = 1;
  facts.vertical_segments = 1;
  facts.viewport_width = size.width;
  facts.viewport_height = size.height;
  // Mark 2 is lasting: update_host_metrics() carries it over and does not judge the body text size
  // while it is set.
  facts.text_size_mark = 2;
  return facts;
}

// Replaces `current` and returns the facts it held before, or returns none and leaves it alone
// when nothing differs. The mark in `next` is overwritten before the comparison, so what the
// caller put there has no effect.
std::optional<ViewportFacts> update_host_metrics(ViewportFacts& current, ViewportFacts next,
                                                 double body_text_size) {
  if (current.text_size_mark == 2)
    next.text_size_mark = 2;
  else
    next.text_size_mark = body_text_size >= kLargeTextBodySize ? 1 : 0;
  // Every field takes part, floats as floats: a NaN never equals itself.
  if (current == next) return std::nullopt;
  return std::exchange(current, next);
}

}  // namespace telso
