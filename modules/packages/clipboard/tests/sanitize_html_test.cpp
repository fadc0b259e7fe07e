/*
 * Checks sanitize_html against tables of inputs and the exact output expected for each. The tables
 * go through expect_all and sanitized, which turn text into bytes and back, while the tests of
 * refusals call the function directly to see its status. Some results look odd but are meant as
 * they stand, because the sanitiser keeps tags balanced without applying a browser's rules for
 * implied closing tags.
 */
#include "modules/packages/clipboard/sanitize_html.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace telso::clipboard {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A refusal fails the test and gives a marker text, so the comparison that follows fails too
// without reading a missing result.
std::string sanitized(std::string_view html) {
  auto out = sanitize_html(bytes(html));
  EXPECT_TRUE(out.ok()) << html;
  if (!out.ok()) return "<refused>";
  return std::string(out->begin(), out->end());
}

struct Case {
  std::string_view in;
  std::string_view out;
};

// Prints the input on a mismatch, since the cases of a table share one source line.
void expect_all(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(sanitized(c.in), c.out) << "input: " << c.in;
}

// Covers balancing as well as attributes. A second "<li>" doesn't close the first, so both are
// closed, nested, at "</ul>". The ">" inside the quoted style value doesn't end the tag, whereas
// the unterminated quote swallows everything after it.
TEST(SanitizeHtml, KeptElementsLoseTheirAttributesAndAreClosed) {
  expect_all({
      {"", ""},
      {"<P CLASS=x>hi", "<p>hi</p>"},
      {"<b><i>x</b>y", "<b><i>x</i></b>y"},
      {"</p>x", "x"},
      {"<div onclick='x'>t</div>", "<div>t</div>"},
      {"<span style='a>b'>t", "<span>t</span>"},
      {"<br>a<hr/>b</br>", "<br>a<hr>b"},
      {"<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>d</td></tr></tbody></table>",
       "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>d</td></tr></tbody></table>"},
      {"<ul><li>a<li>b</ul>", "<ul><li>a<li>b</li></li></ul>"},
      {"<blockquote><pre><code>c</code></pre></blockquote>",
       "<blockquote><pre><code>c</code></pre></blockquote>"},
      {"<h1>1</h1><h6 id=z>6</h6><em>e</em><strong>s</strong><u>u</u><ol></ol>",
       "<h1>1</h1><h6>6</h6><em>e</em><strong>s</strong><u>u</u><ol></ol>"},
      {"<font color=red>f</font><img src=x onerror=alert(1)>", "f"},
      {"<b attr=\"unterminated>rest", ""},
      {"keep<b", "keep"},
      {"<b x y=1 z = '2' / >t", "<b>t</b>"},
      {"<b =x>t", "<b>t</b>"},
  });
}

// The content ends at the first closing tag of the same name, so "</script>" inside an svg doesn't
// end the svg. A closing tag cut off before its ">" ends nothing, and the rest is lost.
TEST(SanitizeHtml, RemovedElementsTakeTheirContent) {
  expect_all({
      {"<script>x</script>y", "y"},
      {"<SCRIPT>x</Script >y", "y"},
      {"<style>a{}", ""},
      {"<script>a</scriptx>b</script>c", "c"},
      {"<svg><script>x</script></svg>after", "after"},
      {"<iframe src=x></iframe><object></object><math></math><template></template>t", "t"},
      {"<noscript>n</noscript><textarea>t</textarea><title>t</title><xmp>x</xmp>ok", "ok"},
      {"<noembed>n</noembed><noframes>f</noframes>ok", "ok"},
      {"<script>x</script", ""},
      {"<script>x</scr", ""},
      {"</script>y", "y"},
  });
}

// References are decoded once and escaped again, so the apostrophe comes out as "&#39;" however it
// was written. Unknown names such as "&nbsp;" are plain text, and their "&" is escaped.
TEST(SanitizeHtml, TextIsEscapedAndReferencesNormalised) {
  expect_all({
      {"a < b & c", "a &lt; b &amp; c"},
      {"<<p>", "&lt;<p></p>"},
      {"< 3", "&lt; 3"},
      {"</ x", "&lt;/ x"},
      {"<", "&lt;"},
      {"x>y\"z'w", "x&gt;y&quot;z&#39;w"},
      {"&amp;&lt;&gt;&quot;&apos;", "&amp;&lt;&gt;&quot;&#39;"},
      {"&#0;|&#xD800;|&#99999999;", "\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD"},
      {"&#x41", "A"},
      {"&#65;&#X42;&#x;&#;", "AB&amp;#x;&amp;#;"},
      {"&nbsp;", "&amp;nbsp;"},
      {"&AMP;", "&amp;AMP;"},
      {"&#x26;lt;", "&amp;lt;"},
      {std::string_view("a\0b", 3),
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  });
}

// In "<!-->x" the search for the end starts after "<!--", finds nothing in ">x" and drops it all.
TEST(SanitizeHtml, CommentsAndDeclarationsAreDropped) {
  expect_all({
      {"<!-- c -->x", "x"},
      {"<!-- open", ""},
      {"<!-->x", ""},
      {"<!DOCTYPE html>x", "x"},
      {"<?xml x?>x", "x"},
      {"<!x", ""},
  });
}

// Links are judged after decoding and after control characters are removed, so a tab written as a
// reference vanishes from "https" while a split "javascript:" is still refused. The stray quote in
// the last case reads as an attribute of its own and is dropped.
TEST(SanitizeHtml, LinksKeepOnlyACheckedHref) {
  expect_all({
      {"<a href=\"https://Example.com/?a=1&b=2\">l</a>",
       "<a href=\"https://Example.com/?a=1&amp;b=2\">l</a>"},
      {"<a HREF='  mailto:me@x.test '>m</a>", "<a href=\"mailto:me@x.test\">m</a>"},
      {"<a href=HTTP://x.test>u</a>", "<a href=\"HTTP://x.test\">u</a>"},
      {"<a href=\"javascript:alert(1)\">j</a>", "<a>j</a>"},
      {"<a href=\"java&#x0A;script:alert(1)\">j</a>", "<a>j</a>"},
      {"<a href=\"data:text/html,x\">d</a>", "<a>d</a>"},
      {"<a href=\"/relative\">r</a><a href=\"#f\">f</a>", "<a>r</a><a>f</a>"},
      {"<a href=\"ht&#9;tps://x.test\">t</a>", "<a href=\"https://x.test\">t</a>"},
      {"<a href=\"https://a.test\" href=\"javascript:x\">two</a>",
       "<a href=\"https://a.test\">two</a>"},
      {"<a hreff=\"https://a.test\">n</a>", "<a>n</a>"},
      {"<b href=\"https://a.test\">b</b>", "<b>b</b>"},
      {"<a href=\"https://a.test/\"\">q</a>", "<a href=\"https://a.test/\">q</a>"},
  });
}

TEST(SanitizeHtml, TheOpenStackHoldsAtMost256Elements) {
  std::string in, expected;
  for (int i = 0; i < 257; ++i) in += "<div>" + std::to_string(i);
  // The 257th "<div>" finds the stack full, so its number 256 appears without a tag and 256
  // closing tags follow.
  for (int i = 0; i < 257; ++i) expected += (i < 256 ? "<div>" : "") + std::to_string(i);
  for (int i = 0; i < 256; ++i) expected += "</div>";
  EXPECT_EQ(sanitized(in), expected);
  // Void elements are never held, so they pass a full stack.
  EXPECT_EQ(sanitized(in + "<br>"), expected.substr(0, expected.size() - 256 * 6) + "<br>" +
                                        expected.substr(expected.size() - 256 * 6));
}

TEST(SanitizeHtml, RefusesInvalidUtf8BeforeTheSizeLimit) {
  EXPECT_EQ(sanitize_html(bytes("ok \xC3")).error(), TELSO_CLIPBOARD_INVALID_UTF8);
  // These bytes encode the surrogate U+D800, which UTF-8 doesn't allow.
  EXPECT_EQ(sanitize_html(bytes("\xED\xA0\x80")).error(), TELSO_CLIPBOARD_INVALID_UTF8);
  std::vector<std::uint8_t> huge(TELSO_CLIPBOARD_MAX_BYTES + 1, 'a');
  EXPECT_EQ(sanitize_html(huge).error(), TELSO_CLIPBOARD_PAYLOAD_TOO_LARGE);
  // Now both rules are broken, which shows that the encoding is judged first.
  huge.back() = 0xFF;
  EXPECT_EQ(sanitize_html(huge).error(), TELSO_CLIPBOARD_INVALID_UTF8);
  // Removing the bad last byte leaves exactly the largest accepted size, all of it valid.
  huge.pop_back();
  EXPECT_TRUE(sanitize_html(huge).ok());
}

}  // namespace
}  // namespace telso::clipboard
