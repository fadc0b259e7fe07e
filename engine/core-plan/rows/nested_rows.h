// Lists nested in the rows of a keyed list: their first kept rows, built
// from the rows of the frame they are created in, and their later patches,
// computed in the scopes of the row that holds them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core-plan/kept_rows.h"
#include "engine/core-plan/list_forest.h"
#include "engine/core-plan/rows/list_rows_install.h"
#include "engine/core-plan/rows/nested_list_host.h"
#include "engine/core-plan/rows/rows_total.h"
#include "engine/core-plan/rows/slot_frame.h"

namespace telso {

// The first `count` row records of a frame, with room for `room` more.
std::vector<RowValue> clone_rows_with_room(std::span<const RowValue> frame_rows,
                                           std::uint64_t count, std::uint64_t room);

// The first kept rows of a list created inside a row template, from the
// frame's rows in list order: keyed, unbound (their nodes come when the row's
// nodes are bound), each row counting itself in the total. A key that repeats
// is refused with InvalidPlan; a total past the list's limit with
// ValueTooLarge for the list.
support::Result<KeptRows, RowsFault> merge_keyed_runs(const WindowBuilderArguments& settings,
                                                      std::vector<RowValue> rows);

// The nested list host's builder: clones the frame's rows, takes the call's
// dependency collector out while the list is built (the new list reads
// nothing for the enclosing one) and swaps it back. The first word becomes
// the list's instantiation word. A core status from the build comes back as
// a Malformed evaluation error whose detail is the status byte.
class FrameRowsListBuilder final : public NestedListBuilder {
 public:
  support::Result<KeptRows, EvalError> build(std::string_view list, std::uint64_t first_word,
                                             std::uint64_t second_word,
                                             const WindowBuilderArguments& args) override;
};

// A nested list brought up to date in the scopes of the row that holds it:
// the list hooks read through the row's scope chain (innermost last, as the
// row's instance made it), and the host is the node the list is bound to.
struct NestedRowsCall {
  const KeptRows& nested;
  const ListRowsBinding& binding;  // the nested list's own binding
  Rc<Scope> row_scope;             // the holding row's scope, its parents the enclosing ones
  EvalHost* reader = nullptr;
  ListEventSink* events = nullptr;
  KeyedRowsSteps& steps;
  std::span<const std::uint64_t> changed;
  std::span<const std::string> changed_scopes;
  DependencyCollector* collector = nullptr;
  std::uint32_t list_row = 0;
  // When both are given, the frames of the row's scope levels are made from
  // the template before the list is installed: one per level, the outermost
  // first, each bound to its level's scope and to the scope record.
  const FrameTemplate* frame_template = nullptr;
  std::vector<SlotFrame>* frames = nullptr;
  std::optional<SharedScopeParts> scope_record{};
};

// None for an unbound nested list (it has no host to install under) and
// whatever list_rows_install answers otherwise.
support::Result<std::optional<RowsPatch>, RowsFault> list_rows_nested(const NestedRowsCall& call);

}  // namespace telso
