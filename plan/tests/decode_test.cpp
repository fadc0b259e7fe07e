/*
 * Checks the path from plan bytes to a usable Plan: decoding, the validation that follows, and the
 * readers that work on the result. PlanBuilder produces the images, either nearly empty or from
 * rich_plan, which has rows in many tables. The large corruption test damages one rich image per
 * case and compares the exact error text, which also pins down the order in which checks run. A
 * final test decodes the stored seed files, so they have to be regenerated when the format
 * changes.
 */
#include "plan/decode.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "plan/accessors.h"
#include "plan/lookups.h"
#include "plan/testing/plan_builder.h"
#include "plan/testing/rich_plan.h"
#include "plan/value_type.h"
#include "plan/verify_code.h"

namespace telso {
namespace {

using testing::Image;
using testing::PlanBuilder;
using testing::rich_plan;

// Folds success and failure into one string, so a table row can expect "accepted" in the same
// column as an error text.
std::string decode_error(const std::vector<uint8_t>& bytes) {
  auto plan = decode_plan(bytes);
  return plan.ok() ? "accepted" : to_string(plan.error());
}

TEST(DecodePlan, MinimalPlan) {
  auto plan = decode_plan(PlanBuilder().bytes());
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(plan->app_id, "test.app");
  EXPECT_EQ(plan->strings.count(), 0u);
  EXPECT_TRUE(plan->code.empty());
  EXPECT_EQ(plan->stacks.size(), 8u);
  EXPECT_FALSE(plan->router);
}

TEST(DecodePlan, SmallestImageDecodesAndValidationRefusesIt) {
  // magic, version, digest, stamp, app_id, flags 0, pool mask 0, table count 0
  auto bytes = PlanBuilder::bare().bytes();
  // The sum is 39 bytes. The 4 + 8 in the middle is app_id, a four-byte length followed by the
  // eight characters of "test.app"; the three single bytes at the end are the flags, the pool mask
  // and the table count.
  EXPECT_EQ(bytes.size(), 4u + 4 + 8 + 8 + 4 + 8 + 1 + 1 + 1);
  // The bytes themselves are complete, so the refusal is about content: this image has no tables,
  // while the minimal plan above comes out with eight stacks.
  EXPECT_EQ(decode_error(bytes), "GenericStacks");
}

TEST(DecodePlan, RichPlanAndItsReaders) {
  PlanBuilder b = rich_plan();
  b.compiler_identity = 42;
  b.surface = "gui";
  auto shared = load_plan(b.bytes());
  ASSERT_TRUE(shared.ok()) << shared.error();
  // The first star opens the result and the second the pointer inside it. The reference is good
  // only as long as shared keeps the plan alive.
  const Plan& plan = **shared;
  EXPECT_EQ(plan.compiler_identity, 42u);
  EXPECT_EQ(*plan.surface, "gui");
  // Row 0 is a real router. The field is optional, and an unset one would not compare equal to 0.
  EXPECT_EQ(plan.router, 0u);
  EXPECT_EQ(plan.nodes.size(), 4u);
  EXPECT_EQ(node_row_at(plan, 3).parent, 2u);
  EXPECT_EQ(plan_string(plan, plan.slots[2].name), "counter");
  EXPECT_EQ(row_at(plan.resource_pages, 0).max_pages, 10u);

  auto options = route_option_list(plan, 1);
  ASSERT_TRUE(options);
  EXPECT_EQ(*options, (std::vector<std::string>{"a", "second page"}));
  // A route without an option list gives an empty optional, which differs from a list with no
  // entries.
  EXPECT_FALSE(route_option_list(plan, 0));

  NodeCursor cursor(plan.nodes);
  EXPECT_EQ(cursor.next_root_child(), 1u);
  // The rich plan has four nodes but the cursor yields just node 1; deeper nodes such as 3, whose
  // parent is 2, are passed over.
  EXPECT_EQ(cursor.next_root_child(), std::nullopt);

  // Code ranges come table by table, one pass per code field.
  std::vector<CodeRange> ranges;
  for_each_code_range(plan, [&](uint32_t o, uint32_t l) { ranges.push_back({o, l}); });
  // Each factor is the number of code fields in a row of that table: two for timers, regions and
  // resource pages, eight for sequences. A new code field has to be added here as well as in
  // for_each_code_range.
  size_t expected = plan.slots.size() + plan.derives.size() + plan.args.size() +
                    plan.actions.size() + 2 * plan.timers.size() + 8 * plan.sequences.size() +
                    2 * plan.regions.size() + plan.surface_args.size() + plan.bindings.size() +
                    plan.route_guards.size() + 2 * plan.resource_pages.size();
  ASSERT_EQ(ranges.size(), expected);
  EXPECT_EQ(ranges.front(), plan.slots[0].init);
  // All slot inits come first, so the index equal to the number of slots is the first derive body.
  EXPECT_EQ(ranges[plan.slots.size()], plan.derives[0].body);
  EXPECT_EQ(ranges.back(), plan.resource_pages[0].next_expr);

  // The set is shared by the three calls below. Action 1 answers true once and false afterwards,
  // so a caller that asks a fresh question needs a fresh set.
  std::set<uint32_t> visited;
  EXPECT_FALSE(action_uses_copy_text(visited, plan, 0));
  EXPECT_TRUE(action_uses_copy_text(visited, plan, 1));
  EXPECT_FALSE(action_uses_copy_text(visited, plan, 1));  // already visited

  EXPECT_TRUE(value_has_type_finite(Value::list({Value::number(1)}), plan, 3));
  EXPECT_TRUE(region_is_component_region(plan, 1));
  EXPECT_FALSE(region_is_component_region(plan, 0));
}

TEST(DecodePlan, NodeStoreReadsRawRowsToo) {
  auto plan = decode_plan(rich_plan().bytes());
  ASSERT_TRUE(plan.ok());
  std::vector<uint8_t> raw;
  // Encoding the decoded rows again gives a raw buffer with the same content, so the two stores
  // can be compared row by row.
  for (const NodeRow& n : plan->nodes.collect()) encode_row(n, raw);
  raw.push_back(0);  // a partial row is ignored
  auto store = RowStore<NodeRow>::from_raw(raw);
  EXPECT_EQ(store.size(), plan->nodes.size());
  EXPECT_EQ(store.at(3), plan->nodes.at(3));
  EXPECT_EQ(collect_node_rows(store).size(), 4u);
  EXPECT_FALSE(store.is_raw());
}

// One damaged image and the error it must give. The edit changes the builder before the bytes are
// laid out, so offsets and counts follow it; the poke changes finished bytes, for damage that has
// to bypass the builder. Either may be null, which means that step is skipped.
struct Corruption {
  const char* what;
  std::function<void(PlanBuilder&)> edit;
  std::function<void(Image&)> poke;
  std::string expected;
};

TEST(DecodePlan, CorruptionsGiveTheirErrors) {
  // Taken from the running code, so the expected text follows a change of table layout by itself.
  const std::string digest = std::to_string(format_digest());
  const Corruption cases[] = {
      {"three bytes", nullptr, [](Image& i) { i.bytes.resize(3); },
       "Truncated { needed: 4, available: 3 }"},
      {"magic", nullptr, [](Image& i) { i.bytes[3] = 'X'; }, "BadMagic"},
      {"version", [](PlanBuilder& b) { b.version = 8; }, nullptr, "UnsupportedVersion(8)"},
      {"format digest", [](PlanBuilder& b) { b.format_digest ^= 1; }, nullptr,
       "FormatDigestMismatch { expected: " + digest +
           ", actual: " + std::to_string(format_digest() ^ 1) + " }"},
      {"app id utf8", [](PlanBuilder& b) { b.app_id = "\xFF"; }, nullptr, "BadUtf8"},
      {"router none", [](PlanBuilder& b) { b.router = 0xFFFFFFFF; }, nullptr,
       "BadReference { table: \"header\", row: 0, field: \"router\" }"},
      {"locale none", [](PlanBuilder& b) { b.locale = 0xFFFFFFFF; }, nullptr,
       "BadReference { table: \"header\", row: 0, field: \"locale\" }"},
      {"empty surface", [](PlanBuilder& b) { b.surface = ""; }, nullptr,
       "BadReference { table: \"header\", row: 0, field: \"surface\" }"},
      {"empty entry", [](PlanBuilder& b) { b.snapshot_entry = ""; }, nullptr,
       "BadReference { table: \"header\", row: 0, field: \"snapshot_entry\" }"},
      {"snapshot entry", [](PlanBuilder& b) { b.snapshot_entry = "main"; }, nullptr, "WrongEntry"},
      {"terminal", [](PlanBuilder& b) { b.surface = "terminal"; }, nullptr,
       "WrongSurface { plan: \"terminal\", host: \"gui\" }"},
      {"Terminal", [](PlanBuilder& b) { b.surface = "Terminal"; }, nullptr, "accepted"},
      {"compiler identity 0", [](PlanBuilder& b) { b.compiler_identity = 0; }, nullptr,
       "BadReference { table: \"header\", row: 0, field: \"compiler_identity\" }"},
      {"pool mask 8", [](PlanBuilder& b) { b.pool_mask = 8; }, nullptr,
       "BadReference { table: \"header\", row: 0, field: \"pool_mask\" }"},
      {"empty code pool",
       [](PlanBuilder& b) {
         // The mask is set by hand so that the pool is still declared although it is now empty. A
         // declared pool with a count of zero is refused.
         b.code.clear();
         b.pool_mask = 7;
       },
       nullptr, "BadCount(0)"},
      {"pool text utf8",
       [](PlanBuilder& b) {
         // The bytes C0 AF are an overlong encoding of "/", which UTF-8 forbids. The first text is
         // well formed, so the check has to reach the second.
         b.strings = {"ok", "\xC0\xAF"};
       },
       nullptr, "BadUtf8"},
      {"mask bit 60",
       [](PlanBuilder& b) {
         // The bit position is the table id, so bit 60 asks for table 60, which does not exist.
         b.ext_features = {uint64_t{1} << 60, 0, {}};
       },
       nullptr, "UnadmittedTable { id: 60, table: \"unknown\" }"},
      {"digest count 0", [](PlanBuilder& b) { b.ext_features = testing::ExtFeatures{}; }, nullptr,
       "BadCount(0)"},
      {"digest entry below 46",
       [](PlanBuilder& b) {
         // Mask and entry agree here, yet id 45 is still refused, while the later rows get further
         // with id 46. The row number in the error is the table id.
         b.ext_features = {uint64_t{1} << 45, 0, {{45, 0}}};
       },
       nullptr, "BadReference { table: \"header\", row: 45, field: \"ext_features\" }"},
      {"digest entry 70",
       [](PlanBuilder& b) {
         // The mask is zero, so the entry also disagrees with it. The error is about the unknown
         // id, which shows that ids are judged before mask and entries are compared.
         b.ext_features = {0, 0, {{70, 0}}};
       },
       nullptr, "UnadmittedTable { id: 70, table: \"unknown\" }"},
      {"digest entries out of order",
       [](PlanBuilder& b) {
         // The mask sets bits 46 and 47 and the entry for 47 carries the right digest, so the only
         // thing wrong up to there is the order. Entry 46 is reported because it follows a larger
         // id.
         b.ext_features = {uint64_t{3} << 46, 0, {{47, table_digest(47)}, {46, 0}}};
       },
       nullptr, "BadReference { table: \"header\", row: 46, field: \"ext_features\" }"},
      {"table digest",
       [](PlanBuilder& b) {
         // Id and mask are in order, so the check reaches the digest, and 5 does not match
         // table_digest(46).
         b.ext_features = {uint64_t{1} << 46, 0, {{46, 5}}};
       },
       nullptr,
       "TableDigestMismatch { table: \"list_maxima\", expected: " +
           std::to_string(table_digest(46)) + ", actual: 5 }"},
      {"mask wider than entries",
       [](PlanBuilder& b) {
         // The mask names tables 46 and 47 but there is an entry for 46 alone. No single entry is
         // at fault, so the error points to row 0.
         b.ext_features = {uint64_t{3} << 46, 0, {{46, table_digest(46)}}};
       },
       nullptr, "BadReference { table: \"header\", row: 0, field: \"ext_features\" }"},
      {"extension table not admitted",
       [](PlanBuilder& b) {
         // A directory word holds the table id in its top byte and the row count below it: 4u <<
         // 24 | 8 is table 4 with eight rows. Table 46 is listed without having been announced in
         // ext_features.
         b.directory = {4u << 24 | 8, 5u << 24 | 8, 46u << 24 | 1};
       },
       nullptr, "BadReference { table: \"header\", row: 0, field: \"ext_features\" }"},
      {"directory order",
       [](PlanBuilder& b) {
         // Ids have to rise strictly, so a repeated id fails as a wrong order does.
         b.directory = {3u << 24 | 1, 3u << 24 | 1};
       },
       nullptr, "BadReference { table: \"directory\", row: 3, field: \"table_id\" }"},
      {"directory id 60", [](PlanBuilder& b) { b.directory = {60u << 24 | 1}; }, nullptr,
       "UnadmittedTable { id: 60, table: \"unknown\" }"},
      {"directory rows 0", [](PlanBuilder& b) { b.directory = {4u << 24}; }, nullptr,
       "BadCount(0)"},
      {"table count 129", nullptr, [](Image& i) { i.bytes[i.directory_offset - 1] = 129; },
       "BadCount(129)"},
      {"type kind 7",
       [](PlanBuilder& b) {
         b.tables.types = {{7, std::nullopt, {}, 0}};
       },
       nullptr, "UnknownEnum { table: \"types\", field: \"kind\", value: 7 }"},
      {"bool 2", nullptr, [](Image& i) { i.bytes[*i.rows_offset[2] + 12] = 2; },
       "UnknownEnum { table: \"faces\", field: \"italic\", value: 2 }"},
      {"event 92", nullptr, [](Image& i) { i.bytes[*i.rows_offset[32]] = 92; },
       "UnknownEnum { table: \"handlers\", field: \"event\", value: 92 }"},
      {"event 91", nullptr, [](Image& i) { i.bytes[*i.rows_offset[32]] = 91; }, "accepted"},
      {"trailing byte", [](PlanBuilder& b) { b.trailing = {0}; }, nullptr, "TrailingBytes(1)"},
      {"rows cut short", nullptr, [](Image& i) { i.bytes.pop_back(); },
       "Truncated { needed: 4, available: 3 }"},
      {"hostile row count",
       [](PlanBuilder& b) {
         // Table 8 claims 1000 rows, but the image is cut to 100 bytes after the start of the
         // rows. The error speaks of one four-byte read with one byte left, so reading goes on row
         // by row until the bytes run out.
         b.directory = {8u << 24 | 1000};
         b.tables = PlanTables{};
       },
       [](Image& i) { i.bytes.resize(*i.rows_offset[8] + 100); },
       "Truncated { needed: 4, available: 1 }"},
      // Validation, stage 1.
      {"slot type out of range", [](PlanBuilder& b) { b.tables.slots[0].ty = 7; }, nullptr,
       "BadReference { table: \"slots\", row: 0, field: \"ty\" }"},
      {"init past the pool",
       [](PlanBuilder& b) { b.tables.slots[1].init.offset = static_cast<uint32_t>(b.code.size()); },
       nullptr, "BadReference { table: \"slots\", row: 1, field: \"init\" }"},
      {"init with opcode 200",
       [](PlanBuilder& b) {
         // The body lies inside the pool, so the range check passes and the failure comes from
         // reading the code at pc 0.
         b.tables.slots[1].init = b.body({200, 40});
       },
       nullptr,
       "BadCode { table: \"slots\", row: 1, field: \"init\", error: UnknownOpcode { pc: 0, byte: "
       "200 } }"},
      {"empty body", [](PlanBuilder& b) { b.tables.args[1].expr.length = 0; }, nullptr,
       "BadCode { table: \"args\", row: 1, field: \"expr\", error: Empty }"},
      {"timer action first",
       [](PlanBuilder& b) {
         // Both fields are out of range and the error names the action, which fixes the order of
         // the checks within a timer row.
         b.tables.timers[0].action = 9;
         b.tables.timers[0].name = 999;
       },
       nullptr, "BadReference { table: \"timers\", row: 0, field: \"action\" }"},
      {"range at the end is empty",
       [](PlanBuilder& b) {
         // Offset 1 with length 0 starts where the table ends and reads nothing, so it is
         // accepted. The next case keeps the offset, asks for one row and is refused.
         b.tables.actions[1].params = {1, 0};
       },
       nullptr, "accepted"},
      {"range one past",
       [](PlanBuilder& b) {
         b.tables.actions[1].params = {1, 1};
       },
       nullptr, "BadReference { table: \"actions\", row: 1, field: \"params\" }"},
      {"node parent",
       [](PlanBuilder& b) {
         // The rich plan has four nodes, so this one becomes row 4, and parent 9 is beyond the
         // five rows now present.
         b.tables.nodes.push_back({0, 9u, {}, 0, {}, {}, {}});
       },
       nullptr, "BadReference { table: \"nodes\", row: 4, field: \"parent\" }"},
      {"text id", [](PlanBuilder& b) { b.tables.theme[0].role = 5000; }, nullptr,
       "BadReference { table: \"theme\", row: 0, field: \"role\" }"},
      {"data past the pool", [](PlanBuilder& b) { b.tables.routes[1].pages_args.length += 1; },
       nullptr, "BadReference { table: \"routes\", row: 1, field: \"pages_args\" }"},
      // Later stages.
      {"duplicate face", [](PlanBuilder& b) { b.tables.faces[1].italic = false; }, nullptr,
       "DuplicateFace { family: 0, face: 1, weight: 100, italic: false }"},
      {"page query key",
       [](PlanBuilder& b) { b.tables.resource_pages[0].query_key_expr = b.constant_body(); },
       nullptr, "BadReference { table: \"resource_pages\", row: 0, field: \"query_key_expr\" }"},
      {"component args",
       [](PlanBuilder& b) {
         b.tables.component_uses[0].args = {0, 2};
       },
       nullptr, "BadReference { table: \"component_uses\", row: 0, field: \"args\" }"},
  };
  for (const auto& c : cases) {
    // A fresh plan per case keeps one corruption from leaking into the next.
    PlanBuilder b = rich_plan();
    if (c.edit) c.edit(b);
    Image image = b.build();
    // The poke must come after build, since it uses the offsets recorded in the image.
    if (c.poke) c.poke(image);
    EXPECT_EQ(decode_error(image.bytes), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace telso

#include <fstream>
#include <iterator>

namespace telso {
namespace {

// The fuzz seeds are written by the plan builder; a change of table layout
// changes the format digest, and stale seeds would then only exercise the
// header check. Rerun plan_fuzz_seeds when this fails.
TEST(FuzzSeeds, PlanSeedsAreCurrent) {
  for (const char* name : {"minimal.bin", "rich.bin", "rich_header.bin"}) {
    std::ifstream in(std::string(PLAN_SEED_DIR) + "/" + name, std::ios::binary);
    // A missing file ends the test at once, whereas a stale seed is reported below and the
    // remaining names are still tried.
    ASSERT_TRUE(in) << name;
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a vector.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    auto plan = decode_plan(bytes);
    EXPECT_TRUE(plan.ok()) << name << ": " << plan.error();
  }
}

}  // namespace
}  // namespace telso
