// Any bytes: the sanitiser never reads out of bounds; its output sanitises to
// itself and holds only kept elements, without script, event attributes,
// styles or links of other schemes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "modules/packages/clipboard/sanitize_html.h"

namespace {

constexpr std::string_view kKept[] = {
    "a",      "b",     "blockquote", "br", "code", "div",   "em", "h1", "h2",  "h3",
    "h4",     "h5",    "h6",         "hr", "i",    "li",    "ol", "p",  "pre", "span",
    "strong", "table", "tbody",      "td", "th",   "thead", "tr", "u",  "ul"};

bool kept(std::string_view name) {
  for (std::string_view k : kKept)
    if (k == name) return true;
  return false;
}

// Every tag of the output is a kept element, closing or opening, and the only
// attribute is an a's href of an accepted scheme.
void check_tags(std::string_view html) {
  for (std::size_t lt = html.find('<'); lt != std::string_view::npos; lt = html.find('<', lt + 1)) {
    std::size_t gt = html.find('>', lt);
    if (gt == std::string_view::npos) std::abort();
    std::string_view tag = html.substr(lt + 1, gt - lt - 1);
    if (tag.starts_with('/')) tag.remove_prefix(1);
    const std::size_t space = tag.find(' ');
    const std::string_view name = tag.substr(0, space);
    if (!kept(name)) std::abort();
    if (space != std::string_view::npos) {
      const std::string_view attr = tag.substr(space);
      if (name != "a") std::abort();
      if (!attr.starts_with(" href=\"http://") && !attr.starts_with(" href=\"https://") &&
          !attr.starts_with(" href=\"mailto:")) {
        bool upper_ok = false;
        std::string lowered(attr);
        for (char& c : lowered) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        for (std::string_view s : {" href=\"http://", " href=\"https://", " href=\"mailto:"})
          if (std::string_view(lowered).starts_with(s)) upper_ok = true;
        if (!upper_ok) std::abort();
      }
      if (attr.find('"', 7) != attr.size() - 1) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto out = telso::clipboard::sanitize_html(std::span<const uint8_t>(data, size));
  if (!out.ok()) return 0;
  const std::string_view html(reinterpret_cast<const char*>(out->data()), out->size());
  check_tags(html);
  auto again = telso::clipboard::sanitize_html(*out);
  if (!again.ok() || *again != *out) std::abort();
  return 0;
}
