/*
 * Checks the operations that diff_keyed_rows produces, in two ways. Both tests go through diff(),
 * which turns two lists of strings into old children, new keys and a cell comparison. The table
 * test prints the operations as text and compares them with a hand-written line, so their order
 * counts too. The random test replays them with apply() and compares the outcome with the wanted
 * key list.
 */
#include "engine/core/keyed_diff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace telso {
namespace {

using Kind = KeyedDiffOp::Kind;

// Old child i has identity (i, 0) and key old[i]; cells are equal unless a
// new key carries a '*' suffix, which stands for a changed non-key cell.
std::vector<KeyedDiffOp> diff(const std::vector<std::string>& old,
                              const std::vector<std::string>& fresh) {
  std::vector<KeyedOldChild> children;
  for (std::size_t i = 0; i < old.size(); ++i) {
    children.push_back({{static_cast<std::uint32_t>(i), 0}, old[i]});
  }
  std::vector<std::string_view> keys;
  for (const std::string& k : fresh) {
    // With no '*' find answers npos and substr keeps the whole key; "b*" becomes "b" and so still
    // matches an old "b". The views point into fresh, which outlives the call below.
    keys.push_back(std::string_view(k).substr(0, k.find('*')));
  }
  return diff_keyed_rows(children, keys, [&](std::size_t, std::size_t n) {
    return fresh[n].find('*') == std::string::npos;
  });
}

std::string text_of(const std::vector<KeyedDiffOp>& ops) {
  std::string out;
  for (const KeyedDiffOp& op : ops) {
    if (!out.empty()) out += ' ';
    switch (op.kind) {
      case Kind::Insert:
        out += "insert@" + std::to_string(op.position) + "=row" + std::to_string(op.new_row);
        break;
      case Kind::Update:
        out += "update#" + std::to_string(op.child.index) + "=row" + std::to_string(op.new_row);
        break;
      case Kind::Remove:
        out += "remove#" + std::to_string(op.child.index);
        break;
      case Kind::Move:
        out += "move#" + std::to_string(op.child.index) + "@" + std::to_string(op.position);
        break;
    }
  }
  return out;
}

struct DiffCase {
  std::vector<std::string> old_keys, new_keys;
  const char* ops;
};

TEST(KeyedDiff, Cases) {
  // Positions count in the list as left by the operations before. From a b c d to d e a: removing
  // 1 and 2 leaves a d, moving 3 to 0 gives d a, and inserting row 1 at 1 gives d e a. With
  // repeated keys the earlier old child is matched first: two a's against one drop child 1.
  const DiffCase cases[] = {
      {{"a", "b", "c"}, {"c", "a", "b"}, "move#2@0"},
      {{"a", "b", "c"}, {"a", "c"}, "remove#1"},
      {{"a", "a"}, {"a"}, "remove#1"},
      {{"x"}, {"x", "x"}, "insert@1=row1"},
      {{}, {"a", "b"}, "insert@0=row0 insert@1=row1"},
      {{"a", "b", "c"}, {"a", "b", "c"}, ""},
      {{"a", "b", "c"}, {"a", "b*", "c"}, "update#1=row1"},
      {{"a", "b", "c"}, {"c", "b", "a"}, "move#2@0 move#1@1"},
      {{"a", "b", "c", "d"}, {"d", "e", "a"}, "remove#1 remove#2 move#3@0 insert@1=row1"},
      {{"a", "b"}, {}, "remove#0 remove#1"},
      {{"a", "b", "a"}, {"a", "a", "b*"}, "move#2@1 update#1=row2"},
      {{"b", "a"}, {"a*", "c", "b"}, "move#1@0 update#1=row0 insert@1=row1"},
  };
  for (const DiffCase& c : cases) {
    EXPECT_EQ(text_of(diff(c.old_keys, c.new_keys)), c.ops)
        << ::testing::PrintToString(c.old_keys) << " -> " << ::testing::PrintToString(c.new_keys);
  }
}

// Applies the operations to the old children and answers the resulting keys,
// checking each operation's position against the list as it stands.
std::vector<std::string> apply(const std::vector<std::string>& old,
                               const std::vector<std::string>& fresh,
                               const std::vector<KeyedDiffOp>& ops) {
  std::vector<std::pair<std::uint32_t, std::string>> list;  // identity, key
  for (std::size_t i = 0; i < old.size(); ++i)
    list.emplace_back(static_cast<std::uint32_t>(i), old[i]);
  // Inserted rows get identities from 1000 up, far above the old indices, so find() cannot take
  // one for an old child.
  std::uint32_t next = 1000;
  auto find = [&](CoreId id) {
    return std::find_if(list.begin(), list.end(), [&](auto& e) { return e.first == id.index; });
  };
  for (const KeyedDiffOp& op : ops) {
    switch (op.kind) {
      case Kind::Remove:
        list.erase(find(op.child));
        break;
      case Kind::Insert:
        EXPECT_LE(op.position, list.size());
        list.insert(list.begin() + op.position, {next++, fresh[op.new_row]});
        break;
      case Kind::Move: {
        auto it = find(op.child);
        auto entry = *it;
        list.erase(it);
        // The child is already out of the list here, so a move's position counts without it and
        // may equal the size, which means the end.
        EXPECT_LT(op.position, list.size() + 1);
        list.insert(list.begin() + op.position, entry);
        break;
      }
      case Kind::Update:
        // An update concerns cells, not the key, so the list stays as it is; the child just has to
        // be present.
        EXPECT_NE(find(op.child), list.end());
        break;
    }
  }
  std::vector<std::string> keys;
  for (auto& e : list) keys.push_back(e.second);
  return keys;
}

TEST(KeyedDiff, RandomSequencesReachTheNewOrder) {
  std::mt19937 random(29);
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> old, fresh;
    // One to five letters over at most seven rows make repeated keys common.
    const int letters = 1 + static_cast<int>(random() % 5);
    for (int i = static_cast<int>(random() % 8); i > 0; --i)
      old.push_back(std::string(1, 'a' + random() % letters));
    for (int i = static_cast<int>(random() % 8); i > 0; --i)
      fresh.push_back(std::string(1, 'a' + random() % letters));
    const auto ops = diff(old, fresh);
    ASSERT_EQ(apply(old, fresh, ops), fresh) << text_of(ops);
    // Every old child is kept or removed once; new rows without an old match are inserted.
    std::size_t kept = 0, inserts = 0;
    for (const auto& op : ops) {
      inserts += op.kind == Kind::Insert;
    }
    // Rows that were not inserted came from kept old children. Old a b a against new a c gives one
    // insert and two removes: kept is 2 - 1 = 1, and 1 + 2 = 3 old children.
    kept = fresh.size() - inserts;
    std::size_t removes = 0;
    for (const auto& op : ops) removes += op.kind == Kind::Remove;
    EXPECT_EQ(kept + removes, old.size());
  }
}

}  // namespace
}  // namespace telso
