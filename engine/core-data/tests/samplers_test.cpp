/*
 * These tests check how host facts are turned into values shaped by a plan's record types. A
 * fixture adds types and rows to a plan builder, then hands the built plan, a record type and a
 * set of facts to a sampler. The sampler answers a record whose values follow the declared field
 * order, or no value at all when it refuses. Further tests cover the functions that replace the
 * current metrics and decide whether a page update matters to a record. Types and rows are added
 * before the plan is built, because the samplers find them by index.
 */
#include "engine/core-data/src/host_facts/samplers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core-data/tests/book_plan.h"
#include "plan/assembler.h"
#include "plan/value_type.h"

namespace telso {
namespace {

// Holds the type indices the tests share. The scalar types are created first, because the Option,
// record and list types built after them store their indices.
struct SamplerPlan {
  SamplerPlan() {
    number = b.number;
    text = b.text_type;
    boolean = b.type(TypeKind::Bool, "Bool");
    unit = b.type(TypeKind::Unit, "Unit");
    maybe_number = b.type(TypeKind::Option, "MaybeNumber");
    // The element type is set by hand on the Option row. It is what makes this type read as an
    // optional number in the devicePixelRatio case.
    b.plan.types[maybe_number].elem = number;
    scheme = admitted("Scheme", {"light", "dark"});
    segment =
        b.record("Segment", {{"x", number}, {"y", number}, {"width", number}, {"height", number}});
    segments = b.list("Segments", segment);
    numbers = b.list("Numbers", number);
    texts = b.list("Texts", text);
  }
  // Adds a text type restricted to the given strings. The strings are stored as names of
  // consecutive field rows, and the type keeps the range of those rows.
  std::uint32_t admitted(std::string_view name, std::vector<std::string> texts_admitted) {
    std::uint32_t t = b.type(TypeKind::Text, name);
    // The start of the range is read before the loop appends anything. If the plan already has 7
    // field rows, "light" and "dark" become rows 7 and 8 and the range is {7, 2}. Taking the size
    // after the loop would point past them.
    b.plan.types[t].fields = RowRange{static_cast<std::uint32_t>(b.plan.fields.size()),
                                      static_cast<std::uint32_t>(texts_admitted.size())};
    // The unit type fills the type column, since here just the field's name carries information.
    for (const auto& s : texts_admitted) b.plan.fields.push_back(FieldRow{b.text(s), unit});
    return t;
  }
  // Adds a new record type with a single field on each call, so a test can sample one fact by
  // itself and a refusal can be blamed on that field.
  std::uint32_t one_field(std::string_view field, std::uint32_t ty) {
    return b.record("R", {{std::string(field), ty}});
  }
  // Can be called again after more types were added, as the table test does on each pass of its
  // loop.
  const Plan& plan() { return b.built(); }

  testing::BookPlan b;
  std::uint32_t number, text, boolean, unit, maybe_number, scheme, segment, segments, numbers,
      texts;
};

// Two absent values count as equal. The ASSERT leaves this helper when only one side is present,
// which keeps the dereference of want below valid, but the calling test goes on with its next
// check.
void expect_value(const std::optional<Value>& got, const std::optional<Value>& want) {
  ASSERT_EQ(got.has_value(), want.has_value());
  if (got) {
    EXPECT_TRUE(value_equals_or_false(*got, *want));
  }
}

// Starts from the default metrics and moves many facts away from them, so that a sampler answering
// defaults would fail the table below.
ViewportFacts sample_facts() {
  ViewportFacts f = default_host_metrics({390, 844});
  f.inset_top = 47;
  f.inset_bottom = 34;
  f.keyboard_height = 300;
  // Several preferences share one integer. Flags are or-ed in directly, while contrast and screen
  // reader are small numbers shifted to their own position: contrast 2 is expected to read as
  // "less" and screen reader 3 as "on". Reduced transparency is left unset and must read as false.
  f.preferences = viewport_preference::kReducedMotion |
                  (2u << viewport_preference::kContrastShift) | viewport_preference::kDarkScheme |
                  (3u << viewport_preference::kScreenReaderShift);
  // A count of zero is expected to be sampled as 1, while the 2 below comes through as it is.
  f.horizontal_segments = 0;
  f.vertical_segments = 2;
  f.posture = kPostureFolded;
  // The count is larger than the four segments filled in below, and the expected list has four
  // records. This checks that the count is limited before the segments are read.
  f.segment_count = 5;
  // The x of a segment equals its index, so a list in the wrong order would not match.
  for (std::size_t i = 0; i < 4; ++i) f.segments[i] = {static_cast<float>(i), 0, 100, 200};
  return f;
}

// Each row is sampled twice with the same facts, once with a type the field accepts and once with
// one it does not. The second sample must be refused as a whole, not answered with the field left
// out.
TEST(ViewportSampler, EachFieldSamplesAndAWrongDeclaredTypeMakesTheSampleNone) {
  SamplerPlan p;
  struct Case {
    const char* field;
    // A pointer to member is used because the type indices exist only once the SamplerPlan has
    // been constructed. It is resolved with p.*c.good inside the loop.
    std::uint32_t SamplerPlan::*good;
    Value expected;
    std::uint32_t SamplerPlan::*wrong;
  };
  // Builds one expected segment. The values are positional, so they follow the order x, y, width,
  // height in which Segment was declared.
  auto rec = [](double x) {
    return Value::record(
        {Value::number(x), Value::number(0), Value::number(100), Value::number(200)});
  };
  // The devicePixelRatio row expects an empty optional inside a present record, which differs from
  // a refused sample. The accessibilityTextSize field appears three times because the declared
  // type picks the form of the answer: false for a boolean, 1 for a number and "normal" for text.
  // The prefersColorScheme row uses the restricted text type, whose admitted strings include the
  // expected "dark".
  const Case cases[] = {
      {"width", &SamplerPlan::number, Value::number(390), &SamplerPlan::text},
      {"height", &SamplerPlan::number, Value::number(844), &SamplerPlan::boolean},
      {"devicePixelRatio", &SamplerPlan::maybe_number, Value::none(), &SamplerPlan::number},
      {"keyboardHeight", &SamplerPlan::number, Value::number(300), &SamplerPlan::text},
      {"safeAreaTop", &SamplerPlan::number, Value::number(47), &SamplerPlan::text},
      {"safeAreaRight", &SamplerPlan::number, Value::number(0), &SamplerPlan::text},
      {"safeAreaBottom", &SamplerPlan::number, Value::number(34), &SamplerPlan::text},
      {"safeAreaLeft", &SamplerPlan::number, Value::number(0), &SamplerPlan::text},
      {"screenReader", &SamplerPlan::text, Value::text("on"), &SamplerPlan::number},
      {"prefersReducedMotion", &SamplerPlan::boolean, Value::boolean(true), &SamplerPlan::text},
      {"prefersReducedTransparency", &SamplerPlan::boolean, Value::boolean(false),
       &SamplerPlan::number},
      {"prefersContrast", &SamplerPlan::text, Value::text("less"), &SamplerPlan::boolean},
      {"prefersColorScheme", &SamplerPlan::scheme, Value::text("dark"), &SamplerPlan::number},
      {"colorGamut", &SamplerPlan::text, Value::text("srgb"), &SamplerPlan::number},
      {"dynamicRange", &SamplerPlan::text, Value::text("standard"), &SamplerPlan::number},
      {"displayMode", &SamplerPlan::text, Value::text("browser"), &SamplerPlan::number},
      {"arrangementAvailable", &SamplerPlan::boolean, Value::boolean(false), &SamplerPlan::text},
      {"devicePosture", &SamplerPlan::text, Value::text("folded"), &SamplerPlan::number},
      {"horizontalViewportSegments", &SamplerPlan::number, Value::number(1), &SamplerPlan::text},
      {"verticalViewportSegments", &SamplerPlan::number, Value::number(2), &SamplerPlan::text},
      {"pointer", &SamplerPlan::text, Value::text("fine"), &SamplerPlan::number},
      {"hover", &SamplerPlan::text, Value::text("hover"), &SamplerPlan::number},
      {"update", &SamplerPlan::text, Value::text("fast"), &SamplerPlan::number},
      {"gpuTier", &SamplerPlan::text, Value::text("unknown"), &SamplerPlan::number},
      {"accessibilityTextSize", &SamplerPlan::boolean, Value::boolean(false), &SamplerPlan::unit},
      {"accessibilityTextSize", &SamplerPlan::number, Value::number(1), &SamplerPlan::unit},
      {"accessibilityTextSize", &SamplerPlan::text, Value::text("normal"), &SamplerPlan::unit},
      {"segments", &SamplerPlan::segments, Value::list({rec(0), rec(1), rec(2), rec(3)}),
       &SamplerPlan::numbers},
  };
  const ViewportFacts facts = sample_facts();
  for (const Case& c : cases) {
    // The type index is part of the trace because the field name alone would not tell the three
    // accessibilityTextSize rows apart.
    SCOPED_TRACE(std::string(c.field) + " " + std::to_string(p.*c.good));
    std::uint32_t good = p.one_field(c.field, p.*c.good);
    std::uint32_t wrong = p.one_field(c.field, p.*c.wrong);
    // The plan is fetched after both record types were added, so that it contains them.
    const Plan& plan = p.plan();
    expect_value(sample_viewport_facts(plan, good, facts), Value::record({c.expected}));
    EXPECT_FALSE(sample_viewport_facts(plan, wrong, facts).has_value());
  }
}

// A record is sampled as a unit: one unknown field, a type that is not a record, or one number
// that is not finite refuses all of it.
TEST(ViewportSampler, WholeRecordsAndTheirRefusals) {
  SamplerPlan p;
  std::uint32_t size = p.b.record("Size", {{"width", p.number}, {"height", p.number}});
  // Both records are named "Size", so the different outcome comes from the extra "depth" field and
  // not from the type's name.
  std::uint32_t unknown =
      p.b.record("Size", {{"width", p.number}, {"height", p.number}, {"depth", p.number}});
  const Plan& plan = p.plan();
  ViewportFacts facts = sample_facts();
  expect_value(sample_viewport_facts(plan, size, facts),
               Value::record({Value::number(390), Value::number(844)}));
  EXPECT_FALSE(sample_viewport_facts(plan, unknown, facts).has_value());
  EXPECT_FALSE(sample_viewport_facts(plan, p.number, facts).has_value());
  // Just the width becomes infinite. The height is still 844, yet no partial record is answered.
  facts.viewport_width = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(sample_viewport_facts(plan, size, facts).has_value());
}

// Covers the three effects of an update: it stores the new facts in current, derives the text size
// mark from the last argument, and answers the previous facts only if something changed.
TEST(UpdateHostMetrics, MarksTextSizeAndReportsChanges) {
  ViewportFacts current = default_host_metrics({100, 100});
  // The default mark is 2, which an update leaves alone as the end of this test shows. Setting it
  // to 0 lets the mark follow the size.
  current.text_size_mark = 0;
  ViewportFacts next = current;
  // The new facts equal the current ones, so the change reported here comes from the mark alone:
  // 28.0 moves it from 0 to 1.
  auto previous = update_host_metrics(current, next, 28.0);
  ASSERT_TRUE(previous.has_value());
  EXPECT_EQ(previous->text_size_mark, 0);
  EXPECT_EQ(current.text_size_mark, 1);
  // The same size gives the same mark again, so nothing differs and no previous facts are
  // answered.
  EXPECT_FALSE(update_host_metrics(current, current, 28.0).has_value());
  // Together with the 28.0 above, this pins the limit: 28.0 gives mark 1, and 27.9 takes it back
  // to 0.
  ASSERT_TRUE(update_host_metrics(current, current, 27.9).has_value());
  EXPECT_EQ(current.text_size_mark, 0);

  ViewportFacts unknown = default_host_metrics({100, 100});  // mark 2 stays 2
  EXPECT_FALSE(update_host_metrics(unknown, unknown, 40).has_value());
  EXPECT_EQ(unknown.text_size_mark, 2);

  ViewportFacts with_nan = current;
  // NaN is not equal to itself. After the first update current already holds these facts, and the
  // second identical update is still reported as a change.
  with_nan.unread_floats[2] = std::nanf("");
  EXPECT_TRUE(update_host_metrics(current, with_nan, 0).has_value());
  EXPECT_TRUE(update_host_metrics(current, with_nan, 0).has_value());
}

// Adds what host module samples need on top of the shared types: resource rows, argument bodies
// and a set of facts that starts from the default environment.
struct HostFixture {
  HostFixture() { surface_type = p.b.record("Surface", {{"title", p.text}, {"count", p.number}}); }
  // Sets just the source and the type. The context and the arguments keep their defaults, and the
  // tests change them on copies to provoke a refusal.
  ResourceRow row(std::string_view source, std::uint32_t ty) {
    ResourceRow r;
    r.source = p.b.text(source);
    r.ty = ty;
    return r;
  }
  // One argument whose body is the given bytes.
  RowRange argument(std::vector<std::uint8_t> body) {
    // The offset is the code size before the body is inserted. With 12 bytes already present, a
    // body of 6 bytes gets the range {12, 6}.
    CodeRange code{static_cast<std::uint32_t>(p.b.plan.code.size()),
                   static_cast<std::uint32_t>(body.size())};
    p.b.plan.code.insert(p.b.plan.code.end(), body.begin(), body.end());
    p.b.plan.args.push_back(ArgRow{code});
    // The new argument is the last row, so the range starts at size minus one and has length one.
    return RowRange{static_cast<std::uint32_t>(p.b.plan.args.size() - 1), 1};
  }
  SamplerPlan p;
  std::uint32_t surface_type = 0;
  HostFacts facts = default_environment();
};

// One plan holds three record types, and the resource's source name selects which group of facts
// fills them. The facts are changed between samples to show which field each of them drives.
TEST(HostModuleSampler, PageTimeAndDeliveryRecords) {
  HostFixture f;
  SamplerPlan& p = f.p;
  std::uint32_t page = p.b.record("Page", {{"name", p.text},
                                           {"platform", p.text},
                                           {"visibilityState", p.text},
                                           {"onLine", p.boolean},
                                           {"hasFocus", p.boolean},
                                           {"persisted", p.boolean},
                                           {"navigationType", p.text},
                                           {"restores", p.number}});
  std::uint32_t time = p.b.record("Time", {{"formatLocale", p.text},
                                           {"locale", p.text},
                                           {"timeZone", p.text},
                                           {"utcOffset", p.number}});
  std::uint32_t delivery = p.b.record(
      "Delivery",
      {{"stream", p.text}, {"seq", p.number}, {"staged", p.boolean}, {"interpreted", p.texts}});
  ResourceRow page_row = f.row("telsoPage", page);
  ResourceRow time_row = f.row("telsoTime", time);
  ResourceRow delivery_row = f.row("telsoDelivery", delivery);
  // The copies differ from the accepted rows in one property each, a context here and an argument
  // range below, so the refusals can be traced to that property.
  ResourceRow owned = page_row;
  owned.context = 3;
  ResourceRow with_argument = time_row;
  with_argument.args = RowRange{0, 1};
  const Plan& plan = p.plan();

  // Not reported yet: the default page facts.
  expect_value(sample_host_module(plan, page_row, f.facts),
               Value::record({Value::text("main"), Value::text("macos"), Value::text("visible"),
                              Value::boolean(true), Value::boolean(true), Value::boolean(false),
                              Value::text(""), Value::number(0)}));
  // Starting again from the default page facts replaces the state that was not reported yet. Then
  // hidden 1 must read as "hidden", navigation type 3 as "back_forward" and restores 2 as the
  // number 2.
  f.facts.page = default_page_facts();
  f.facts.page.hidden = 1;
  f.facts.page.navigation_type = 3;
  f.facts.page.restores = 2;
  f.facts.page_name = "settings";
  expect_value(sample_host_module(plan, page_row, f.facts),
               Value::record({Value::text("settings"), Value::text("macos"), Value::text("hidden"),
                              Value::boolean(true), Value::boolean(true), Value::boolean(false),
                              Value::text("back_forward"), Value::number(2)}));
  EXPECT_FALSE(sample_host_module(plan, owned, f.facts).has_value());

  expect_value(sample_host_module(plan, time_row, f.facts),
               Value::record({Value::text("en-US"), Value::text("en-US"), Value::text("UTC"),
                              Value::number(0)}));
  // Only formatLocale follows this fact. The separate locale field must keep answering "en-US".
  f.facts.format_locale = "de-DE";
  expect_value(sample_host_module(plan, time_row, f.facts),
               Value::record({Value::text("de-DE"), Value::text("en-US"), Value::text("UTC"),
                              Value::number(0)}));
  EXPECT_FALSE(sample_host_module(plan, with_argument, f.facts).has_value());

  // The stream and staged values are left at their defaults, so the sample mixes changed and
  // unchanged facts in one record.
  f.facts.delivery.seq = 7;
  f.facts.delivery.interpreted = {"a", "b"};
  expect_value(sample_host_module(plan, delivery_row, f.facts),
               Value::record({Value::text("embedded"), Value::number(7), Value::boolean(false),
                              Value::list({Value::text("a"), Value::text("b")})}));
  // The page type was accepted above, so it is the unknown source name that causes this refusal.
  EXPECT_FALSE(sample_host_module(plan, f.row("telsoOther", page), f.facts).has_value());
  EXPECT_TRUE(is_sampled_host_module("telsoSurface"));
  // The viewport has its own sampling function and is not counted among the host modules.
  EXPECT_FALSE(is_sampled_host_module("telsoViewport"));
}

// The activities state is read from JSON text, apart from the linked field, which comes from the
// facts.
TEST(HostModuleSampler, ActivitiesAreStrictWithTheLinkedFlag) {
  HostFixture f;
  SamplerPlan& p = f.p;
  std::uint32_t activity = p.b.record("Activity", {{"id", p.text}});
  std::uint32_t activities = p.b.list("Activities", activity);
  std::uint32_t state = p.b.record(
      "State",
      {{"activities", activities}, {"frequentPushesEnabled", p.boolean}, {"linked", p.boolean}});
  ResourceRow row = f.row("telsoActivities", state);
  const Plan& plan = p.plan();
  f.facts.linked = true;
  // No activities text has been set by the test yet. The sample is still a full record, with an
  // empty list and false for the pushes.
  expect_value(sample_host_module(plan, row, f.facts),
               Value::record({Value::list({}), Value::boolean(false), Value::boolean(true)}));
  struct Case {
    const char* text;
    std::optional<Value> expected;
  };
  // The first text says that linked is false, but the expected record has true, because
  // f.facts.linked wins. The last two cases are an array where an object is needed and text that
  // ends too early.
  const Case cases[] = {
      {R"({"activities":[{"id":"a"}],"frequentPushesEnabled":true,"linked":false})",
       Value::record({Value::list({Value::record({Value::text("a")})}), Value::boolean(true),
                      Value::boolean(true)})},
      {R"({"activities":[]})", std::nullopt},  // strict: a missing field
      {"[]", std::nullopt},
      {"{", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    f.facts.activities = c.text;
    expect_value(sample_host_module(plan, row, f.facts), c.expected);
  }
}

// A surface is looked up by the text its argument returns. Fields missing from its JSON get empty
// values, unlike the activities above, where a missing field refuses the sample.
TEST(HostModuleSampler, SurfacesAreLenientAndNeedAConstantTextArgument) {
  HostFixture f;
  ResourceRow constant = f.row("telsoSurface", f.surface_type);
  // This body pushes one string and returns it, the form from which the text can be read. The
  // other row's body returns a number and is refused.
  constant.args = f.argument(Assembler().str(f.p.b.text("panel")).ret().finish());
  ResourceRow computed = f.row("telsoSurface", f.surface_type);
  computed.args = f.argument(Assembler().number(1).ret().finish());
  const Plan& plan = f.p.plan();
  EXPECT_EQ(surface_argument_text(plan, constant.args), "panel");
  EXPECT_FALSE(sample_host_module(plan, computed, f.facts).has_value());
  // No surface named "panel" exists yet, so both fields take their empty values: "" for text and 0
  // for a number.
  expect_value(sample_host_module(plan, constant, f.facts),
               Value::record({Value::text(""), Value::number(0)}));
  // Only the title is given, so the count falls back to 0.
  f.facts.surfaces["panel"] = R"({"title":"Hi"})";
  expect_value(sample_host_module(plan, constant, f.facts),
               Value::record({Value::text("Hi"), Value::number(0)}));
  // Leniency covers missing fields but not the outer shape: an array is refused.
  f.facts.surfaces["panel"] = "[1]";
  EXPECT_FALSE(sample_host_module(plan, constant, f.facts).has_value());
}

// A page update matters to a resource only if its source is the page and its record type declares
// one of the compared facts that changed.
TEST(PageFactsChanged, OnlyObservedFactsCount) {
  SamplerPlan p;
  std::uint32_t restores = p.one_field("restores", p.number);
  std::uint32_t online = p.one_field("onLine", p.boolean);
  StringId page = p.b.text("telsoPage");
  StringId other = p.b.text("telsoTime");
  const Plan& plan = p.plan();
  PageFacts before = default_page_facts();
  PageFacts after = before;
  after.restores = 1;
  // The default page is online, so this is a real change. It is expected not to count, even for
  // the record that declares onLine.
  after.on_line = 0;
  EXPECT_TRUE(page_facts_changed(plan, page, restores, before, after));
  EXPECT_FALSE(page_facts_changed(plan, page, online, before, after));
  // The record type and the facts are those of the true case, so the different source name alone
  // turns the answer to false.
  EXPECT_FALSE(page_facts_changed(plan, other, restores, before, after));
  EXPECT_FALSE(page_facts_changed(plan, page, restores, before, before));
  PageFacts unreported;  // persisted 2: all four count as changed
  EXPECT_TRUE(page_facts_changed(plan, page, restores, unreported, default_page_facts()));
  // The onLine field is not one of those four facts, so even unreported facts give no change here.
  EXPECT_FALSE(page_facts_changed(plan, page, online, unreported, default_page_facts()));
}

}  // namespace
}  // namespace telso
