// The facts the host reports about the window and the running application,
// as the data book's samplers keep them: the viewport's, the host's (with the
// page facts inside) and the terminal surface's.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace telso {

struct ViewportSegment {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  friend bool operator==(const ViewportSegment&, const ViewportSegment&) = default;
};

// Preference bits the samplers read; the other bits only take part in the
// change test.
namespace viewport_preference {
inline constexpr std::uint32_t kReducedMotion = 1u << 0;
inline constexpr std::uint32_t kReducedTransparency = 1u << 1;
inline constexpr std::uint32_t kContrastShift = 2;  // 0 none, 1 more, 2 less, 3 custom
inline constexpr std::uint32_t kDarkScheme = 1u << 4;
inline constexpr std::uint32_t kScreenReaderShift = 17;  // 0 and 2 unknown, 1 off, 3 on
inline constexpr std::uint32_t kArrangementAvailable = 1u << 31;
}  // namespace viewport_preference

inline constexpr std::uint8_t kPostureFolded = 1;
inline constexpr std::size_t kViewportSegmentsUsed = 4;

struct ViewportFacts {
  std::uint8_t posture = 0;  // 1 folded, anything else continuous
  std::uint8_t horizontal_segments = 0;
  std::uint8_t vertical_segments = 0;
  bool unread_flag = false;                 // compared by updates only
  std::array<float, 4> unread_floats = {};  // compared by updates only
  std::uint8_t segment_count = 0;           // only the first four segments are used
  std::array<ViewportSegment, kViewportSegmentsUsed> segments = {};
  float viewport_width = 0;
  float viewport_height = 0;
  float inset_top = 0;
  float inset_right = 0;
  float inset_bottom = 0;
  float inset_left = 0;
  float keyboard_height = 0;
  std::uint32_t preferences = 0;
  std::uint8_t text_size_mark = 0;  // 0 normal, 1 large, 2 unknown

  friend bool operator==(const ViewportFacts&, const ViewportFacts&) = default;
};

// A persisted byte of 2 means the host has not reported page facts yet.
inline constexpr std::uint8_t kPageFactsNotReported = 2;

struct PageFacts {
  std::uint16_t restores = 0;
  std::uint8_t navigation_type = 0;  // low two bits
  std::array<std::uint8_t, 2> unread = {};
  std::uint8_t hidden = 0;  // bit 0
  std::uint8_t on_line = 0;
  std::uint8_t can_share = 0;
  std::uint8_t can_share_files = 0;
  std::uint8_t can_share_pictures = 0;
  std::uint8_t can_open_files = 0;
  std::uint8_t iframe_partition = 0;
  std::uint8_t has_focus = 0;
  std::uint8_t frozen = 0;
  std::uint8_t persisted = kPageFactsNotReported;
  std::uint8_t unread_last = 0;

  friend bool operator==(const PageFacts&, const PageFacts&) = default;
};

// What the samplers read while no page facts were reported.
constexpr PageFacts default_page_facts() {
  PageFacts facts;
  facts.on_line = 1;
  facts.has_focus = 1;
  facts.persisted = 0;
  return facts;
}

struct DeliveryInfo {
  std::string stream;
  std::string sunset;
  std::vector<std::string> interpreted;
  std::string compatibility_id;
  std::string version;
  std::string build_number;
  std::uint64_t seq = 0;
  std::uint64_t embedded_seq = 0;
  bool staged = false;

  friend bool operator==(const DeliveryInfo&, const DeliveryInfo&) = default;
};

struct HostFacts {
  std::string locale;
  std::string format_locale;  // empty: the locale itself
  std::string resolved_locale;
  std::string time_zone;
  DeliveryInfo delivery;
  std::optional<std::string> page_name;
  std::optional<std::string> activities;  // a JSON object written by the host
  PageFacts page;
  double epoch_at_zero = 0;
  double utc_offset = 0;
  double seed = 0;
  std::map<std::string, std::string> surfaces;  // surface name -> JSON text
  bool linked = false;

  friend bool operator==(const HostFacts&, const HostFacts&) = default;
};

inline HostFacts default_environment() {
  HostFacts facts;
  facts.locale = "en-US";
  facts.resolved_locale = "en-US";
  facts.time_zone = "UTC";
  facts.delivery.stream = "embedded";
  return facts;
}

// The terminal surface sampler is not linked in this system; its state is
// kept and compared, never read.
struct TerminalFacts {
  std::string first;
  std::string second;
  std::string third;
  std::uint64_t word_a = 0;
  std::uint64_t word_b = 0;
  std::uint8_t byte = 0;

  friend bool operator==(const TerminalFacts&, const TerminalFacts&) = default;
};

inline TerminalFacts default_terminal_state() {
  return TerminalFacts{"fullscreen", "blocks", "", 0, 0, 24};
}

}  // namespace telso
