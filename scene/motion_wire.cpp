/*
 * Turns enter and exit animations into base64 text and back. Writing checks each animation,
 * appends its fields to one byte buffer and encodes the whole; reading decodes the text, tests the
 * header, then moves one MotionCursor through the bytes until the announced animations are read.
 * Both directions share check_motion_animation and stop at the first failure with its message. The
 * fields carry no tags apart from each stop's property mask, so the writer and the reader must
 * keep the same field order and widths.
 */
#include "scene/motion_wire.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "support/base64.h"
#include "support/unicode.h"

namespace telso {
namespace {

// put and MotionCursor::take copy raw memory without swapping bytes, so a big-endian build would
// write and expect a different wire.
static_assert(std::endian::native == std::endian::little, "wire fields are copied as they lie");

using Failure = support::Err<std::string>;
using Check = support::Status<std::string>;

constexpr std::uint8_t kMagic[4] = {'T', 'L', 'K', 'A'};
constexpr std::uint8_t kVersion = 1;
// One bit per optional stop property, in the order the values follow the mask; together the five
// bits make 31, the limit read_stop tests.
constexpr std::uint8_t kOpacityBit = 1, kTranslateBit = 2, kScaleBit = 4, kRotateBit = 8,
                       kBackgroundBit = 16;

Check fail(const char* message) {
  return Failure{std::string(message)};
}

// Both ends count as inside; NaN and the infinities fail.
bool in_unit(float v) {
  return std::isfinite(v) && v >= 0 && v <= 1;
}

// Kinds other than cubic-bezier pass whatever their control values hold, because put_easing does
// not write those values. For a cubic-bezier the y values need only be finite, so a curve may
// overshoot, while both x values must stay within 0..1.
Check check_easing(const MotionEasingSpec& e) {
  if (e.kind != MotionEasingKind::CubicBezier) return support::Unit{};
  for (float v : e.control)
    if (!std::isfinite(v)) return fail("non-finite cubic-bezier control point");
  if (!in_unit(e.control[0]) || !in_unit(e.control[2]))
    return fail("cubic-bezier x control point outside 0..=1");
  return support::Unit{};
}

Check check_stop(const MotionStopSpec& s, float previous) {
  if (!in_unit(s.offset)) return fail("invalid keyframe stop offset");
  // Equal offsets pass, so two stops may share one offset to make a jump.
  if (s.offset < previous) return fail("keyframe stops are not monotonically ordered");
  if (s.easing)
    if (auto e = check_easing(*s.easing); !e) return e;
  if (s.opacity && !in_unit(*s.opacity)) return fail("invalid keyframe opacity");
  if (s.translate)
    for (float t : *s.translate)
      if (!std::isfinite(t)) return fail("non-finite keyframe translate");
  // Scale and rotate have no range beyond being finite; negative values pass.
  if (s.scale && !std::isfinite(*s.scale)) return fail("non-finite keyframe scale");
  if (s.rotate && !std::isfinite(*s.rotate)) return fail("non-finite keyframe rotate");
  return support::Unit{};
}

// Appends the value's own bytes, so the argument's type fixes the field's width on the wire;
// callers cast to 8 or 16 bits for that reason. T must be trivially copyable and free of padding.
template <typename T>
void put(std::vector<std::uint8_t>& out, const T& value) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof value);
}

// Takes one byte for a named kind and 17 for a cubic-bezier, whose four floats follow the code.
void put_easing(std::vector<std::uint8_t>& out, const MotionEasingSpec& e) {
  put(out, static_cast<std::uint8_t>(e.kind));
  if (e.kind == MotionEasingKind::CubicBezier) put(out, e.control);
}

// A stop with opacity and rotate alone gives 1 | 8 = 9.
std::uint8_t property_mask(const MotionStopSpec& s) {
  return static_cast<std::uint8_t>((s.opacity ? kOpacityBit : 0) |
                                   (s.translate ? kTranslateBit : 0) | (s.scale ? kScaleBit : 0) |
                                   (s.rotate ? kRotateBit : 0) |
                                   (s.background ? kBackgroundBit : 0));
}

// Fills `value` with sizeof(value) bytes and, on failure, returns the cursor's message from the
// enclosing function, which must therefore return a Result with a string error. The variable's
// declared type decides how far the cursor moves.
#define TELSO_TAKE(cursor, value)                                         \
  if (auto taken = (cursor).take(&(value), sizeof(value)); !taken.ok()) { \
    return Failure{std::move(taken).error()};                             \
  }

support::Result<MotionEasingSpec, std::string> read_easing(MotionCursor& in) {
  std::uint8_t code = 0;
  TELSO_TAKE(in, code);
  // Tested before the cast, so the enum never holds a code without a name. The test relies on
  // CubicBezier having the highest code.
  if (code > static_cast<std::uint8_t>(MotionEasingKind::CubicBezier))
    return Failure{std::string("unknown easing kind")};
  MotionEasingSpec e{static_cast<MotionEasingKind>(code), {0, 0, 0, 0}};
  if (e.kind == MotionEasingKind::CubicBezier) TELSO_TAKE(in, e.control);
  return e;
}

support::Result<MotionStopSpec, std::string> read_stop(MotionCursor& in) {
  MotionStopSpec s;
  TELSO_TAKE(in, s.offset);
  std::uint8_t has_easing = 0;
  TELSO_TAKE(in, has_easing);
  if (has_easing > 1) return Failure{std::string("invalid stop easing flag")};
  if (has_easing == 1) {
    auto easing = read_easing(in);
    if (!easing) return Failure{std::move(easing).error()};
    s.easing = *easing;
  }
  std::uint8_t mask = 0;
  TELSO_TAKE(in, mask);
  // A bit above the five known ones would announce a value of unknown size, and everything after
  // it would be read from the wrong place.
  if (mask > 31) return Failure{std::string("unknown keyframe property mask")};
  float v = 0;
  // Values are present just for the set bits, in the writer's order: a mask of 9 is followed by
  // two floats, opacity and then rotate, 8 bytes in all.
  if (mask & kOpacityBit) {
    TELSO_TAKE(in, v);
    s.opacity = v;
  }
  if (mask & kTranslateBit) {
    std::array<float, 4> t{};
    TELSO_TAKE(in, t);
    s.translate = t;
  }
  if (mask & kScaleBit) {
    TELSO_TAKE(in, v);
    s.scale = v;
  }
  if (mask & kRotateBit) {
    TELSO_TAKE(in, v);
    s.rotate = v;
  }
  if (mask & kBackgroundBit) {
    std::array<std::uint32_t, 2> words{};
    TELSO_TAKE(in, words);
    s.background = words;
  }
  return s;
}

// Gives 0..63, or -1 for any other character, '=' included; the caller handles padding before
// asking.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The wire's own base64 reading: stricter than a general decoder, and each
// fault has its message.
support::Result<std::vector<std::uint8_t>, std::string> decode_wire_base64(std::string_view text) {
  // Empty text is an error, not a wire without animations; that one still has its header.
  if (text.empty() || text.size() % 4 != 0)
    return Failure{std::string("invalid base64 motion wire length")};
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    const char* g = text.data() + at;
    const int a = base64_value(g[0]), b = base64_value(g[1]);
    if (a < 0 || b < 0) return Failure{std::string("invalid base64 char")};
    // A value left at -1 marks a padded place, and the pushes below leave out the bytes that
    // depend on it.
    int c = -1, d = -1;
    if (g[2] == '=') {
      // Padding in the third place requires padding in the fourth, and either is accepted in the
      // last group alone.
      if (!last || g[3] != '=') return Failure{std::string("misplaced base64 padding")};
    } else if ((c = base64_value(g[2])) < 0) {
      return Failure{std::string("invalid base64 char")};
    }
    if (g[3] == '=') {
      if (!last) return Failure{std::string("misplaced base64 padding")};
    } else if ((d = base64_value(g[3])) < 0) {
      return Failure{std::string("invalid base64 char")};
    }
    // Four 6-bit values make three bytes: 21, 4, 49, 11 give 21 << 2 | 4 >> 4 = 84, then 4 << 4 |
    // 49 >> 2 = 76, then 1 << 6 | 11 = 75.
    out.push_back(static_cast<std::uint8_t>(a << 2 | b >> 4));
    if (c >= 0) out.push_back(static_cast<std::uint8_t>((b & 15) << 4 | c >> 2));
    if (c >= 0 && d >= 0) out.push_back(static_cast<std::uint8_t>((c & 3) << 6 | d));
  }
  return out;
}

}  // namespace

support::Status<std::string> MotionCursor::take(void* out, std::size_t size) {
  // Catches a sum that wrapped round, which would otherwise slip past the bounds test below. A
  // failed take leaves both the position and `out` untouched.
  if (at_ + size < at_) return fail("motion wire overflow");
  if (at_ + size > bytes_.size()) return fail("truncated motion wire");
  std::memcpy(out, bytes_.data() + at_, size);
  at_ += size;
  return support::Unit{};
}

support::Status<std::string> check_motion_animation(const MotionAnimation& a) {
  // The length is written in 16 bits, so 65,535 bytes is the longest name.
  if (a.name.size() >= 65536) return fail("animation name too long");
  if (!std::isfinite(a.duration_ms) || a.duration_ms < 0) return fail("invalid animation duration");
  if (!std::isfinite(a.delay_ms)) return fail("non-finite animation delay");
  // Applies to infinite animations too: their count is not written, yet it must be finite and
  // non-negative here.
  if (!std::isfinite(a.iterations) || a.iterations < 0) return fail("invalid animation iterations");
  if (a.direction >= 4) return fail("invalid animation direction");
  if (a.fill_mode >= 4) return fail("invalid animation fill mode");
  if (auto e = check_easing(a.easing); !e) return e;
  if (a.stops.size() > kMaxKeyframeStops) return fail("too many keyframe stops");
  // Starting from 0 lets the first stop lie anywhere in 0..1. An empty list passes, and no stop is
  // required at either end.
  float previous = 0;
  for (const MotionStopSpec& s : a.stops) {
    if (auto e = check_stop(s, previous); !e) return e;
    previous = s.offset;
  }
  return support::Unit{};
}

support::Status<std::string> write_motion_animation(std::vector<std::uint8_t>& out,
                                                    const MotionAnimation& a) {
  // Checking before the first append leaves `out` unchanged when the animation is refused, and
  // ensures the narrowing casts below lose nothing: the name length fits 16 bits and the stop
  // count 8.
  if (auto checked = check_motion_animation(a); !checked) return checked;
  put(out, static_cast<std::uint16_t>(a.name.size()));
  out.insert(out.end(), a.name.begin(), a.name.end());
  put(out, a.duration_ms);
  put(out, a.delay_ms);
  // The infinite flag below tells this 0 from a finite animation that runs zero times. An infinite
  // animation reads back with iterations 0, whatever count the writer was given.
  put(out, a.infinite ? 0.0f : a.iterations);
  put(out, a.direction);
  put(out, a.fill_mode);
  put(out, static_cast<std::uint8_t>((a.infinite ? 1 : 0) | (a.paused ? 2 : 0)));
  put_easing(out, a.easing);
  put(out, static_cast<std::uint8_t>(a.stops.size()));
  for (const MotionStopSpec& s : a.stops) {
    put(out, s.offset);
    put(out, static_cast<std::uint8_t>(s.easing ? 1 : 0));
    if (s.easing) put_easing(out, *s.easing);
    put(out, property_mask(s));
    if (s.opacity) put(out, *s.opacity);
    if (s.translate) put(out, *s.translate);
    if (s.scale) put(out, *s.scale);
    if (s.rotate) put(out, *s.rotate);
    if (s.background) put(out, *s.background);
  }
  return support::Unit{};
}

support::Result<MotionAnimation, std::string> read_motion_animation(MotionCursor& in) {
  MotionAnimation a;
  std::uint16_t name_length = 0;
  TELSO_TAKE(in, name_length);
  // The string needs its full size first, since take copies straight into its buffer. A length of
  // 0 copies nothing.
  a.name.resize(name_length);
  if (auto taken = in.take(a.name.data(), name_length); !taken.ok())
    return Failure{std::move(taken).error()};
  if (!support::is_valid_utf8(a.name)) return Failure{std::string("invalid animation name utf8")};
  TELSO_TAKE(in, a.duration_ms);
  TELSO_TAKE(in, a.delay_ms);
  TELSO_TAKE(in, a.iterations);
  TELSO_TAKE(in, a.direction);
  TELSO_TAKE(in, a.fill_mode);
  std::uint8_t flags = 0;
  TELSO_TAKE(in, flags);
  // Bit 0 is infinite and bit 1 paused, so 3 is the largest value with a meaning.
  if (flags > 3) return Failure{std::string("unknown animation entry flags")};
  a.infinite = (flags & 1) != 0;
  a.paused = (flags & 2) != 0;
  auto easing = read_easing(in);
  if (!easing) return Failure{std::move(easing).error()};
  a.easing = *easing;
  std::uint8_t stops = 0;
  TELSO_TAKE(in, stops);
  if (stops > kMaxKeyframeStops) return Failure{std::string("too many keyframe stops")};
  a.stops.reserve(stops);
  for (std::uint8_t i = 0; i < stops; ++i) {
    auto stop = read_stop(in);
    if (!stop) return Failure{std::move(stop).error()};
    a.stops.push_back(std::move(*stop));
  }
  // The fields above arrive as raw bits, so floats may be NaN, stops out of order and direction or
  // fill mode too large until this check has passed.
  if (auto checked = check_motion_animation(a); !checked)
    return Failure{std::move(checked).error()};
  return a;
}

#undef TELSO_TAKE

support::Result<std::string, std::string> write_motion_wire(std::span<const MotionAnimation> enter,
                                                            std::span<const MotionAnimation> exit) {
  // The limit holds for each list by itself, so one wire carries up to 16 animations.
  if (enter.size() > kMaxMotionAnimations || exit.size() > kMaxMotionAnimations)
    return Failure{std::string("too many animations")};
  std::vector<std::uint8_t> bytes;
  bytes.reserve(64);
  bytes.insert(bytes.end(), std::begin(kMagic), std::end(kMagic));
  bytes.push_back(kVersion);
  bytes.push_back(static_cast<std::uint8_t>(enter.size()));
  bytes.push_back(static_cast<std::uint8_t>(exit.size()));
  // Enter animations go first; the reader tells the two lists apart by the header's counts alone.
  for (std::span<const MotionAnimation> list : {enter, exit})
    for (const MotionAnimation& a : list)
      if (auto written = write_motion_animation(bytes, a); !written)
        return Failure{std::move(written).error()};
  return support::base64_encode(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

support::Result<MotionWire, std::string> read_motion_wire(std::string_view text) {
  auto decoded = decode_wire_base64(text);
  if (!decoded) return Failure{std::move(decoded).error()};
  const std::vector<std::uint8_t>& b = *decoded;
  // Must come before the header bytes are indexed: four of magic, then the version, the enter
  // count and the exit count.
  if (b.size() < kMotionHeaderBytes) return Failure{std::string("truncated motion header")};
  if (std::memcmp(b.data(), kMagic, 4) != 0) return Failure{std::string("invalid motion magic")};
  if (b[4] != kVersion) return Failure{std::string("unsupported motion version")};
  if (b[5] > kMaxMotionAnimations || b[6] > kMaxMotionAnimations)
    return Failure{std::string("too many animations")};
  MotionWire wire;
  wire.enter.reserve(b[5]);
  wire.exit.reserve(b[6]);
  // The cursor only views the decoded bytes, so `decoded` has to outlive it.
  MotionCursor in(b, kMotionHeaderBytes);
  // The sum is at most 16, so the 8-bit counter cannot wrap. With counts 2 and 1, animations 0 and
  // 1 go to enter and 2 goes to exit.
  for (std::uint8_t i = 0; i < b[5] + b[6]; ++i) {
    auto animation = read_motion_animation(in);
    if (!animation) return Failure{std::move(animation).error()};
    (i < b[5] ? wire.enter : wire.exit).push_back(std::move(*animation));
  }
  // Leftover bytes mean that the counts and the contents disagree, so the whole wire is refused.
  if (in.left() != 0) return Failure{std::string("trailing bytes in motion wire")};
  return wire;
}

}  // namespace telso
