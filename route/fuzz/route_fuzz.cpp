// Fuzzes URL normalisation, route matching and the router's operations: the
// input's first lines declare a route table, the rest are URLs to navigate to.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "route/route_match.h"
#include "route/router_ops.h"
#include "route/url_text.h"
#include "support/check.h"
#include "support/unicode.h"

namespace {

using namespace telso;

// The views point into the caller's buffer and copy nothing, so they are good only while the input
// is. At most 64 lines are kept and the rest is dropped. A final newline adds no empty line, but
// one in the middle stays: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty() && out.size() < 64) {
    const std::size_t nl = text.find('\n');
    out.push_back(text.substr(0, nl));
    // Without this stop npos + 1 would wrap to 0, and the last line would be pushed again until
    // the cap.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// "<flags> <pattern>[|v1|v2...]": flags t (tab), n (notfound), s (static
// values follow), a digit (the parent's index).
RouteDecl decl_of(std::string_view line, std::size_t index) {
  RouteDecl r;
  r.name = "r" + std::to_string(index);
  const std::size_t space = line.find(' ');
  const std::string_view flags = line.substr(0, space);
  std::string_view rest =
      space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  for (const char f : flags) {
    if (f == 't') r.tab = true;
    if (f == 'n') r.notfound = true;
    // The digit is not checked here: it may name the route itself or an index past the table,
    // which compile_route_table then refuses. Of several digits the last wins.
    if (f >= '0' && f <= '9') r.parent = static_cast<std::uint32_t>(f - '0');
    if (f == 's') r.static_values.emplace();
  }
  std::vector<std::string_view> pieces;
  while (true) {
    const std::size_t bar = rest.find('|');
    pieces.push_back(rest.substr(0, bar));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  r.pattern = std::string(pieces.front());
  // Pieces after the first count only with the s flag: "s1 /u/:id|a|b" gives parent 1, pattern
  // "/u/:id" and the values a and b.
  if (r.static_values) r.static_values->assign(pieces.begin() + 1, pieces.end());
  return r;
}

void check_state(const RouterState& state) {
  support::expect(state.next <= kLastVisitId + 1, "entry ids stay below 2^53");
  for (const Tab& t : state.tabs)
    for (const Visit& v : t.stack) {
      support::expect(v.id < state.next, "every visit's id was allocated");
      support::expect(!is_network_path(v.url), "a visit url is never a network path");
      support::expect(normalize_url(v.url) == v.url, "a visit url is normalised");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> lines = lines_of(text);
  RouteTable routes;
  std::size_t i = 0;
  for (; i < lines.size() && lines[i] != "--"; ++i) routes.push_back(decl_of(lines[i], i));

  // Runs over the declarations and the separator too, and before the table is checked, so a
  // refused table still exercises the text functions.
  for (const std::string_view line : lines) {
    const std::string once = normalize_url(line);
    support::expect(normalize_url(once) == once, "normalisation is idempotent");
    support::expect(support::is_valid_utf8(percent_decode(line, PlusSign::AsSpace)),
                    "decoded text is UTF-8");
  }

  if (!compile_route_table(routes).ok()) return 0;
  RouterState state;
  std::uint64_t dismiss = 0;
  // The increment steps over the "--" line. Without one, i already equals the line count and no
  // URL is navigated.
  for (++i; i < lines.size(); ++i) {
    const std::string_view url = lines[i];
    if (const auto m = match_route_path(routes, normalize_url(url))) {
      support::expect(m->route < routes.size(), "a match names a route");
      support::expect(m->params.size() == route_params_template(routes).size(),
                      "a match holds the whole template");
    }
    RouterOutcome o;
    // The first byte picks the operation: '/' is 47, and 47 % 8 is 7, so it goes to
    // router_open_or_keep. An empty line takes case 0, which keeps front() and the substr(1) of
    // case 4 off empty text.
    switch (url.empty() ? 0 : static_cast<unsigned char>(url.front()) % 8) {
      case 0:
        o = router_open(routes, state, url);
        break;
      case 1:
        o = router_push(routes, state, url);
        break;
      case 2:
        o = router_replace(routes, state, url, {"q"});
        break;
      case 3:
        o = router_back(state);
        break;
      case 4:
        o = router_select(routes, state, url.substr(1));
        break;
      case 5:
        o = router_go(routes, state, url);
        break;
      case 6:
        o = router_dismiss(state, dismiss++ % 8);
        break;
      default:
        o = router_open_or_keep(routes, state, url);
        break;
    }
    check_state(o.state);
    state = std::move(o.state);
  }
  return 0;
}
