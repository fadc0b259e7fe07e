// The clipboard exports with the package's sanitisers installed.
#include "modules/packages/clipboard/package_sanitizer.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/api/telso_clipboard.h"
#include "modules/packages/clipboard/tests/png_stream.h"

namespace telso::clipboard {
namespace {

// Calls the C exports, so a pass shows that the installed object is reached and its result arrives
// in the caller's buffer.
TEST(PackageSanitizer, TheExportsRunTheRealFilters) {
  install_clipboard_services({package_sanitizer(), {}});
  const std::string html = "<P CLASS=x>hi<script>x</script>";
  TelsoClipboardBuffer out{};
  ASSERT_EQ(telso_clipboard_sanitize_html(reinterpret_cast<const uint8_t*>(html.data()),
                                          html.size(), &out),
            TELSO_CLIPBOARD_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data), out.len), "<p>hi</p>");
  // The same buffer struct serves the next call, so its memory is released first.
  telso_clipboard_buffer_free(&out);

  const auto png = testing::join(
      {testing::signature(), testing::ihdr(), testing::chunk("tEXt", "c"), testing::iend()});
  ASSERT_EQ(telso_clipboard_sanitize_png(png.data(), png.size(), &out), TELSO_CLIPBOARD_OK);
  // The dropped tEXt chunk takes 12 bytes of framing and 1 of data.
  EXPECT_EQ(out.len, png.size() - 13);
  telso_clipboard_buffer_free(&out);
  // Seven bytes are one short of the signature.
  EXPECT_EQ(telso_clipboard_sanitize_png(png.data(), 7, &out),
            TELSO_CLIPBOARD_INVALID_PNG_SIGNATURE);
  EXPECT_EQ(out.data, nullptr);
  // Puts empty services back, so that later tests don't start with these sanitisers.
  install_clipboard_services({});
}

}  // namespace
}  // namespace telso::clipboard
