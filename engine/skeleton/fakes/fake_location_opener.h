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
                                                      const std::string& url) override;
};

}  // namespace telso::fakes
