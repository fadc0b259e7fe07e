// Turns of random core changes through the real turn steps: a failed turn
// leaves the core exactly as it was, a committed one matches a plain model.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <sstream>

#include "engine/core-plan/run_turn.h"
#include "engine/core/demand/demand_graph.h"
#include "engine/core/journal/core_turn_steps.h"
#include "engine/core/journal/undo_log.h"
#include "engine/skeleton/fakes/fake_layout_hooks.h"
#include "engine/skeleton/fakes/recording_layout_driver.h"


namespace telso {
namespace {

// A primary record: only its identity matters here.
struct Marker final : Typed {
  TypeTag type_tag() const override { return TypeTag::of<Marker>(); }
};

// ---- A description of the core state, for exact comparison -----------------

void describe_value(std::ostream& o, const DemandValue& v) {
  // The casts make the fields print as numbers; a one-byte value would otherwise stream as a
  // character.
  o << int(v.tag) << ':' << int(v.byte) << ':' << v.integer;
}

// Flattens the core into text, so comparing two strings tells whether a failed turn left a trace.
// State that is not printed here is not covered by the rollback check, so a new undoable field
// needs a line of its own.
std::string describe(const CoreState& core) {
  std::ostringstream o;
  const NodeSlotTable& t = core.node_slots;
  // The page count is part of the text, so a page added by a failed turn must be taken away again,
  // even if its slots hold defaults.
  o << "slots " << t.pages.size() << ' ' << t.free.present << t.free.index << ' ' << t.cursor
    << '\n';
  for (const auto& page : t.pages) {
    for (const NodeSlot& s : page)
      o << int(s.state) << ',' << s.generation << ',' << s.value << ' ';
  }
  o << "\nnames";
  // Names appear in the order for_each visits them, so the comparison also needs that order to be
  // the same after a rollback.
  core.names.for_each([&](std::uint64_t key, const NameEntry& e) {
    o << ' ' << key << '=' << e[0] << e[1] << e[2];
  });
  o << "\nlayout";
  // Missing pages are skipped, and the length of the page list is not printed, so a longer list of
  // null pages compares equal. A page that exists is printed even when it holds no live record.
  for (std::size_t p = 0; p < core.seam.layout_records.size(); ++p) {
    if (!core.seam.layout_records[p]) continue;
    o << " page" << p;
    for (std::size_t i = 0; i < 64; ++i) {
      const SeamLayoutRecord& r = core.seam.layout_records[p]->records[i];
      // Records that are not live leave no text, so their stale contents do not count as a
      // difference. The printed index is global: entry 11 of page 2 is 2 * 64 + 11 = 139.
      if (r.live())
        o << ' ' << p * 64 + i << ':' << r.generation << ',' << r.root_width << ','
          << r.last_result.width;
    }
  }
  o << "\nhandles " << core.handle_pairs.size();
  for (const auto& page : core.handle_pairs) {
    // The address of the primary record is printed, so a rollback must bring back the very same
    // object, not an equal one.
    for (const HandlePair& h : page) o << ' ' << h.generation << ',' << h.primary.get();
  }
  o << "\nroot font " << core.seam.root_font[0] << ',' << core.seam.root_font[1];
  o << "\nitems";
  // Dependents chains are printed link by link, the head on the item and the next link in the
  // input slots, so a rollback must restore their order as well as their members.
  for (const DemandItem& it : core.graph->items) {
    o << ' ';
    describe_value(o, it.current);
    o << '/';
    describe_value(o, it.published);
    o << '/' << it.retain << '/' << it.has_dependents << it.dependents_head.item
      << int(it.dependents_head.slot);
    for (const DemandInputSlot& in : it.inputs) {
      o << '[' << in.link << ',' << in.source << ',' << in.next_present << in.next.item
        << int(in.next.slot) << ']';
    }
    for (const DemandRead& r : it.snapshot) o << '(' << r.present << r.item << ')';
  }
  // The logs are compared by length, not by contents; a failed turn must cut them back to where
  // they stood.
  const DemandState& d = core.demand;
  o << "\nlogs " << d.carried.size() << d.records.size() << d.handles.size() << d.emitted.size()
    << d.touched.size() << ' ' << d.delta_log.undo.size() << ' '
    << d.delta_log.demand_records.size() << ' ' << d.delta_log.first_changes.size() << ' '
    << d.delta_log.chunk_elements() << ' ' << d.delta_log.undo_base << ' ' << d.phase_permit << ' '
    << d.phase_word;
  o << "\nscene " << core.scene.version << " outputs " << core.outputs.size() << " busy "
    << core.busy << " turns " << core.plan_state->turn_counter;
  return o.str();
}

// ---- The graph and its plain evaluator -------------------------------------

struct GraphShape {
  std::vector<bool> boolean;  // the item's type
  // Sources are added first, so these are items 0 to 5 and an item number also indexes
  // Model::sources.
  std::vector<std::uint32_t> sources;
  // Computed items picked at random, about half of them. The position here also indexes
  // Model::observed_values.
  std::vector<std::uint32_t> observed;
};

// Operands are drawn from items already added, so the graph has no cycles and the recursion in
// naive() ends.
GraphShape build_graph(DemandGraph& g, std::mt19937& rng) {
  GraphShape shape;
  // Picks an earlier item of the wanted type. The six sources include both types, so the list is
  // not empty and the modulo does not divide by zero.
  auto pick = [&](bool want_bool) {
    std::vector<std::uint32_t> of;
    for (std::uint32_t i = 0; i < shape.boolean.size(); ++i) {
      if (shape.boolean[i] == want_bool) of.push_back(i);
    }
    return of[rng() % of.size()];
  };
  for (int i = 0; i < 6; ++i) {
    // Items 2 and 5 are booleans that start true; items 0, 1, 3 and 4 are integers that start at
    // 1, 2, 4 and 5.
    const bool b = i % 3 == 2;
    add_demand_item(g, DemandOp::Source, {},
                    b ? DemandValue::of_boolean(true) : DemandValue::of_integer(i + 1));
    shape.boolean.push_back(b);
    shape.sources.push_back(static_cast<std::uint32_t>(i));
  }
  for (int i = 0; i < 24; ++i) {
    const bool b = rng() % 3 == 0;
    DemandOp op;
    std::array<std::uint32_t, 3> operands{};
    if (b) {
      switch (rng() % 4) {
        case 0:
          op = DemandOp::Equal;
          operands = {pick(false), pick(false), 0};
          break;
        case 1:
          op = DemandOp::And;
          operands = {pick(true), pick(true), 0};
          break;
        case 2:
          op = DemandOp::Or;
          operands = {pick(true), pick(true), 0};
          break;
        default:
          op = DemandOp::Select;
          operands = {pick(true), pick(true), pick(true)};
          break;
      }
    } else {
      switch (rng() % 5) {
        case 0:
          op = DemandOp::Add;
          operands = {pick(false), pick(false), 0};
          break;
        case 1:
          op = DemandOp::Divide;
          operands = {pick(false), pick(false), 0};
          break;
        case 2:
          op = DemandOp::Select;
          operands = {pick(true), pick(false), pick(false)};
          break;
        case 3:
          op = DemandOp::Copy;
          operands = {pick(false), 0, 0};
          break;
        default:
          // The operands are the index item, the first item of the range and the range's length,
          // so an index value of 1 reads item 0 + 1.
          op = DemandOp::Index;
          operands = {pick(false), 0, 2};
          break;  // items 0 and 1 are integers
      }
    }
    const std::uint32_t item = add_demand_item(g, op, operands);
    // Must grow in step with the graph's items, because pick() returns positions in this list as
    // item numbers.
    shape.boolean.push_back(b);
    if (rng() % 2 == 0) shape.observed.push_back(item);
  }
  return shape;
}

// Evaluates an item from the source values alone, by plain recursion without a cache. It takes
// just the operations and operands from the graph and ignores the stored current and published
// values, so it can judge the incremental evaluation.
DemandValue naive(const DemandGraph& g, const std::vector<DemandValue>& sources,
                  std::uint32_t item) {
  const DemandItem& it = g.items[item];
  if (it.is_source()) return sources[item];
  const DemandValue a = naive(g, sources, it.operands[0]);
  // The first operand is evaluated before the others and its failure wins, which fixes the status
  // when both operands fail.
  if (a.failed()) return a;
  // Deferred so that Select, And and Or evaluate just the operand they need; a division by zero in
  // the branch not taken must not fail the item.
  auto second = [&](std::uint32_t i) { return naive(g, sources, i); };
  switch (it.op) {
    case DemandOp::Copy:
      return a;
    case DemandOp::Add: {
      const DemandValue b = second(it.operands[1]);
      if (b.failed()) return b;
      // Sums stay small: sources are at most 5 in magnitude, and doubling through all 24 computed
      // items gives 5 * 2^24 = 83,886,080.
      return DemandValue::of_integer(a.integer + b.integer);
    }
    case DemandOp::Divide: {
      const DemandValue b = second(it.operands[1]);
      if (b.failed()) return b;
      if (b.integer == 0) return DemandValue::failure(CoreStatus::DivByZero);
      // Division truncates toward zero, so -3 / 2 is -1.
      return DemandValue::of_integer(a.integer / b.integer);
    }
    case DemandOp::Equal: {
      const DemandValue b = second(it.operands[1]);
      if (b.failed()) return b;
      return DemandValue::of_boolean(same_value(a, b));
    }
    case DemandOp::Select:
      return second(a.byte ? it.operands[1] : it.operands[2]);
    case DemandOp::And:
      return a.byte ? second(it.operands[1]) : a;
    case DemandOp::Or:
      return a.byte ? a : second(it.operands[1]);
    default:
      // Index is the operation left for this branch. The bound 2 repeats the length build_graph()
      // stores in the third operand, so the two must change together.
      if (a.integer < 0 || a.integer >= 2) return DemandValue::failure(CoreStatus::OutOfBounds);
      return second(it.operands[1] + static_cast<std::uint32_t>(a.integer));
  }
}

// ---- The model of committed state ------------------------------------------

struct Model {
  std::map<std::uint32_t, std::uint32_t> slot_generations;
  std::map<std::uint64_t, NameEntry> names;
  // A width of 0 means that a record must exist but its width is not checked; direct writes use 1
  // to 500, so the two cases cannot be confused.
  std::map<std::uint32_t, std::uint32_t> layout_widths;
  std::map<std::uint32_t, std::uint32_t> handle_generations;
  std::array<std::uint32_t, 2> root_font = {};
  std::vector<DemandValue> sources;
  std::vector<DemandValue> observed_values;
};

// The order matters, because the test casts a random number to this type.
enum class FailAt { None, Body, Demand, Layout, Commit, Close };

// Each turn queues random changes, predicts the outcome with the model and naive(), runs the turn,
// and then checks either an unchanged description or the modelled state.
TEST(TurnRollback, RandomTurnsRollBackExactlyAndCommitAsModelled) {
  // Every random choice comes from this one generator with a fixed seed, so a failure repeats, and
  // adding a draw anywhere changes the turns after it.
  std::mt19937 rng(4817);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    CoreState core;
    auto driver = std::make_unique<fakes::RecordingLayoutDriver>();
    // Ownership moves to the core below; this pointer stays usable for setting results and reports
    // while the round's core holds the driver.
    fakes::RecordingLayoutDriver* layout = driver.get();
    core.layout.driver = std::move(driver);
    core.layout.typography = std::make_shared<TypographyCell>();
    core.transaction = std::make_unique<CoreTurnSteps>(core);
    DemandGraph& g = *core.graph;
    GraphShape shape;
    Model model;
    for (;;) {  // a graph whose observed items all evaluate at the start
      // Assigned in place, so both the reference g and the core's own pointer go on naming this
      // graph.
      g = DemandGraph{};
      shape = build_graph(g, rng);
      for (std::uint32_t s : shape.sources) model.sources.push_back(g.items[s].current);
      bool ok = true;
      // An observed item that fails, say by dividing by zero, would make the setup turn fail, so
      // such a graph is thrown away. Items that are not observed may fail.
      for (std::uint32_t o : shape.observed) ok = ok && !naive(g, model.sources, o).failed();
      if (ok) break;
      model.sources.clear();
    }
    for (std::uint32_t o : shape.observed) {
      model.observed_values.push_back(naive(g, model.sources, o));
    }
    // The setup turn retains the observed items and evaluates them.
    const TurnResult setup =
        run_turn(core, TurnScope::unscoped(), make_turn_body([&](CoreCallContext& c) {
                   for (std::uint32_t o : shape.observed) {
                     EXPECT_EQ(observe_demand_item(c.core, o, 0, 1000 + o), CoreStatus::Success);
                   }
                   return TurnOutput{};
                 }));
    ASSERT_TRUE(setup.ok()) << int(setup.error().kind) << " " << int(setup.error().code);
    for (std::size_t k = 0; k < shape.observed.size(); ++k) {
      ASSERT_TRUE(same_value(g.items[shape.observed[k]].published, model.observed_values[k]));
    }

    for (int turn = 0; turn < 60; ++turn) {
      SCOPED_TRACE(turn);
      const std::string before = describe(core);
      const int failure_roll = static_cast<int>(rng() % 12);
      // Rolls 0 to 6 mean no planned failure; 7 to 11 map to 1 to 5, Body to Close. The check
      // below guards the cast if the range of the roll is widened.
      FailAt fail = failure_roll < 7 ? FailAt::None : static_cast<FailAt>(failure_roll - 6);
      if (fail > FailAt::Close) fail = FailAt::None;
      Model next = model;
      // Set again on every turn, as is the report list, so a failure or report prepared for one
      // turn does not reach the next.
      layout->flush_result = fail == FailAt::Layout ? FlushResult{1, 7, {}} : FlushResult{};
      layout->flush_reports.clear();
      const int changes = 1 + static_cast<int>(rng() % 6);
      // Changes are drawn here but run later inside the turn, so the closures capture by value.
      // They run in the order drawn, so for a key written twice the last write wins in the core as
      // it does in the model.
      std::vector<std::function<void(CoreState&)>> body;
      for (int i = 0; i < changes; ++i) {
        switch (rng() % 6) {
          case 0: {
            // Indices up to 149 span three pages of 64, so writes can need a page that does not
            // exist yet, which a failed turn then has to undo.
            const std::uint32_t index = rng() % 150;
            const std::uint32_t gen = rng() % 1000;
            next.slot_generations[index] = gen;
            body.push_back([=](CoreState& c) {
              NodeSlot s;
              s.state = NodeSlot::State::Live;
              s.generation = gen;
              ASSERT_EQ(write_node_slot(c, index, s), CoreStatus::Success);
            });
            break;
          }
          case 1: {
            // Just 20 different keys, so overwrites and removals often meet an existing name.
            // Removing an absent one must succeed too.
            const std::uint64_t hash = (rng() % 20) * 0x1111;
            const bool remove = rng() % 3 == 0;
            const NameEntry e{rng() % 9, rng() % 9, rng() % 9};
            if (remove)
              next.names.erase(hash);
            else
              next.names[hash] = e;
            body.push_back([=](CoreState& c) {
              ASSERT_EQ(write_name(c, hash, remove ? std::nullopt : std::optional<NameEntry>(e)),
                        CoreStatus::Success);
            });
            break;
          }
          case 2: {
            const std::uint32_t s = shape.sources[rng() % shape.sources.size()];
            // The cast comes before the subtraction because the generator's result is unsigned and
            // 0 - 3 would wrap. The range -3 to 3 includes zero divisors and indices outside 0 and
            // 1, so evaluation can fail without a planned failure.
            const DemandValue v = shape.boolean[s]
                                      ? DemandValue::of_boolean(rng() % 2)
                                      : DemandValue::of_integer(static_cast<int>(rng() % 7) - 3);
            next.sources[s] = v;
            // Queued as a change for the turn's evaluation rather than written to the item.
            body.push_back([=](CoreState& c) { c.graph->changes.push_back({s, v}); });
            break;
          }
          case 3: {
            const std::uint32_t index = rng() % 140;
            const std::uint32_t width = 1 + rng() % 500;
            next.layout_widths[index] = width;
            body.push_back([=](CoreState& c) {
              SeamLayoutRecord r;
              r.state = 0;
              r.root_width = width;
              ASSERT_EQ(write_layout_record(c, index, r), CoreStatus::Success);
            });
            break;
          }
          case 4: {
            const std::uint32_t index = rng() % 130;
            const std::uint32_t gen = 1 + rng() % 50;
            next.handle_generations[index] = gen;
            body.push_back([=](CoreState& c) {
              ASSERT_EQ(
                  write_handle_pair(c, index, HandlePair{gen, std::make_shared<Marker>(), {}}),
                  CoreStatus::Success);
            });
            break;
          }
          default: {
            const std::array<std::uint32_t, 2> font{static_cast<std::uint32_t>(rng() % 30),
                                                    static_cast<std::uint32_t>(rng() % 30)};
            next.root_font = font;
            body.push_back(
                [=](CoreState& c) { ASSERT_EQ(write_root_font(c, font), CoreStatus::Success); });
            break;
          }
        }
      }
      // The layout pass reports one node's result.
      const bool relayout = fail == FailAt::Layout || rng() % 3 == 0;
      if (relayout) {
        NodeLayoutRecord reported;
        reported.index = rng() % 140;
        reported.width = 64;
        layout->flush_reports.push_back(reported);
        // A report for a node without a live record must create one, noted as width 0. A width
        // already in the model stays, since a report is not expected to change root_width.
        if (fail != FailAt::Layout && !next.layout_widths.count(reported.index) &&
            !(core.seam.record(reported.index) && core.seam.record(reported.index)->live())) {
          next.layout_widths[reported.index] = 0;
        }
      }
      if (fail == FailAt::Demand) {
        const std::uint32_t s = shape.sources[rng() % shape.sources.size()];
        // Queued after the random changes, so the failing turn has earlier writes to undo.
        body.push_back([=](CoreState& c) {  // the wrong type for the source
          c.graph->changes.push_back(
              {s, shape.boolean[s] ? DemandValue::of_integer(1) : DemandValue::of_boolean(true)});
        });
      }
      std::vector<DemandValue> observed_next;
      // Evaluation may fail by itself: a new source value that makes an observed division use 0
      // must fail the whole turn even when fail is None.
      bool evaluation_fails = false;
      for (std::uint32_t o : shape.observed) {
        observed_next.push_back(naive(g, next.sources, o));
        evaluation_fails = evaluation_fails || observed_next.back().failed();
      }

      const TurnResult r =
          run_turn(core, TurnScope::unscoped(), make_turn_body([&](CoreCallContext& c) {
                     for (auto& change : body) change(c.core);
                     if (relayout) c.core.seam.dirty = true;
                     // The trap is set after the changes have run, so a failing body leaves real
                     // writes to roll back.
                     if (fail == FailAt::Body) c.set_trap(CoreStatus::TypeMismatch);
                     if (fail == FailAt::Commit) {
                       // A batch recorded against a version the scene never had.
                       SpliceBatch stale;
                       stale.base_version = c.core.scene.version + 1;
                       c.core.demand.splice_batches.push_back(std::move(stale));
                     }
                     // The open entry is closed under the turn.
                     if (fail == FailAt::Close)
                       c.core.journal.outcomes = c.core.journal.entries.size();
                     return TurnOutput{};
                   }));
      const bool should_fail = fail != FailAt::None || evaluation_fails;
      ASSERT_EQ(r.ok(), !should_fail) << int(fail);
      if (!r.ok()) {
        // The model is left as it was, so the next turn starts from the same expected state.
        ASSERT_EQ(describe(core), before);
        continue;
      }
      model = next;
      // Committed: the core holds what the model says.
      for (const auto& [index, gen] : model.slot_generations) {
        // Checks slots written by earlier turns as well, so a commit that disturbs one it did not
        // write is caught. Index 149 is slot 21 of page 2.
        EXPECT_EQ(core.node_slots.pages[index / 64][index % 64].generation, gen);
      }
      std::map<std::uint64_t, NameEntry> names;
      core.names.for_each([&](std::uint64_t k, const NameEntry& e) { names[k] = e; });
      // Whole maps are compared, so a name that should have been removed fails the test too.
      EXPECT_EQ(names, model.names);
      for (const auto& [index, width] : model.layout_widths) {
        ASSERT_NE(core.seam.record(index), nullptr);
        if (width != 0) {
          EXPECT_EQ(core.seam.record(index)->root_width, width);
        }
      }
      for (const auto& [index, gen] : model.handle_generations) {
        EXPECT_EQ(core.handle_pairs[index / 64][index % 64].generation, gen);
      }
      EXPECT_EQ(core.seam.root_font, model.root_font);
      // Sets leave the order of the notices out of the comparison. Both sides add integer and
      // byte, so one number stands for either type of value.
      std::set<std::pair<std::uint64_t, std::int64_t>> expected_notices, notices;
      for (std::size_t k = 0; k < shape.observed.size(); ++k) {
        const DemandItem& it = g.items[shape.observed[k]];
        EXPECT_TRUE(same_value(it.published, observed_next[k]))
            << "item " << shape.observed[k] << " op " << int(it.op) << " ops " << it.operands[0]
            << "," << it.operands[1] << "," << it.operands[2] << " got " << it.published.integer
            << "/" << int(it.published.byte) << " want " << observed_next[k].integer << "/"
            << int(observed_next[k].byte) << " round " << round << " turn " << turn;
        // A notice is due when the value differs from the last committed turn; an item evaluated
        // again to the same value must send none.
        if (!same_value(observed_next[k], model.observed_values[k])) {
          expected_notices.insert(
              {shape.observed[k], observed_next[k].integer + observed_next[k].byte});
        }
      }
      for (const DemandNotice& n : g.published_notices) {
        // Notices for the sources, items 0 to 5, are left out, so any other item that is not
        // observed shows up as an unexpected notice.
        if (n.item >= shape.sources.size())
          notices.insert({n.item, n.value.integer + n.value.byte});
      }
      EXPECT_EQ(notices, expected_notices);
      model.observed_values = observed_next;
      // Both are also in the description, so a failed turn may advance neither, and they stay
      // equal across the mix of failed and committed turns.
      EXPECT_EQ(core.scene.version, core.plan_state->turn_counter);
      EXPECT_EQ(core.demand.delta_log.undo.size(), 0u);
    }
  }
}

}  // namespace
}  // namespace telso
