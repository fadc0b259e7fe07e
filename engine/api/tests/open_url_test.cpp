#include "engine/api/open_url.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

TEST(LocationTextForOpen, SchemesAndPaths) {
  struct Case {
    const char* text;
    const char* location;
  };
  const Case cases[] = {
      // Texts the router reads as they are.
      {"/notes/1", "/notes/1"},
      {"/a:b/../c", "/a:b/../c"},  // a '/' before the first ':'
      {"notes", "notes"},          // no ':' at all
      {"", ""},
      {"https://example.test/a", "https://example.test/a"},
      {"HtTpS://example.test/a", "HtTpS://example.test/a"},
      {"http:x", "http:x"},
      // The framework's own scheme and other well-formed ones.
      {"telso3:///notes/1#top", "/notes/1#top"},
      {"telso3:///", "/"},
      {"telso3:", "/"},
      {"telso3:notes/1", "/notes/1"},
      {"telso3://host/notes", "/host/notes"},
      {"telso3:///a/./b/../c?x y#f g", "/a/c?x%20y#f%20g"},
      {"telso3:///a#", "/a#"},
      {"telso3:///a#b#c", "/a#b#c"},
      {"Tel.so+3-x:/a\\b", "/a/b"},
      {" telso3:///a \t", "/a"},  // outer spaces and inner tabs are not part of a URL
      {"telso3:///a\nb", "/ab"},
      // A web URL with padding in front is read as a URL: its path.
      {" https://example.test/a/../b?q=1#top", "/b#top"},
      {" http://example.test", "/"},
      {" http:\\\\example.test\\x", "/x"},
      // Not a scheme: normalised as a path.
      {"9telso:/x", "/9telso:/x"},
      {"a b:/x", "/a%20b:/x"},
      {":x", "/:x"},
      {" :x", "/%20:x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(location_text_for_open(c.text), c.location) << "[" << c.text << "]";
  }
}

}  // namespace
}  // namespace telso
