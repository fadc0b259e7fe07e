/*
 * Adapts the package's two free sanitising functions to the ClipboardSanitizer interface and hands
 * them out as a shared, stateless object.
 */
#include "modules/packages/clipboard/package_sanitizer.h"

#include "modules/packages/clipboard/sanitize_html.h"
#include "modules/packages/clipboard/sanitize_png.h"

namespace telso::clipboard {
namespace {

class PackageSanitizer final : public ClipboardSanitizer {
 public:
  support::Result<std::vector<std::uint8_t>, TelsoClipboardStatus> sanitize_png(
      std::span<const std::uint8_t> bytes) const override {
    // The namespace is needed: the bare name would find this method first and recurse without end.
    return clipboard::sanitize_png(bytes);
  }
  support::Result<std::vector<std::uint8_t>, TelsoClipboardStatus> sanitize_html(
      std::span<const std::uint8_t> bytes) const override {
    return clipboard::sanitize_html(bytes);
  }
};

}  // namespace

std::shared_ptr<const ClipboardSanitizer> package_sanitizer() {
  return std::make_shared<PackageSanitizer>();
}

}  // namespace telso::clipboard
