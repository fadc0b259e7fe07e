/*
 * Reads and writes the base64 text that carries enter and exit animations, and checks both
 * directions for the same limits. The helpers build wires byte by byte without checking values, so
 * faults the writer would refuse can still be put before the reader. One test runs the reader over
 * valid and faulty wires, one writes animations and reads them back, and one holds the writer and
 * check_motion_animation to the same messages. Stops and easings are encoded first, then placed in
 * an animation, and animations then follow the header.
 */
#include "scene/motion_wire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/base64.h"

namespace telso {
namespace {

// Wire bytes written field by field.
struct Bytes {
  std::string b;
  // Returns the object so that a record can be written as one chain in wire order.
  Bytes& u8(std::uint8_t v) {
    b.push_back(static_cast<char>(v));
    return *this;
  }
  // Copies the float's four bytes as they lie in memory, so NaN, infinity and -0 reach the wire
  // unchanged.
  Bytes& f32(float v) {
    char raw[4];
    std::memcpy(raw, &v, 4);
    b.append(raw, 4);
    return *this;
  }
  // A two-byte length, low byte first, then the bytes: "a" becomes 1, 0, 'a'. The bytes are not
  // checked, which lets a test send a name that is not UTF-8.
  Bytes& text(const std::string& s) {
    const auto n = static_cast<std::uint16_t>(s.size());
    u8(static_cast<std::uint8_t>(n & 0xff)).u8(static_cast<std::uint8_t>(n >> 8));
    b.append(s);
    return *this;
  }
};

// Plain values for one animation, valid as they stand, so a case changes one thing and the error
// can come from nothing else.
struct Animation {
  std::string name = "fade";
  float duration = 200, delay = 0, iterations = 1;
  std::uint8_t direction = 0, fill = 0, flags = 0;
  // Already encoded: a kind byte and, for a cubic, its four floats. The length is given because a
  // plain literal of one zero byte would make an empty string.
  std::string easing = std::string(1, '\0');
  // Each element is one complete encoded stop, so a test can put in bytes that stop() would not
  // produce.
  std::vector<std::string> stops;
};

// The mask says which values follow, but here it isn't held against the number of values; the
// caller must make them agree.
std::string stop(float offset, std::uint8_t mask = 0, std::vector<float> values = {},
                 std::string easing = "") {
  Bytes s;
  // The flag byte follows from whether an easing was given: 0 for none, 1 when its bytes come
  // next.
  s.f32(offset).u8(easing.empty() ? 0 : 1);
  s.b.append(easing);
  s.u8(mask);
  for (float v : values) s.f32(v);
  return s.b;
}

// Kind 5 is followed by four floats in the order x1, y1, x2, y2.
std::string cubic(float x1, float y1, float x2, float y2) {
  return Bytes().u8(5).f32(x1).f32(y1).f32(x2).f32(y2).b;
}

std::string animation(const Animation& a) {
  Bytes out;
  out.text(a.name).f32(a.duration).f32(a.delay).f32(a.iterations);
  out.u8(a.direction).u8(a.fill).u8(a.flags);
  out.b.append(a.easing);
  // The stop count is a single byte, and the stops follow without any separator.
  out.u8(static_cast<std::uint8_t>(a.stops.size()));
  for (const std::string& s : a.stops) out.b.append(s);
  return out.b;
}

// The counts are separate from the list, so a wire can promise more than it holds: wire(1, 0, {})
// claims one animation and ends. The tail goes after the last animation, before the encoding.
std::string wire(std::uint8_t enter, std::uint8_t exit, const std::vector<Animation>& all,
                 const std::string& tail = "") {
  std::string b = "TLKA";
  b.push_back(1);
  b.push_back(static_cast<char>(enter));
  b.push_back(static_cast<char>(exit));
  for (const Animation& a : all) b += animation(a);
  return support::base64_encode(b + tail);
}

// Takes a plain function pointer, so the lambda may capture nothing. Cases that need nan or inf
// build their animation in a lambda called on the spot.
Animation with(void (*edit)(Animation&)) {
  Animation a;
  edit(a);
  return a;
}

TEST(MotionWire, ReadsValidWiresAndNamesTheFirstFault) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Animation> sixteen(16);
  // Nine enter and eight exit animations are all present in the wire, so the limit is its one
  // fault and not missing bytes.
  const std::vector<Animation> seventeen(17);
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // empty: valid
  };
  // The hand-written headers state their length because they contain zero bytes, which would end a
  // plain literal. The full header takes 7 bytes: four of magic, the version and two counts. Six
  // is therefore one short, and is reported as truncated.
  const Case cases[] = {
      {"no animations", wire(0, 0, {}), ""},
      {"eight each way", wire(8, 8, sixteen), ""},
      {"nine enter", wire(9, 8, seventeen), "too many animations"},
      {"empty", "", "invalid base64 motion wire length"},
      {"not a multiple of four", "VEx", "invalid base64 motion wire length"},
      {"three bytes", "VExL", "truncated motion header"},
      {"padding early", "VE==S0EB", "misplaced base64 padding"},
      {"third padded alone", "VE=x", "misplaced base64 padding"},
      {"one letter", "V===", "invalid base64 char"},
      {"foreign char", "VE*L", "invalid base64 char"},
      {"short header", support::base64_encode(std::string("TLKA\x01\x00", 6)),
       "truncated motion header"},
      {"magic", support::base64_encode(std::string("TLKB\x01\x00\x00", 7)), "invalid motion magic"},
      {"version", support::base64_encode(std::string("TLKA\x02\x00\x00", 7)),
       "unsupported motion version"},
      {"infinite", wire(1, 0, {with([](Animation& a) { a.flags = 1, a.iterations = 0; })}), ""},
      {"cut animation", wire(1, 0, {}), "truncated motion wire"},
      {"trailing byte", wire(0, 1, {Animation()}, "x"), "trailing bytes in motion wire"},
      {"name not UTF-8", wire(1, 0, {with([](Animation& a) { a.name = "\xff"; })}),
       "invalid animation name utf8"},
      {"flags", wire(1, 0, {with([](Animation& a) { a.flags = 4; })}),
       "unknown animation entry flags"},
      {"easing kind", wire(1, 0, {with([](Animation& a) { a.easing = std::string(1, '\x06'); })}),
       "unknown easing kind"},
      {"negative duration", wire(1, 0, {with([](Animation& a) { a.duration = -1; })}),
       "invalid animation duration"},
      {"minus zero duration", wire(1, 0, {with([](Animation& a) { a.duration = -0.0f; })}), ""},
      {"delay", wire(1, 0, {[&] {
                       // Delay may be negative, as the round trip below shows with -20, but it has
                       // to be finite.
                       Animation a;
                       a.delay = nan;
                       return a;
                     }()}),
       "non-finite animation delay"},
      {"iterations", wire(1, 0, {[&] {
                            Animation a;
                            // Endless repetition is expressed by flag 1 with iterations 0; an
                            // infinite float is refused.
                            a.iterations = inf;
                            return a;
                          }()}),
       "invalid animation iterations"},
      {"direction", wire(1, 0, {with([](Animation& a) { a.direction = 4; })}),
       "invalid animation direction"},
      {"fill", wire(1, 0, {with([](Animation& a) { a.fill = 4; })}), "invalid animation fill mode"},
      {"cubic y outside", wire(1, 0, {[&] {
                                 Animation a;
                                 // The y values may leave 0..1, as -3 and 4 do here, while both x
                                 // values stay inside.
                                 a.easing = cubic(0.2f, -3, 0.8f, 4);
                                 return a;
                               }()}),
       ""},
      {"cubic x outside", wire(1, 0, {[&] {
                                 Animation a;
                                 a.easing = cubic(1.5f, 0, 0.8f, 1);
                                 return a;
                               }()}),
       "cubic-bezier x control point outside 0..=1"},
      {"cubic not finite", wire(1, 0, {[&] {
                                  Animation a;
                                  // No range applies to y, yet it still has to be finite.
                                  a.easing = cubic(0, nan, 1, 1);
                                  return a;
                                }()}),
       "non-finite cubic-bezier control point"},
      {"equal stops", wire(1, 0, {[&] {
                             Animation a;
                             // Stops may share an offset; the order must not go down, but need not
                             // rise.
                             a.stops = {stop(0.5f), stop(0.5f)};
                             return a;
                           }()}),
       ""},
      {"stops backwards", wire(1, 0, {[&] {
                                 Animation a;
                                 a.stops = {stop(0.6f), stop(0.5f)};
                                 return a;
                               }()}),
       "keyframe stops are not monotonically ordered"},
      {"stop below zero", wire(1, 0, {[&] {
                                 Animation a;
                                 // With a single stop there is no order to break, so this reaches
                                 // the range check of the offset.
                                 a.stops = {stop(-0.1f)};
                                 return a;
                               }()}),
       "invalid keyframe stop offset"},
      {"stop easing flag", wire(1, 0, {[&] {
                                  Animation a;
                                  // Written by hand because stop() can produce no flag other than
                                  // 0 or 1.
                                  a.stops = {Bytes().f32(0).u8(2).u8(0).b};
                                  return a;
                                }()}),
       "invalid stop easing flag"},
      {"property mask", wire(1, 0, {[&] {
                               Animation a;
                               // The known properties take the five low bits, 31 together, so 32
                               // is the first unknown one.
                               a.stops = {stop(0, 32)};
                               return a;
                             }()}),
       "unknown keyframe property mask"},
      {"every property",
       wire(1, 0, {[&] {
              Animation a;
              // Mask 31 calls for nine values: one opacity, four for translate, one scale, one
              // rotate and two for the background. The background words are zero, and a zero float
              // has the same bytes as a zero integer.
              a.stops = {stop(0, 31, {0.5f, 1, 2, 3, 4, 1, 90, 0, 0}, cubic(0, 0, 1, 1))};
              return a;
            }()}),
       ""},
      {"opacity", wire(1, 0, {[&] {
                         Animation a;
                         // A finite 1.5 is refused, so opacity has an upper bound as well as
                         // needing to be finite.
                         a.stops = {stop(0, 1, {1.5f})};
                         return a;
                       }()}),
       "invalid keyframe opacity"},
      {"translate", wire(1, 0, {[&] {
                           Animation a;
                           // The infinity sits in the second of four values, so checking just the
                           // first would miss it.
                           a.stops = {stop(0, 2, {0, inf, 0, 0})};
                           return a;
                         }()}),
       "non-finite keyframe translate"},
      {"rotate", wire(1, 0, {[&] {
                        Animation a;
                        a.stops = {stop(0, 8, {nan})};
                        return a;
                      }()}),
       "non-finite keyframe rotate"},
  };
  for (const Case& c : cases) {
    auto read = read_motion_wire(c.text);
    if (c.error.empty()) {
      // The error is read only when the result failed; on success the message gets an empty string
      // instead.
      EXPECT_TRUE(read.ok()) << c.what << ": " << (read.ok() ? "" : read.error());
    } else {
      // An assertion that ends the test, because the next line reads an error that exists only on
      // failure.
      ASSERT_FALSE(read.ok()) << c.what;
      EXPECT_EQ(read.error(), c.error) << c.what;
    }
  }
  // The animations lie in one run, and the header's counts divide it: the first two go to enter
  // and the third to exit.
  auto counts = read_motion_wire(wire(2, 1, std::vector<Animation>(3)));
  ASSERT_TRUE(counts.ok());
  EXPECT_EQ(counts->enter.size(), 2u);
  EXPECT_EQ(counts->exit.size(), 1u);
}

// Together the first and middle stops set all five properties, and the last sets none, so the
// round trip covers present and absent values.
MotionAnimation full_animation() {
  MotionAnimation a;
  a.name = "slide-in";
  a.duration_ms = 250;
  a.delay_ms = -20;
  a.iterations = 2.5f;
  a.paused = true;
  a.direction = 3;
  a.fill_mode = 2;
  a.easing = {MotionEasingKind::CubicBezier, {0.2f, -3, 0.8f, 4}};
  MotionStopSpec first;
  first.offset = 0;
  first.easing = MotionEasingSpec{MotionEasingKind::EaseOut, {0, 0, 0, 0}};
  // Set to 0, which is not the same as left out: the mask has to mark it for the value to come
  // back.
  first.opacity = 0;
  first.translate = {{0, 12, 0, 0}};
  first.background = {{0xFF0000FF, 0x00FF00FF}};
  MotionStopSpec last;  // mask 0: only the offset and no easing
  last.offset = 1;
  MotionStopSpec middle;
  middle.offset = 0.5f;
  middle.scale = 1.2f;
  middle.rotate = -90;
  // Listed by offset, 0, 0.5, 1, and not in the order built above, since falling offsets are
  // refused.
  a.stops = {first, middle, last};
  return a;
}

TEST(MotionWire, WrittenWiresReadBackFieldForField) {
  MotionAnimation infinite = full_animation();
  infinite.name = "pulse";
  infinite.infinite = true;
  // A count that the infinite flag makes meaningless; the writer must drop it rather than send it.
  infinite.iterations = 7;
  infinite.easing = {};
  const std::vector<MotionAnimation> enter = {full_animation(), infinite};
  const std::vector<MotionAnimation> exit = {MotionAnimation{}};
  auto text = write_motion_wire(enter, exit);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text->size() % 4, 0u);
  auto read = read_motion_wire(*text);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->enter.size(), 2u);
  ASSERT_EQ(read->exit.size(), 1u);
  // Exact equality is right even for 0.2 and 1.2, because floats travel as their four bytes and
  // are not rounded.
  EXPECT_EQ(read->enter[0], full_animation());
  EXPECT_EQ(read->exit[0], MotionAnimation{});
  // An infinite animation travels with iterations 0.
  MotionAnimation expected = infinite;
  expected.iterations = 0;
  EXPECT_EQ(read->enter[1], expected);

  // The bytes of a minimal wire, field by field.
  MotionAnimation tiny;
  tiny.name = "a";
  tiny.iterations = 1;
  auto tiny_text = write_motion_wire(std::vector<MotionAnimation>{tiny}, {});
  ASSERT_TRUE(tiny_text.ok());
  const std::string bytes = *support::base64_decode(*tiny_text);
  // The name literal is split so that the 'a' is not read as a further digit of the hex escape
  // before it. After the three floats come five zero bytes: direction, fill mode, flags, easing
  // kind and stop count.
  const std::string expected_bytes = std::string("TLKA\x01\x01\x00", 7) +
                                     std::string(
                                         "\x01\x00"
                                         "a",
                                         3) +
                                     Bytes().f32(0).f32(0).f32(1).u8(0).u8(0).u8(0).u8(0).u8(0).b;
  EXPECT_EQ(bytes, expected_bytes);

  auto empty = write_motion_wire({}, {});
  ASSERT_TRUE(empty.ok());
  // With no animations the wire is the 7-byte header alone, both counts 0.
  EXPECT_EQ(*support::base64_decode(*empty), std::string("TLKA\x01\x00\x00", 7));
}

TEST(MotionWire, TheWriterRefusesWhatTheReaderWould) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    void (*edit)(MotionAnimation&);
    const char* error;
  };
  const Case cases[] = {
      {"name", [](MotionAnimation& a) { a.name.assign(65536, 'x'); }, "animation name too long"},
      {"duration", [](MotionAnimation& a) { a.duration_ms = -1; }, "invalid animation duration"},
      {"iterations", [](MotionAnimation& a) { a.iterations = -0.5f; },
       "invalid animation iterations"},
      {"direction", [](MotionAnimation& a) { a.direction = 4; }, "invalid animation direction"},
      {"fill", [](MotionAnimation& a) { a.fill_mode = 9; }, "invalid animation fill mode"},
      {"stops", [](MotionAnimation& a) { a.stops.resize(33); }, "too many keyframe stops"},
      {"stop easing",
       [](MotionAnimation& a) {
         a.stops[1].easing = MotionEasingSpec{MotionEasingKind::CubicBezier, {-0.1f, 0, 1, 1}};
       },
       "cubic-bezier x control point outside 0..=1"},
      {"scale",
       [](MotionAnimation& a) { a.stops[1].scale = std::numeric_limits<float>::infinity(); },
       "non-finite keyframe scale"},
  };
  for (const Case& c : cases) {
    // Each case edits a fresh valid animation, so its error comes from that edit alone.
    MotionAnimation a = full_animation();
    c.edit(a);
    std::vector<std::uint8_t> out;
    auto written = write_motion_animation(out, a);
    ASSERT_FALSE(written.ok()) << c.what;
    EXPECT_EQ(written.error(), c.error) << c.what;
    // The check without writing must give the same message as the writer, so callers can test an
    // animation first and rely on the answer.
    auto checked = check_motion_animation(a);
    ASSERT_FALSE(checked.ok()) << c.what;
    EXPECT_EQ(checked.error(), c.error) << c.what;
  }
  MotionAnimation delay = full_animation();
  // Kept out of the table because a lambda using the local nan would have to capture it and no
  // longer fit a function pointer. It also shows that the animation's error comes through
  // write_motion_wire unchanged.
  delay.delay_ms = nan;
  auto wire = write_motion_wire(std::vector<MotionAnimation>{delay}, {});
  ASSERT_FALSE(wire.ok());
  EXPECT_EQ(wire.error(), "non-finite animation delay");
  // The limit of eight holds for each direction by itself: eight with eight is written, while nine
  // on either side fails even when the other is empty.
  const std::vector<MotionAnimation> eight(8), nine(9);
  EXPECT_TRUE(write_motion_wire(eight, eight).ok());
  EXPECT_EQ(write_motion_wire(nine, {}).error(), "too many animations");
  EXPECT_EQ(write_motion_wire({}, nine).error(), "too many animations");
}

}  // namespace
}  // namespace telso
