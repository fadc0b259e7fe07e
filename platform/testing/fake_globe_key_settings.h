// A Globe key setting that a test scripts and watches.
#pragma once

#include <vector>

#include "platform/globe_key.h"

namespace platform {

class FakeGlobeKeySettings final : public GlobeKeySettings {
 public:
  bool is_available = true;
  bool synchronizes = true;
  bool is_forced = false;
  std::optional<long> stored;  // none: the preference is not a valid integer
  long current = 0;
  bool changes_take = true;  // an update changes `current` (and `stored`)
  std::vector<long> updates;

  bool available() const override { return is_available; }
  bool synchronize() override { return synchronizes; }
  bool forced() const override { return is_forced; }
  std::optional<long> preference() const override { return stored; }
  long usage_type() const override { return current; }
  void update_usage_type(long value) override {
    updates.push_back(value);
    if (!changes_take) return;
    current = value;
    if (stored) stored = value;
  }
};

}  // namespace platform
