/*
 * Writes a text run's font feature and variation settings as comma-separated text, or "normal"
 * when there are none. Both functions check the count first, then quote each tag through
 * append_tag and add its value.
 */
#include "scene/font_settings.h"

#include "num/js_number.h"
#include "support/check.h"

namespace telso {
namespace {

// Each tag byte, most significant first, as the character of that code.
void append_tag(std::string& out, std::uint32_t tag, bool escape) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto byte = static_cast<unsigned char>(tag >> shift);
    // A bare quote or backslash would otherwise end or alter the quoted tag.
    if (escape && (byte == '"' || byte == '\\')) out += '\\';
    if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else {
      // Bytes from 0x80 up become two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
}

}  // namespace

std::string font_features_text(const FontFeatureSettings& settings) {
  // A larger count would read past the array.
  support::expect(settings.count <= settings.entries.size(), "at most 16 font features");
  if (settings.count == 0) return "normal";
  std::string out;
  for (std::size_t i = 0; i < settings.count; ++i) {
    const FontFeature& f = settings.entries[i];
    if (i > 0) out += ", ";
    out += '"';
    append_tag(out, f.tag, true);
    out += '"';
    // A value of 0 is still written.
    if (f.value != 1) out += " " + std::to_string(f.value);
  }
  return out;
}

std::string font_variations_text(const FontVariationSettings& settings) {
  support::expect(settings.count <= settings.entries.size(), "at most 8 font variations");
  if (settings.count == 0) return "normal";
  std::string out;
  for (std::size_t i = 0; i < settings.count; ++i) {
    const FontVariation& v = settings.entries[i];
    if (i > 0) out += ", ";
    out += '"';
    append_tag(out, v.tag, false);
    // The value always follows, even when it is 1.
    out += "\" ";
    js_number_to_string(out, static_cast<double>(v.value));
  }
  return out;
}

}  // namespace telso
