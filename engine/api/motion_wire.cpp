/*
 * Checks a motion wire from its text to its last byte and answers only how many animations it
 * lists. read_motion_wire turns the base64 into bytes, tests the seven-byte header, then hands one
 * Cursor to read_animation once for each announced entry. No entry states its total size, so the
 * place where one ends is where the next begins, and fields must be read in exactly the order they
 * are laid out. The parsed values serve the checks and are then dropped. The first failure ends
 * the reading with its message.
 */
#include "engine/api/motion_wire.h"

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "support/try.h"
#include "support/unicode.h"

namespace telso {
namespace {

using Failure = support::Err<std::string>;

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

support::Result<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0)
    return Failure{std::string("invalid base64 motion wire length")};
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    const char* g = text.data() + at;
    const int a = base64_value(g[0]), b = base64_value(g[1]);
    if (a < 0 || b < 0) return Failure{std::string("invalid base64 char")};
    // -1 marks a place filled by padding, so the writes below give one byte for "xx==", two for
    // "xxx=" and three for a full group.
    int c = -1, d = -1;
    if (g[2] == '=') {
      if (!last || g[3] != '=') return Failure{std::string("misplaced base64 padding")};
    } else if ((c = base64_value(g[2])) < 0) {
      return Failure{std::string("invalid base64 char")};
    }
    if (g[3] == '=') {
      if (!last) return Failure{std::string("misplaced base64 padding")};
    } else if ((d = base64_value(g[3])) < 0) {
      return Failure{std::string("invalid base64 char")};
    }
    // Four 6-bit values make three bytes. "VExL" gives 21, 4, 49 and 11: 21<<2 | 4>>4 is 84, 4<<4
    // | 49>>2 is 76, and 1<<6 | 11 is 75, the letters "TLK".
    out.push_back(static_cast<std::uint8_t>(a << 2 | b >> 4));
    if (c >= 0) out.push_back(static_cast<std::uint8_t>((b & 15) << 4 | c >> 2));
    if (c >= 0 && d >= 0) out.push_back(static_cast<std::uint8_t>((c & 3) << 6 | d));
  }
  return out;
}

struct Easing {
  std::uint8_t code = 0;
  float control[4] = {0, 0, 0, 0};
};

// Walks the decoded bytes without owning them, so the vector must outlive the Cursor. It starts at
// 7, just past the header; the header's size test has to come first, or left() would wrap below
// zero. A failed read leaves the position where it was.
class Cursor {
 public:
  explicit Cursor(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::size_t left() const { return bytes_.size() - at_; }

  // Copies raw bytes, so numbers need no alignment in the wire and are taken in the machine's own
  // byte order.
  support::Status<std::string> take(void* out, std::size_t size) {
    // Catches a sum that wraps round, which could otherwise pass the bounds test that follows.
    if (at_ + size < at_) return Failure{std::string("motion wire overflow")};
    if (at_ + size > bytes_.size()) return Failure{std::string("truncated motion wire")};
    std::memcpy(out, bytes_.data() + at_, size);
    at_ += size;
    return support::Unit{};
  }
  support::Status<std::string> skip(std::size_t size, std::string& into) {
    if (at_ + size < at_) return Failure{std::string("motion wire overflow")};
    if (at_ + size > bytes_.size()) return Failure{std::string("truncated motion wire")};
    into.assign(reinterpret_cast<const char*>(bytes_.data()) + at_, size);
    at_ += size;
    return support::Unit{};
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t at_ = 7;
};

// Consumes 17 bytes for code 5 (the code and four floats) and one byte for codes 0 to 4. The
// floats' values are left to check_easing.
support::Status<std::string> read_easing(Cursor& in, Easing& e) {
  SUPPORT_TRY_STATUS(in.take(&e.code, sizeof e.code));
  if (e.code > 5) return Failure{std::string("unknown easing kind")};
  if (e.code == 5) SUPPORT_TRY_STATUS(in.take(&e.control, sizeof e.control));
  return support::Unit{};
}

// The x coordinates sit at index 0 and 2 and must lie in 0..=1. Those at 1 and 3 need only be
// finite, so a curve may overshoot.
support::Status<std::string> check_easing(const Easing& e) {
  if (e.code != 5) return support::Unit{};
  for (float v : e.control)
    if (!std::isfinite(v)) return Failure{std::string("non-finite cubic-bezier control point")};
  if (e.control[0] < 0 || e.control[0] > 1 || e.control[2] < 0 || e.control[2] > 1)
    return Failure{std::string("cubic-bezier x control point outside 0..=1")};
  return support::Unit{};
}

bool in_unit(float v) {
  return std::isfinite(v) && v >= 0 && v <= 1;
}

// Reads the whole entry before judging its numbers, so a truncated entry is reported as truncated
// even if its duration is also bad. What steers the reading (flags, easing codes, stop count,
// masks) is tested on the way, since a wrong value there would misplace the fields after it.
support::Status<std::string> read_animation(Cursor& in) {
  std::uint16_t name_length = 0;
  SUPPORT_TRY_STATUS(in.take(&name_length, sizeof name_length));
  std::string name;
  SUPPORT_TRY_STATUS(in.skip(name_length, name));
  if (!support::is_valid_utf8(name)) return Failure{std::string("invalid animation name utf8")};
  float duration = 0, delay = 0, iterations = 0;
  std::uint8_t direction = 0, fill = 0, flags = 0, stops = 0;
  SUPPORT_TRY_STATUS(in.take(&duration, sizeof duration));
  SUPPORT_TRY_STATUS(in.take(&delay, sizeof delay));
  SUPPORT_TRY_STATUS(in.take(&iterations, sizeof iterations));
  SUPPORT_TRY_STATUS(in.take(&direction, sizeof direction));
  SUPPORT_TRY_STATUS(in.take(&fill, sizeof fill));
  SUPPORT_TRY_STATUS(in.take(&flags, sizeof flags));
  if (flags > 3) return Failure{std::string("unknown animation entry flags")};
  Easing easing;
  SUPPORT_TRY_STATUS(read_easing(in, easing));
  SUPPORT_TRY_STATUS(in.take(&stops, sizeof stops));
  if (stops > 32) return Failure{std::string("too many keyframe stops")};
  struct Stop {
    float offset = 0;
    std::optional<Easing> easing;
    std::optional<float> opacity, scale, rotate;
    std::optional<std::array<float, 4>> translate;
  };
  std::vector<Stop> read(stops);
  for (Stop& s : read) {
    SUPPORT_TRY_STATUS(in.take(&s.offset, sizeof s.offset));
    std::uint8_t has_easing = 0;
    SUPPORT_TRY_STATUS(in.take(&has_easing, sizeof has_easing));
    if (has_easing > 1) return Failure{std::string("invalid stop easing flag")};
    if (has_easing == 1) {
      // The optional must hold an Easing before read_easing can write into it.
      s.easing.emplace();
      SUPPORT_TRY_STATUS(read_easing(in, *s.easing));
    }
    std::uint8_t mask = 0;
    SUPPORT_TRY_STATUS(in.take(&mask, sizeof mask));
    // Five bits are known, and each set bit adds its property in ascending bit order. Mask 5 is 1
    // + 4, so opacity and then scale follow, eight bytes in all.
    if (mask > 31) return Failure{std::string("unknown keyframe property mask")};
    float v = 0;
    if (mask & 1) {
      SUPPORT_TRY_STATUS(in.take(&v, sizeof v));
      s.opacity = v;
    }
    if (mask & 2) {
      std::array<float, 4> t{};
      SUPPORT_TRY_STATUS(in.take(&t, sizeof t));
      s.translate = t;
    }
    if (mask & 4) {
      SUPPORT_TRY_STATUS(in.take(&v, sizeof v));
      s.scale = v;
    }
    if (mask & 8) {
      SUPPORT_TRY_STATUS(in.take(&v, sizeof v));
      s.rotate = v;
    }
    if (mask & 16) {
      // These eight bytes are read so that the cursor reaches the next stop; no check looks at
      // them.
      std::uint32_t background[2];
      SUPPORT_TRY_STATUS(in.take(&background, sizeof background));
    }
  }
  // The checks every animation passes, written or read.
  if (!std::isfinite(duration) || duration < 0)
    return Failure{std::string("invalid animation duration")};
  if (!std::isfinite(delay)) return Failure{std::string("non-finite animation delay")};
  if (!std::isfinite(iterations) || iterations < 0)
    return Failure{std::string("invalid animation iterations")};
  if (direction >= 4) return Failure{std::string("invalid animation direction")};
  if (fill >= 4) return Failure{std::string("invalid animation fill mode")};
  SUPPORT_TRY_STATUS(check_easing(easing));
  // Offsets may repeat but not fall: 0, 0.5, 0.5, 1 passes, while 0.5, 0.25 fails. An entry
  // without stops passes too.
  float previous = 0;
  for (const Stop& s : read) {
    // Must precede the order test: a NaN offset compares false with everything and would count as
    // ordered.
    if (!in_unit(s.offset)) return Failure{std::string("invalid keyframe stop offset")};
    if (s.offset < previous)
      return Failure{std::string("keyframe stops are not monotonically ordered")};
    if (s.easing) SUPPORT_TRY_STATUS(check_easing(*s.easing));
    if (s.opacity && !in_unit(*s.opacity)) return Failure{std::string("invalid keyframe opacity")};
    if (s.translate)
      for (float t : *s.translate)
        if (!std::isfinite(t)) return Failure{std::string("non-finite keyframe translate")};
    if (s.scale && !std::isfinite(*s.scale))
      return Failure{std::string("non-finite keyframe scale")};
    if (s.rotate && !std::isfinite(*s.rotate))
      return Failure{std::string("non-finite keyframe rotate")};
    previous = s.offset;
  }
  return support::Unit{};
}

}  // namespace

support::Result<MotionWireCounts, std::string> read_motion_wire(std::string_view text) {
  SUPPORT_TRY(const std::vector<std::uint8_t> b, decode_base64(text));
  if (b.size() < 7) return Failure{std::string("truncated motion header")};
  if (std::memcmp(b.data(), "TLKA", 4) != 0) return Failure{std::string("invalid motion magic")};
  if (b[4] != 1) return Failure{std::string("unsupported motion version")};
  const MotionWireCounts counts{b[5], b[6]};
  if (counts.enter > 8 || counts.exit > 8) return Failure{std::string("too many animations")};
  Cursor in(b);
  // Enter and exit entries share one layout and lie back to back, so a single loop reads both, at
  // most 16.
  for (std::uint32_t i = 0; i < counts.enter + counts.exit; ++i)
    SUPPORT_TRY_STATUS(read_animation(in));
  if (in.left() != 0) return Failure{std::string("trailing bytes in motion wire")};
  return counts;
}

}  // namespace telso
