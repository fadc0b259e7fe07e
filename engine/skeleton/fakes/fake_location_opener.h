// FakeLocationOpener: opens whatever it is not told to refuse, recording
// every URL it is asked for.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/core-engine/session_build.h"

namespace telso::fakes {

class FakeLocationOpener final : public LocationOpener {
 public:
  // URLs refused, with the refusal each answers.
  std::map<std::string, Refusal> refusals;
  std::vector<std::string> opened;

  support::Result<std::string, Refusal> open_location(Engine& session,
                                                      const std::string& url) override {
    opened.push_back(url);
    const auto refused = refusals.find(url);
    if (refused != refusals.end()) return support::Err{refused->second};
    session.location.current_url = url;
    session.location.opened = true;
    return url;
  }
};

}  // namespace telso::fakes
