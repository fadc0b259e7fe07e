/*
 * Checks the URL codec in layers: escaping of one component, splitting of a raw URL, then whole
 * locations decoded against a model and encoded again. The fixture builds its model anew for each
 * test, and its helper turns a canonical URL or an error into one string, so a single table can
 * hold both outcomes. Errors are compared by their full text, so changed wording fails here too.
 */
#include "location/codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "location/tests/location_fixtures.h"
#include "route/url_text.h"

namespace telso {
namespace {

using namespace location_fixtures;
using K = ParamKindTag;

std::string err(const LocationError& e) {
  return location_error_text(e);
}

TEST(UrlComponents, StrictDecodeAndTwoEncoders) {
  EXPECT_EQ(*decode_url_component("a%2Fb+c"), "a/b+c");
  EXPECT_EQ(err(decode_url_component("a b").error()),
            "Syntax: raw URL byte; fix: percent-encode spaces, controls and non-ASCII text");
  EXPECT_EQ(err(decode_url_component("%4").error()),
            "Escape: percent escape; fix: write two hexadecimal digits after every percent sign");
  // The escape itself is well formed; C3 opens a two-byte UTF-8 sequence that is cut short, so the
  // refusal comes from the UTF-8 check.
  EXPECT_EQ(err(decode_url_component("%C3").error()),
            "Utf8: escaped bytes; fix: encode valid UTF-8 text");
  // The codec's encoder escapes the marks the URL helpers' encoder keeps.
  EXPECT_EQ(encode_url_component("!'()* /"), "%21%27%28%29%2A%20%2F");
  EXPECT_EQ(encode_uri_component("!'()* /"), "!'()*%20%2F");
  EXPECT_EQ(encode_url_component("a-._~Z9"), "a-._~Z9");
}

TEST(ParseLocationUrl, Refusals) {
  struct Case {
    const char* url;
    const char* want;
  };
  // An empty pair, between two ampersands or after a trailing one, has no text to name, so its
  // error shows nothing between the colon and the semicolon.
  const Case cases[] = {
      {"/a?x=1&&y=2", "Syntax: ; fix: write each query parameter as name=value"},
      {"/a?x=1&", "Syntax: ; fix: write each query parameter as name=value"},
      {"/a?flag", "Syntax: flag; fix: write each query parameter as name=value"},
      {"/a?x=1&x=2", "Duplicate: x; fix: supply each parameter exactly once"},
      {"/a?x=%2",
       "Escape: percent escape; fix: write two hexadecimal digits after every percent sign"},
      {"/a?x=a b", "Syntax: raw URL byte; fix: percent-encode spaces, controls and non-ASCII text"},
      {"/a#f", "Syntax: fragment; fix: this trial accepts path and typed query only"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_location_url(c.url);
    ASSERT_FALSE(parsed) << c.url;
    EXPECT_EQ(err(parsed.error()), c.want) << c.url;
  }
  auto plus = parse_location_url("/a?x=a+b&y=");
  ASSERT_TRUE(plus);
  EXPECT_EQ(plus->query.at("x"), "a+b");
  EXPECT_EQ(plus->query.at("y"), "");
  EXPECT_TRUE(parse_location_url("/a?")->query.empty());
}

class CodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DestinationDecl feed = dest("feed", "/");
    feed.placements = {kStack, kContext};
    DestinationDecl me = dest("me", "/me");
    me.placements = {kStack, kContext};
    // B and a make the canonical order visible: in the cases below they come out as B, _outlet.m,
    // a, which is byte order (0x42, 0x5F, 0x61) and not the order of declaration or input.
    DestinationDecl item = dest("item", "/item/:id",
                                {param("id", K::U64), param("u", K::Binary64Unsigned, false),
                                 param("s", K::Binary64Signed, false), param("b", K::Bool, false),
                                 enum_param("e", {"x", "y"}, false), param("t", K::Text, false),
                                 param("B", K::Text, false), param("a", K::Text, false)});
    item.contexts = {"feed", "me"};
    item.implied_context = "feed";
    item.outlets = {"m", "side"};
    DestinationDecl panel = dest("panel", "/panel", {param("q", K::Text, false)});
    // A panel can sit in the outlet m that panels themselves declare, so it can nest in itself;
    // the depth test builds its chain from this.
    panel.placements = {kStack, outlet("m"), outlet("side")};
    panel.outlets = {"m"};
    decls_ = {feed, me, item, panel};
    auto model = location_model_build(decls_, {});
    // A fatal failure in SetUp keeps the test body from running, so decode never meets an empty
    // model_.
    ASSERT_TRUE(model) << err(model.error());
    model_.emplace(std::move(*model));
  }
  // Decodes and encodes again, and returns the canonical URL or the error text of whichever step
  // failed. It uses the fragment variants, so a "#" part is carried through where
  // parse_location_url would refuse it.
  std::string decode(std::string_view url) {
    auto location = decode_location_url_with_fragment(*model_, url);
    if (!location) return err(location.error());
    auto text = encode_location_url_with_fragment(*model_, *location);
    return text ? *text : err(text.error());
  }
  // Declared before model_ and so destroyed after it: the declarations outlive the model built
  // from them.
  std::vector<DestinationDecl> decls_;
  std::optional<LocationModel> model_;
};

TEST_F(CodecTest, TypedParametersRoundTrip) {
  struct Case {
    const char* url;
    const char* want;  // the canonical text, or the error
  };
  const char* u_fix = "; fix: use an exact binary64 unsigned integer (0..=9007199254740991)";
  const char* s_fix =
      "; fix: use an exact binary64 signed integer (-9007199254740991..=9007199254740991)";
  // The path id may have leading zeros and loses them in the canonical text (007 becomes 7), while
  // u refuses 007. The large ids are 2^64 - 1, the last that fits, and 2^64, which overflows; u
  // and s stop at 2^53 - 1.
  const Case cases[] = {
      {"/item/007", "/item/7"},
      {"/item/18446744073709551615", "/item/18446744073709551615"},
      {"/item/18446744073709551616", "Type: id; fix: use an unsigned 64-bit decimal integer"},
      {"/item/x", "Type: id; fix: use an unsigned 64-bit decimal integer"},
      {"/item/1?u=0", "/item/1?u=0"},
      {"/item/1?u=9007199254740991", "/item/1?u=9007199254740991"},
      {"/item/1?u=9007199254740992", "Type: u"},
      {"/item/1?u=007", "Type: u"},
      {"/item/1?u=", "Type: u"},
      {"/item/1?s=-9007199254740991", "/item/1?s=-9007199254740991"},
      {"/item/1?s=-0", "Type: s"},
      {"/item/1?s=-", "Type: s"},
      {"/item/1?s=+5", "Type: s"},
      {"/item/1?b=true", "/item/1?b=true"},
      {"/item/1?b=1", "Type: b; fix: use true or false"},
      {"/item/1?e=y", "/item/1?e=y"},
      {"/item/1?e=z", "Type: e; fix: use one of the declared enum values"},
      {"/item/1?t=a%2Fb%3F%3D%26!", "/item/1?t=a%2Fb%3F%3D%26%21"},
      {"/item/1?zz=1", "UnknownParameter: zz; fix: use a parameter declared on this destination"},
      {"/item/1?id=2", "Duplicate: id; fix: put a path parameter only in the path"},
      {"/nowhere", "UnknownRoute: /nowhere; fix: open a URL the app declares"},
      {"//item/1",
       "Syntax: path; fix: use an origin-relative path without a fragment or backslash"},
      {"/item\\1",
       "Syntax: path; fix: use an origin-relative path without a fragment or backslash"},
      {"/item/1#a b", "/item/1#a%20b"},
      {"/item/1#", "/item/1"},
      {"/item/1?a=1&B=2&_outlet.m=%2Fpanel", "/item/1?B=2&_outlet.m=%2Fpanel&a=1"},
      {"/item/1?_outlet.Main=%2Fpanel", "Syntax: _outlet.Main; fix: use a declared outlet name"},
      {"/item/1?_context=%2F", "/item/1"},  // the implied context is dropped
      {"/item/1?_context=%2Fme", "/item/1?_context=%2Fme"},
  };
  for (const Case& c : cases) {
    const std::string got = decode(c.url);
    // A canonical URL starts with a slash. This test must come first: such a URL holds no "fix"
    // either, so the next branch would add an error ending to it.
    if (std::string(c.want).find(':') == std::string::npos || c.want[0] == '/') {
      EXPECT_EQ(got, c.want) << c.url;
    } else if (std::string(c.want).find("fix") == std::string::npos) {
      // Index 6 is the letter after "Type: ", so "Type: u" selects the unsigned ending and "Type:
      // s" the signed one.
      const std::string fix = c.want[6] == 'u' ? u_fix : s_fix;
      EXPECT_EQ(got, std::string(c.want) + fix) << c.url;
    } else {
      EXPECT_EQ(got, c.want) << c.url;
    }
  }
}

TEST_F(CodecTest, CanonicalTextIsAFixedPoint) {
  for (const char* url : {"/item/1?_outlet.m=%2Fpanel%3Fq%3Da%2520b&t=x", "/me", "/item/9?e=x#f"}) {
    const std::string once = decode(url);
    EXPECT_EQ(decode(once), once) << url;
  }
}

TEST_F(CodecTest, TreeLimits) {
  // An outlet chain of levels 0 to 7 decodes; an eighth nested outlet does not.
  std::string url = "/panel";
  // Each pass wraps the URL so far as an outlet value, from the innermost panel outwards, so seven
  // passes give eight panels. Earlier escapes are escaped again, "%2F" becoming "%252F".
  for (int level = 0; level < 7; ++level) url = "/panel?_outlet.m=" + encode_url_component(url);
  EXPECT_EQ(decode(url).substr(0, 6), "/panel");
  url = "/panel?_outlet.m=" + encode_url_component(url);
  EXPECT_EQ(decode(url),
            "Limit: location tree; fix: reduce nesting below 8 levels and size to 64 destinations");
}

}  // namespace
}  // namespace telso

namespace telso {
namespace {

// A root with seven outlets, each holding eight outlets of its own: 64
// destinations in all.
TEST(LocationCodec, SixtyFourDestinations) {
  using namespace location_fixtures;
  DestinationDecl node = dest("node", "/n/:k", {param("k", ParamKindTag::Text)});
  for (const char* name : {"o1", "o2", "o3", "o4", "o5", "o6", "o7", "o8", "o9"}) {
    node.outlets.emplace_back(name);
    node.placements.push_back(outlet(name));
  }
  const std::vector<DestinationDecl> decls{node};
  auto model = location_model_build(decls, {});
  ASSERT_TRUE(model) << location_error_text(model.error());
  // Each child holds the given number of grandchildren, so the total is 1 + c + c * g: 1 + 7 + 56
  // = 64 for (7, 8) and 1 + 8 + 64 = 73 for (8, 8). Both trees have three levels, so size and not
  // depth decides.
  const auto tree = [](int children, int grandchildren) {
    std::string url = "/n/root";
    for (int c = 1; c <= children; ++c) {
      std::string child = "/n/c";
      for (int g = 1; g <= grandchildren; ++g)
        child += (g == 1 ? "?" : "&") + std::string("_outlet.o") + std::to_string(g) + "=" +
                 encode_url_component("/n/g");
      url += (c == 1 ? "?" : "&") + std::string("_outlet.o") + std::to_string(c) + "=" +
             encode_url_component(child);
    }
    return url;
  };
  EXPECT_TRUE(decode_location_url(*model, tree(7, 8)).ok());
  const auto over = decode_location_url(*model, tree(8, 8));  // 73 destinations
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(location_error_text(over.error()),
            "Limit: location tree; fix: reduce nesting below 8 levels and size to 64 destinations");
}

}  // namespace
}  // namespace telso
