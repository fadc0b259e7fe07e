/*
 * Builds sessions from a set of parts and looks at what the start URL does to them. Without one
 * the session is built unopened; with one the opener runs during the build, and its refusal
 * becomes the build's error. The opener is shared with the test, which reads from it what was
 * asked.
 */
#include "engine/core-engine/session_build.h"

#include <gtest/gtest.h>

#include <vector>

namespace telso {
namespace {

// Records each URL, also one it refuses. On success it sets the session's location itself, so the
// URL a test finds there shows that the opener was handed the session being built.
class ScriptedOpener final : public LocationOpener {
 public:
  std::optional<Refusal> refusal;
  std::vector<std::string> opened;

  support::Result<std::string, Refusal> open_location(Engine& session,
                                                      const std::string& url) override {
    opened.push_back(url);
    if (refusal) return support::Err{*refusal};
    session.location.current_url = url;
    session.location.opened = true;
    return url;
  }
};

SessionParts parts_for(std::uint64_t id, const std::shared_ptr<ScriptedOpener>& opener) {
  SessionParts parts;
  parts.opener = opener;
  parts.session_id = id;
  parts.primary_window = true;
  // The window takes the same number as the session.
  parts.window.window_id = id;
  return parts;
}

TEST(SessionBuild, WithoutAStartUrlTheSessionIsBuiltUnopened) {
  auto opener = std::make_shared<ScriptedOpener>();
  auto built = session_build(parts_for(4, opener), std::nullopt);
  ASSERT_TRUE(built.ok());
  const Engine& session = **built;
  EXPECT_EQ(session.session_id, 4u);
  EXPECT_TRUE(session.primary_window);
  EXPECT_FALSE(session.booted());
  EXPECT_FALSE(session.location.opened);
  EXPECT_FALSE(session.loader.closed);
  EXPECT_TRUE(opener->opened.empty());
  // The session keeps the opener even when the build had no use for it.
  EXPECT_EQ(session.opener, opener);
}

TEST(SessionBuild, AStartUrlIsOpened) {
  auto opener = std::make_shared<ScriptedOpener>();
  auto built = session_build(parts_for(4, opener), std::string("/inbox"));
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(opener->opened, std::vector<std::string>{"/inbox"});
  EXPECT_EQ((*built)->location.current_url, "/inbox");
}

TEST(SessionBuild, ARefusedStartUrlFailsTheBuildWithTheRefusalsText) {
  auto opener = std::make_shared<ScriptedOpener>();
  opener->refusal = Refusal{RefusalReason::UnknownRoute, "/nowhere", "add the route"};
  auto built = session_build(parts_for(4, opener), std::string("/nowhere"));
  ASSERT_FALSE(built.ok());
  // The build fails with text, so the refusal is compared in its printed form.
  EXPECT_EQ(built.error(), refusal_debug(*opener->refusal));
}

}  // namespace
}  // namespace telso
