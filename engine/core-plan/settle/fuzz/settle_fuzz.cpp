// Visit URLs and entry texts as navigation and the scene hand them to
// settlement: the entry-id reader agrees with a plain decimal parse, and a
// guard's redirect target is always one of the plan's route paths, with a
// "next" value percent-encoded so that it decodes back to the visit.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core-plan/settle/entry_id.h"
#include "engine/core-plan/settle/guard_redirect.h"
#include "plan/decode.h"
#include "plan/testing/plan_builder.h"
#include "support/check.h"

namespace {

using telso::Plan;

// The position in this table is the route index, and "r" plus that index is the route's name; the
// fuzz entry point relies on both.
constexpr std::string_view kPaths[] = {"/login", "/login?x=1", "/sign-in/start", "/login?next=%2F",
                                       "/"};

// Builds and decodes the plan on the first call and keeps it for the life of the process, so later
// inputs share the same plan.
const Plan& guard_plan() {
  static const Plan plan = [] {
    telso::testing::PlanBuilder b;
    for (std::size_t i = 0; i < std::size(kPaths); ++i) {
      telso::RouteRow row{};
      row.name = b.text("r" + std::to_string(i));
      row.pattern = b.text(kPaths[i]);
      row.pages = row.detents = b.text("");
      b.tables.routes.push_back(row);
      // Routes 0, 2 and 4 take a "next" query parameter. Routes 1 and 3 do not, so their redirects
      // come back as the bare path.
      if (i % 2 == 0) {
        telso::RouteParamRow next{};
        next.route = static_cast<std::uint32_t>(i);
        next.name = b.text("next");
        next.is_query = true;
        b.tables.route_params.push_back(next);
      }
    }
    b.value(telso::Value::unit());
    auto decoded = telso::decode_plan(b.bytes());
    support::expect(static_cast<bool>(decoded), "the guard plan decodes");
    return std::move(decoded).value();
  }();
  return plan;
}

// Lower-case digits give -1 on purpose, which makes decode_component reject an escape such as %2f.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes encodeURIComponent leaves unescaped: ASCII letters, digits and the listed marks.
bool kept_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!'()*-._~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The decoded value, checking every byte is kept or escaped with upper-case hex.
std::string decode_component(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      support::expect(i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0,
                      "an upper-case escape");
      const char byte = static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      // Rejects needless escapes as well: %41 decodes to "A", a kept byte, so the check fails even
      // though the value would be right.
      support::expect(!kept_byte(static_cast<unsigned char>(byte)),
                      "only bytes that need escaping");
      out += byte;
      i += 2;
    } else {
      support::expect(kept_byte(static_cast<unsigned char>(text[i])), "a kept byte");
      out += text[i];
    }
  }
  return out;
}

// Compares the reader with std::from_chars, which takes no leading plus, so one is stripped first.
// Both must agree on whether the text parses, overflow included, and on the value.
void check_entry_id(std::string_view text) {
  const auto id = telso::read_entry_id(text);
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t expected = 0;
  // from_chars stops quietly at the first foreign character, so the text is also required to be
  // digits throughout.
  const bool all_digits =
      !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), expected);
  const bool parses = all_digits && error == std::errc() && end == digits.data() + digits.size();
  support::expect(id.has_value() == parses, "entry ids are plain decimals");
  if (id) support::expect(*id == expected, "the entry id's value");
}

}  // namespace

// Takes three control bytes and uses the remainder twice, first as entry id text and then as the
// visit. Shorter inputs are ignored.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
  check_entry_id(bytes);

  // The first bytes choose the route and the top visit; the rest splits into
  // a path and a fragment.
  const std::uint32_t route = data[0] % std::size(kPaths);
  // The modulus is size + 1 so that the split can fall at either end, leaving the path or the
  // fragment empty.
  const std::size_t split = data[1] % (bytes.size() + 1);
  const std::string_view path = bytes.substr(0, split);
  const std::string_view fragment = bytes.substr(split);
  // One value in four makes the redirect route the current top one, the case where no "next" may
  // be added.
  const std::string top = data[2] % 4 == 0 ? "r" + std::to_string(route) : "elsewhere";

  const std::string target = telso::guard_redirect_target(guard_plan(), top, path, fragment, route);
  const std::string_view base = kPaths[route];
  support::expect(std::string_view(target).starts_with(base), "a route path of the plan");
  // A bare route path is accepted for any input; the checks below apply only when something was
  // appended.
  if (target.size() == base.size()) return 0;
  const std::string_view rest = std::string_view(target).substr(base.size());
  const std::string_view separator = base.find('?') == std::string_view::npos ? "?next=" : "&next=";
  support::expect(rest.starts_with(separator), "the next parameter after the path");
  // Rebuilds the visit by the same rule as the redirect: the fragment is joined on only if the
  // path has no "#" yet.
  std::string requested(path);
  if (!fragment.empty() && requested.find('#') == std::string::npos)
    requested += "#" + std::string(fragment);
  support::expect(decode_component(rest.substr(separator.size())) == requested,
                  "next decodes back to the visit");
  return 0;
}
