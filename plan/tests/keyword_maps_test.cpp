/*
 * Checks the small readers that classify style and property text: names against registries,
 * keywords, colours, lengths, detents, view boxes and template keys. Most tests are tables of an
 * input and its expected verdict, with accepted and refused forms side by side to mark the
 * boundary. Some readers keep state in an argument the caller passes, such as a cursor, a flag or
 * an agreed keyword, and there the order of the calls is part of what is tested. The rest cover
 * refusal texts and the check that a code body reads only its item.
 */
#include "plan/keyword_maps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plan/assembler.h"
#include "plan/node_facts.h"
#include "plan/property_registry.h"
#include "plan/shared_readers.h"
#include "plan/template_readers.h"

namespace telso {
namespace {

// The expected pair is a group and a member within it: "border_color_left" is member 3 of group
// 32. No match is {255, 0}. Names must match exactly, so "Opacity", a bare "border_color_" and the
// incomplete "border_radius_top" all fail.
TEST(KeywordMaps, PaintProperties) {
  struct Case {
    const char* name;
    PaintProperty expected;
  };
  const Case cases[] = {
      {"background_color", {0, 0}},
      {"transition", {18, 0}},
      {"layout_transition", {18, 0}},
      {"scroll_edge_effect_hidden", {31, 0}},
      {"border_color_left", {32, 3}},
      {"border_radius_top_left", {33, 0}},
      {"border_radius_bottom_left", {33, 3}},
      {"r", {34, 0}},
      {"stroke_opacity", {34, 2}},
      {"border_color_", {255, 0}},
      {"border_radius_top", {255, 0}},
      {"width", {255, 0}},
      {"Opacity", {255, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(match_style_property(c.name), c.expected) << c.name;
}

// The two lists follow different rules. A role ignores case, accepts blank text and needs just one
// known word, so "foo  tabpanel" passes and "foo bar" does not. The navigation bar is case
// sensitive and refuses empty text. A capability without a list accepts the text as it is.
TEST(KeywordMaps, KeywordLists) {
  const Capability role = Capability::prop(kPropGroupRole, 0);
  const Capability bar = Capability::prop(kPropGroupNamed, kPropNavigationBar);
  struct Case {
    Capability capability;
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {role, "image", true},
      {role, "IMG", true},
      {role, "Button", true},
      {role, " \t ", true},
      {role, "", true},
      {role, "foo bar", false},
      {role, "foo  tabpanel", true},
      {role, "graphics-symbol", true},
      {bar, "auto", true},
      {bar, "transparent", true},
      {bar, "Auto", false},
      {bar, "", false},
      {Capability::prop(kPropGroupNamed, 0), "anything", true},
      {Capability::of(CapabilityKind::Core), "anything", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value_matches_keyword_list(c.capability, c.text), c.expected) << c.text;
  }
}

TEST(KeywordMaps, LiteralSlotSetAndCallAllowlist) {
  const uint16_t members[] = {1, 5, 7, 8, 12, 17, 19, 44, 47, 56, 58, 71, 75, 86};
  // Many of these lie right beside or between members, such as 6 between 5 and 7, or 45 and 46
  // between 44 and 47, so a range drawn too wide shows up.
  const uint16_t others[] = {0, 6, 9, 11, 18, 45, 46, 57, 72, 74, 87, 200};
  for (uint16_t s : members) EXPECT_TRUE(style_property_in_literal_set(s)) << s;
  for (uint16_t s : others) EXPECT_FALSE(style_property_in_literal_set(s)) << s;

  constexpr uint8_t kCall = 0x21;
  EXPECT_TRUE(style_call_allowed(31, 1, kCall, 22));   // display, includes
  EXPECT_TRUE(style_call_allowed(111, 1, kCall, 22));  // animation, includes
  EXPECT_TRUE(style_call_allowed(56, 1, kCall, 24));   // border_color_left, first
  // Starting from the accepted call (31, 1, kCall, 22), the refusals with 31 change one argument
  // each, so every argument is shown to count. The row with 64 shows that 24 is allowed for some
  // properties, such as 56, and not for others.
  EXPECT_FALSE(style_call_allowed(31, 0, kCall, 22));  // a property binding
  EXPECT_FALSE(style_call_allowed(31, 1, 0x20, 22));   // not a Call
  EXPECT_FALSE(style_call_allowed(64, 1, kCall, 24));  // font_size with first
  EXPECT_FALSE(style_call_allowed(31, 1, kCall, 63));
}

// A plain colour is "#" with six or eight hex digits in either case; the three-digit form and a
// leading space are refused. light-dark needs two such colours and tolerates spaces around them.
TEST(KeywordMaps, ColourLiterals) {
  struct Case {
    const char* text;
    bool colour;
  };
  const Case cases[] = {
      {"#A0B1C2", true},
      {"#a0b1c2d3", true},
      {"#abc", false},
      {" #a0b1c2", false},
      {"#a0b1cg", false},
      {"light-dark(#000000, #ffffff)", true},
      {"light-dark( #000000 ,#ffffffff )", true},
      {"light-dark(#000000)", false},
      {"light-dark(#000000, red)", false},
      {"red", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_colour_literal(c.text), c.colour) << c.text;

  Plan plan;
  plan.strings = StringPool::from_texts({"#A0B1C2", "red"});
  EXPECT_EQ(colour_literal_of(plan, 0, false), "#A0B1C2");
  // The same text that is a colour one line above gives nothing once the last argument is true.
  EXPECT_EQ(colour_literal_of(plan, 0, true), std::nullopt);
  EXPECT_EQ(colour_literal_of(plan, 1, false), std::nullopt);
  // An id past the pool ends the process instead of returning nothing, so callers must pass a
  // valid id. The cast to void marks the result as deliberately unused.
  EXPECT_DEATH((void)colour_literal_of(plan, 9, false), "string id 9 of 2");
}

TEST(KeywordMaps, LengthsAndNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(is_grid_length(Value::number(0.015625)));  // 1/64
  // 0.01 lies below the 1/64 (0.015625) accepted above, so a positive number alone is not enough.
  EXPECT_FALSE(is_grid_length(Value::number(0.01)));
  EXPECT_FALSE(is_grid_length(Value::number(-1)));
  EXPECT_FALSE(is_grid_length(Value::number(inf)));
  EXPECT_TRUE(is_grid_length(Value::text("12px")));
  // Exponents are read as part of the number, so this is 10px.
  EXPECT_TRUE(is_grid_length(Value::text("1e1px")));
  EXPECT_FALSE(is_grid_length(Value::text("-1px")));
  EXPECT_FALSE(is_grid_length(Value::text("12")));
  EXPECT_FALSE(is_grid_length(Value::text(".px")));
  EXPECT_FALSE(is_grid_length(Value::boolean(true)));

  EXPECT_TRUE(is_px_text(Value::number(3)));
  EXPECT_TRUE(is_px_text(Value::text("12px")));
  EXPECT_TRUE(is_px_text(Value::text("-1.5e2px")));
  // This reader looks at the form alone and takes an infinite length, unlike is_grid_length with
  // an infinite number and parse_length_suffix with the same text.
  EXPECT_TRUE(is_px_text(Value::text("infpx")));
  EXPECT_FALSE(is_px_text(Value::text("px")));
  EXPECT_FALSE(is_px_text(Value::text("12 px")));
  EXPECT_FALSE(is_px_text(Value::text("12%")));
  EXPECT_FALSE(is_px_text(Value::none()));

  EXPECT_FALSE(text_has_no_percent(Value::text("50%")));
  EXPECT_TRUE(text_has_no_percent(Value::text("50px")));
  // A value that is not text has no percent sign, so it counts as true.
  EXPECT_TRUE(text_has_no_percent(Value::number(50)));

  LengthWordCursor cursor{"  10px 50% auto -0px 10PX -1% "};
  std::vector<LengthWord> words;
  while (auto w = next_length_word(cursor)) words.push_back(*w);
  using W = LengthWord;
  // The unit may be in upper case, and "-0px" passes because minus zero is not below zero, while
  // "-1%" is invalid. An invalid word does not end the walk; the words after "auto" are still
  // read.
  EXPECT_EQ(words, (std::vector<W>{W::Px, W::Percent, W::Invalid, W::Px, W::Px, W::Invalid}));
  LengthWordCursor blank{" \t "};
  EXPECT_EQ(next_length_word(blank), std::nullopt);
}

TEST(KeywordMaps, TextPredicates) {
  EXPECT_TRUE(is_none_text(Value::text("none")));
  EXPECT_FALSE(is_none_text(Value::number(0)));
  // Anything that is not the text "flex" passes, numbers included, so a true answer does not mean
  // the value is text.
  EXPECT_TRUE(is_not_flex_text(Value::number(0)));
  EXPECT_FALSE(is_not_flex_text(Value::text("flex")));
  EXPECT_TRUE(is_column_direction_text(Value::text("column-reverse")));
  EXPECT_FALSE(is_column_direction_text(Value::text("row")));
  bool reverse = false;
  note_reverse_direction(reverse, Value::text("row"));
  EXPECT_FALSE(reverse);
  note_reverse_direction(reverse, Value::text("row-reverse"));
  // The note functions can set the flag but do not clear it: "row" after "row-reverse" leaves it
  // true. The caller has to start it at false.
  note_reverse_direction(reverse, Value::text("row"));
  EXPECT_TRUE(reverse);
  bool seen = false;
  note_text_match(seen, "grid", Value::text("grid"));
  EXPECT_TRUE(seen);

  std::optional<std::string> agreed;
  // Surrounding spaces are dropped, and "none" is accepted without being stored. The first other
  // keyword, here "opacity 1s", becomes the agreed one; later values must equal it, and a number
  // does not agree.
  EXPECT_TRUE(agree_on_keyword(agreed, Value::text(" none ")));
  EXPECT_EQ(agreed, std::nullopt);
  EXPECT_TRUE(agree_on_keyword(agreed, Value::text(" opacity 1s ")));
  EXPECT_EQ(agreed, "opacity 1s");
  EXPECT_TRUE(agree_on_keyword(agreed, Value::text("opacity 1s")));
  EXPECT_FALSE(agree_on_keyword(agreed, Value::text("opacity 2s")));
  EXPECT_FALSE(agree_on_keyword(agreed, Value::number(1)));

  // The trimmed text decides whether it is a keyword, but the text comes back with its spaces.
  // That is why " inherit" gives nothing and " red " returns unchanged.
  EXPECT_EQ(non_keyword_text(Value::text(" red ")), " red ");
  EXPECT_EQ(non_keyword_text(Value::text(" inherit")), std::nullopt);
  EXPECT_EQ(non_keyword_text(Value::text("  ")), std::nullopt);
  EXPECT_EQ(non_keyword_text(Value::number(1)), std::nullopt);
}

TEST(KeywordMaps, StyleValueAcceptance) {
  // A parser that accepts numbers and the text "auto" for slot 1 only.
  int calls = 0;
  const StyleKeywordParser parse = [&](uint16_t slot, const StyleInput& in, const void*) {
    ++calls;
    StyleValue v;
    // Kind 0 is a real value here, so setting it makes the result present; a value left untouched
    // counts as absent.
    if (slot == 1 && (in.is_number || in.text == "auto")) v.kind = 0;
    return v;
  };
  EXPECT_TRUE(parse_style_value_of(parse, 1, Value::number(3), nullptr).present());
  EXPECT_FALSE(parse_style_value_of(parse, 1, Value::boolean(true), nullptr).present());
  EXPECT_EQ(calls, 1);  // a bool never reaches the parser
  EXPECT_TRUE(style_value_accepted(parse, 0, 0, 1, Value::text("auto"), nullptr));
  EXPECT_FALSE(style_value_accepted(parse, 0, 0, 1, Value::text("wide"), nullptr));

  StyleHook hook;
  // The resolver answers before the parser's verdict counts. "theme" gives one constant, "inherit"
  // and "var" share another, and other text gives none.
  hook.resolver = [](uint32_t, uint32_t, const Value& v) -> std::optional<StyleConstant> {
    if (v.as_text() == "theme") return StyleConstant{0, 0};
    if (v.as_text() == "inherit" || v.as_text() == "var") return StyleConstant{1, 0};
    return std::nullopt;
  };
  EXPECT_FALSE(style_value_accepted(parse, 0, 0, 1, Value::text("theme"), &hook));
  // "inherit" passes and "var" does not, although the resolver gives both the same constant. The
  // difference must therefore come from the text itself, not from the constant.
  EXPECT_TRUE(style_value_accepted(parse, 0, 0, 1, Value::text("inherit"), &hook));
  EXPECT_FALSE(style_value_accepted(parse, 0, 0, 1, Value::text("var"), &hook));
  EXPECT_FALSE(style_value_accepted(parse, 0, 0, 1, Value::text("wide"), &hook));
  // With allow set, resolved values pass even though the parser above would refuse "theme" and
  // "var" for slot 1.
  hook.allow = true;
  EXPECT_TRUE(style_value_accepted(parse, 0, 0, 1, Value::text("theme"), &hook));
  EXPECT_TRUE(style_value_accepted(parse, 0, 0, 1, Value::text("var"), &hook));
}

TEST(PropertyRegistry, DottedNames) {
  // There are 326 entries but keys reach 331, so the numbering has gaps such as 18 and 253. A key
  // must be searched for and cannot serve as an index.
  EXPECT_EQ(property_registry().size(), 326u);
  EXPECT_EQ(style_registry().size(), 256u);
  struct Case {
    uint16_t key;
    bool style;
    const char* text;
  };
  const Case cases[] = {
      {0, false, "prop.text"},
      {18, false, "prop.unknown-18"},
      {331, false, "prop.transferNames"},
      {332, false, "prop.unknown-332"},
      {253, false, "prop.unknown-253"},
      {0, true, "style.width"},
      {255, true, "style.scroll_edge_effect_hidden"},
      {256, true, "style.unknown-256"},
      {174, true, "style.user_select"},
      {266, false, "prop.navigationGrabber"},
  };
  // The flag selects the registry, so key 0 is "prop.text" or "style.width". A key without an
  // entry still gives a text with its number in it.
  for (const Case& c : cases) EXPECT_EQ(keyword_text(c.key, c.style), c.text);
  // Every key of both registries is found by the halving search.
  for (auto registry : {property_registry(), style_registry()}) {
    for (const RegistryEntry& e : registry) EXPECT_EQ(registry_name(registry, e.key), e.name);
  }
  std::string sink;
  invalid_property_text(sink, 15);
  EXPECT_EQ(sink, "invalid type value; unset");
  sink.clear();
  // Key 18 has no entry, as the table above shows, and falls back to the general wording.
  invalid_property_text(sink, 18);
  EXPECT_EQ(sink, "invalid property value; unset");
}

// Sizes must grow strictly and share one unit, so "50% 100%" passes while "50% 30%", "100 50%" and
// "medium medium" fail. Percentages end at 100 and zero is refused. "fit-content" may only come
// first, and "large" may follow it but "medium" may not.
TEST(SharedReaders, DetentsAndGrabbers) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"medium large", true},
      {"large medium", false},
      {"30% 50%", true},
      {"50% 30%", false},
      {"100 200", true},
      {"100 50%", false},
      {"fit-content", true},
      {"fit-content large", true},
      {"large fit-content", false},
      {"0", false},
      {"101%", false},
      {"", false},
      {"  medium  ", true},
      {"100% 50%", false},
      {"50% 100%", true},
      {"medium medium", false},
      {"fit-content medium", false},
      {"auto", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_detent_list(c.text), c.ok) << c.text;
  EXPECT_TRUE(is_grabber_keyword("visible"));
  EXPECT_FALSE(is_grabber_keyword("Visible"));
  EXPECT_TRUE(is_not_alertdialog(Value::text("dialog")));
  EXPECT_FALSE(is_not_alertdialog(Value::text("alertdialog")));
  // A number gives false here, unlike in is_not_flex_text, where a value that is not text counts
  // as true. The two helpers cannot be swapped for each other.
  EXPECT_FALSE(is_not_alertdialog(Value::number(1)));
  auto short_text = [](std::string_view t) { return t.size() < 3; };
  EXPECT_TRUE(test_value_text(short_text, Value::text("ab")));
  // A value that is not text fails without regard to the predicate, which takes only text.
  EXPECT_FALSE(test_value_text(short_text, Value::boolean(true)));
}

TEST(SharedReaders, RefusalCodes) {
  using E = CoreBootError;
  // Some refusals map to a short key that names the feature. The others fall back to "core boot
  // refused:" and the nested error, where a fault and an invalid plan are worded differently.
  EXPECT_EQ(core_refusal_code(E::fault(layout_refused(LayoutRefusalReason::UnlinkedFlex))),
            "layout.solver.flex");
  EXPECT_EQ(core_refusal_code(E::fault(static_cast<CoreStatus>(35))), "list");
  EXPECT_EQ(core_refusal_code(E::exhausted()), "core boot refused: ResourceExhausted");
  EXPECT_EQ(core_refusal_code(E::door_refused(DoorRefusal::Busy)), "core boot refused: Door(Busy)");
  EXPECT_EQ(core_refusal_code(E::fault(CoreStatus::DivByZero)),
            "core boot refused: Refused(Fault(DivByZero))");
  EXPECT_EQ(core_refusal_code(E::invalid_plan(CoreStatus::StaleSlot)),
            "core boot refused: InvalidPlan(StaleSlot)");
}

TEST(NodeFacts, TextShapes) {
  EXPECT_TRUE(is_url_or_path(""));
  EXPECT_TRUE(is_url_or_path("/"));
  EXPECT_TRUE(is_url_or_path("/a/b"));
  // One leading slash makes a path, but two would name a host and are refused. Otherwise the text
  // needs a scheme that starts with a letter and ends in a colon, so "1http:x" and ":x" fail.
  EXPECT_FALSE(is_url_or_path("//host/a"));
  EXPECT_TRUE(is_url_or_path("https://x"));
  EXPECT_TRUE(is_url_or_path("x-app+v1.2:rest"));
  EXPECT_FALSE(is_url_or_path("1http:x"));
  EXPECT_FALSE(is_url_or_path(":x"));
  EXPECT_FALSE(is_url_or_path("plain"));

  using P = std::pair<float, float>;
  EXPECT_EQ(parse_view_box("0 0 100 50"), P(100, 50));
  EXPECT_EQ(parse_view_box("0,0,100,50"), P(100, 50));
  // The result is the last two numbers, width and height; the origin is read and dropped. Commas,
  // spaces and tabs all separate, there must be exactly four numbers, and a zero or infinite width
  // is refused.
  EXPECT_EQ(parse_view_box(" -1.5, 0\t24 24 "), P(24, 24));
  EXPECT_EQ(parse_view_box("0 0 100"), std::nullopt);
  EXPECT_EQ(parse_view_box("0 0 100 50 1"), std::nullopt);
  EXPECT_EQ(parse_view_box("0 0 0 50"), std::nullopt);
  EXPECT_EQ(parse_view_box("0 0 inf 50"), std::nullopt);

  // Only a zero may omit the unit, so "0" and "-0.0e5" pass while "12" does not. Values have to
  // fit a float: 3.4e38 does and 1e39 would overflow. Plus and minus zero compare equal, so the
  // sign of the zero result is not tested.
  const std::pair<std::string_view, std::optional<float>> lengths[] = {
      {"12px", 12.0f},
      {"12PX", 12.0f},
      {"-3px", -3.0f},
      {"1.5px", 1.5f},
      {"0", 0.0f},
      {"-0.0e5", -0.0f},
      {"1234567px", 1234567.0f},
      {"12345678px", 12345678.0f},
      {"12", std::nullopt},
      {"-3", std::nullopt},
      {"0.5", std::nullopt},
      {"px", std::nullopt},
      {"1e39px", std::nullopt},
      {"3.4e38px", 3.4e38f},
      {"infpx", std::nullopt},
      {" 12px", std::nullopt},
      {"12pt", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, points] : lengths) EXPECT_EQ(parse_length_suffix(text), points) << text;
}

TEST(TemplateReaders, KeyTextsAndTexts) {
  // The prefix keeps types apart, so the text "true" and the boolean cannot share a key. Minus
  // zero is written as plain 0 because the two numbers are equal.
  EXPECT_EQ(*value_key_text(Value::number(-0.0), 0), "n:0");
  EXPECT_EQ(*value_key_text(Value::number(1.5), 0), "n:1.5");
  EXPECT_EQ(*value_key_text(Value::boolean(true), 0), "b:true");
  EXPECT_EQ(*value_key_text(Value::text("a:b"), 0), "s:a:b");
  auto none = value_key_text(Value::none(), 7);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().kind, 6);
  EXPECT_EQ(none.error().operation, 0x28);
  // The second argument of value_key_text comes back as the source offset of the error.
  EXPECT_EQ(none.error().source_offset, 7u);
  auto nan = value_key_text(Value::number(std::nan("")), 3);
  ASSERT_FALSE(nan.ok());
  EXPECT_EQ(nan.error().kind, 21);

  const std::vector<std::string> texts = {"d12:x", "d+3:y", "z", "d18446744073709551616:x",
                                          "d:x",   "d-:x",  ""};
  // The lambda returns views into texts, so that vector must outlive the source and must not
  // change while it is read.
  TextSource source{0, texts.size(), [&](size_t i) { return std::string_view(texts[i]); }};
  std::vector<std::pair<uint64_t, std::string>> numbered;
  std::vector<std::string> yielded;
  while (auto t = next_unnumbered_text(source, numbered)) yielded.push_back(*t);
  // Texts of the form d, number, colon are diverted to numbered and skipped here.
  // 18446744073709551616 is 2 to the 64th, one more than uint64_t holds, so that text counts as
  // ordinary. An empty text is also yielded, so only an empty optional marks the end.
  EXPECT_EQ(yielded, (std::vector<std::string>{"z", "d18446744073709551616:x", "d:x", "d-:x", ""}));
  EXPECT_EQ(numbered, (std::vector<std::pair<uint64_t, std::string>>{{12, "x"}, {3, "y"}}));

  std::vector<std::string> list = {"a", "b", "a", "c", "b"};
  // The first of each text stays in its place, and duplicates need not be neighbours.
  dedup_texts(list);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b", "c"}));

  // The lowest bit comes first: 0b1010 read from the right is 0, 1, 0, 1, which fills the first
  // four items. The two numbers follow as items 4 and 5.
  const Value record = input_detail_record(0b1010, 1.5, -2);
  ASSERT_TRUE(record.is_record());
  ASSERT_EQ(record.items().size(), 6u);
  EXPECT_FALSE(record.items()[0].as_bool());
  EXPECT_TRUE(record.items()[1].as_bool());
  EXPECT_FALSE(record.items()[2].as_bool());
  EXPECT_TRUE(record.items()[3].as_bool());
  EXPECT_EQ(record.items()[4].as_number(), 1.5);
  EXPECT_EQ(record.items()[5].as_number(), -2);
}

TEST(TemplateReaders, BodiesThatReadOnlyTheItem) {
  using Op = Opcode;
  // The body must load item 0 and not another item or a slot. It also has to end with its return:
  // an instruction after it, or no code at all, gives false.
  auto only_item = [](Assembler a) { return body_reads_only_item(a.finish()); };
  EXPECT_TRUE(only_item(Assembler()
                            .emit(Op::LoadItem, {Operand::u16(0)})
                            .emit(Op::Field, {Operand::u16(2)})
                            .number(1)
                            .emit(Op::Add)
                            .ret()));
  EXPECT_FALSE(only_item(Assembler().emit(Op::LoadItem, {Operand::u16(1)}).ret()));
  EXPECT_FALSE(only_item(Assembler().emit(Op::LoadSlot, {Operand::idx(0)}).ret()));
  EXPECT_FALSE(only_item(Assembler().number(1).ret().number(2)));
  EXPECT_FALSE(only_item(Assembler()));
  EXPECT_FALSE(only_item(Assembler().raw({0x02, 0x01})));
}

}  // namespace
}  // namespace telso
