// A list region's item step against a host that shows some items already.
#include "engine/core-regions/region_list_items.h"

#include <gtest/gtest.h>

#include "engine/core-eval/link_body.h"
#include "engine/core-eval/machine_runner.h"
#include "engine/skeleton/fakes/fake_eval_host.h"
#include "plan/assembler.h"
#include "plan/decode.h"
#include "plan/testing/plan_builder.h"

namespace telso {
namespace {

using Op = Opcode;
using fakes::FakeEvalHost;

// Shows `shown` items; an item measures 10 bytes when it equals the shown
// one at that position. Key texts of shown items are `keys`.
class ShownItems final : public ListItemsHost {
 public:
  std::vector<Value> shown;
  std::vector<std::string> keys;
  std::set<std::string> known_keys;
  std::uint64_t size = 10;
  // Positions for which the step asked the host for a key, in order.
  std::vector<std::uint64_t> keyed_positions;

  // Gives no key, so the step has to run the region's key body for the item.
  std::optional<std::string> key_for_item(std::uint64_t position, const Value&) override {
    keyed_positions.push_back(position);
    return std::nullopt;
  }
  // A size means the item is already shown at that position and can be kept; no size means it is
  // new there and needs a key. The bound is checked first because the list may be longer than what
  // is shown.
  std::optional<std::uint64_t> measure_item(std::uint64_t at, const Value& item) override {
    if (at < shown.size() && value_equals_or_false(shown[at], item)) return size;
    return std::nullopt;
  }
  // at() throws for a position without a key text. A test that leaves `keys` empty therefore also
  // shows that the step did not ask for one.
  std::string key_text_at(std::uint64_t at) override { return keys.at(at); }
  std::optional<std::uint64_t> known_count(const Value&) override { return shown.size(); }
  bool knows_key(std::string_view key) override { return known_keys.count(std::string(key)) > 0; }
};

Value texts(std::initializer_list<std::string_view> items) {
  std::vector<Value> v;
  for (std::string_view t : items) v.push_back(Value::text(t));
  return Value::list(std::move(v));
}

std::vector<Value> shown_texts(std::initializer_list<std::string_view> items) {
  std::vector<Value> v;
  for (std::string_view t : items) v.push_back(Value::text(t));
  return v;
}

class ListItems : public ::testing::Test {
 protected:
  ListItems() {
    testing::PlanBuilder b;
    b.tables.types.push_back({0, std::nullopt, {0, 0}, b.text("Number")});
    SlotRow slot{};
    slot.name = b.text("list");
    // The initial 0 does not matter to the tests: step() puts the list straight into the state's
    // slot 0.
    slot.init = b.constant_body(0);
    b.tables.slots.push_back(slot);
    auto plan = decode_plan(b.bytes());
    EXPECT_TRUE(plan.ok());
    // The plan must be in place before use_key() and linked(), which link against it.
    plan_ = std::make_unique<Plan>(std::move(plan).value());
    use_key(std::move(Assembler().emit(Op::LoadItem, {Operand::u16(0)}).ret()));
    // The region's first body just loads slot 0, so whatever step() stores there becomes the list.
    first_bytes_ = Assembler().emit(Op::LoadSlot, {Operand::idx(0)}).ret().finish();
    entry_.first = linked(first_bytes_);
  }

  LinkedCode linked(const std::vector<std::uint8_t>& bytes) {
    auto code = link_body(*plan_, bytes);
    EXPECT_TRUE(code.ok());
    return std::move(code).value();
  }

  // Code and bytes are replaced together: the linked code is what runs, while the purity of the
  // key is judged from the bytes. The bytes stay in members declared before `entry_`, so they
  // outlive it.
  void use_key(Assembler key) {
    key_bytes_ = key.finish();
    entry_.key = linked(key_bytes_);
    entry_.key_code = key_bytes_;
  }

  support::Result<ListItemsUpdate, EvalError> step(Value list, ShownItems& host) {
    state_.slots[0] = std::move(list);
    // The 7 is the region's number, which comes back in the reader errors.
    return region_list_items(entry_, *plan_, 7, state_, host, runner_);
  }

  static std::vector<std::pair<std::uint64_t, std::string>> new_items(const ListItemsUpdate& u) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    for (const NewListItem& item : u.new_items) out.emplace_back(item.position, item.key_text);
    return out;
  }

  std::unique_ptr<Plan> plan_;
  std::vector<std::uint8_t> first_bytes_;
  std::vector<std::uint8_t> key_bytes_;
  RegionEntry entry_;
  FakeEvalHost state_;
  MachineCodeRunner runner_;
};

TEST_F(ListItems, KeptRunsOfRemovedAndAddedItems) {
  // A run is the first position among the shown items, the first position in the new list and the
  // length. Shown a b c d e against the list c d e gives {2, 0, 3}: what stood at 2 now stands at
  // 0, three items long. Items outside the run are the new ones, with their positions in the new
  // list.
  struct Case {
    const char* name;
    std::vector<Value> shown;
    Value list;
    KeptItemRun run;
    std::vector<std::pair<std::uint64_t, std::string>> added;
  };
  const std::vector<Case> cases = {
      {"last two removed",
       shown_texts({"a", "b", "c", "d", "e"}),
       texts({"a", "b", "c"}),
       {0, 0, 3},
       {}},
      {"first two removed",
       shown_texts({"a", "b", "c", "d", "e"}),
       texts({"c", "d", "e"}),
       {2, 0, 3},
       {}},
      {"two appended",
       shown_texts({"a", "b", "c"}),
       texts({"a", "b", "c", "d", "e"}),
       {0, 0, 3},
       {{3, "s:d"}, {4, "s:e"}}},
      {"two put in front",
       shown_texts({"a", "b", "c"}),
       texts({"x", "y", "a", "b", "c"}),
       {0, 2, 3},
       {{0, "s:x"}, {1, "s:y"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShownItems host;
    // The host's `keys` stay empty, so the run has to be found without key texts of shown items.
    host.shown = c.shown;
    auto update = step(c.list, host);
    ASSERT_TRUE(update.ok());
    ASSERT_TRUE(update->kept_runs.has_value());
    EXPECT_EQ(*update->kept_runs, std::vector<KeptItemRun>{c.run});
    EXPECT_EQ(new_items(*update), c.added);
    EXPECT_EQ(update->item_count, c.list.items().size());
    for (const NewListItem& item : update->new_items) {
      EXPECT_EQ(item.cost, 25u);
      EXPECT_EQ(item.fresh, 1);  // the key read its own item only
    }
  }
}

TEST_F(ListItems, AKeyInUseOrRepeatedTakesTheFullPass) {
  ShownItems host;
  host.shown = shown_texts({"a"});
  host.keys = {"s:a"};
  // The host already knows the key of the appended "b", so the short way is given up. The full
  // pass still names it "s:b", because the only key it keeps is "s:a".
  host.known_keys = {"s:b"};
  auto update = step(texts({"a", "b"}), host);
  ASSERT_TRUE(update.ok());
  EXPECT_FALSE(update->kept_runs.has_value());
  EXPECT_EQ(new_items(*update), (std::vector<std::pair<std::uint64_t, std::string>>{{1, "s:b"}}));

  ShownItems twice;
  twice.shown = shown_texts({"a"});
  twice.keys = {"s:a"};
  // Here the repeat lies within the new items themselves: the second "c" would take "s:c" again
  // and gets the prefix "d1:".
  auto repeated = step(texts({"a", "c", "c"}), twice);
  ASSERT_TRUE(repeated.ok());
  EXPECT_FALSE(repeated->kept_runs.has_value());
  EXPECT_EQ(new_items(*repeated),
            (std::vector<std::pair<std::uint64_t, std::string>>{{1, "s:c"}, {2, "d1:s:c"}}));
}

TEST_F(ListItems, FullPassNumbersKeysPastTheHostsOwn) {
  struct Case {
    const char* name;
    std::string shown_key;
    std::vector<std::pair<std::uint64_t, std::string>> want;
  };
  // The first item is kept, so its key is taken before the two new ones are named. If it is "s:a",
  // they become d1 and d2; if it is already numbered, as "d4:s:a", counting goes on from there
  // with d5 and d6.
  const std::vector<Case> cases = {
      {"another key", "s:x", {{1, "s:a"}, {2, "d1:s:a"}}},
      {"the same key", "s:a", {{1, "d1:s:a"}, {2, "d2:s:a"}}},
      {"a numbered key", "d4:s:a", {{1, "d5:s:a"}, {2, "d6:s:a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShownItems host;
    host.shown = shown_texts({"z", "q", "q", "q"});  // the count differs from the list's
    host.keys = {c.shown_key};
    auto update = step(texts({"z", "a", "a"}), host);
    ASSERT_TRUE(update.ok());
    EXPECT_FALSE(update->kept_runs.has_value());
    EXPECT_EQ(new_items(*update), c.want);
    // Position 0 equals the shown "z" and is measured, so it needs no key. The host gives no key
    // at position 1 and is not asked again for position 2.
    EXPECT_EQ(host.keyed_positions, (std::vector<std::uint64_t>{1}));
  }
}

TEST_F(ListItems, RunningTotalStopsPastItsBudget) {
  for (std::uint64_t extra : {std::uint64_t{0}, std::uint64_t{1}}) {
    SCOPED_TRACE(extra);
    ShownItems host;
    host.shown = shown_texts({"a", "b"});
    // Two measured items of 32 MiB each, the second one byte more.
    host.size = kListItemsBudget / 2;
    // A shown item that the list does not contain; it adds nothing to the total, or the first step
    // would already be over the budget.
    host.shown.push_back(Value::text("c"));
    auto update = step(texts({"a", "b"}), host);
    ASSERT_TRUE(update.ok());  // two items of 32 MiB are exactly the budget
    // Both items report this one size, so an extra byte here puts the total two bytes above the
    // budget.
    host.size += extra;
    auto over = step(texts({"a", "b"}), host);
    if (extra == 0) {
      EXPECT_TRUE(over.ok());
      continue;
    }
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().kind, EvalErrorKind::Reader);
    EXPECT_EQ(over.error().reader, (ReaderSite{ReaderSite::Tag::Region, 7}));
    // The budget error is wrapped like any other failure of the region: the site names region 7
    // and the cause says the value was too large.
    EXPECT_EQ(over.error().cause->kind, EvalErrorKind::ValueTooLarge);
  }
}

TEST_F(ListItems, AnImpureKeyAlwaysTakesTheFullPass) {
  // The slot's value is popped again, so the key text is still that of the item. The load alone
  // makes the key impure, since the key body now reads state outside its item.
  use_key(std::move(Assembler()
                        .emit(Op::LoadItem, {Operand::u16(0)})
                        .emit(Op::LoadSlot, {Operand::idx(0)})
                        .emit(Op::Pop)
                        .ret()));
  EXPECT_FALSE(key_body_is_pure(entry_.key_code));
  ShownItems host;
  host.shown = shown_texts({"a", "b", "c"});
  host.keys = {"s:a", "s:b", "s:c"};
  // With a pure key an appended item like this would give a kept run, as in the table above; the
  // key body is what rules it out.
  auto update = step(texts({"a", "b", "c", "d"}), host);
  ASSERT_TRUE(update.ok());
  EXPECT_FALSE(update->kept_runs.has_value());
  ASSERT_EQ(update->new_items.size(), 1u);
  EXPECT_EQ(update->new_items[0].fresh, 0);  // the key read a slot
}

TEST_F(ListItems, TheFirstBodyMustGiveAList) {
  ShownItems host;
  auto number = step(Value::number(3), host);
  ASSERT_FALSE(number.ok());
  EXPECT_EQ(number.error().kind, EvalErrorKind::Reader);
  ASSERT_TRUE(number.error().cause);
  EXPECT_EQ(number.error().cause->kind, EvalErrorKind::TypeMismatch);
  // The body is one load and a return. The pc counts bytes, not instructions, and the load takes
  // five of them.
  EXPECT_EQ(number.error().cause->pc, std::optional<std::uint64_t>(5));  // the Return
  EXPECT_EQ(number.error().cause->detail, 40u);

  // Wrapped lists are unwrapped only when the entry asks for it.
  const Value wrapped = Value::some(Value::some(texts({"a"})));
  EXPECT_FALSE(step(wrapped, host).ok());
  entry_.unwrap_options = true;
  auto unwrapped = step(wrapped, host);
  ASSERT_TRUE(unwrapped.ok());
  EXPECT_EQ(new_items(*unwrapped),
            (std::vector<std::pair<std::uint64_t, std::string>>{{0, "s:a"}}));

  // The list was accepted a moment ago, so the refusal comes from the missing key code.
  entry_.key.reset();
  EXPECT_FALSE(step(texts({"a"}), host).ok());
}

}  // namespace
}  // namespace telso
