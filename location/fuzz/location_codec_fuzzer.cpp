// Fuzzes the location codec: any text that decodes encodes to a canonical
// text that decodes to the same location and encodes to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "location/codec.h"
#include "location/location_tree.h"
#include "location/tests/location_fixtures.h"
#include "support/check.h"

namespace {

using namespace telso;
using namespace telso::location_fixtures;
using K = ParamKindTag;

// Built once and kept for later inputs. The set mixes a root pattern, a typed path parameter,
// optional parameters of the other kinds, contexts with one implied, a parent and outlets.
const std::vector<DestinationDecl>& decls() {
  static const std::vector<DestinationDecl> all = [] {
    DestinationDecl feed = dest("feed", "/");
    feed.placements = {kStack, kContext};
    DestinationDecl me = dest("me", "/me", {param("tab", K::Text, false)});
    me.placements = {kStack, kContext};
    DestinationDecl item = dest("item", "/item/:id",
                                {param("id", K::U64), param("u", K::Binary64Unsigned, false),
                                 param("s", K::Binary64Signed, false), param("b", K::Bool, false),
                                 enum_param("e", {"x", "y"}, false), param("t", K::Text, false)});
    item.contexts = {"feed", "me"};
    item.implied_context = "feed";
    item.outlets = {"m", "side"};
    item.parent = "feed";
    DestinationDecl panel = dest("panel", "/panel/:p", {param("p", K::Text)});
    // A panel may stand in outlet "m" and owns an outlet "m" itself, so panels can nest inside
    // panels and reach the tree limits.
    panel.placements = {kStack, outlet("m"), outlet("side")};
    panel.outlets = {"m"};
    DestinationDecl docs = dest("docs", "/docs/:page", {param("page", K::Text)});
    return std::vector<DestinationDecl>{feed, me, item, panel, docs};
  }();
  return all;
}

const LocationModel& model() {
  static const LocationModel built = [] {
    // The page "b c" holds a space, which has to be escaped in a URL. Having a static page also
    // makes match_destination compare candidates instead of returning its first fit.
    auto m = location_model_build(decls(), {{"docs", {"a", "b c"}}});
    support::expect(m.ok(), "the fuzz model builds");
    return std::move(m).value();
  }();
  return built;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto location = decode_location_url_with_fragment(model(), text);
  // Refusing a text is a valid outcome; the checks below apply only to text that decodes.
  if (!location) return 0;
  auto encoded = encode_location_url_with_fragment(model(), *location);
  support::expect(encoded.ok(), "a decoded location encodes");
  auto again = decode_location_url_with_fragment(model(), *encoded);
  support::expect(again.ok(), "a canonical text decodes");
  // Location equality covers context, fragment and nested outlets too, so losing one of them in
  // the round trip fails here.
  support::expect(*again == *location, "decoding the canonical text gives the same location");
  auto twice = encode_location_url_with_fragment(model(), *again);
  support::expect(twice.ok() && *twice == *encoded, "the canonical text is a fixed point");
  return 0;
}
