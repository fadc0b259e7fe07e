// HostRequest: one thing a plan command asked the host to do, as the
// session queues it before the publisher resolves what it names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace telso {

// The engine's own numbering; the host sees other numbers.
enum class HostRequestKind : std::uint8_t {
  SetScheme = 0,
  Focus = 1,
  SelectText = 2,
  Blur = 3,
  FocusWindow = 4,
  HideWindow = 5,
  SetWindowOpacity = 6,
  ExitFullscreen = 7,
  ScrollInsets = 8,  // made by resolution ahead of a scroll into view, never by plan code
  ScrollIntoView = 9,
  Share = 10,
  ScrollBy = 11,
  OpenUrl = 12,
  SchemeRecord = 14,  // a second scheme record; the host reads it as SetScheme
};

enum class ScrollAlign : std::uint8_t { Start = 0, Center = 1, End = 2, Nearest = 3 };

enum class ColourScheme : std::uint8_t { Automatic = 0, Light = 1, Dark = 2 };

struct SharePayload {
  std::string title;
  std::string text;
  std::optional<std::string> url;
  std::vector<std::string> items;  // what names the pictures
};

struct HostRequest {
  HostRequestKind kind = HostRequestKind::Blur;
  // A focus, select, scroll target or an open's URL.
  std::string text;
  ColourScheme scheme = ColourScheme::Automatic;
  float opacity = 0;  // NaN when the plan's value was outside 0 to 1
  float dx = 0;
  float dy = 0;
  ScrollAlign block = ScrollAlign::Start;
  ScrollAlign inline_align = ScrollAlign::Nearest;
  bool smooth = false;
  // A scroll into view given as a position; the host reads `position`'s bits.
  bool position_flag = false;
  float position = 0;
  std::optional<SharePayload> share;
  // The published number of the node whose handler issued a share.
  std::optional<std::uint32_t> anchor;

  // Filled by resolution: the published node the request names, the
  // insets of a ScrollInsets request and the pictures of a share.
  std::uint32_t node = 0;
  std::int32_t insets[4] = {0, 0, 0, 0};
  std::vector<std::uint32_t> pictures;
};

}  // namespace telso
