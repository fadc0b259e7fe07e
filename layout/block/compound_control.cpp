/*
 * Answers a layout question for a control by running an inner solver, built by a factory, and
 * adjusting what comes out. The first step tests the ancestors and descendants of the node and may
 * refuse; after that each step drives the inner solver until it is done with a fragment. While
 * phase_ names a trial pass, that fragment only supplies a width and a new inner solver is built
 * for the next pass. In the final phase the fragment is the answer, replaced by a copy when it was
 * measured or has no baseline.
 */
#include "layout/block/compound_control.h"

#include <algorithm>
#include <string_view>

#include "layout/block/box_sizes.h"

namespace telso::block {
namespace {

constexpr std::string_view kRelativeBaseline =
    "relative compound control supplying a flex item baseline";
constexpr std::string_view kColumnButton = "column button in a flex, grid or fragmented flow";
constexpr std::string_view kNestedLabel = "button label in a nested formatting context";

LayoutRefusal refusal(std::string_view message) {
  return LayoutRefusal::unsupported_fragmentation(message);
}

bool positioned_out_of_flow(const LayoutStyle& s) {
  return s.position_type == 2 || s.position_type == 3;
}

bool is_percentage(const StyleLength& l) {
  return l.tag == StyleLength::Tag::Fraction || l.tag == StyleLength::Tag::Decimal;
}

bool auto_sized(const LayoutStyle& s) {
  return s.width.tag == StyleLength::Tag::Auto && s.height.tag == StyleLength::Tag::Auto;
}

// A count of 0 makes no columns, and neither does a display outside 2 to 4 or a box of kind 3.
bool multi_column(const LayoutStyle& s) {
  return s.multi_column && s.multi_column->count != 0 && s.display >= 2 && s.display <= 4 &&
         s.box_kind != 3;
}

bool inline_level_in_flow(const LayoutStyle& s) {
  if (positioned_out_of_flow(s) || s.float_side != 0) return false;
  return s.display == 4 || s.display == 6 || s.display == 8 || s.display == 10 ||
         (s.display == 0 && s.clear == 0);
}

}  // namespace

CompoundControl::CompoundControl(const SolverQuestion& question, bool measuring,
                                 SolverConstructor factory)
    : question_(question), factory_(std::move(factory)) {
  const Space& s = question.space;
  if (measuring && question.kind != QuestionKind::Intrinsic &&
      s.inline_available.kind == SpaceAvailable::Kind::Definite && !s.fixed_inline.present() &&
      !s.second_value) {
    SolverQuestion measure = question;
    // The trial is a plain layout question whatever other kind was asked; question_ keeps the
    // original kind and space for the final pass.
    measure.kind = QuestionKind::Layout;
    measure.space.inline_available = {SpaceAvailable::Kind::MaxContent, 0};
    phase_ = kMaxContent;
    build(measure);
  } else {
    build(question);
  }
}

// phase_ stays kFinal here, so the first fragment of `inner` goes straight to with_baseline.
CompoundControl::CompoundControl(const SolverQuestion& question, std::unique_ptr<Solver> inner,
                                 SolverConstructor factory)
    : question_(question),
      inner_(std::move(inner)),
      factory_(std::move(factory)),
      inner_question_(question) {}

// A factory error is wrapped in a solver of its own, so step() can go on calling inner_ without a
// separate failure path.
void CompoundControl::build(const SolverQuestion& question) {
  inner_question_ = question;
  auto made = factory_(question);
  if (made.ok())
    inner_ = std::move(made.value());
  else
    inner_ = std::make_unique<RefusingSolver>(made.error());
}

// Works in two walks: up through the ancestors to collect flags, then down through the
// descendants, testing text and inline-level boxes against those flags. An empty result means
// nothing was refused. A control with neither children nor columns has nothing to test.
std::optional<LayoutRefusal> CompoundControl::check_environment(TreeView& tree) const {
  const NodeKey b = question_.node;
  const LayoutStyle& bs = tree.node_style(b);
  const std::span<const NodeKey> children = tree.node_children(b);
  if (children.empty() && !multi_column(bs)) return std::nullopt;

  const std::optional<NodeKey> p = tree.node_parent(b);
  const bool offset_test = bs.display == 5 && is_scroll_container(bs) && bs.position_type == 1 &&
                           bs.inset[0].tag == StyleLength::Tag::Points && bs.inset[0].value() != 0;
  bool fragmented = false;
  bool flex_or_grid_parent = false;
  bool percentage_scroller = false;
  bool box_kind_ancestor = false;
  bool box_kind_found = false;
  std::optional<NodeKey> grandparent;
  std::uint8_t parent_align_self = 0;
  // The climb goes on to the root, since a multi-column ancestor at any height sets `fragmented`.
  for (std::optional<NodeKey> a = p; a; a = tree.node_parent(*a)) {
    const LayoutStyle& as = tree.node_style(*a);
    if (offset_test) {
      if (*a == *p) {
        const std::span<const NodeKey> siblings = tree.node_children(*a);
        const std::optional<NodeKey> g = tree.node_parent(*a);
        if (as.display == 2 && !positioned_out_of_flow(as) && !siblings.empty() &&
            siblings.front() == b && !tree.node_view(*a).has_text && g) {
          // Set while the parent is visited, so that the next turn of the loop recognises the
          // grandparent and can test its direction and alignment.
          grandparent = g;
          parent_align_self = as.align_self;
        }
      } else if (grandparent && *a == *grandparent && as.display == 5 && as.flex_direction < 2 &&
                 (parent_align_self == 8 || (parent_align_self == 0 && as.align_items == 7))) {
        return refusal(kRelativeBaseline);
      }
    }
    if (multi_column(as)) fragmented = true;
    if (*a == *p && (as.display == 5 || as.display == 7)) {
      flex_or_grid_parent = true;
      if (is_scroll_container(as) && is_percentage(as.height) && auto_sized(bs))
        percentage_scroller = true;
    }
    if (!box_kind_found && as.box_kind == 4) {
      // Only the nearest ancestor of box kind 4 decides; later ones are not looked at, even when
      // the nearest leaves the flag false.
      box_kind_found = true;
      box_kind_ancestor = is_percentage(as.height) || positioned_out_of_flow(as);
    }
  }
  const bool label_context = !box_kind_ancestor && !percentage_scroller;

  // A childless control with columns got past the first return for this test alone.
  if (multi_column(bs) && (fragmented || flex_or_grid_parent)) return refusal(kColumnButton);
  if (children.empty()) return std::nullopt;

  // Depth first over the descendants, each frame with its child cursor and
  // whether its content still lies in the control's own formatting context
  // and in columns.
  struct Frame {
    NodeKey node;
    std::size_t cursor = 0;
    bool label_context = false;
    bool in_columns = false;
  };
  // Point sizes on both axes let a label below have sizes of its own instead of auto ones.
  const bool fixed_button = !fragmented && !is_scroll_container(bs) && bs.position_type <= 1 &&
                            bs.width.tag == StyleLength::Tag::Points &&
                            bs.height.tag == StyleLength::Tag::Points;
  std::vector<Frame> stack{{b, 0, label_context, fragmented || multi_column(bs)}};
  while (!stack.empty()) {
    const std::span<const NodeKey> kids = tree.node_children(stack.back().node);
    if (stack.back().cursor >= kids.size()) {
      stack.pop_back();
      continue;
    }
    // Copied before the push below, which may move the stack's storage and would leave a reference
    // dangling. The cursor is advanced on the stack itself, so the walk resumes at the next
    // sibling.
    const Frame f = stack.back();
    const NodeKey d = kids[stack.back().cursor++];
    const TreeView::NodeViewRecord view = tree.node_view(d);
    const LayoutStyle& ds = *view.style;
    // Skips the whole subtree, not just this box.
    if (ds.display == 1 || ds.box_kind == 4) continue;
    if (view.has_text || inline_level_in_flow(ds)) {
      if (f.in_columns) return refusal(kNestedLabel);
      const bool direct = f.node == b;
      bool tested = false;
      if (!f.label_context) {
        // Outside the label context only a direct child of display 2 with auto sizes gets through,
        // and it still has to pass the test below.
        if (!(direct && ds.display == 2 && auto_sized(ds))) return refusal(kNestedLabel);
        tested = true;
      } else {
        // Inside the label context display 2 is always tested. Displays 5 and 7 are tested only
        // where the control does not scroll and, for a direct child, has no percentage height.
        // Other displays pass untested.
        tested =
            ds.display == 2 || ((ds.display == 5 || ds.display == 7) && !is_scroll_container(bs) &&
                                (!direct || !is_percentage(bs.height)));
      }
      if (tested) {
        // The comparison relies on the order of StyleLength::Tag: every tag up to Points is
        // accepted.
        const bool sized =
            auto_sized(ds) || (fixed_button && ds.width.tag <= StyleLength::Tag::Points &&
                               ds.height.tag <= StyleLength::Tag::Points);
        if (ds.position_type > 1 || !sized || tree.node_tag(d) != 0) return refusal(kNestedLabel);
      }
    }
    // Both flags are inherited one way: below a scroll container the label context stays off, and
    // below a multi-column box the content stays in columns. The box itself was judged by its
    // parent's flags.
    stack.push_back(
        {d, 0, f.label_context && !is_scroll_container(ds), f.in_columns || multi_column(ds)});
  }
  return std::nullopt;
}

// The tree is checked once, on the first step that passes. Pending answers, refusals and intrinsic
// sizes from the inner solver are handed on untouched; only a finished fragment is worked on.
SolverAnswer CompoundControl::step(SolverContext& context, StepBudget& budget) {
  if (!checks_passed_) {
    if (std::optional<LayoutRefusal> r = check_environment(context.tree))
      return SolverAnswer::refused(*r);
    checks_passed_ = true;
  }
  SolverAnswer a = inner_->step(context, budget);
  if (a.tag != SolverAnswer::Tag::Done || a.done.kind != DoneAnswer::Kind::Fragment) return a;
  if (phase_ == kFinal) return with_baseline(context, a);
  return measured_pass(context, a.done.fragment);
}

// A control whose content gave no baseline takes its content box's bottom.
// A measured control's fragment was laid out at its measured width: it is
// given again as the answer to the control's own question.
SolverAnswer CompoundControl::with_baseline(SolverContext& context, const SolverAnswer& done) {
  LayoutStoreCell& store = context.store;
  const FragmentId id = done.done.fragment;
  const std::shared_ptr<const Fragment> f = store.fragment_read(id);
  const bool has_baseline = f->first_baseline || f->last_baseline;
  if (has_baseline && measured_.empty()) return done;
  // Copied field by field, so a field added to Fragment is lost here unless it is added to this
  // list. The space is not among them: commit_fragment gets the control's own, in place of the
  // fixed-width one a measured fragment was laid out in.
  Fragment copy;
  copy.unshaped = f->unshaped;
  copy.external_item = f->external_item;
  copy.first_baseline = f->first_baseline;
  copy.fragmentation_end = f->fragmentation_end;
  copy.exclusions = f->exclusions;
  copy.second_value = f->second_value;
  copy.positioned = f->positioned;
  copy.runs = f->runs;
  copy.node = f->node;
  copy.width = f->width;
  copy.height = f->height;
  copy.overflow = f->overflow;
  if (f->scroll_area) copy.scroll_area = std::make_unique<ScrollArea>(*f->scroll_area);
  std::copy(std::begin(f->padding), std::end(f->padding), copy.padding);
  std::copy(std::begin(f->border), std::end(f->border), copy.border);
  std::copy(std::begin(f->solver_values), std::end(f->solver_values), copy.solver_values);
  copy.solver_byte = f->solver_byte;
  copy.flow_flag = f->flow_flag;
  // A fragment 40 high with bottom padding 6 and bottom border 1 gets 33. One that has only a
  // first baseline keeps its last baseline empty.
  copy.last_baseline =
      has_baseline ? f->last_baseline : sub(sub(f->height, f->padding[2]), f->border[2]);
  // The copy places the same children: it holds them too.
  const std::vector<ChildEntry> children = store.fragment_children(id);
  // Must come before the old fragment is released, whose own hold on the children may end with it.
  for (const ChildEntry& c : children) store.retain_fragment(c.fragment);
  const FragmentId made = store.commit_fragment(question_.solver_space(),
                                                context.tree.node_subtree_summary(question_.node),
                                                std::move(copy), children);
  store.release_fragment(id);
  return SolverAnswer::done_fragment(made);
}

SolverAnswer CompoundControl::measured_pass(SolverContext& context, FragmentId fragment) {
  const std::int32_t width = context.store.fragment_read(fragment)->width;
  context.store.release_fragment(fragment);
  measured_.push_back(width);
  const Space& own = question_.space;
  const bool definite = question_.kind != QuestionKind::Intrinsic &&
                        own.inline_available.kind == SpaceAvailable::Kind::Definite;
  // Starts again from the control's own question, so the trial's max-content availability does not
  // leak into the final pass.
  SolverQuestion next = question_;
  auto min_content = [&] {
    if (next.kind != QuestionKind::Intrinsic) {
      next.kind = QuestionKind::Layout;
      next.space.inline_available = {SpaceAvailable::Kind::MinContent, 0};
    }
    phase_ = kMinContent;
  };
  if (definite) {
    const std::int32_t available = own.inline_available.value;
    if (phase_ == kMaxContent && width > available) {
      min_content();
    } else {
      phase_ = kFinal;
      const std::size_t k = measured_.size() == 2 ? 1 : 0;
      // With 100 available, a max-content width of 80 is used as it is. A width of 150 asks for
      // min-content first: if that gives 60 the result is min(100, 150) = 100, and if it gives 120
      // the result is 120, wider than the space.
      next.space.fixed_inline = {std::max(std::min(available, measured_[0]), measured_[k]), 1};
    }
  } else if (phase_ == kMaxContent) {
    min_content();
  } else {
    phase_ = kFinal;
  }
  build(next);
  // The new inner solver gets its first step from the next call of step().
  return SolverAnswer::pending();
}

}  // namespace telso::block
