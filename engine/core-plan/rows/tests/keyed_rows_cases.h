// The keyed rows cases every implementation of the rows' steps must pass:
// a list's rows go through list_rows_install, the install pass and the
// commit, and the host's children must follow the new rows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/core-plan/rows/install.h"
#include "engine/core-plan/rows/list_rows_install.h"

namespace telso::keyed_rows_cases {

// The steps under test with the host whose children they edit.
class StepsBench {
 public:
  virtual ~StepsBench() = default;
  // Fresh steps whose host has one child per row, in order; gives each row
  // its node.
  virtual void seat(KeptRows& rows) = 0;
  virtual KeyedRowsSteps& steps() = 0;
  virtual CoreId host() const = 0;
  virtual std::vector<CoreId> children() = 0;
  // Called after each commit with the number of rows that left the list.
  virtual void check_removed(std::size_t) {}
};

inline RowValue value_of(const std::string& key, double content) {
  return RowValue{key, Value::text(key), Value::number(content), 0, false};
}

// Rows k0.. with content i; every row reads identity 7.
inline KeptRows kept_rows(std::size_t n) {
  KeptRows rows;
  rows.nodes_per_row = 1;
  rows.list_key = "L";
  rows.limit = 1'000'000;
  rows.list_dependencies = {7};
  rows.total = n;
  for (std::size_t i = 0; i < n; ++i) {
    KeptRow row;
    row.key = "k" + std::to_string(i);
    row.content = Value::number(static_cast<double>(i));
    row.aggregate = 1;
    rows.key_map.insert(SharedText(row.key), i);
    rows.rows.push_back(std::move(row));
  }
  return rows;
}

inline std::vector<std::string> keys_of(const KeptRows& rows) {
  std::vector<std::string> keys;
  for (const KeptRow& row : rows.rows) keys.push_back(row.key);
  return keys;
}

// Takes the list from `old_count` rows k0.. to `keys`, whose contents are
// the old ones except where `contents` changes them (new rows need one).
// Checks the committed rows, their nodes and the host's children.
inline void check_change(StepsBench& bench, std::size_t old_count,
                         const std::vector<std::string>& keys,
                         std::map<std::string, double> contents = {}) {
  KeptRows kept = kept_rows(old_count);
  bench.seat(kept);
  const KeptRows old = kept;
  for (const std::string& key : keys) {
    if (const std::uint64_t* o = old.key_map.find(key); o && !contents.contains(key)) {
      contents[key] = static_cast<double>(*o);
    }
    ASSERT_TRUE(contents.contains(key)) << "a content for the new row " << key;
  }
  ListRowsBinding binding;
  binding.list_hook = [&](const Typed*, std::uint32_t, ListEvalHost&,
                          const RowsView&) -> support::Result<RunsPatch, ListFault> {
    RunsPatch answer;
    answer.new_length = keys.size();
    for (std::size_t p = 0; p < keys.size(); ++p)
      answer.changed_rows.emplace_back(p, value_of(keys[p], contents[keys[p]]));
    return answer;
  };
  ListEvalHost host;
  DependencyCollector collector;
  const std::vector<std::uint64_t> changed{7};
  RowsInstallCall call{kept, binding, host, bench.steps(), bench.host(), changed, {}, &collector, 3};
  auto answer = list_rows_install(call);
  ASSERT_TRUE(answer.ok());
  ASSERT_TRUE(answer.value());
  RowsPatch patch = std::move(*answer.value());
  // Each old row's scope, one below it, and its node's registration.
  SharedScopeParts scopes;
  const auto scope_key = [&](const std::string& key) { return compose_row_key(old.list_key, key); };
  for (const KeptRow& row : old.rows) {
    const Rc<Scope> scope = Rc<Scope>::make();
    scopes.names.insert(SharedText(scope_key(row.key)), scope);
    scopes.names.insert(SharedText(scope_key(row.key) + "/inner"), Rc<Scope>::make());
    scopes.ids.insert(row.nodes.front().identity_key(), scope);
  }
  install_and_stage(kept, patch, scopes, bench.steps());
  apply_rows_patch(kept, patch, scopes);
  for (const KeptRow& row : old.rows) {
    const bool stays = std::find(keys.begin(), keys.end(), row.key) != keys.end();
    EXPECT_EQ(scopes.names.find(scope_key(row.key)) != nullptr, stays) << row.key;
    EXPECT_EQ(scopes.names.find(scope_key(row.key) + "/inner") != nullptr, stays) << row.key;
    if (!stays) {
      EXPECT_EQ(scopes.ids.find(row.nodes.front().identity_key()), nullptr)
          << row.key << ": a removed row's node leaves the scope record";
    }
  }

  ASSERT_EQ(keys_of(kept), keys);
  EXPECT_EQ(kept.total, keys.size()) << "a leaf row counts itself once in the total";
  std::vector<CoreId> nodes;
  for (std::size_t p = 0; p < keys.size(); ++p) {
    const KeptRow& row = kept.rows[p];
    ASSERT_EQ(row.nodes.size(), 1u) << keys[p];
    nodes.push_back(row.nodes.front());
    const std::uint64_t* o = old.key_map.find(keys[p]);
    const bool same = o && contents[keys[p]] == static_cast<double>(*o);
    EXPECT_EQ(o && row.nodes.front() == old.rows[*o].nodes.front(), same)
        << keys[p] << ": a row kept by key with its content keeps its node";
    EXPECT_EQ(row.content.as_number(), contents[keys[p]]);
  }
  EXPECT_EQ(bench.children(), nodes) << "the host's children follow the rows";
  bench.check_removed(old.rows.size() - std::count_if(keys.begin(), keys.end(), [&](const auto& k) {
                        return old.key_map.contains(k);
                      }));
}

inline std::vector<std::string> keys(std::initializer_list<int> indexes) {
  std::vector<std::string> out;
  for (int i : indexes) out.push_back(i < 0 ? "n" + std::to_string(-i) : "k" + std::to_string(i));
  return out;
}

// The table: n rows reversed, rows from and to nothing, ends and one move;
// new rows are "n<i>" with content -i.
inline void check_table(StepsBench& bench) {
  struct Case {
    const char* name;
    std::size_t old_count;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"reversal", 6, keys({5, 4, 3, 2, 1, 0})},
      {"from nothing", 0, keys({-1, -2, -3})},
      {"to nothing", 4, {}},
      {"append and prepend", 3, keys({-1, 0, 1, 2, -2})},
      {"one move to the front", 5, keys({4, 0, 1, 2, 3})},
      {"one move to the back", 5, keys({1, 2, 3, 4, 0})},
      {"removals around a new row", 5, keys({1, -1, 3})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, double> contents;
    for (const std::string& k : c.keys) {
      if (k[0] == 'n') contents[k] = -std::stod(k.substr(1));
    }
    check_change(bench, c.old_count, c.keys, contents);
  }
}

// Fixed-seed random changes: shuffles, removals, new rows and changed
// contents (which rebuild their rows).
inline void check_random(StepsBench& bench, unsigned seed, int trials) {
  std::mt19937 random(seed);
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::size_t n = random() % 25;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n; ++i) keys.push_back("k" + std::to_string(i));
    std::shuffle(keys.begin(), keys.end(), random);
    keys.resize(keys.size() - (keys.empty() ? 0 : random() % (keys.size() / 2 + 1)));
    std::map<std::string, double> contents;
    for (const std::string& key : keys) {
      if (random() % 6 == 0) contents[key] = std::stod(key.substr(1)) + 0.5;
    }
    for (int i = random() % 4; i > 0; --i) {
      const std::string key = "n" + std::to_string(i);
      keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(random() % (keys.size() + 1)), key);
      contents[key] = -1;
    }
    check_change(bench, n, keys, contents);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace telso::keyed_rows_cases
