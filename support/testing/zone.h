// Pins the zone in force for one test.
#pragma once

#include <optional>
#include <string>

#include "support/time_zone.h"

namespace sonvale::testing_zone {

class Pin {
 public:
  explicit Pin(const std::string& id)
      : zone_(support::TimeZone::from_id(id).value()), pin_(zone_) {}

 private:
  support::TimeZone zone_;
  support::ScopedZoneOverride pin_;
};

}  // namespace sonvale::testing_zone
