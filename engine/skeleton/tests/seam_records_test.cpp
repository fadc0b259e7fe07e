// Every seam header compiles on its own terms, and the small rules the
// records carry hold.
#include <gtest/gtest.h>

#include <limits>

#include "engine/api/telso.h"
#include "engine/core-engine/app_calls.h"
#include "engine/core-eval/contract_links.h"
#include "engine/core-layout/environment_metrics.h"
#include "engine/core-layout/host_text_measurer.h"
#include "engine/core-plan/rows_api.h"
#include "engine/core/computed_style.h"
#include "engine/core/scene_change_set.h"
#include "engine/skeleton/fakes/fake_contract_links.h"
#include "engine/skeleton/fakes/fake_data_book.h"
#include "engine/skeleton/fakes/fake_eval_host.h"
#include "engine/skeleton/fakes/fake_layout_store.h"
#include "engine/skeleton/fakes/fake_tree_view.h"
#include "layout/api/fragment.h"
#include "layout/api/layout_style_eq.h"
#include "layout/api/solver.h"
#include "layout/api/space.h"
#include "layout/api/style_length.h"
#include "layout/api/tree_view.h"
#include "plan/decode.h"
#include "plan/plan.h"
#include "plan/testing/plan_builder.h"
#include "scene/revision.h"

namespace telso {
namespace {

// A table's id is not its buffer's index at the end of the range: 0 to 66 stand for themselves,
// but 71 lies in slot 67, which makes 68 buffers.
TEST(SceneTables, SixtyEightBuffersWithAGapBeforeTheLast) {
  EXPECT_EQ(scene_table_slot(0), 0u);
  EXPECT_EQ(scene_table_slot(66), 66u);
  EXPECT_EQ(scene_table_slot(71), 67u);
  // Ids in the gap and past the last table have no slot at all, so a caller must test the answer
  // before indexing with it.
  for (std::uint32_t id : {67u, 68u, 69u, 70u, 72u, 1000u})
    EXPECT_FALSE(scene_table_slot(id)) << id;
}

TEST(ContractLinks, LaunchCopyFillsTheProjectedCheckAndTheSurface) {
  ContractLinks build;
  EXPECT_TRUE(build.has_feature(1));
  EXPECT_TRUE(build.has_feature(22));
  EXPECT_FALSE(build.has_feature(3));
  EXPECT_FALSE(build.has_feature(40));
  EXPECT_FALSE(build.launch_route_check_projected);

  // The build's links name no surface yet, so the copy takes the 2 given here, and the route check
  // passed in turns on the projected check in the copy.
  ContractLinks copy =
      take_contract_links(build, 2, [](RouteTableLink&, const Value&) { return true; });
  EXPECT_EQ(copy.surface, 2);
  EXPECT_TRUE(copy.launch_route_check_projected);
  build.surface = 1;
  // The surface passed in is just a default: with 1 already set in the build's links, asking for 2
  // still gives 1.
  EXPECT_EQ(take_contract_links(build, 2, nullptr).surface, 1);  // a fixed surface stays
}

TEST(ContractLinks, FakeLinksLeaveChosenEntriesAbsent) {
  fakes::FakeEvaluator evaluator;
  RunOutcome trapped;
  trapped.status = EvalErrorKind::TypeMismatch;
  trapped.pc = 12;
  evaluator.outcomes.push_back(trapped);
  // The second argument lists the entries to leave empty. The others are filled, so one test can
  // see how a caller copes without a chosen link.
  ContractLinks links = fakes::fake_contract_links(
      evaluator, {fakes::LinkEntry::LinkDataBook, fakes::LinkEntry::AllBodiesLinked});
  EXPECT_FALSE(links.data_links.link_data_book);
  EXPECT_FALSE(links.all_bodies_linked);
  ASSERT_TRUE(links.layout_driver_factory);
  std::unique_ptr<LayoutDriver> driver = links.layout_driver_factory();
  // The downcast proves which driver the factory made, not merely that it made one.
  EXPECT_NE(downcast<fakes::RecordingLayoutDriver>(driver.get()), nullptr);

  ASSERT_TRUE(links.evaluator);
  fakes::FakeEvalHost host;
  LinkedCode code;
  // The fake evaluator notes the number of instructions of each code it is given, which is why two
  // runs of this code read as 3 and 3 below.
  code.instructions.resize(3);
  const Plan plan;
  RunOutcome first = links.evaluator(code, plan, host);
  EXPECT_EQ(first.status, EvalErrorKind::TypeMismatch);
  EXPECT_EQ(first.pc, 12u);
  // One outcome was scripted and the first run used it up, so the second run falls back to
  // success.
  EXPECT_EQ(links.evaluator(code, plan, host).status, EvalErrorKind::None);
  EXPECT_EQ(evaluator.runs, (std::vector<std::size_t>{3, 3}));
}

TEST(RowKey, ListKeyLengthAndRowKey) {
  // The key's length stands before it, so a colon inside the key is not taken for a separator:
  // "a:b" has 3 bytes. An empty key still gets its length, 0.
  EXPECT_EQ(compose_row_key("inbox", "a:b"), "inbox:3:a:b");
  EXPECT_EQ(compose_row_key("inbox", ""), "inbox:0:");
}

TEST(Space, DefaultAndExtendedPart) {
  const Space s = default_space();
  EXPECT_EQ(s.inline_available.kind, SpaceAvailable::Kind::MaxContent);
  EXPECT_EQ(s.block_available.kind, SpaceAvailable::Kind::MaxContent);
  EXPECT_FALSE(s.fixed_inline.present());
  EXPECT_FALSE(s.has_extended_part());
  Space t = s;
  // Setting this one field is enough to give the space an extended part, and equality has to
  // notice it, or two different spaces would be taken for the same question.
  t.fragmentation_extent = 1;
  EXPECT_TRUE(t.has_extended_part());
  EXPECT_FALSE(t == s);
  // The finaliser of the space hash mixes every bit of a zero-free input.
  EXPECT_EQ(space_finish(0), 0u);
  // Zero maps to itself, so the mixing can be seen on nonzero inputs alone.
  EXPECT_NE(space_finish(1), space_finish(2));
}

TEST(StyleLength, EqualityByTag) {
  using L = StyleLength;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    L a, b;
    bool equal;
  };
  // Lengths are equal when tag and stored parts agree, not when they mean the same size. 5000 with
  // exponent -4 and 50000 with exponent -5 are both 0.5, yet differ. Points follow float
  // comparison: 0 equals -0, and a NaN differs even from itself. Points and a fraction of the same
  // number differ by their tag.
  const Case cases[] = {
      {L{}, L{}, true},
      {L::points(1), L::points(1), true},
      {L::points(0.0f), L::points(-0.0f), true},
      {L::points(nan), L::points(nan), false},
      {L::points(1), L::fraction(1), false},
      {L::decimal(5000, -4), L::decimal(5000, -4), true},
      {L::decimal(5000, -4), L::decimal(50000, -5), false},
      {L::calc(3), L::calc(3), true},
      {L::calc(3), L::calc(4), false},
      {L::of(SizeKeyword::Content), L::of(SizeKeyword::Content), true},
      {L::of(SizeKeyword::Content), L::of(SizeKeyword::Stretch), false},
  };
  for (const Case& c : cases) EXPECT_EQ(style_length_eq(c.a, c.b), c.equal);
  // Mantissa and exponent must both come back with their sign.
  EXPECT_EQ(L::decimal(-7, -4).mantissa(), -7);
  EXPECT_EQ(L::decimal(-7, -4).exponent(), -4);
  EXPECT_EQ(size_keyword_text(SizeKeyword::FitContent), "fit-content");
}

TEST(NodeKey, AnonymousChildSharesTheIndex) {
  const NodeKey k{5, 9};
  EXPECT_FALSE(k.is_anonymous());
  EXPECT_TRUE(k.anonymous().is_anonymous());
  // owner() undoes anonymous(), index and generation included, so an anonymous key leads back to
  // the exact node it belongs to.
  EXPECT_EQ(k.anonymous().owner(), k);
}

TEST(ComputedStyle, LineHeightNormalHasTwoCodes) {
  // Both 0 and 4 mean a normal line height, so code must ask this function and not compare with
  // one of them.
  EXPECT_TRUE(line_height_is_normal(0));
  EXPECT_TRUE(line_height_is_normal(4));
  EXPECT_FALSE(line_height_is_normal(2));
  EXPECT_FALSE(StyleValue{}.present());
  EXPECT_EQ(ComputedStyle{}.inherit_mask, 0x0FFF);
}

TEST(RefusingSolver, AnswersItsRefusalOnEveryStep) {
  RefusingSolver solver(LayoutRefusal::unlinked_solver("grid"));
  StepBudget budget;
  fakes::FakeTreeView tree;
  fakes::FakeLayoutStore store;
  SolverContext context(tree, store, NodeKey{});
  // Two steps show that the refusal is not used up by the first answer.
  for (int i = 0; i < 2; ++i) {
    SolverAnswer a = solver.step(context, budget);
    EXPECT_EQ(a.tag, SolverAnswer::Tag::Refused);
    EXPECT_EQ(refusal_reason(a.refusal), LayoutRefusalReason::UnlinkedGrid);
  }
  // The shortcut does not refuse, it declines; the refusal itself is told by step().
  EXPECT_EQ(solver.shortcut({}, context, budget).code, ShortcutAnswer::kNotHandled);
}

TEST(FakeTreeView, AnonymousChildIsAnsweredFromItsOwner) {
  using Op = TreeView::Op;
  fakes::FakeTreeView tree;
  // The root's style is the default for these two arguments plus a width of 40. The anonymous
  // child's style must equal the plain default, so it keeps what the arguments gave the owner and
  // drops the owner's width.
  LayoutStyle style = default_layout_style(1, 2);
  style.width = StyleLength::points(40);
  const NodeKey root = tree.add(std::nullopt, style);
  const NodeKey child = tree.add(root);
  tree.node(root).summary[StyleSummary::kInlinePercent] = 3;
  tree.anonymous_summary[StyleSummary::kInvalid] = 1;
  tree.set_text(root, "ab");
  const NodeKey anon = root.anonymous();

  // The link goes one way: the anonymous child names its owner as parent, but the owner's children
  // list just the real child.
  EXPECT_EQ(tree.node_parent(anon), root);
  EXPECT_TRUE(tree.node_children(anon).empty());
  EXPECT_EQ(tree.node_children(root).size(), 1u);
  EXPECT_EQ(tree.node_children(root)[0], child);
  const LayoutStyle& resolved = tree.node_style(anon);
  EXPECT_TRUE(layout_style_eq(resolved, default_layout_style(1, 2)));
  // The same address on a second read means the resolved style is held by the tree, so the view
  // below can point at it.
  EXPECT_EQ(&tree.node_style(anon), &resolved);
  EXPECT_EQ(&tree.node_leaf(anon), &tree.node_leaf(root));
  // The summary of an anonymous child comes from the tree's own anonymous_summary, not from its
  // owner, whose inlinePercent count of 3 stays with the owner.
  EXPECT_EQ(tree.node_subtree_summary(anon)[StyleSummary::kInvalid], 1u);
  EXPECT_EQ(tree.node_subtree_summary(root)[StyleSummary::kInlinePercent], 3u);
  EXPECT_EQ(tree.node_extra_counts(anon), ExtraCounts{});

  // The view gathers the same answers in one call: no children, the resolved style by address, and
  // text, because the owner has some.
  const TreeView::NodeViewRecord view = tree.node_view(anon);
  EXPECT_TRUE(view.children.empty());
  EXPECT_EQ(view.style, &resolved);
  EXPECT_TRUE(view.has_text);
  EXPECT_EQ(view.summary, &tree.anonymous_summary);

  const TextRunView run = tree.node_text_run(root);
  EXPECT_EQ(run.bytes, "ab");
  EXPECT_EQ(run.revision, 1u);
  ASSERT_NE(run.revisions, nullptr);
  EXPECT_EQ(*run.revisions, 1u);
  // The run holds a pointer to the tree's text counter, so setting another node's text moves what
  // it reads from 1 to 2, while the run's own revision stays as it was copied.
  tree.set_text(child, "c");
  EXPECT_EQ(*run.revisions, 2u);

  EXPECT_EQ(tree.calc_table().count(), 0u);
  // The log starts with the first question asked through the view; the add() and set_text() calls
  // before it leave no entry.
  EXPECT_EQ(tree.calls.front(), Op::NodeParent);
  EXPECT_EQ(tree.calls.back(), Op::CalcTable);
}

TEST(FakeTreeViewDeathTest, StaleKeysStop) {
  fakes::FakeTreeView tree;
  const NodeKey root = tree.add(std::nullopt);
  // Asking whether a key is live is allowed for any key and answers false for a wrong generation
  // or an unused index. Reading through such a key stops the process, as the next checks show.
  EXPECT_FALSE(tree.node_is_live(root.index, root.generation + 1));
  EXPECT_FALSE(tree.node_is_live(root.index + 1, root.generation));
  EXPECT_DEATH((void)tree.node_leaf(NodeKey{root.index, root.generation + 1}), "removed node");
  // An anonymous key is no way around the check: its owner has to be live.
  EXPECT_DEATH((void)tree.node_view(NodeKey{root.index + 1, root.generation}.anonymous()),
               "removed node");
}

// Just the ticket varies, so two works made with the same ticket are equal in every field.
WorkItem fake_work(std::uint64_t ticket) {
  WorkItem work;
  work.kind = 1;
  work.record_index = 3;
  work.ticket = ticket;
  return work;
}

TEST(FakeDataBook, AdmitsSettlesAndRetiresTickets) {
  using Op = DataBook::Op;
  fakes::FakeDataBook book;
  // Tickets below 8 count as issued and 7 is in flight. Ticket 9 was not issued yet, hence Unknown
  // and not Retired.
  book.tickets.next = 8;
  const TicketRecord record{TicketRecord::Kind::ResourceRow, 4, 0, 0};
  book.in_flight[7] = {fake_work(7), record};

  // The ticket number matches but the record generation does not, so this is not the work that was
  // issued, and the book treats it as already retired.
  WorkItem other = fake_work(7);
  other.record_generation = 1;
  EXPECT_EQ(book.classify_ticket(fake_work(7)), TicketClass::Admitted);
  EXPECT_EQ(book.classify_ticket(other), TicketClass::Retired);  // not the work as issued
  EXPECT_EQ(book.classify_ticket(fake_work(9)), TicketClass::Unknown);
  EXPECT_EQ(book.find_admitted_ticket(fake_work(7)), record);
  EXPECT_FALSE(book.find_admitted_ticket(other));

  // The place for the due entry is reserved before the ticket is settled, while being out of room
  // can still be answered with a status.
  ASSERT_TRUE(is_success(book.reserve_due_entry()));
  book.settle_ticket(fake_work(7), Value::number(2), std::nullopt);
  // Settling takes the ticket out of flight, so the very work that was admitted a moment ago now
  // reads as retired and cannot be admitted again.
  EXPECT_EQ(book.classify_ticket(fake_work(7)), TicketClass::Retired);
  ASSERT_EQ(book.due_entries().size(), 1u);
  EXPECT_EQ(book.due_entries()[0].ticket, record);
  EXPECT_EQ(book.due_entries()[0].outcome->as_number(), 2);
  book.clear_due_entries();
  EXPECT_TRUE(book.due_entries().empty());

  // The fake logs each call, those made inside the checks included: the three DueEntries before
  // the clear are the size, the ticket and the outcome read above. Adding a check that calls the
  // book changes this list.
  EXPECT_EQ(book.calls,
            (std::vector<Op>{Op::ClassifyTicket, Op::ClassifyTicket, Op::ClassifyTicket,
                             Op::FindAdmittedTicket, Op::FindAdmittedTicket, Op::ReserveDueEntry,
                             Op::SettleTicket, Op::ClassifyTicket, Op::DueEntries, Op::DueEntries,
                             Op::DueEntries, Op::ClearDueEntries, Op::DueEntries}));
}

TEST(FakeDataBook, TakesMoveTheScriptedListsOut) {
  fakes::FakeDataBook book;
  book.outgoing_calls.push_back({fake_work(1), app_call_work("load", "src", {})});
  book.outgoing_fetches.push_back({fake_work(2), HttpRequest{"GET", "https://x.test", {}, {}}});
  book.cancelled_tickets = {3};
  book.journal_notes = {{1, 2}, {3}};

  EXPECT_EQ(book.take_outgoing_calls().size(), 1u);
  EXPECT_EQ(book.take_outgoing_fetches().size(), 1u);
  EXPECT_EQ(book.take_cancelled_tickets(), std::vector<std::uint64_t>{3});
  EXPECT_EQ(book.take_journal_notes(), (JournalNotes{{1, 2}, {3}}));
  // A second take finds nothing: the first one moved the list out, so work is handed on once.
  EXPECT_TRUE(book.take_outgoing_calls().empty());
  EXPECT_TRUE(book.take_outgoing_fetches().empty());
  EXPECT_TRUE(book.take_cancelled_tickets().empty());
  EXPECT_TRUE(book.take_journal_notes().empty());
}

// A pool that grants no work record. The book below can still prepare an idle request with it,
// since such a request sends no work.
class NoRecords final : public WorkRecordPool {
 public:
  support::Result<WorkItem, CoreStatus> allocate_work() override {
    return support::Err{CoreStatus::AllocationRefused};
  }
  CoreStatus release_work(const WorkItem&) override { return CoreStatus::Success; }
};

TEST(FakeDataBookDeathTest, PreparedWorkIsInstalledOnlyByItsBook) {
  PlanResult<Plan> plan = decode_plan(testing::PlanBuilder().bytes());
  ASSERT_TRUE(plan.ok());
  NoRecords records;
  fakes::FakeDataBook book;

  TurnRequests requests;
  requests.emplace(2, PreparedRequest{IdleAnswer{}});
  auto work = book.prepare_work(*plan, records, nullptr, std::move(requests));
  ASSERT_TRUE(work.ok());
  // Completing moves the prepared requests into the book under the keys they came with, here 2.
  book.complete_work(std::move(work).value(), 0);
  ASSERT_EQ(book.completed_requests.size(), 1u);
  EXPECT_EQ(book.completed_requests[0].at(2).tag(), PreparedRequest::Tag::Idle);

  // The scripted status is answered even though there is nothing to prepare this time.
  book.prepare_status = CoreStatus::AllocationRefused;
  auto refused = book.prepare_work(*plan, records, nullptr, {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), CoreStatus::AllocationRefused);

  // Prepared work that was not made by this book stops the process, so it cannot be completed
  // against the wrong book.
  EXPECT_DEATH(book.complete_work(std::make_unique<PreparedWork>(), 0), "same source work book");
}

}  // namespace
}  // namespace telso
