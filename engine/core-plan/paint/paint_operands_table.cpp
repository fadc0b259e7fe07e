/*
 * Interns paint values as numbered operands and later turns a bound value back into such a number.
 * Both directions key a Number by its bits, a text by its bytes and the empty optional separately,
 * so they have to agree on that keying. A successful lookup hands the index to a sink, which
 * queues it as a pending write on the core's store. Separate helpers parse one or two lengths from
 * text and read alert and dialog settings from a node's properties, filling in defaults for unset
 * ones.
 */
#include "engine/core-plan/paint/paint_operands_table.h"

#include <bit>
#include <cmath>
#include <limits>

#include "engine/core-plan/paint_operands.h"
#include "engine/core/store/core_store.h"
#include "engine/core/store/node_property.h"
#include "num/decimal.h"
#include "plan/node_facts.h"

namespace telso {
namespace {

constexpr std::string_view kCssWhiteSpace = "\t\n\f\r ";
constexpr std::uint16_t kClosedByProperty = 61;
constexpr std::uint16_t kAlertFlagProperty = 68;
constexpr std::uint16_t kDialogTextProperty = 72;
constexpr std::uint16_t kGrabberProperty = 266;
constexpr std::uint16_t kAlertPartProperty = 279;
constexpr std::uint16_t kExitAnimationDefault = 142;
constexpr std::uint16_t kAnimationDefault = 111;
constexpr CoreStatus kInvalidPlan = CoreStatus::InvalidPlan;
constexpr CoreStatus kInvalidPhase = CoreStatus::InvalidPhase;

std::optional<LengthPart> length_token(std::string_view token) {
  if (token.ends_with('%')) {
    const std::string_view digits = token.substr(0, token.size() - 1);
    if (!is_decimal_literal(digits)) return std::nullopt;
    auto parsed = parse_f64(digits);
    if (!parsed.ok()) return std::nullopt;
    const double d = parsed.value();
    // The range is tested while the number is still a double, because converting a double beyond
    // float's range is undefined behaviour.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return std::nullopt;
    return LengthPart{1, static_cast<float>(d)};
  }
  auto length = parse_length_suffix(token);
  if (!length) return std::nullopt;
  return LengthPart{0, *length};
}

std::optional<OperandValueKey> value_key(const Value& value) {
  // Comparing bits rather than numbers makes 0.0 and -0.0 different keys and lets a NaN equal
  // itself, which the ordered map needs. An optional that holds a value gets no key and so cannot
  // be interned.
  if (value.is_number()) return OperandValueKey{std::bit_cast<std::uint64_t>(value.as_number())};
  if (value.is_text()) return OperandValueKey{std::string(value.as_text())};
  if (value.is_optional() && value.option_value() == nullptr) return OperandValueKey{};
  return std::nullopt;
}

}  // namespace

std::string_view trim_css_whitespace(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kCssWhiteSpace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kCssWhiteSpace);
  return text.substr(first, last - first + 1);
}

// For "10px 20%" the first token spans offsets 0 to 4, the search resumes at 4, skips the space
// and takes 5 to 8. With a single length, `second` keeps its default, so readers must check
// `count` first.
std::optional<LengthPair> parse_length_pair(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    i = text.find_first_not_of(kCssWhiteSpace, i);
    if (i == std::string_view::npos) break;
    std::size_t end = text.find_first_of(kCssWhiteSpace, i);
    if (end == std::string_view::npos) end = text.size();
    // Reached only when another token has been found, so a third length rejects the whole text
    // while trailing white space does not.
    if (tokens.size() == 2) return std::nullopt;
    tokens.push_back(text.substr(i, end - i));
    i = end;
  }
  if (tokens.empty()) return std::nullopt;
  LengthPair pair;
  pair.count = static_cast<std::uint8_t>(tokens.size());
  auto first = length_token(tokens[0]);
  if (!first) return std::nullopt;
  pair.first = *first;
  if (tokens.size() == 2) {
    auto second = length_token(tokens[1]);
    if (!second) return std::nullopt;
    pair.second = *second;
  }
  return pair;
}

ComputedValue empty_optional_default(std::uint16_t property) {
  ComputedValue value;
  if (property == kExitAnimationDefault || property == kAnimationDefault) {
    // Records 262 and 6: the animation clear of list B and of list A.
    value.kind = ComputedValue::Kind::ClearAnimations;
    value.flag = property == kExitAnimationDefault ? 1 : 0;
  } else {
    value.kind = ComputedValue::Kind::Unset;  // record 1
  }
  return value;
}

std::optional<std::uint32_t> PaintOperandTable::intern(std::uint16_t property, std::uint8_t part,
                                                       const Value& value) {
  auto key_value = value_key(value);
  if (!key_value) return std::nullopt;
  OperandKey key{property, part, std::move(*key_value)};
  // Looking up before converting means a stored key never runs the converter again. It also lets a
  // full table keep answering for known keys. Values that fail below are not remembered and are
  // converted anew on each call.
  if (auto found = index_.find(key); found != index_.end()) return found->second;
  // The test reads the key's copy because key_value has been moved from. The empty optional
  // bypasses the converter, which is meant for present values.
  const ComputedValue computed = std::holds_alternative<std::monostate>(key.value.value)
                                     ? empty_optional_default(property)
                                     : converter_(property, part, value);
  std::optional<PaintOperand> operand = paint_value_of(computed);
  // With the default limit of 2^32 the highest index handed out is 4294967295, the largest the
  // 32-bit index can hold.
  if (!operand || operands_.size() >= limit_) return std::nullopt;
  const auto index = static_cast<std::uint32_t>(operands_.size());
  // The index was taken from the size before this append, and operands are never removed, so it
  // stays the operand's position for the table's lifetime.
  operands_.push_back(std::move(*operand));
  index_.emplace(std::move(key), index);
  return index;
}

CoreStatus lookup_paint_operand(const PaintOperandLookup& lookup, CoreCallContext& context,
                                std::uint32_t flags, const Value& key,
                                const ResolvedOperandSink& sink) {
  if ((flags & 0xff) != 0) return kInvalidPlan;
  std::optional<std::uint32_t> index;
  if (key.is_number()) {
    auto hit = lookup.numbers.find(std::bit_cast<std::uint64_t>(key.as_number()));
    if (hit != lookup.numbers.end()) index = hit->second;
  } else if (key.is_text()) {
    auto hit = lookup.texts.find(std::string(key.as_text()));
    if (hit != lookup.texts.end()) index = hit->second;
  } else if (key.is_optional() && key.option_value() == nullptr && (lookup.has_none & 1) != 0) {
    index = lookup.none_index;
  }
  // This answer is returned without setting the trap, and it comes before the sticky status is
  // looked at, so an unknown value reports InvalidPlan even in a trapped context.
  if (!index) return kInvalidPlan;
  if (context.trapped()) return static_cast<CoreStatus>(context.trap);
  // The phase is tested before the sink runs, so nothing is recorded during a demand phase.
  if (context.core.demand.phase_word != 0) {
    context.set_trap(kInvalidPhase);
    return kInvalidPhase;
  }
  // The high half of the flags travels on as the sink's key: flags 0x00050000 pass 5.
  const CoreStatus status = sink(*index, static_cast<std::uint16_t>(flags >> 16));
  if (!is_success(status)) context.set_trap(status);
  return status;
}

support::Result<AlertPartAnswer, std::string> read_alert_part(const NodePropertyReader& node) {
  auto text = node.text(kAlertPartProperty);
  if (!text.ok()) return support::Err<std::string>{std::move(text).error()};
  AlertPartAnswer answer;
  if (text.value()) {
    auto part = parse_alert_part(*text.value());
    if (!part.ok()) return support::Err<std::string>{std::move(part).error()};
    answer.part_given = true;
    answer.part = static_cast<std::uint8_t>(part.value());
  }
  // Only a record tagged 1 supplies the flag; an unset property or another tag leaves it 0.
  if (auto flag = node.flag_record(kAlertFlagProperty); flag && flag->first == 1)
    answer.flag = flag->second;
  return answer;
}

support::Result<DialogParts, std::string> read_dialog_parts(const NodePropertyReader& node) {
  DialogParts parts;
  auto closed_by = node.text(kClosedByProperty);
  if (!closed_by.ok()) return support::Err<std::string>{std::move(closed_by).error()};
  // The default goes through the same parser as a stated policy, so an unset property and an
  // explicit "closerequest" give the same result.
  auto policy = parse_closed_by(closed_by.value().value_or("closerequest"));
  if (!policy.ok()) return support::Err<std::string>{std::move(policy).error()};
  parts.closed_by = policy.value();
  auto text = node.text(kDialogTextProperty);
  if (!text.ok()) return support::Err<std::string>{std::move(text).error()};
  if (text.value()) {
    const std::string& t = *text.value();
    // Only spaces are trimmed here, so tabs and line breaks at the ends survive, unlike in
    // trim_css_whitespace. A text of nothing but spaces leaves `text` empty, which counts as
    // absent.
    const std::size_t first = t.find_first_not_of(' ');
    if (first != std::string::npos)
      parts.text = t.substr(first, t.find_last_not_of(' ') - first + 1);
  }
  auto grabber = node.text(kGrabberProperty);
  if (!grabber.ok()) return support::Err<std::string>{std::move(grabber).error()};
  // The default covers an unset property only; an empty or padded string matches no keyword and
  // ends in the error.
  const std::string g = grabber.value().value_or("auto");
  if (g == "auto") {
    parts.grabber = NavigationGrabber::Auto;
  } else if (g == "visible") {
    parts.grabber = NavigationGrabber::Visible;
  } else if (g == "hidden") {
    parts.grabber = NavigationGrabber::Hidden;
  } else {
    return support::Err<std::string>{
        std::string("navigationGrabber needs visible, hidden or auto")};
  }
  return parts;
}

// The sink holds the context by reference, so it must not outlive it. The store and current node
// are read at each call, not when the sink is made.
ResolvedOperandSink store_operand_sink(CoreCallContext& context) {
  return [&context](std::uint32_t index, std::uint16_t flags) {
    if (!context.core.store) return CoreStatus::AllocationRefused;
    PendingWrite write;
    write.kind = kWriteResolved;
    write.node = context.current_node;
    // The flags are widened before the shift so they land above the index: flags 5 and index 7
    // give 0x0000000500000007.
    write.payload = std::uint64_t{flags} << 32 | index;
    return push_resolved_value(*context.core.store, std::move(write));
  };
}

}  // namespace telso
