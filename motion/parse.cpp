/*
 * Turns transition text into checked Transition values and packs those into the 32-bit slots of a
 * TransitionPart. parse_transitions splits the text at top-level commas and hands each piece to
 * parse_entry, which sorts its words into times, a property and an easing, in whatever order they
 * come. Syntax problems are reported while reading; range problems are left to check_transition,
 * so transitions built in code can be held to the same rules. parse_motion_timing runs the parser
 * first and then transition_slot, which refuses what a slot cannot express, such as steps or
 * values too large for a float.
 */
#include "motion/parse.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "motion/spring.h"
#include "motion/word.h"
#include "num/decimal.h"
#include "support/try.h"

namespace telso {
namespace {

constexpr size_t kMaxTransitions = 8;
constexpr size_t kMaxStops = 64;
// Half of the smallest positive float, 2^-149. A double at or below this rounds to zero when
// narrowed, which would give the slot a zero stiffness or mass.
constexpr double kSpringLowerBound = 0x1p-150;

struct PropertyName {
  std::string_view name;
  uint8_t id;
};

// The ids have gaps (23, 27 and 30 have no name here), so an entry's place in the table cannot
// stand in for its id. Being listed makes a name parse; it does not mean that parse_motion_timing
// has a slot for it.
constexpr PropertyName kProperties[] = {
    {"translate", 0},
    {"scale", 1},
    {"rotate", 2},
    {"opacity", 3},
    {"height", 4},
    {"stroke-dashoffset", 5},
    {"r", 6},
    {"color", 7},
    {"background-color", 8},
    {"fill", 9},
    {"stroke", 10},
    {"cx", 11},
    {"cy", 12},
    {"x", 13},
    {"y", 14},
    {"rx", 15},
    {"ry", 16},
    {"border-top-color", 17},
    {"border-right-color", 18},
    {"border-bottom-color", 19},
    {"border-left-color", 20},
    {"-telso-tint-color", 21},
    {"box-shadow", 22},
    {"font-weight", 24},
    {"font-stretch", 25},
    {"font-variation-settings", 26},
    {"d", 28},
    {"all", 29},
    {"border-color", 31},
};

struct Keyword {
  std::string_view name;
  EasingKind kind;
};

constexpr Keyword kEasingKeywords[] = {
    {"linear", EasingKind::Linear},         {"ease", EasingKind::Ease},
    {"ease-in", EasingKind::EaseIn},        {"ease-out", EasingKind::EaseOut},
    {"ease-in-out", EasingKind::EaseInOut},
};

MotionError structure(std::string message) {
  return MotionError{MotionErrorKind::Structure, std::move(message), {}, {}};
}

MotionError with_part(MotionErrorKind kind, std::string_view part) {
  return MotionError{kind, {}, std::string(part), {}};
}

MotionError arguments(std::string_view part, std::string_view function) {
  return MotionError{
      MotionErrorKind::EasingArguments, {}, std::string(part), std::string(function)};
}

std::string quoted(std::string_view text) {
  return "`" + std::string(text) + "`";
}

// No match is not an error yet: parse_entry goes on to try the word as an easing.
std::optional<uint8_t> property_id(std::string_view part) {
  for (const PropertyName& p : kProperties) {
    if (equals_ignoring_ascii_case(part, p.name)) return p.id;
  }
  return std::nullopt;
}

// Gives seconds, so "200ms" becomes 0.2. The "ms" test must come first, because "200ms" also ends
// in "s" and would leave "200m" as the number. A number without a unit gives nothing, even a zero.
std::optional<double> time_of(std::string_view part) {
  if (auto rest = strip_unit(part, "ms")) {
    if (auto v = motion_number(*rest)) return *v * 0.001;
    return std::nullopt;
  }
  if (auto rest = strip_unit(part, "s")) {
    if (auto v = motion_number(*rest)) return *v;
  }
  return std::nullopt;
}

// Asked after time_of has failed, to tell a botched time from an unknown word. It looks for a unit
// at the end and a number at the start: "1.5xs" leaves "1.5x", which begins with a digit, so it is
// malformed, while "1.5x" has no unit and is not. A bare number such as "100" counts as a time
// that lacks its unit.
bool is_malformed_time(std::string_view part) {
  std::optional<std::string_view> before = strip_unit(part, "ms");
  if (!before) before = strip_unit(part, "s");
  if (before) {
    std::string_view b = *before;
    if (!b.empty() && (b[0] == '+' || b[0] == '-')) b.remove_prefix(1);
    if (!b.empty() && b[0] == '.') b.remove_prefix(1);
    if (!b.empty() && b[0] >= '0' && b[0] <= '9') return true;
  }
  return is_decimal_literal(part);
}

// Reads plain digits with an optional plus sign. Zero is let through here, and check_transition
// reports it as StepsCountZero.
std::optional<uint16_t> step_count(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Testing after each digit keeps the sum from wrapping: value is at most 65535 before the next
    // digit, so it never exceeds 655359. "70000" fails at its last digit.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

std::optional<StepPosition> step_position(std::string_view text) {
  if (equals_ignoring_ascii_case(text, "jump-start") || equals_ignoring_ascii_case(text, "start")) {
    return StepPosition::Start;
  }
  if (equals_ignoring_ascii_case(text, "jump-end") || equals_ignoring_ascii_case(text, "end")) {
    return StepPosition::End;
  }
  if (equals_ignoring_ascii_case(text, "jump-none")) return StepPosition::None;
  if (equals_ignoring_ascii_case(text, "jump-both")) return StepPosition::Both;
  return std::nullopt;
}

// Builds the stops of a linear() easing in three passes: read the arguments, fix the ends and
// raise positions that go backwards, then space out the stops without a position. The caller must
// pass at least one argument, since the first and last stop are used unasked. Positions outside 0
// to 1 survive and are refused by check_transition.
std::optional<std::vector<LinearStop>> linear_stops(const std::vector<std::string_view>& args) {
  struct Stop {
    double output;
    std::optional<double> position;
  };
  std::vector<Stop> stops;
  for (std::string_view arg : args) {
    std::vector<std::string_view> words = split_at_white_space(arg);
    // One output value, then up to two percentages.
    if (words.empty() || words.size() > 3) return std::nullopt;
    std::optional<double> output = motion_number(words[0]);
    if (!output) return std::nullopt;
    if (words.size() == 1) {
      stops.push_back({*output, std::nullopt});
      continue;
    }
    for (size_t i = 1; i < words.size(); ++i) {
      std::optional<std::string_view> number = strip_unit(words[i], "%");
      if (!number || !is_decimal_literal(*number)) return std::nullopt;
      auto value = parse_f64(*number);
      if (!value) return std::nullopt;
      // Two percentages give two stops with the same output, which is a flat stretch: "0.5 25%
      // 75%" holds 0.5 from 0.25 to 0.75.
      stops.push_back({*output, *value / 100});
    }
  }
  // With both ends placed, each run of unplaced stops has a placed neighbour on either side, which
  // the spacing loop below depends on.
  if (!stops.front().position) stops.front().position = 0;
  if (!stops.back().position) stops.back().position = 1;
  double largest = -std::numeric_limits<double>::infinity();
  for (Stop& s : stops) {
    if (!s.position) continue;
    // A position behind an earlier one is raised to it, so "0.5 75% 25%" yields 0.75 twice. This
    // keeps the positions from decreasing. The search starts at minus infinity so that a negative
    // first position is kept and can be reported later.
    if (*s.position < largest) s.position = largest;
    largest = std::fmax(largest, *s.position);
  }
  for (size_t i = 0; i < stops.size();) {
    if (stops[i].position) {
      ++i;
      continue;
    }
    // The scan needs no bounds test because the last stop has a position, and i - 1 is valid
    // because the first one has too.
    size_t run_end = i;
    while (!stops[run_end].position) ++run_end;
    double p = *stops[i - 1].position;
    double q = *stops[run_end].position;
    size_t k = run_end - i;
    for (size_t m = 1; m <= k; ++m) {
      // Spreads the k open stops evenly between p and q. For "linear(0, 1, 2, 3)" p is 0, q is 1
      // and k is 2, which gives 1/3 and 2/3.
      stops[i + m - 1].position = p + (q - p) * static_cast<double>(m) / static_cast<double>(k + 1);
    }
    i = run_end;
  }
  std::vector<LinearStop> out;
  out.reserve(stops.size());
  for (const Stop& s : stops) out.push_back({*s.position, s.output});
  return out;
}

// An easing function such as "cubic-bezier(0.25, 0.1, 0.25, 1)"; nothing when the part is no
// easing function at all.
std::optional<support::Result<Easing, MotionError>> easing_function(std::string_view part) {
  // There are three outcomes: nothing lets the caller report an unknown word, an error means a
  // known function with bad arguments, and a value is a parsed easing whose ranges are still
  // unchecked.
  size_t open = part.find('(');
  if (open == std::string_view::npos || part.back() != ')') return std::nullopt;
  std::string_view name = part.substr(0, open);
  bool bezier = equals_ignoring_ascii_case(name, "cubic-bezier");
  bool steps = equals_ignoring_ascii_case(name, "steps");
  bool linear = equals_ignoring_ascii_case(name, "linear");
  bool spring = equals_ignoring_ascii_case(name, "-telso-spring");
  if (!bezier && !steps && !linear && !spring) return std::nullopt;
  // Cuts out what lies between the first opening and the final closing parenthesis. For "steps(4)"
  // open is 5 and the size 8, so one character from index 6 is taken.
  std::string_view inner = trim_motion_text(part.substr(open + 1, part.size() - open - 2));
  std::vector<std::string_view> args;
  // Empty parentheses must leave args empty, because that is how the spring below recognises a
  // request for its default values.
  if (!inner.empty()) {
    for (std::string_view a : split_top_level(inner, ',')) args.push_back(trim_motion_text(a));
  }
  support::Result<Easing, MotionError> failed = support::Err{arguments(part, name)};
  Easing e;
  if (bezier) {
    auto numbers = motion_numbers(args);
    if (!numbers || numbers->size() != 4) return failed;
    e.kind = EasingKind::CubicBezier;
    for (size_t i = 0; i < 4; ++i) e.params[i] = (*numbers)[i];
    return e;
  }
  if (steps) {
    if (args.empty() || args.size() > 2) return failed;
    auto count = step_count(args[0]);
    if (!count) return failed;
    e.kind = EasingKind::Steps;
    e.step_count = *count;
    e.step_position = StepPosition::End;
    if (args.size() == 2) {
      auto position = step_position(args[1]);
      if (!position) return failed;
      e.step_position = *position;
    }
    return e;
  }
  if (linear) {
    // A single stop is an argument error here, so text such as "linear(0)" does not get as far as
    // the TooFewStops check.
    if (args.size() < 2) return failed;
    auto stops = linear_stops(args);
    if (!stops) return failed;
    e.kind = EasingKind::LinearStops;
    e.stops = std::move(*stops);
    return e;
  }
  auto numbers = motion_numbers(args);
  if (!numbers) return failed;
  e.kind = EasingKind::Spring;
  // A spring takes either no numbers or all three, in the order stiffness, damping, mass. The
  // fourth parameter is unused by springs and stays 0.
  if (numbers->empty()) {
    e.params = {100, 10, 1, 0};
  } else if (numbers->size() == 3) {
    e.params = {(*numbers)[0], (*numbers)[1], (*numbers)[2], 0};
  } else {
    return failed;
  }
  return e;
}

// The whole word must match, so "linear" is found here while "linear(0, 1)" falls through to
// easing_function. The two step keywords are not in the table because they also need a count and a
// position: both are a single step.
std::optional<Easing> easing_keyword(std::string_view part) {
  for (const Keyword& k : kEasingKeywords) {
    if (equals_ignoring_ascii_case(part, k.name)) {
      Easing e;
      e.kind = k.kind;
      return e;
    }
  }
  Easing steps;
  steps.kind = EasingKind::Steps;
  steps.step_count = 1;
  if (equals_ignoring_ascii_case(part, "step-start")) {
    steps.step_position = StepPosition::Start;
    return steps;
  }
  if (equals_ignoring_ascii_case(part, "step-end")) {
    steps.step_position = StepPosition::End;
    return steps;
  }
  return std::nullopt;
}

// One comma-separated entry; nothing for a "none" entry.
support::Result<std::optional<Transition>, MotionError> parse_entry(std::string_view whole,
                                                                    std::string_view entry,
                                                                    bool single_entry) {
  std::vector<std::string_view> parts;
  // Splitting at top level keeps the spaces inside parentheses, so a function with spaced
  // arguments stays one part. Repeated spaces give empty pieces, which are skipped.
  for (std::string_view p : split_top_level(entry, ' ')) {
    if (!p.empty()) parts.push_back(p);
  }
  if (parts.empty()) {
    return support::Err{
        structure(quoted(whole) + " has an empty entry: each comma separates two transitions")};
  }
  if (parts.size() > 4) {
    return support::Err{structure(quoted(entry) + " has more than four parts: a transition is a "
                                                  "property, a duration, an easing and a delay")};
  }
  Transition t;
  std::optional<uint8_t> property;
  std::optional<Easing> easing;
  int times = 0;
  bool none = false;
  for (std::string_view part : parts) {
    // Times are tried first, then malformed times, so that a word starting like a number gets the
    // more exact error before the name lookups see it. The first time is the duration and the
    // second the delay, wherever they stand: "opacity 200ms ease-in 50ms" gives 0.2 and 0.05.
    if (auto time = time_of(part)) {
      if (times == 2) {
        return support::Err{structure(quoted(entry) +
                                      " has a third time: a transition takes a duration, then a "
                                      "delay")};
      }
      (times++ == 0 ? t.duration : t.delay) = *time;
      continue;
    }
    if (is_malformed_time(part))
      return support::Err{with_part(MotionErrorKind::MalformedTime, part)};
    if (equals_ignoring_ascii_case(part, "none")) {
      // "none" takes the place of the property and must be the only entry. A property after it is
      // caught by the matching test in the next branch, so the order of the two words does not
      // matter.
      if (!single_entry || property || none) {
        return support::Err{
            structure(quoted(whole) + " must name `none` as its only transition property")};
      }
      none = true;
      continue;
    }
    if (auto id = property_id(part)) {
      if (property || none) {
        return support::Err{structure(quoted(entry) +
                                      " names two properties: a transition names one (`all` for "
                                      "every one)")};
      }
      property = *id;
      continue;
    }
    std::optional<Easing> keyword = easing_keyword(part);
    std::optional<support::Result<Easing, MotionError>> function;
    if (!keyword) function = easing_function(part);
    if (keyword || function) {
      if (easing) {
        return support::Err{structure(quoted(entry) + " has two easings: a transition takes one")};
      }
      if (keyword) {
        easing = std::move(*keyword);
      } else if (!function->ok()) {
        return support::Err{function->error()};
      } else {
        easing = std::move(function->value());
      }
      continue;
    }
    // Before a property has been seen the word is taken for a misspelt property, as in "transform
    // 1s"; after one it is merely unknown, as in "opacity 1.5x".
    return support::Err{with_part(
        property ? MotionErrorKind::UnknownWord : MotionErrorKind::UnknownProperty, part)};
  }
  // Without a property or an easing the defaults of Transition stay in place.
  if (property) t.property = *property;
  if (easing) t.easing = std::move(*easing);
  // Runs before the "none" result, so "none -1s" is still refused for its negative duration.
  if (auto check = check_transition(t)) {
    MotionError e{MotionErrorKind::CheckFailed, {}, {}, {}, *check};
    return support::Err{e};
  }
  if (none) return std::optional<Transition>();
  return std::optional<Transition>(std::move(t));
}

bool is_none_text(std::string_view trimmed) {
  return trimmed.empty() || equals_ignoring_ascii_case(trimmed, "none");
}

// A double beyond the float range turns infinite when narrowed, so 1e39 fails. Tiny values that
// round to zero pass, which is why springs have a separate lower bound.
bool finite_f32(double v) {
  return std::isfinite(static_cast<float>(v));
}

}  // namespace

// Returns the first broken rule, or nothing when the transition is valid. The order matters:
// values are tested for being finite before they are compared, as a NaN would slip through the
// range comparisons. Easings without parameters need just the time checks, and outside springs a
// negative delay is allowed.
std::optional<TransitionCheckError> check_transition(const Transition& t) {
  using E = TransitionCheckError;
  if (!std::isfinite(t.duration)) return E::DurationNotFinite;
  if (!std::isfinite(t.delay)) return E::DelayNotFinite;
  if (t.duration < 0) return E::NegativeDuration;
  const Easing& e = t.easing;
  switch (e.kind) {
    case EasingKind::Spring: {
      // A spring's length comes from its physics, so its duration must be left at 0. To give a
      // delay in text, write the zero first: "-telso-spring() 0s 0.5s".
      if (t.duration != 0) return E::SpringWithDuration;
      if (t.delay < 0) return E::SpringNegativeDelay;
      double k = e.params[0];
      double c = e.params[1];
      double m = e.params[2];
      if (!std::isfinite(k)) return E::StiffnessNotFinite;
      if (!std::isfinite(c)) return E::DampingNotFinite;
      if (!std::isfinite(m)) return E::MassNotFinite;
      if (k <= 0) return E::StiffnessNotPositive;
      if (c < 0) return E::DampingNegative;
      if (m <= 0) return E::MassNotPositive;
      // Comes last because it divides by the mass, which has been shown to be positive by now.
      if (!spring_stays_finite({k, c, m})) return E::SpringNotFinite;
      return std::nullopt;
    }
    case EasingKind::CubicBezier:
      for (double v : e.params) {
        if (!std::isfinite(v)) return E::EasingNotFinite;
      }
      // With both x values between 0 and 1 the curve never runs back in time, so each moment has
      // one output. The y values may lie outside, which lets a curve overshoot.
      if (e.params[0] < 0 || e.params[0] > 1 || e.params[2] < 0 || e.params[2] > 1) {
        return E::BezierXOutsideUnit;
      }
      return std::nullopt;
    case EasingKind::Steps:
      if (e.step_count == 0) return E::StepsCountZero;
      // jump-none drops the jump at both ends, so n steps make n - 1 jumps and a single step would
      // make none.
      if (e.step_count == 1 && e.step_position == StepPosition::None) return E::StepsOneWithNone;
      return std::nullopt;
    case EasingKind::LinearStops: {
      if (e.stops.size() < 2) return E::TooFewStops;
      if (e.stops.size() > kMaxStops) return E::TooManyStops;
      double previous = 0;
      for (const LinearStop& s : e.stops) {
        if (!std::isfinite(s.position) || !std::isfinite(s.output)) return E::EasingNotFinite;
        if (s.position < 0 || s.position > 1) return E::StopOutsideUnit;
        // Equal positions pass and make a sudden jump. Starting previous at 0 is enough because
        // the line above has already refused negative positions.
        if (s.position < previous) return E::StopsDecreasing;
        previous = s.position;
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// Narrows a transition to floats. It tests fit, not validity, so run check_transition first; the x
// values of a curve, for instance, are copied on the strength of that check.
std::optional<TransitionSlot> transition_slot(const Transition& t) {
  if (!finite_f32(t.duration) || !finite_f32(t.delay)) return std::nullopt;
  TransitionSlot slot;
  slot.duration = static_cast<float>(t.duration);
  slot.delay = static_cast<float>(t.delay);
  const Easing& e = t.easing;
  switch (e.kind) {
    case EasingKind::Linear:
    case EasingKind::Ease:
    case EasingKind::EaseIn:
    case EasingKind::EaseOut:
    case EasingKind::EaseInOut:
      // These kinds use the enum value as the slot number, for example 0 for linear and 2 for
      // ease-in. Changing their order in the enum would change the stored slots. Curves and
      // springs write fixed numbers instead.
      slot.kind = static_cast<uint32_t>(e.kind);
      return slot;
    case EasingKind::CubicBezier:
      if (!finite_f32(e.params[1]) || !finite_f32(e.params[3])) return std::nullopt;
      slot.kind = 6;
      slot.x1 = static_cast<float>(e.params[0]);
      slot.y1 = static_cast<float>(e.params[1]);
      slot.x2 = static_cast<float>(e.params[2]);
      slot.y2 = static_cast<float>(e.params[3]);
      return slot;
    case EasingKind::Spring: {
      double k = e.params[0];
      double c = e.params[1];
      double m = e.params[2];
      // Written as a negated "greater than" so that a NaN is refused as well.
      if (!(k > kSpringLowerBound && m > kSpringLowerBound)) return std::nullopt;
      if (!finite_f32(k) || !finite_f32(c) || !finite_f32(m)) return std::nullopt;
      slot.kind = 5;
      // Replaces the zero duration copied above with the time the spring takes to come to rest.
      slot.duration = static_cast<float>(spring_settle_time({k, c, m}));
      slot.stiffness = static_cast<float>(k);
      slot.damping = static_cast<float>(c);
      slot.mass = static_cast<float>(m);
      return slot;
    }
    default:
      return std::nullopt;
  }
}

// Stops at the first entry that fails. The limit on the number of transitions is tested after all
// entries are read, so a bad word in a ninth entry is reported ahead of the count.
support::Result<std::vector<Transition>, MotionError> parse_transitions(std::string_view text) {
  std::string_view whole = trim_motion_text(text);
  std::vector<Transition> transitions;
  if (is_none_text(whole)) return transitions;
  std::vector<std::string_view> entries = split_top_level(whole, ',');
  for (std::string_view raw : entries) {
    SUPPORT_TRY(auto entry, parse_entry(whole, trim_motion_text(raw), entries.size() == 1));
    if (entry.has_value()) transitions.push_back(std::move(*entry));
  }
  if (transitions.size() > kMaxTransitions) {
    return support::Err{MotionError{MotionErrorKind::TooManyTransitions, {}, {}, {}}};
  }
  for (const Transition& t : transitions) {
    if (auto check = check_transition(t)) {
      return support::Err{MotionError{MotionErrorKind::CheckFailed, {}, {}, {}, *check}};
    }
  }
  return transitions;
}

// Returns false both for text that does not parse and for transitions that cannot be stored.
// Parsing comes before any write, but slots are then filled one at a time, so a failure there
// keeps the earlier ones: "scale 1s, opacity steps(2)" on an empty mask returns false with the
// scale bit set.
bool parse_motion_timing(TransitionPart& part, std::string_view text, bool layout_mode) {
  if (is_none_text(trim_motion_text(text))) {
    // Each mode clears its own bits and leaves the other mode's alone. The slot contents stay, but
    // their bits no longer mark them as set.
    part.mask = layout_mode ? part.mask & ~kLayoutTransitionBit : part.mask & kLayoutTransitionBit;
    return true;
  }
  auto parsed = parse_transitions(text);
  if (!parsed) return false;
  const std::vector<Transition>& transitions = *parsed;
  if (layout_mode) {
    part.mask &= ~kLayoutTransitionBit;
    const Transition* last = nullptr;
    for (const Transition& t : transitions) {
      // The last match wins, so "all 2s, all 3s" stores 3 seconds.
      if (t.property == kPropertyLayout || t.property == kPropertyAll) last = &t;
    }
    // Text that names other properties is valid here; it simply leaves the layout transition off.
    if (last == nullptr) return true;
    auto slot = transition_slot(*last);
    if (!slot) return false;
    part.slot(TransitionSlotName::Layout) = *slot;
    part.mask |= kLayoutTransitionBit;
    return true;
  }
  part.mask &= kLayoutTransitionBit;
  for (const Transition& t : transitions) {
    std::optional<TransitionSlotName> name;
    // Six properties have a slot in this mode. Others are refused although they parse, and so is
    // "all", which means that "200ms" without a property fails too.
    switch (t.property) {
      case kPropertyTranslate:
        name = TransitionSlotName::Translate;
        break;
      case kPropertyScale:
        name = TransitionSlotName::Scale;
        break;
      case kPropertyRotate:
        name = TransitionSlotName::Rotate;
        break;
      case kPropertyOpacity:
        name = TransitionSlotName::Opacity;
        break;
      case kPropertyHeight:
        name = TransitionSlotName::Height;
        break;
      case kPropertyBackgroundColor:
        name = TransitionSlotName::BackgroundColor;
        break;
      default:
        return false;
    }
    auto slot = transition_slot(t);
    if (!slot) return false;
    // The slot is written before its bit is set. A property named twice overwrites its slot, so
    // the later entry wins.
    part.slot(*name) = *slot;
    part.mask |= transition_slot_bit(*name);
  }
  return true;
}

}  // namespace telso
