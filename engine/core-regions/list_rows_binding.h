// ListRowsBinding: the compiled binding of a keyed list that the region code
// hands the rows code (the list hooks, the row template hook, the attach
// hook, the window host), ListEvalHost, the host object the list hooks read
// through, and RegionRowEntries, the region entries plan state calls to
// remake rows in place.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core-eval/eval_host.h"
#include "engine/core-plan/kept_rows.h"
#include "engine/core-plan/list_forest.h"
#include "engine/core-plan/rows_api.h"
#include "engine/core-regions/rendering_observer.h"
#include "engine/core-regions/scope.h"
#include "engine/core/core_status.h"
#include "engine/core/type_tag.h"

namespace telso {

// Plan state's records of what a list read; the rows code defines them.
struct ReadChain;
struct RecordedReads;

// A list hook's failure: a core status, or an evaluation error with the
// fault code and the list node's row it was raised for.
struct ListFault {
  std::variant<CoreStatus, EvalError> cause;
  std::uint32_t code = 0;
  std::uint32_t list_row = 0;
};

// What the list hooks tell the rows code as they read.
class ListEventSink {
 public:
  static constexpr std::uint32_t kArgumentsRead = 1;
  virtual ~ListEventSink() = default;
  // Event kArgumentsRead: the hooks read the list's arguments; any other
  // event records `id`.
  virtual void event(std::uint32_t kind, std::uint64_t id) = 0;
};

// Handed to the list hooks with the list's reader; dropping it releases its
// scope and its member values.
struct ListEvalHost {
  EvalHost* reader = nullptr;
  Rc<Scope> scope;
  std::map<std::uint32_t, Value> members;
  ListEventSink* events = nullptr;
};

// A row the incremental hook names: by index, with its new content when it
// changed.
struct IncrementalRow {
  std::uint64_t index = 0;
  std::optional<Value> content;
};

// The shared region instance a row template answers; the list window's own
// instance kind is recognised by its type.
using RegionInstanceRef = std::shared_ptr<Typed>;

struct ListRowsBinding {
  using ListHook = std::function<support::Result<RunsPatch, ListFault>(
      const Typed* context, std::uint32_t list_row, ListEvalHost& host, const RowsView& rows)>;
  // None: the hook declines and the plain list hook answers.
  using RunsHook = std::function<support::Result<std::optional<RunsPatch>, ListFault>(
      const Typed* context, std::uint32_t list_row, ListEvalHost& host, const RowsView& rows)>;
  // An empty answer leaves the list to be evaluated again.
  using IncrementalHook = std::function<support::Result<std::vector<IncrementalRow>, ListFault>(
      const Typed* argument, std::uint32_t list_identity)>;
  using RowTemplateHook = std::function<support::Result<RegionInstanceRef, ListFault>(
      const Typed* context, std::uint32_t list_row, std::string_view scope_name,
      const ReadChain* reads, RenderingObserver& host, ListEvalHost* watcher,
      std::uint64_t row_index, const RowValue& row)>;
  using AttachHook = std::function<void(const RegionInstanceRef& instance)>;

  ListHook list_hook;
  // Its type tells whether the list is rendered by a region template.
  std::shared_ptr<const Typed> context;
  RunsHook runs_hook;                // optional
  IncrementalHook incremental_hook;  // optional
  std::shared_ptr<const Typed> incremental_argument;
  RowTemplateHook row_template_hook;
  AttachHook attach_hook;
  bool attach_absent = true;
  std::shared_ptr<ListForest> window_host;  // present for lists shown through windows
  bool rebuild_moved_rows = false;
  std::shared_ptr<const Typed> template_data;  // what rows are remade from
};

// The region entries that take a row into an instance that exists already.
struct RegionRowEntries {
  // True when the list window's region instance accepted the new row.
  std::function<bool(Typed& instance, const RowValue& row, const Typed* context,
                     const Rc<Scope>& scope, RecordedReads* reads, std::uint32_t list_row)>
      region_update_in_place;
  // The template evaluated again for one row, when every row of the list is
  // touched.
  std::function<support::Status<ListFault>(const Typed& template_data, std::uint32_t list_identity,
                                           const Typed& row_entry, const Value& content,
                                           const Typed* context)>
      evaluate_template_row;
};

}  // namespace telso
