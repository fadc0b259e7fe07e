/*
 * Pins the lookup that turns a bundle identifier into the call platform behind it, using literal
 * tables, so a changed slug, name or flag shows up as a failed row. The three tests go from the
 * full list of identifiers, through how strictly one is matched, to grouping several running
 * processes by the slug found. They share no state and each calls the lookup directly.
 */
#include "data/speech/call_app.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace sonvale {
namespace {

TEST(CallAppForBundleId, AnswersEveryKeyWithItsPlatform) {
  struct Case {
    const char* id;
    CallApp app;
  };
  // Values used by more than one row stand here once, so a helper process is held to exactly the
  // same slug, name and flag as its main application. In this table the flag is true for the
  // browsers and false for the dedicated call apps.
  const CallApp zoom{"zoom", "Zoom", false}, teams{"teams", "Microsoft Teams", false},
      webex{"webex", "Webex", false}, discord{"discord", "Discord", false},
      slack{"slack", "Slack", false}, facetime{"facetime", "FaceTime", false},
      chrome{"chrome", "Chrome", true}, safari{"safari", "Safari", true},
      edge{"edge", "Microsoft Edge", true}, brave{"brave", "Brave", true}, arc{"arc", "Arc", true};
  const Case cases[] = {
      {"us.zoom.xos", zoom},
      {"com.microsoft.teams", teams},
      {"com.microsoft.teams2", teams},
      {"com.microsoft.teams2.modulehost", teams},
      {"cisco-systems.spark", webex},
      {"com.cisco.webexmeetingsapp", webex},
      {"com.hnc.discord", discord},
      {"com.hnc.discord.helper.renderer", discord},
      {"com.tinyspeck.slackmacgap", slack},
      {"com.tinyspeck.slackmacgap.helper", slack},
      {"com.apple.facetime", facetime},
      {"com.apple.avconferenced", facetime},
      {"net.whatsapp.whatsapp", {"whatsapp", "WhatsApp", false}},
      {"com.electron.dialpad", {"dialpad", "Dialpad", false}},
      {"io.aircall.phone", {"aircall", "Aircall", false}},
      {"app.tuple.app", {"tuple", "Tuple", false}},
      {"com.gather.gather", {"gather", "Gather", false}},
      {"com.google.chrome", chrome},
      {"com.google.chrome.helper", chrome},
      {"com.apple.safari", safari},
      {"com.apple.webkit.gpu", safari},
      {"com.microsoft.edgemac", edge},
      {"com.microsoft.edgemac.helper", edge},
      {"com.brave.browser", brave},
      {"com.brave.browser.helper", brave},
      {"company.thebrowser.browser", arc},
      {"company.thebrowser.browser.helper", arc},
      {"company.thebrowser.dia", {"dia", "Dia", true}},
      {"org.mozilla.firefox", {"firefox", "Firefox", true}},
      {"com.vivaldi.vivaldi", {"vivaldi", "Vivaldi", true}},
      {"app.zen-browser.zen", {"zen", "Zen", true}},
  };
  // Collects the identifiers to prove that the rows are distinct: a row entered twice would
  // collapse in the set and leave the count one short.
  std::set<std::string> ids;
  for (const auto& c : cases) {
    ids.insert(c.id);
    EXPECT_EQ(call_app_for_bundle_id(c.id), c.app) << c.id;
  }
  // The count has to move with the table: a new identifier needs both its row and a higher number
  // here.
  EXPECT_EQ(ids.size(), 31u);
}

TEST(CallAppForBundleId, IgnoresLetterCaseButMatchesOnlyWholeIdentifiers) {
  // An expected nullopt means the identifier belongs to no platform. Extra text before or after a
  // known identifier, even one space, must lose the match, and so must a longer helper name:
  // "com.google.chrome.helper" is known, but adding ".renderer" to it is not. The bytes FF FE are
  // not valid UTF-8 and must give no answer rather than an error.
  const std::map<std::string, std::optional<std::string>> cases = {
      {"com.google.Chrome", "chrome"},
      {"COM.GOOGLE.CHROME", "chrome"},
      {"com.hnc.Discord", "discord"},
      {"com.apple.Safari", "safari"},
      {"com.apple.WebKit.GPU", "safari"},
      // Full lower-casing: KELVIN SIGN lower-cases to "k".
      {"com.tinyspec\u212A.slackmacgap", "slack"},
      {"com.google.chrome.helper.renderer", std::nullopt},
      {"us.zoom.xos.helper", std::nullopt},
      {"xus.zoom.xos", std::nullopt},
      {" us.zoom.xos", std::nullopt},
      {"us.zoom.xos ", std::nullopt},
      {"", std::nullopt},
      {"com.example.notacall", std::nullopt},
      {"\xff\xfe", std::nullopt},
  };
  for (const auto& [id, slug] : cases) {
    auto app = call_app_for_bundle_id(id);
    EXPECT_EQ(app ? std::optional<std::string>(app->slug) : std::nullopt, slug) << id;
  }
}

TEST(CallAppForBundleId, HelpersGatherUnderTheirPlatform) {
  const std::vector<std::string> running = {"com.microsoft.teams2",
                                            "com.microsoft.teams2.modulehost", "com.apple.Safari",
                                            "com.apple.WebKit.GPU", "com.spotify.client"};
  std::map<std::string, std::vector<std::string>> by_slug;
  // The Spotify process has no platform, so it must add no group.
  for (const auto& id : running) {
    if (auto app = call_app_for_bundle_id(id)) by_slug[app->slug].push_back(id);
  }
  EXPECT_EQ(by_slug["teams"].size(), 2u);
  EXPECT_EQ(by_slug["safari"].size(), 2u);
  // Comes after the two lookups above because operator[] inserts a missing key; with both groups
  // already found, a size of 2 shows that no third one was made.
  EXPECT_EQ(by_slug.size(), 2u);
}

}  // namespace
}  // namespace sonvale
