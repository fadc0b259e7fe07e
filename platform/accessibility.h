// Other applications' accessibility trees, as far as the voice steps read
// them and press their menu items.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One element of another application's tree; a handle the service gave out.
struct AxElement {
  std::uint64_t id = 0;

  friend constexpr bool operator==(AxElement, AxElement) = default;
};

// A text range in UTF-16 units, as the service reports it.
struct AxRange {
  std::int64_t location = 0;
  std::int64_t length = 0;

  friend constexpr bool operator==(AxRange, AxRange) = default;
};

inline constexpr double kAxMessagingTimeoutSeconds = 0.25;

// Every read that fails (no such attribute, a value of another type, an
// application that does not answer in time) gives an absent value.
class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // Whether the user allowed this application to use the service.
  virtual bool trusted() const = 0;
  virtual std::optional<AxElement> application_element(int pid) = 0;
  virtual void set_messaging_timeout(AxElement element, double seconds) = 0;
  virtual void set_bool_attribute(AxElement element, std::string_view name, bool value) = 0;
  virtual std::optional<AxElement> element_attribute(AxElement element, std::string_view name) = 0;
  // The elements of an array value; other members are skipped.
  virtual std::vector<AxElement> children(AxElement element, std::string_view name) = 0;
  virtual std::optional<std::string> text_attribute(AxElement element, std::string_view name) = 0;
  // A value that answers as a boolean.
  virtual std::optional<bool> bool_attribute(AxElement element, std::string_view name) = 0;
  // A value of the range type.
  virtual std::optional<AxRange> range_attribute(AxElement element, std::string_view name) = 0;
  // 0 on success, else the service's error code.
  virtual int perform_action(AxElement element, std::string_view action) = 0;
};

// This machine has no accessibility service: nothing is trusted and no
// application has an element.
Accessibility& system_accessibility();

// The service every caller uses: the system's unless a test put another in
// place. Returns the one it replaces; nullptr restores the system's.
Accessibility* set_accessibility(Accessibility* service);
Accessibility& accessibility();

}  // namespace platform
