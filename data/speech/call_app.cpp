/*
 * Maps an application's bundle identifier to the calling app or browser it belongs to. A constant
 * table links each known identifier, helper processes included, to a shared platform record. A
 * lookup lowers the case of its input, rejects impossible lengths through a table built at compile
 * time, then scans for an exact match. An unknown identifier gives an empty optional.
 */
#include "data/speech/call_app.h"

#include <algorithm>
#include <array>

#include "support/unicode.h"

namespace sonvale {

namespace {

struct Platform {
  std::string_view slug;
  std::string_view name;
  bool browser;
};

constexpr Platform kZoom{"zoom", "Zoom", false};
constexpr Platform kTeams{"teams", "Microsoft Teams", false};
constexpr Platform kWebex{"webex", "Webex", false};
constexpr Platform kDiscord{"discord", "Discord", false};
constexpr Platform kSlack{"slack", "Slack", false};
constexpr Platform kFaceTime{"facetime", "FaceTime", false};
constexpr Platform kWhatsApp{"whatsapp", "WhatsApp", false};
constexpr Platform kDialpad{"dialpad", "Dialpad", false};
constexpr Platform kAircall{"aircall", "Aircall", false};
constexpr Platform kTuple{"tuple", "Tuple", false};
constexpr Platform kGather{"gather", "Gather", false};
constexpr Platform kChrome{"chrome", "Chrome", true};
constexpr Platform kSafari{"safari", "Safari", true};
constexpr Platform kEdge{"edge", "Microsoft Edge", true};
constexpr Platform kBrave{"brave", "Brave", true};
constexpr Platform kArc{"arc", "Arc", true};
constexpr Platform kDia{"dia", "Dia", true};
constexpr Platform kFirefox{"firefox", "Firefox", true};
constexpr Platform kVivaldi{"vivaldi", "Vivaldi", true};
constexpr Platform kZen{"zen", "Zen", true};

// Several keys may point to one platform, so a helper reports the same slug, name and browser flag
// as its main application.
struct Key {
  std::string_view id;  // lower case, a whole identifier
  const Platform* platform;
};

// Helper processes (renderers, GPU and module hosts, the conferencing
// daemon) play a call's audio for their main application.
constexpr std::array kKeys = {
    Key{"us.zoom.xos", &kZoom},
    Key{"com.microsoft.teams", &kTeams},
    Key{"com.microsoft.teams2", &kTeams},
    Key{"com.microsoft.teams2.modulehost", &kTeams},
    Key{"cisco-systems.spark", &kWebex},
    Key{"com.cisco.webexmeetingsapp", &kWebex},
    Key{"com.hnc.discord", &kDiscord},
    Key{"com.hnc.discord.helper.renderer", &kDiscord},
    Key{"com.tinyspeck.slackmacgap", &kSlack},
    Key{"com.tinyspeck.slackmacgap.helper", &kSlack},
    Key{"com.apple.facetime", &kFaceTime},
    Key{"com.apple.avconferenced", &kFaceTime},
    Key{"net.whatsapp.whatsapp", &kWhatsApp},
    Key{"com.electron.dialpad", &kDialpad},
    Key{"io.aircall.phone", &kAircall},
    Key{"app.tuple.app", &kTuple},
    Key{"com.gather.gather", &kGather},
    Key{"com.google.chrome", &kChrome},
    Key{"com.google.chrome.helper", &kChrome},
    Key{"com.apple.safari", &kSafari},
    Key{"com.apple.webkit.gpu", &kSafari},
    Key{"com.microsoft.edgemac", &kEdge},
    Key{"com.microsoft.edgemac.helper", &kEdge},
    Key{"com.brave.browser", &kBrave},
    Key{"com.brave.browser.helper", &kBrave},
    Key{"company.thebrowser.browser", &kArc},
    Key{"company.thebrowser.browser.helper", &kArc},
    Key{"company.thebrowser.dia", &kDia},
    Key{"org.mozilla.firefox", &kFirefox},
    Key{"com.vivaldi.vivaldi", &kVivaldi},
    Key{"app.zen-browser.zen", &kZen},
};

// Equals the length of "company.thebrowser.browser.helper". Raise it when adding a longer key, or
// the build fails.
constexpr size_t kLongestKey = 33;

// Which key lengths exist, so that an identifier of another length is
// refused without comparing text.
constexpr std::array<bool, kLongestKey + 1> kKeyLengths = [] {
  // One extra slot makes the longest length itself a valid index.
  std::array<bool, kLongestKey + 1> lengths{};
  for (const Key& k : kKeys) lengths[k.id.size()] = true;
  return lengths;
}();

static_assert(std::all_of(kKeys.begin(), kKeys.end(),
                          [](const Key& k) { return k.id.size() <= kLongestKey; }));

}  // namespace

std::optional<CallApp> call_app_for_bundle_id(std::string_view bundle_id) {
  // Table identifiers are lower case, so "com.google.Chrome" matches after this step. A key added
  // with a capital letter would never match.
  std::string lower = support::to_lower(bundle_id);
  // The bound is tested first because it guards the array index. An empty identifier stops here
  // too, as no key has length 0.
  if (lower.size() > kLongestKey || !kKeyLengths[lower.size()]) return std::nullopt;
  for (const Key& k : kKeys) {
    // The whole identifier must match, not a prefix. For example,
    // "com.google.chrome.helper.renderer" has 33 characters and so passes the length filter, but
    // it equals no key and ends as nullopt.
    if (k.id.size() == lower.size() && k.id == lower) {
      return CallApp{std::string(k.platform->slug), std::string(k.platform->name),
                     k.platform->browser};
    }
  }
  return std::nullopt;
}

}  // namespace sonvale
