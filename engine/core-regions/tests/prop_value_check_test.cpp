// The prop value check over small plans: literal, slot-backed and computed
// bindings of the six checked properties.
#include "engine/core-regions/prop_value_check.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "plan/assembler.h"
#include "plan/decode.h"
#include "plan/property_registry.h"
#include "plan/testing/plan_builder.h"
#include "plan/value_type.h"

namespace telso {
namespace {

using Op = Opcode;

// Keys as a binding row carries them. The last test in this file ties 61 to the text
// "prop.closedby".
constexpr std::uint16_t kClosedby = 61;
constexpr std::uint16_t kCommandfor = 69;
constexpr std::uint16_t kCommand = 70;
constexpr std::uint16_t kDetent = 72;
constexpr std::uint16_t kRole = 21;
constexpr std::uint16_t kSemanticTag = 33;
constexpr std::uint16_t kId = 44;
constexpr std::uint16_t kAlertPart = 279;

// A plan of nodes, each with its property bindings.
struct Plans {
  testing::PlanBuilder b;

  Plans() {
    // The Text type goes in first, so it is type row 0 before any slot or node is added.
    b.tables.types.push_back(
        {static_cast<std::uint8_t>(TypeKind::Text), std::nullopt, {0, 0}, b.text("Text")});
  }

  // Takes finished binding rows. Building a row with text(), computed() or slot_backed() adds
  // bodies, slots and actions but no row to the bindings table, so rows may be prepared in any
  // order before this call.
  void node(const std::vector<BindingRow>& bindings) {
    const auto n = static_cast<std::uint32_t>(b.tables.nodes.size());
    // The range has to be taken before the rows are appended: its start is the table size at this
    // point, and the rows of one node must lie next to each other.
    const RowRange range{static_cast<std::uint32_t>(b.tables.bindings.size()),
                         static_cast<std::uint32_t>(bindings.size())};
    for (const BindingRow& row : bindings) b.tables.bindings.push_back(row);
    // The first node has no parent and becomes the root; later ones hang under node 0.
    b.node({0,
            n == 0 ? std::nullopt : std::optional<std::uint32_t>(0u),
            std::nullopt,
            n,
            range,
            {0, 0},
            std::nullopt});
  }
  BindingRow text(std::uint16_t key, std::string_view value) {
    return {0, key, b.text_body(value), false};
  }
  // A binding whose value no static fold can know: a parameter read.
  BindingRow computed(std::uint16_t key) {
    return {0, key, b.body(Assembler().emit(Op::LoadParam, {Operand::u16(0)}).ret()), false};
  }
  // A text slot with its initial text, and an action that writes `written`
  // into it.
  BindingRow slot_backed(std::uint16_t key, std::string_view initial, std::string_view written) {
    // The size before the push is the index of the new row. The write row, the store in the action
    // and the load in the binding all name the slot by it.
    const auto slot = static_cast<std::uint32_t>(b.tables.slots.size());
    SlotRow row{};
    row.name = b.text("s" + std::to_string(slot));
    row.init = b.text_body(initial);
    b.tables.slots.push_back(row);
    b.tables.writes.push_back({slot});
    ActionRow action{};
    action.name = b.text("a" + std::to_string(slot));
    // The write row has just been pushed, so a range of length 1 starting at the last row covers
    // exactly this action's write.
    action.writes = {static_cast<std::uint32_t>(b.tables.writes.size() - 1), 1};
    // The body pushes `written`, stores it into the slot and returns Unit. This store is where the
    // second possible text of the slot can be found.
    action.body = b.body(Assembler()
                             .str(b.text(written))
                             .emit(Op::StoreSlot, {Operand::idx(slot)})
                             .emit(Op::Unit)
                             .ret());
    b.tables.actions.push_back(action);
    // The binding itself holds no text, only a load. What it can yield follows from the slot's
    // initial text and from the stores into it.
    return {0, key, b.body(Assembler().emit(Op::LoadSlot, {Operand::idx(slot)}).ret()), false};
  }

  // Encodes the tables, decodes them again and runs the check on the result. A plan that does not
  // decode records a test failure before the empty counts are returned, so a case that expects no
  // findings cannot pass by accident.
  FindingCounts check(bool sheets_allowed = true) {
    auto plan = decode_plan(b.bytes());
    if (!plan.ok()) {
      ADD_FAILURE() << to_string(plan.error());
      return {};
    }
    FindingCounts counts;
    check_prop_values(plan.value(), sheets_allowed, counts);
    return counts;
  }
};

TEST(PropValueCheck, ClosedbyAlertPartAndCommandValues) {
  struct Case {
    const char* what;
    // A function rather than a finished row, because a row refers to bodies inside one builder and
    // each case gets a builder of its own.
    std::function<BindingRow(Plans&)> binding;
    FindingCounts counts;
  };
  const std::vector<Case> cases = {
      {"closedby any", [](Plans& p) { return p.text(kClosedby, "any"); }, {}},
      {"closedby other",
       [](Plans& p) { return p.text(kClosedby, "never"); },
       {{"value.prop.closedby", 1}}},
      {"closedby from a slot written elsewhere with another text",
       [](Plans& p) { return p.slot_backed(kClosedby, "none", "sometimes"); },
       {{"value.prop.closedby", 1}}},
      {"closedby from a slot of accepted texts",
       [](Plans& p) { return p.slot_backed(kClosedby, "none", "any"); },
       {}},
      {"closedby a number",
       [](Plans& p) {
         // A number gives the same finding as a text that is not accepted, while the bool in the
         // next case gives none.
         return BindingRow{0, kClosedby, p.b.constant_body(1), false};
       },
       {{"value.prop.closedby", 1}}},
      {"closedby a bool",
       [](Plans& p) {
         return BindingRow{0, kClosedby, p.b.bool_body(true), false};
       },
       {}},
      {"alertPart message", [](Plans& p) { return p.text(kAlertPart, "message"); }, {}},
      {"alertPart other",
       [](Plans& p) { return p.text(kAlertPart, "footer"); },
       {{"value.prop.alertPart", 1}}},
      {"command show-modal", [](Plans& p) { return p.text(kCommand, "show-modal"); }, {}},
      {"command computed", [](Plans& p) { return p.computed(kCommand); }, {{"prop.command", 1}}},
      {"a style binding of the same key is not looked at",
       [](Plans& p) {
         // The leading 1 in place of 0 makes this a style binding. Key and text are those of a
         // refused property, so an empty result shows that the kind is looked at before the key.
         return BindingRow{1, kClosedby, p.b.text_body("never"), false};
       },
       {}},
  };
  // Each case has one node in a fresh plan, so slots and actions of an earlier case cannot widen
  // what a later one may yield.
  for (const Case& c : cases) {
    Plans p;
    p.node({c.binding(p)});
    EXPECT_EQ(p.check(), c.counts) << c.what;
  }
}

TEST(PropValueCheck, CommandforNamesADeclaredId) {
  {
    Plans p;  // every id a literal, none of them "dialog"
    p.node({p.text(kId, "sheet")});
    p.node({p.text(kCommandfor, "dialog")});
    // Findings are counted per binding: "dialog" is refused here and on the node before, "sheet"
    // is declared by the first node and passes, which makes 2.
    p.node({p.text(kCommandfor, "dialog"), p.text(kCommandfor, "sheet")});
    EXPECT_EQ(p.check(), (FindingCounts{{"prop.commandfor", 2}}));
  }
  {
    Plans p;  // an id computed from a slot can produce the name
    // The initial text "first" does not match; only the text written by the action does. An id
    // therefore counts with every text its slot may hold.
    p.node({p.slot_backed(kId, "first", "dialog")});
    p.node({p.text(kCommandfor, "dialog")});
    EXPECT_EQ(p.check(), FindingCounts{});
  }
  for (bool declares_id : {true, false}) {
    Plans p;  // an unknown value passes while some id is declared
    if (declares_id) p.node({p.text(kId, "sheet")});
    // With no id in the plan no value could name one, so even an unknown value is a finding then.
    p.node({p.computed(kCommandfor)});
    const FindingCounts expected =
        declares_id ? FindingCounts{} : FindingCounts{{"prop.commandfor", 1}};
    EXPECT_EQ(p.check(), expected) << declares_id;
  }
}

TEST(PropValueCheck, DetentsNeedASheetDialog) {
  // Each case after the first changes one condition of the accepted one: the role, the permission
  // for sheets, the tag or the list itself. A finding can thus be traced to that condition.
  struct Case {
    const char* what;
    bool sheets_allowed;
    bool dialog;
    bool alert_role;
    const char* detents;
    bool found;
  } cases[] = {
      {"a sheet dialog", true, true, false, "medium large", false},
      {"an alert dialog", true, true, true, "medium large", true},
      {"sheets not allowed", false, true, false, "medium large", true},
      {"not a dialog", true, false, false, "medium large", true},
      {"a refused list", true, true, false, "large medium", true},
  };
  for (const Case& c : cases) {
    Plans p;
    // The detents are bound before the tag and the role, so the outcome must come from all
    // bindings of the node and not just from those already passed.
    std::vector<BindingRow> bindings = {p.text(kDetent, c.detents)};
    if (c.dialog) bindings.push_back(p.text(kSemanticTag, "dialog"));
    if (c.alert_role) bindings.push_back(p.text(kRole, "alertdialog"));
    p.node(bindings);
    const FindingCounts expected =
        c.found ? FindingCounts{{"prop.navigationDetent", 1}} : FindingCounts{};
    EXPECT_EQ(p.check(c.sheets_allowed), expected) << c.what;
  }
  Plans p;  // a computed role that may be an alert dialog
  // Tag and permission are in order here, which leaves the role as the difference. A role that
  // cannot be known counts against the sheet, unlike an unknown commandfor, which passes once some
  // id is declared.
  p.node({p.text(kSemanticTag, "dialog"), p.computed(kRole), p.text(266, "visible")});
  EXPECT_EQ(p.check(), (FindingCounts{{"prop.navigationGrabber", 1}}));
}

TEST(PropValueCheck, TheParsersNameWhatTheyRefuse) {
  // The parsers return either the enum value or a message that quotes the refused text, so the
  // wording is part of what is checked.
  EXPECT_EQ(parse_closed_by("closerequest").value(), ClosedBy::CloseRequest);
  EXPECT_EQ(parse_closed_by("never").error(),
            "closedby `never` has no UIKit meaning; use none, closerequest or any");
  EXPECT_EQ(parse_alert_part("actions").value(), AlertPart::Actions);
  EXPECT_EQ(parse_alert_part("footer").error(),
            "alertPart `footer` is unknown; use the compiler's alert parts");
}

TEST(PropValueCheck, AKeyWithoutANameGetsAnUnknownCode) {
  // Key 18 has no name, so its number goes into the code and the finding can still be told apart
  // from others.
  EXPECT_EQ(keyword_text(18, false), "prop.unknown-18");
  EXPECT_EQ(keyword_text(61, false), "prop.closedby");
}

}  // namespace
}  // namespace telso
