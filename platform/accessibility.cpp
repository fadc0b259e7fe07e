/*
 * Gives callers one Accessibility service: the replacement put in place by set_accessibility, or
 * else a built-in one that reads nothing and refuses every action. The choice is made on each call
 * to accessibility(), so a reference kept from earlier does not follow a later replacement.
 */
#include "platform/accessibility.h"

#include <atomic>

namespace platform {
namespace {

class NoAccessibility final : public Accessibility {
 public:
  bool trusted() const override { return false; }
  std::optional<AxElement> application_element(int) override { return std::nullopt; }
  void set_messaging_timeout(AxElement, double) override {}
  void set_bool_attribute(AxElement, std::string_view, bool) override {}
  std::optional<AxElement> element_attribute(AxElement, std::string_view) override {
    return std::nullopt;
  }
  std::vector<AxElement> children(AxElement, std::string_view) override { return {}; }
  std::optional<std::string> text_attribute(AxElement, std::string_view) override {
    return std::nullopt;
  }
  std::optional<bool> bool_attribute(AxElement, std::string_view) override { return std::nullopt; }
  std::optional<AxRange> range_attribute(AxElement, std::string_view) override {
    return std::nullopt;
  }
  // kAXErrorAPIDisabled: the service is not enabled for this process.
  int perform_action(AxElement, std::string_view) override { return -25211; }
};

// Not owned: a replacement must outlive its use. Null stands for the built-in service.
std::atomic<Accessibility*> g_service{nullptr};

}  // namespace

Accessibility& system_accessibility() {
  static NoAccessibility service;
  return service;
}

Accessibility* set_accessibility(Accessibility* service) {
  // One atomic step, so the pointer returned is exactly the one replaced; passing it back restores
  // the earlier state.
  return g_service.exchange(service);
}

Accessibility& accessibility() {
  Accessibility* service = g_service.load();
  return service != nullptr ? *service : system_accessibility();
}

}  // namespace platform
