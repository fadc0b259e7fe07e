// RevisionBuilder: revisions written row by row for the snapshot tests, with
// the id list and text arena laid out the way a publisher lays them out.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "scene/scene_reading.h"
#include "engine/api/telso_engine.h"
#include "scene/revision.h"

namespace telso::testing {

// Collects nodes, rows, removals and text in the order they are added and lays them out when build
// is called. The adding calls return the builder so that they can be chained.
class RevisionBuilder {
 public:
  // Session and generation are fixed at 1; a test that needs other values changes them through
  // header().
  RevisionBuilder(std::uint64_t revision, std::uint64_t base, bool whole) {
    r_.header.session = 1;
    r_.header.revision = revision;
    r_.header.base = base;
    r_.header.generation = 1;
    r_.header.whole = whole ? 1 : 0;
  }

  // Applied last, over the header the rows imply.
  RevisionBuilder& header(void (*edit)(RevisionHeader&)) {
    // A plain function pointer, so a lambda passed here cannot capture anything.
    edit_ = edit;
    return *this;
  }
  RevisionBuilder& roots(std::vector<std::uint32_t> ids) {
    roots_ = std::move(ids);
    return *this;
  }
  RevisionBuilder& node(std::uint32_t id, std::uint32_t kind,
                        std::vector<std::uint32_t> children = {}, std::uint32_t flags = 0x1,
                        std::uint32_t generation = 1, std::array<float, 4> box = {0, 0, 10, 10}) {
    // The two trailing zeros are the child offset and count, which build fills in once the id list
    // is known.
    TelsoSceneNode n{id, generation, kind, flags, box[0], box[1], box[2], box[3], 0, 0};
    nodes_.push_back({n, std::move(children)});
    return *this;
  }
  // A side row: the node at +0 and the given words after it.
  RevisionBuilder& row(std::uint32_t table, std::uint32_t node,
                       std::initializer_list<std::pair<std::size_t, std::uint32_t>> words = {}) {
    // The record starts zeroed at the table's full size, so fields the test does not name read as
    // 0. The table must be one with a known record size.
    std::vector<std::uint8_t> record(*scene_record_size(table), 0);
    std::memcpy(record.data(), &node, 4);
    for (auto [at, word] : words) std::memcpy(record.data() + at, &word, 4);
    rows_.push_back({table, std::move(record)});
    return *this;
  }
  // Overwrites a word of the last row.
  RevisionBuilder& rows_back_word(std::size_t at, std::uint32_t word) {
    // Needs a row added before it, and the word must fit within that row's record.
    std::memcpy(rows_.back().second.data() + at, &word, 4);
    return *this;
  }
  RevisionBuilder& float_at(std::size_t at, float value) {
    std::memcpy(rows_.back().second.data() + at, &value, 4);
    return *this;
  }
  // A side row whose text field names `text` in the arena.
  RevisionBuilder& text_row(std::uint32_t table, std::uint32_t node, const std::string& text) {
    row(table, node);
    const std::size_t at = *scene_text_field(table);
    // The text's offset is the arena's length before the append: "abc" followed by "de" gives
    // offset 0 with count 3, then offset 3 with count 2.
    const auto offset = static_cast<std::uint32_t>(arena_.size());
    const auto count = static_cast<std::uint32_t>(text.size());
    arena_.append(text);
    std::memcpy(rows_.back().second.data() + at, &offset, 4);
    std::memcpy(rows_.back().second.data() + at + 4, &count, 4);
    return *this;
  }
  RevisionBuilder& entry(std::uint64_t visit, std::uint32_t node, std::uint32_t order,
                         std::uint32_t presentation = 0) {
    // The node word is written as 0 and then covered by the 8-byte visit, since entry rows are
    // keyed by visit; the node itself sits at +8.
    row(side::kEntry, 0, {{8, node}, {16, order}, {20, presentation}});
    std::memcpy(rows_.back().second.data(), &visit, 8);
    return *this;
  }
  RevisionBuilder& removal(std::uint64_t key, std::uint32_t table) {
    removals_.push_back({key, table, 0});
    return *this;
  }
  RevisionBuilder& remove_node(std::uint32_t node, std::uint32_t generation = 1) {
    // The key packs the generation above the node id: node 7 of generation 1 becomes 0x100000007.
    return removal(node | (std::uint64_t{generation} << 32), kNodeTable);
  }
  RevisionBuilder& arena(std::string bytes) {
    // Raw bytes shift the offsets of the text rows added after them.
    arena_.append(bytes);
    return *this;
  }

  // Works on a copy and leaves the builder unchanged, so it can be called again or after more rows
  // are added.
  Revision build() const {
    Revision r = r_;
    std::vector<std::uint32_t> ids = roots_;
    r.header.roots = static_cast<std::uint32_t>(roots_.size());
    for (const auto& [record, children] : nodes_) {
      TelsoSceneNode n = record;
      // Roots come first in the id list, then each node's children in turn. With root 1 and node 1
      // holding 2 and 3, the list is 1, 2, 3; node 1 gets offset 1 and count 2, and a leaf added
      // next gets offset 3 and count 0.
      n.children_offset = static_cast<std::uint32_t>(ids.size());
      n.children_count = static_cast<std::uint32_t>(children.size());
      ids.insert(ids.end(), children.begin(), children.end());
      append(r, kNodeTable, &n, sizeof n);
    }
    for (std::uint32_t id : ids) append(r, kIdTable, &id, 4);
    for (const auto& [table, record] : rows_) append(r, table, record.data(), record.size());
    for (const TelsoSceneRemoval& removal : removals_)
      append(r, kRemovalTable, &removal, sizeof removal);
    // The arena's count is in bytes, not rows, so it is written directly and not through append.
    Revision::Rows& text = r.tables[*scene_table_slot(kTextTable)];
    text.bytes.assign(arena_.begin(), arena_.end());
    text.count = static_cast<std::uint32_t>(arena_.size());
    // Runs after the root count is set, so a test can make the header disagree with its rows.
    if (edit_ != nullptr) edit_(r.header);
    return r;
  }
  TelsoRevision* handle() const { return to_handle(build()); }

 private:
  // Adds exactly one row per call, so the size given must be that table's row size for count and
  // bytes to agree.
  static void append(Revision& r, std::uint32_t table, const void* bytes, std::size_t size) {
    Revision::Rows& rows = r.tables[*scene_table_slot(table)];
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    rows.bytes.insert(rows.bytes.end(), b, b + size);
    ++rows.count;
  }

  // Holds just the header until build; the tables are filled in the copy.
  Revision r_;
  void (*edit_)(RevisionHeader&) = nullptr;
  std::vector<std::uint32_t> roots_;
  std::vector<std::pair<TelsoSceneNode, std::vector<std::uint32_t>>> nodes_;
  // Each pair is a table id and the finished bytes of one record.
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> rows_;
  std::vector<TelsoSceneRemoval> removals_;
  std::string arena_;
};

}  // namespace telso::testing
