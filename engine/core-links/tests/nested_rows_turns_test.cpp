// A keyed list whose rows hold keyed lists of replies, taken through several
// turns by the links' rows entries over the core store, and compared after
// each turn with the same data installed afresh.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core-links/core_rows_steps.h"
#include "engine/core-plan/rows/rows_state.h"
#include "engine/core-regions/kept_rows_entries.h"

namespace telso {
namespace {

constexpr std::uint32_t kOuterList = 1;
constexpr std::uint32_t kRepliesList = 2;
constexpr std::uint64_t kOuterRead = 7;
constexpr std::uint64_t kRepliesRead = 8;

struct Data {
  std::vector<std::string> order;  // the outer rows' keys
  std::map<std::string, std::vector<std::string>> replies;
};

// A row's key and its node kind (0: an element, which can hold the row's
// nested list host).
std::vector<RowCell> key_cells(const std::string& key) {
  RowCell text;
  text.text = key;
  RowCell kind;
  kind.kind = RowCell::Kind::Number;
  return {text, kind};
}

RowValue value_of(const std::string& key) {
  return RowValue{key, Value::text(key), Value::number(static_cast<double>(key.size())), 0, false};
}

// One session's store, its rows state and the rows entries of the links.
class Session {
 public:
  explicit Session(const Data& data) : data_(data) {
    core_.store = std::make_shared<CoreStoreParts>();
    ctx_ = std::make_unique<CoreCallContext>(CoreCallContext{core_, {}});
    outer_.list_hook = [this](const Typed*, std::uint32_t, ListEvalHost&,
                              const RowsView&) -> support::Result<RunsPatch, ListFault> {
      collector_.insert(kOuterRead);
      return runs_of(data_.order);
    };
    replies_.list_hook = [this](const Typed*, std::uint32_t, ListEvalHost& host,
                                const RowsView&) -> support::Result<RunsPatch, ListFault> {
      collector_.insert(kRepliesRead);
      support::expect(static_cast<bool>(host.scope), "the holding row's scope");
      return runs_of(data_.replies.at(host.scope->name));
    };
    state_.open_list = [this](std::uint32_t) { return open_outer(); };
    state_.binding = [this](std::uint32_t list) -> const ListRowsBinding* {
      return list == kOuterList ? &outer_ : list == kRepliesList ? &replies_ : nullptr;
    };
    state_.host_node = [this](std::uint32_t) { return host_; };
    state_.host = &eval_host_;
    state_.collector = &collector_;
    steps_ = std::make_unique<CoreRowsSteps>(
        *ctx_, [](const RowValue& row) { return key_cells(row.key); }, nested_lists_of(state_));
    state_.steps = steps_.get();
    link_kept_rows_entries(links_, KeptRowsCode{open_kept_rows, apply_kept_row,
                                                make_kept_rows_patch, apply_kept_rows_patch});
    auto opened = links_.rows_open_kept(state_, kOuterList);
    EXPECT_TRUE(opened.ok());
    kept_ = std::move(opened).value();
  }

  // One turn: the data changed, the list reads it again.
  void turn(const Data& next) {
    data_ = next;
    state_.changed = {kOuterRead, kRepliesRead};
    collector_.clear();
    auto patch = links_.rows_make_patch(*kept_, kOuterList, state_);
    ASSERT_TRUE(patch.ok()) << static_cast<int>(patch.error().kind) << " " << patch.error().detail;
    ASSERT_TRUE(patch.value());
    links_.rows_apply_patch(std::move(patch).value(), *kept_, state_);
    ASSERT_FALSE(ctx_->trapped());
  }

  const KeptRows& rows() const { return kept_rows_downcast(kept_.get()); }
  std::vector<CoreId> children(CoreId host) const {
    return CoreRowNodeDirectory(*core_.store)
        .ordered_children(host)
        .value_or(std::vector<CoreId>{});
  }
  CoreId host() const { return host_; }
  const SharedScopeParts& scopes() const { return state_.scope_record; }

 private:
  static RunsPatch runs_of(const std::vector<std::string>& keys) {
    RunsPatch answer;
    answer.new_length = keys.size();
    for (std::size_t p = 0; p < keys.size(); ++p)
      answer.changed_rows.emplace_back(p, value_of(keys[p]));
    return answer;
  }

  CoreId keyed_host(NodeSpec parent, std::string_view name) {
    const CoreId node = *create_mounted_node(*ctx_, "", parent, 0, 0, 0, nullptr, {});
    KeyedRecord record;
    record.columns = {{64, 0, 5}, {8, 0, 2}};
    record.has_kind_column = true;
    record.kind_column = 1;
    core_.store->keyed_records.insert(node.identity_key(), std::move(record));
    if (!name.empty()) {
      EXPECT_EQ(directory_insert(core_.store->named, node.index, node.generation, 0),
                CoreStatus::Success);
      EXPECT_EQ(directory_set_name(core_.store->named, node.index, node.generation, name),
                CoreStatus::Success);
    }
    return node;
  }

  // Rows keyed `keys` under a fresh host, each row's node a keyed child.
  KeptRows seat(CoreId host, const std::vector<std::string>& keys, std::string list_key,
                std::uint32_t identity, std::uint64_t read) {
    std::vector<std::vector<RowCell>> cells;
    for (const std::string& key : keys) cells.push_back(key_cells(key));
    EXPECT_EQ(keyed_replace_rows(*ctx_, host, std::move(cells)), CoreStatus::Success);
    const std::vector<CoreId> nodes = children(host);
    KeptRows kept;
    kept.nodes_per_row = 1;
    kept.list_key = std::move(list_key);
    kept.limit = 1'000'000;
    kept.list_identity = identity;
    kept.list_dependencies = {read};
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const RowValue value = value_of(keys[i]);
      KeptRow& row = kept.rows.emplace_back();
      row.key = value.key;
      row.item = value.item;
      row.content = value.content;
      row.nodes = {nodes[i]};
      row.aggregate = 1;
      kept.key_map.insert(SharedText(row.key), i);
    }
    kept.total = keys.size();
    return kept;
  }

  support::Result<KeptRows, EvalError> open_outer() {
    host_ = keyed_host({}, "");
    KeptRows outer = seat(host_, data_.order, "L", kOuterList, kOuterRead);
    outer.total = 0;
    for (KeptRow& row : outer.rows) {
      const std::string scope_key = compose_row_key(outer.list_key, row.key);
      Rc<Scope> scope = Rc<Scope>::make();
      scope->name = row.key;
      state_.scope_record.names.insert(SharedText(scope_key), scope);
      state_.scope_record.ids.insert(row.nodes.front().identity_key(), scope);
      const CoreId replies_host = keyed_host(NodeSpec{true, row.nodes.front()}, "replies");
      KeptRows& nested =
          row.nested.emplace_back(seat(replies_host, data_.replies.at(row.key),
                                       scope_key + "/replies", kRepliesList, kRepliesRead));
      nested.nested_binding = NestedBinding{"replies", 1, replies_host};
      row.aggregate = row_aggregate(row);
      outer.total += row.aggregate;
    }
    return outer;
  }

  Data data_;
  CoreState core_;
  std::unique_ptr<CoreCallContext> ctx_;
  CoreId host_;
  ListRowsBinding outer_;
  ListRowsBinding replies_;
  ListEvalHost eval_host_;
  DependencyCollector collector_;
  RowsState state_;
  std::unique_ptr<CoreRowsSteps> steps_;
  RowsLinks links_;
  std::shared_ptr<Typed> kept_;
};

std::vector<std::string> keys_of(const KeptRows& rows) {
  std::vector<std::string> keys;
  for (const KeptRow& row : rows.rows) keys.push_back(row.key);
  return keys;
}

// The kept rows as data: keys, contents, totals and key maps of both levels,
// and each host's children following its rows' nodes.
void expect_same(const Session& turned, const Session& fresh) {
  const KeptRows& a = turned.rows();
  const KeptRows& b = fresh.rows();
  ASSERT_EQ(keys_of(a), keys_of(b));
  EXPECT_EQ(a.total, b.total);
  std::vector<CoreId> nodes;
  for (std::size_t i = 0; i < a.rows.size(); ++i) {
    const KeptRow& row = a.rows[i];
    SCOPED_TRACE(row.key);
    EXPECT_TRUE(value_equals_or_false(row.content, b.rows[i].content));
    EXPECT_EQ(row.aggregate, b.rows[i].aggregate);
    EXPECT_EQ(a.key_map.find(row.key) != nullptr ? *a.key_map.find(row.key) : 99u, i);
    ASSERT_EQ(row.nodes.size(), 1u);
    nodes.push_back(row.nodes.front());
    ASSERT_EQ(row.nested.size(), b.rows[i].nested.size());
    for (std::size_t n = 0; n < row.nested.size(); ++n) {
      const KeptRows& nested = row.nested[n];
      EXPECT_EQ(keys_of(nested), keys_of(b.rows[i].nested[n]));
      EXPECT_EQ(nested.total, b.rows[i].nested[n].total);
      EXPECT_EQ(nested.list_dependencies, std::vector<std::uint64_t>{kRepliesRead});
      ASSERT_TRUE(nested.nested_binding && nested.nested_binding->bound == 1);
      std::vector<CoreId> nested_nodes;
      for (const KeptRow& reply : nested.rows) nested_nodes.push_back(reply.nodes.front());
      EXPECT_EQ(turned.children(nested.nested_binding->host), nested_nodes);
    }
  }
  EXPECT_EQ(turned.children(turned.host()), nodes);
}

TEST(NestedRowsTurns, EditedOverSeveralTurnsTheRowsEqualAFreshInstall) {
  Data data;
  data.order = {"a", "b", "c"};
  data.replies = {{"a", {"a1", "a2"}}, {"b", {"b1"}}, {"c", {"c1", "c2", "c3"}}};
  Session session(data);
  expect_same(session, Session(data));
  const CoreId c_node = session.rows().rows[2].nodes.front();

  struct Step {
    const char* name;
    void (*change)(Data&);
  };
  const Step steps[] = {
      {"a nested change: b's replies reordered and one added",
       [](Data& d) {
         d.replies["b"] = {"b2", "b1"};
       }},
      {"a move: c to the front",
       [](Data& d) {
         d.order = {"c", "a", "b"};
       }},
      {"a nested removal and insert in c, and a removal of a",
       [](Data& d) {
         d.order = {"c", "b"};
         d.replies["c"] = {"c3", "c0", "c1"};
       }},
      {"a nested reversal",
       [](Data& d) {
         d.replies["c"] = {"c1", "c0", "c3"};
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(data);
    session.turn(data);
    if (::testing::Test::HasFatalFailure()) return;
    expect_same(session, Session(data));
  }
  EXPECT_EQ(session.rows().rows[0].nodes.front(), c_node) << "a moved row keeps its node";
  EXPECT_EQ(session.scopes().names.find(compose_row_key("L", "a")), nullptr)
      << "the removed row's scope leaves the scope record";
}

}  // namespace
}  // namespace telso
