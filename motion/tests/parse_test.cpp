/*
 * Tests the path from transition text to stored slots, and the parser, the checks and the slot
 * conversion separately. The ParseMotionTiming tests look at the mask and slots left behind,
 * including after a failure. The ParseTransitions tests compare error kinds, messages and parsed
 * values, and the last test calls transition_slot directly with values that are valid but do not
 * fit. Mask numbers are written as literals, so a changed bit layout fails here.
 */
#include "motion/parse.h"

#include <gtest/gtest.h>

#include "motion/spring.h"

namespace telso {
namespace {

using E = MotionErrorKind;
using C = TransitionCheckError;

// Starts with all eight low bits set and an odd duration, so that both a cleared bit and an
// overwritten slot can be seen.
TransitionPart filled() {
  TransitionPart part;
  part.mask = 0xff;
  part.slot(TransitionSlotName::Opacity).duration = 9;
  return part;
}

TEST(ParseMotionTiming, NoneAndEmptyClearBits) {
  for (const char* text : {"", "  ", "NONE", "none"}) {
    TransitionPart normal = filled();
    EXPECT_TRUE(parse_motion_timing(normal, text, false));
    // 16 is the layout bit: normal mode clears the rest and keeps it, and layout mode does the
    // reverse.
    EXPECT_EQ(normal.mask, 16u);
    TransitionPart layout = filled();
    EXPECT_TRUE(parse_motion_timing(layout, text, true));
    EXPECT_EQ(layout.mask, 0xffu & ~16u);
  }
}

TEST(ParseMotionTiming, FillsPerPropertySlots) {
  TransitionPart part;
  ASSERT_TRUE(parse_motion_timing(part, "opacity 200ms ease-in 50ms", false));
  EXPECT_EQ(part.mask, 2u);
  const TransitionSlot& s = part.slot(TransitionSlotName::Opacity);
  EXPECT_EQ(s.kind, 2u);
  EXPECT_FLOAT_EQ(s.duration, 0.2f);
  EXPECT_FLOAT_EQ(s.delay, 0.05f);

  TransitionPart many;
  ASSERT_TRUE(parse_motion_timing(
      many, "scale 1s, translate 2s linear, rotate 3s, height 1s, background-color 1s", false));
  // The five bits add up to 205. Opacity (2) and layout (16) stay clear because the text does not
  // name them.
  EXPECT_EQ(many.mask, 1u | 4u | 128u | 8u | 64u);
  EXPECT_EQ(many.slot(TransitionSlotName::Translate).kind, 0u);
  // "rotate 3s" names no easing, so this is the slot number of the default one.
  EXPECT_EQ(many.slot(TransitionSlotName::Rotate).kind, 1u);
}

TEST(ParseMotionTiming, AllNeedsLayoutMode) {
  TransitionPart normal;
  normal.mask = 16 | 2;
  // Text without a property means "all", which has no slot in normal mode. The text does parse, so
  // the opacity bit is already cleared when the call fails, and 18 becomes 16.
  EXPECT_FALSE(parse_motion_timing(normal, "200ms", false));
  EXPECT_EQ(normal.mask, 16u);
  TransitionPart layout;
  ASSERT_TRUE(parse_motion_timing(layout, "200ms", true));
  EXPECT_EQ(layout.mask, 16u);
  EXPECT_EQ(layout.slot(TransitionSlotName::Layout).kind, 1u);
  EXPECT_FLOAT_EQ(layout.slot(TransitionSlotName::Layout).duration, 0.2f);
  TransitionPart last;
  // Two entries match the layout slot and the later one must win; the opacity entry is passed
  // over.
  ASSERT_TRUE(parse_motion_timing(last, "opacity 1s, all 2s, all 3s", true));
  EXPECT_FLOAT_EQ(last.slot(TransitionSlotName::Layout).duration, 3);
  TransitionPart other;
  other.mask = 16;
  // Succeeds although nothing applies to layout, and still clears the bit that was set before.
  EXPECT_TRUE(parse_motion_timing(other, "opacity 1s", true));
  EXPECT_EQ(other.mask, 0u);
}

// Each text fails while parsing or checking, before anything is written. In the first one the
// opacity entry is fine by itself, yet it must not be stored because a later entry is wrong.
TEST(ParseMotionTiming, RefusedTextsLeaveTheRecordUnchanged) {
  for (const char* text :
       {"opacity 1s, transform 1s", "opacity 100", "opacity 1.5x", "opacity -1s", "steps(0)"}) {
    TransitionPart part = filled();
    EXPECT_FALSE(parse_motion_timing(part, text, false)) << text;
    EXPECT_EQ(part.mask, 0xffu) << text;
    EXPECT_EQ(part.slot(TransitionSlotName::Opacity).duration, 9) << text;
  }
}

TEST(ParseMotionTiming, StepsAndLinearStopsCannotBeAttached) {
  TransitionPart part;
  // These texts parse and pass the checks; they fail because a slot has no form for steps or
  // stops.
  EXPECT_FALSE(parse_motion_timing(part, "opacity steps(4)", false));
  EXPECT_FALSE(parse_motion_timing(part, "opacity linear(0, 1)", false));
  EXPECT_FALSE(parse_motion_timing(part, "opacity step-end", false));
  // Attaching stops at the first slot that fails and keeps the ones before it.
  TransitionPart partial;
  EXPECT_FALSE(parse_motion_timing(partial, "scale 1s, opacity steps(2)", false));
  EXPECT_EQ(partial.mask, 1u);
}

TEST(ParseTransitions, StructureMessages) {
  // The messages quote either the entry or the whole text: the "none" and empty-entry messages
  // show the whole, the others the entry at fault. "a b c d e" shows that the parts are counted
  // before any is read, since "a" would otherwise be an unknown property. "opacity 1s 2s 3s" has
  // exactly four parts and so gets as far as the third time.
  const std::pair<const char*, const char*> cases[] = {
      {"opacity 1s 2s 3s",
       "`opacity 1s 2s 3s` has a third time: a transition takes a duration, then a delay"},
      {"opacity scale 1s",
       "`opacity scale 1s` names two properties: a transition names one (`all` for every one)"},
      {"opacity ease linear", "`opacity ease linear` has two easings: a transition takes one"},
      {"opacity 1s, none", "`opacity 1s, none` must name `none` as its only transition property"},
      {"opacity none", "`opacity none` must name `none` as its only transition property"},
      {"a b c d e",
       "`a b c d e` has more than four parts: a transition is a property, a duration, an easing "
       "and a delay"},
      {"opacity 1s,,scale 1s",
       "`opacity 1s,,scale 1s` has an empty entry: each comma separates two transitions"},
  };
  for (const auto& [text, message] : cases) {
    auto r = parse_transitions(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().kind, E::Structure) << text;
    EXPECT_EQ(r.error().message, message) << text;
  }
}

TEST(ParseTransitions, ErrorKinds) {
  struct Case {
    const char* text;
    MotionErrorKind kind;
    const char* part;
  };
  // The first four rows mark the line between a malformed time and an unknown word. "1.5xs" ends
  // in a unit and starts with a digit, while "-.5ms2" does not end in a unit. "linear(0, 1 50)"
  // fails because a position needs its percent sign.
  const Case cases[] = {
      {"opacity 100", E::MalformedTime, "100"},
      {"opacity 1.5xs", E::MalformedTime, "1.5xs"},
      {"opacity -.5ms2", E::UnknownWord, "-.5ms2"},
      {"opacity 1.5x", E::UnknownWord, "1.5x"},
      {"transform 1s", E::UnknownProperty, "transform"},
      {"steps(70000)", E::EasingArguments, "steps(70000)"},
      {"-telso-spring(100, 10)", E::EasingArguments, "-telso-spring(100, 10)"},
      {"cubic-bezier(1, 2, 3)", E::EasingArguments, "cubic-bezier(1, 2, 3)"},
      {"linear(0)", E::EasingArguments, "linear(0)"},
      {"linear(0, 1 50)", E::EasingArguments, "linear(0, 1 50)"},
      {"steps(2, sideways)", E::EasingArguments, "steps(2, sideways)"},
  };
  for (const Case& c : cases) {
    auto r = parse_transitions(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().kind, c.kind) << c.text;
    EXPECT_EQ(r.error().part, c.part) << c.text;
  }
  EXPECT_EQ(parse_transitions("steps(70000)").error().function, "steps");
  std::string nine;
  // Entries after the first carry a leading comma and space, 12 characters with the entry itself.
  for (int i = 0; i < 9; ++i) nine += (i ? ", " : "") + std::string("opacity 1s");
  EXPECT_EQ(parse_transitions(nine).error().kind, E::TooManyTransitions);
  // Dropping 12 characters removes the first entry and the separator behind it, which leaves
  // eight, the largest number allowed.
  EXPECT_TRUE(parse_transitions(nine.substr(12)).ok());
}

TEST(ParseTransitions, CheckFailures) {
  // These texts are well formed, so the fault must come from check_transition. "1e400s" is too
  // large for a double and reads as infinity, which the parser accepts and the check refuses. In
  // the last row each number is finite, but damping divided by twice the mass is not.
  const std::pair<const char*, TransitionCheckError> cases[] = {
      {"opacity -1s", C::NegativeDuration},
      {"opacity 1e400s", C::DurationNotFinite},
      {"opacity 1s 1e400s", C::DelayNotFinite},
      {"cubic-bezier(1.5, 0, 0, 1)", C::BezierXOutsideUnit},
      {"cubic-bezier(0, 1e999, 1, 0)", C::EasingNotFinite},
      {"steps(1, jump-none)", C::StepsOneWithNone},
      {"steps(0)", C::StepsCountZero},
      {"linear(0, 2 150%)", C::StopOutsideUnit},
      {"opacity 1s -telso-spring()", C::SpringWithDuration},
      {"-telso-spring() 0s -1s", C::SpringNegativeDelay},
      {"-telso-spring(0, 10, 1)", C::StiffnessNotPositive},
      {"-telso-spring(100, -1, 1)", C::DampingNegative},
      {"-telso-spring(100, 1, 0)", C::MassNotPositive},
      {"-telso-spring(1e999, 1, 1)", C::StiffnessNotFinite},
      {"-telso-spring(1e300, 1e300, 1e-300)", C::SpringNotFinite},
  };
  for (const auto& [text, check] : cases) {
    auto r = parse_transitions(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().kind, E::CheckFailed) << text;
    EXPECT_EQ(r.error().check, check) << text;
  }
  std::string stops = "linear(0";
  // With the opening 0 this makes 65 stops, one over the limit.
  for (int i = 0; i < 64; ++i) stops += ", 1";
  EXPECT_EQ(parse_transitions(stops + ")").error().check, C::TooManyStops);
  // Built by hand because text cannot produce it: the parser raises a position that falls behind
  // an earlier one.
  Transition decreasing;
  decreasing.easing.kind = EasingKind::LinearStops;
  decreasing.easing.stops = {{0.5, 0}, {0.25, 1}};
  EXPECT_EQ(check_transition(decreasing), C::StopsDecreasing);
}

TEST(ParseTransitions, Easings) {
  auto a = parse_transitions("cubic-bezier(0.25, 0.1, 0.25, 1)");
  // Function names ignore case, and spaces around the arguments do not split the entry.
  auto b = parse_transitions("CUBIC-BEZIER( 0.25 , 0.1 , 0.25 , 1 )");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ((*a)[0].easing.params, (*b)[0].easing.params);
  EXPECT_EQ((*a)[0].property, kPropertyAll);
  // The y values may leave the range 0 to 1; the x values sit exactly on its ends, which is
  // allowed.
  EXPECT_TRUE(parse_transitions("cubic-bezier(0, -2, 1, 3)").ok());

  auto steps = parse_transitions("steps(4)");
  ASSERT_TRUE(steps.ok());
  EXPECT_EQ((*steps)[0].easing.step_count, 4);
  EXPECT_EQ((*steps)[0].easing.step_position, StepPosition::End);
  EXPECT_EQ((*parse_transitions("steps(+3, JUMP-BOTH)"))[0].easing.step_position,
            StepPosition::Both);
  EXPECT_EQ((*parse_transitions("step-start"))[0].easing.step_position, StepPosition::Start);

  auto spring = parse_transitions("-telso-spring()");
  ASSERT_TRUE(spring.ok());
  EXPECT_EQ((*spring)[0].easing.kind, EasingKind::Spring);
  EXPECT_EQ((*spring)[0].easing.params, (std::array<double, 4>{100, 10, 1, 0}));
  // The parsed spring keeps a zero duration. The settle time first appears in the slot.
  EXPECT_EQ((*spring)[0].duration, 0);
}

TEST(ParseTransitions, LinearStopPositions) {
  // The rows cover a stated position in the middle, a second percentage that runs backwards and is
  // raised from 0.25 to 0.75, and two open stops spread evenly between the ends.
  const std::pair<const char*, std::vector<LinearStop>> cases[] = {
      {"linear(0, 0.25 50%, 1)", {{0, 0}, {0.5, 0.25}, {1, 1}}},
      {"linear(0, 0.5 75% 25%, 1)", {{0, 0}, {0.75, 0.5}, {0.75, 0.5}, {1, 1}}},
      {"linear(0, 1, 2, 3)", {{0, 0}, {1.0 / 3, 1}, {2.0 / 3, 2}, {1, 3}}},
  };
  for (const auto& [text, stops] : cases) {
    auto r = parse_transitions(text);
    ASSERT_TRUE(r.ok()) << text;
    ASSERT_EQ((*r)[0].easing.stops.size(), stops.size()) << text;
    for (size_t i = 0; i < stops.size(); ++i) {
      EXPECT_DOUBLE_EQ((*r)[0].easing.stops[i].position, stops[i].position) << text;
      EXPECT_DOUBLE_EQ((*r)[0].easing.stops[i].output, stops[i].output) << text;
    }
  }
}

TEST(ParseTransitions, NoneEntryYieldsNothing) {
  // The time is read and checked, but a "none" entry adds no transition to the list.
  auto r = parse_transitions("none 1s");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->empty());
}

TEST(TransitionSlot, SpringsTakeTheirSettleTime) {
  TransitionPart part;
  // The "0s" fills the duration, so that "0.5s" is read as the delay. A spring with any other
  // duration would be refused.
  ASSERT_TRUE(parse_motion_timing(part, "scale -telso-spring(100, 10, 1) 0s 0.5s", false));
  const TransitionSlot& s = part.slot(TransitionSlotName::Scale);
  EXPECT_EQ(s.kind, 5u);
  EXPECT_FLOAT_EQ(s.duration, static_cast<float>(spring_settle_time({100, 10, 1})));
  EXPECT_FLOAT_EQ(s.delay, 0.5f);
  EXPECT_EQ(s.stiffness, 100);
  EXPECT_EQ(s.mass, 1);

  Transition tiny;
  tiny.easing.kind = EasingKind::Spring;
  // 2^-151 is positive, so check_transition has no objection to its sign, but it rounds to zero as
  // a float.
  tiny.easing.params = {0x1p-151, 1, 1, 0};
  EXPECT_FALSE(transition_slot(tiny));
  Transition wide;
  wide.easing.kind = EasingKind::CubicBezier;
  // 1e39 is finite as a double and beyond the largest float, about 3.4e38. The delay below fails
  // for the same reason.
  wide.easing.params = {0, 1e39, 1, 0};
  EXPECT_FALSE(transition_slot(wide));
  Transition late;
  late.delay = 1e39;
  EXPECT_FALSE(transition_slot(late));
  Transition bezier;
  bezier.easing.kind = EasingKind::CubicBezier;
  bezier.easing.params = {0.25, 0.1, 0.25, 1};
  // Curves are stored as number 6 and springs as 5, apart from the keyword easings, which use
  // their enum values.
  EXPECT_EQ(transition_slot(bezier)->kind, 6u);
  EXPECT_FLOAT_EQ(transition_slot(bezier)->y1, 0.1f);
}

}  // namespace
}  // namespace telso
