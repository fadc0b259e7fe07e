/*
 * Pins the byte layout of a revision and the rules for reading it back. RevisionWriter gathers
 * roots, node records, side rows and removals into one buffer per table plus a header, and the
 * readers take the finished Revision apart again. Some tests go through the writer, while others
 * fill buffers by hand to reach states such as a count larger than its bytes. Expected bytes are
 * in the host's byte order with 64-bit values spelled low word first, so they fit a little-endian
 * machine.
 */
#include "scene/revision_io.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "scene/side_table_decode.h"

namespace telso {
namespace {

constexpr std::uint32_t id(SceneTable t) {
  return static_cast<std::uint32_t>(t);
}

// The revision has to be at least 1: the base is one less, and 0 would wrap to the largest 64-bit
// value.
RevisionHeader change_header(std::uint64_t revision) {
  RevisionHeader h;
  h.session = 7;
  h.revision = revision;
  h.base = revision - 1;
  h.generation = 3;
  return h;
}

std::vector<std::uint8_t> bytes_of(const void* at, std::size_t size) {
  const auto* b = static_cast<const std::uint8_t*>(at);
  return {b, b + size};
}

// Each argument becomes one 32-bit word, so a 64-bit field needs two, low half first. The cast is
// spelled out because braces do not allow a narrowing conversion.
template <typename... Words>
std::vector<std::uint8_t> words(Words... w) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t word : {static_cast<std::uint32_t>(w)...}) {
    const auto b = bytes_of(&word, 4);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// A publisher-shaped revision: roots, then each node's children run in
// node-record order, each text appended to the arena in row order.
TEST(RevisionFormat, TheWriterLaysOutEveryBufferByteForByte) {
  RevisionWriter w(change_header(5));
  const std::uint32_t roots[] = {1};
  const std::uint32_t children[] = {2, 3};
  ASSERT_TRUE(w.roots(roots).ok());
  // The 99s stand in children_offset and children_count and must not survive: the writer replaces
  // them with the run it wrote, 1 and 2.
  ASSERT_TRUE(w.node({1, 1, 0, 0, 0, 0, 100, 50, 99, 99}, children).ok());
  ASSERT_TRUE(w.node({2, 1, 1, 0x20000, 0, 0, 10, 10, 0, 0}, {}).ok());
  ASSERT_TRUE(w.row(SceneTable::Text, scene_row::Text{2, {}, 0xAB}, "hi").ok());
  ASSERT_TRUE(w.row(SceneTable::Heading, scene_row::Heading{2, 3, 1.5f, 0}).ok());
  ASSERT_TRUE(w.row(SceneTable::Label, scene_row::Label{3, {}}, "\xC3\xA9t\xC3\xA9").ok());
  w.removal(9 | (std::uint64_t{2} << 32), 0);
  w.removal(4, 70);
  const Revision r = std::move(w).finish();

  const auto& ids = r.tables[*scene_table_slot(id(SceneTable::IdList))];
  // Root 1 lies at index 0 and node 1's children at 1 and 2, so node 2's empty run starts at 3.
  EXPECT_EQ(ids.count, 3u);
  EXPECT_EQ(ids.bytes, words(1, 2, 3));
  const auto& nodes = r.tables[0];
  ASSERT_EQ(nodes.count, 2u);
  // A node record is 40 bytes with the run's two fields at its end: bytes 32 to 40 for the first
  // record, 72 to 80 for the second.
  EXPECT_EQ(std::vector<std::uint8_t>(nodes.bytes.begin() + 32, nodes.bytes.begin() + 40),
            words(1, 2));  // children_offset, children_count of node 1
  EXPECT_EQ(std::vector<std::uint8_t>(nodes.bytes.begin() + 72, nodes.bytes.begin() + 80),
            words(3, 0));  // node 2: an empty run at the end of the list
  // After the node come the text's offset and count, in bytes and not characters. "hi" takes 0 and
  // 2; the label's three letters take 5 bytes and follow at offset 2, which makes 7 in the arena.
  EXPECT_EQ(r.tables[id(SceneTable::Text)].bytes, words(2, 0, 2, 0xAB));
  EXPECT_EQ(r.tables[id(SceneTable::Label)].bytes, words(3, 2, 5));
  const auto& arena = r.tables[id(SceneTable::TextBytes)];
  EXPECT_EQ(std::string(arena.bytes.begin(), arena.bytes.end()), "hi\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(arena.count, 7u);
  const auto& removals = r.tables[id(SceneTable::Removals)];
  ASSERT_EQ(removals.count, 2u);
  // A removal record is 16 bytes: the 64-bit key, here 9 with 2 in its high half, then the table
  // and a zero word.
  EXPECT_EQ(std::vector<std::uint8_t>(removals.bytes.begin(), removals.bytes.begin() + 16),
            words(9, 2, 0, 0));

  std::array<std::uint8_t, 48> header{};
  std::memcpy(header.data(), &r.header, 48);
  // The mask has a bit for each table that holds rows or is named by a removal. Table 70 has no
  // bit of its own, so the removal naming it sets bit 63.
  const std::uint64_t tables = 1 | 1 << 1 | 1 << 2 | 1 << 12 | std::uint64_t{1} << 63;
  // Session 7, revision 5 and base 4 take two words each and the mask follows; generation 3 and
  // the root count 1 are among the last four words.
  std::vector<std::uint8_t> expected = words(7, 0, 5, 0, 4, 0);
  const auto t = bytes_of(&tables, 8);
  expected.insert(expected.end(), t.begin(), t.end());
  const auto tail = words(217, 3, 0, 1);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(std::vector<std::uint8_t>(header.begin(), header.end()), expected);
}

TEST(RevisionFormat, WrittenRowsReadBack) {
  RevisionWriter w(change_header(2));
  const std::uint32_t roots[] = {4, 5};
  ASSERT_TRUE(w.roots(roots).ok());
  ASSERT_TRUE(w.row(SceneTable::DocumentTitle, scene_row::DocumentTitle{4, {}}, "Notes").ok());
  scene_row::Entry entry{};
  // Entries are stored under the full 64-bit visit. Were the key cut to 32 bits, this one would
  // land at 4 and the lookup below would fail.
  entry.visit = (std::uint64_t{1} << 40) + 4;  // the same low word as the title's node
  entry.node = 4;
  entry.presentation = 2;
  ASSERT_TRUE(w.row(SceneTable::Entry, entry, "/meetings").ok());
  const Revision r = std::move(w).finish();

  const TableRows ids = revision_rows(r, id(SceneTable::IdList));
  auto listed = read_id_run(ids, 0, r.header.roots);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(*listed, (std::vector<std::uint32_t>{4, 5}));
  auto decoded = decode_side_tables(r);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  const auto& titles = decoded->table(id(SceneTable::DocumentTitle));
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles.at(4).text, "Notes");
  // The decoded row keeps its fields and drops the arena pair it came with.
  const auto& entries = decoded->table(kEntryTable);
  ASSERT_EQ(entries.size(), 1u);
  const SideRow& row = entries.at(entry.visit);
  EXPECT_EQ(row.text, "/meetings");
  scene_row::Entry back{};
  std::memcpy(&back, row.record.data(), sizeof back);
  EXPECT_EQ(back.visit, entry.visit);
  EXPECT_EQ(back.presentation, 2u);
  EXPECT_EQ(back.url_offset, 0u);
  EXPECT_EQ(back.url_count, 0u);
  EXPECT_TRUE(decoded->table(id(SceneTable::Text)).empty());
}

TEST(RevisionFormat, TextPairsAndIdRunsAreCheckedAgainstTheirBuffers) {
  const std::string four = "ab\xC3\xA9";
  // The third value is the record size: 1 byte for text, 4 for ids.
  const TableRows arena{reinterpret_cast<const std::uint8_t*>(four.data()), four.size(), 1};
  const TableRows empty{nullptr, 0, 1};
  struct Case {
    const char* what;
    TableRows arena;
    std::uint32_t offset, count;
    const char* error;  // null: the text reads
  };
  // The offset counts even when the count is 0: 5 is past the four bytes and is refused.
  // 0xFFFFFFFF + 2 is 1 in 32 bits, so a check that adds in that width would let the pair through.
  // The last two cases split the sequence C3 A9 in the middle.
  const Case cases[] = {
      {"empty pair on an empty arena", empty, 0, 0, nullptr},
      {"empty pair past the arena", arena, 5, 0, kOutsideArenaMessage},
      {"ends at the arena's end", arena, 0, 4, nullptr},
      {"ends one byte past it", arena, 1, 4, kOutsideArenaMessage},
      {"offset plus count wraps in 32 bits", arena, 0xFFFFFFFF, 2, kOutsideArenaMessage},
      {"cuts a two-byte sequence", arena, 0, 3, kNotUtf8Message},
      {"starts inside a sequence", arena, 3, 1, kNotUtf8Message},
  };
  for (const Case& c : cases) {
    auto text = read_text_pair(c.arena, c.offset, c.count);
    if (c.error == nullptr) {
      ASSERT_TRUE(text.ok()) << c.what;
      EXPECT_EQ(*text, four.substr(c.offset, c.count)) << c.what;
    } else {
      ASSERT_FALSE(text.ok()) << c.what;
      EXPECT_EQ(text.error(), c.error) << c.what;
    }
  }
  const auto list = words(10, 11, 12);
  const TableRows ids{list.data(), 3, 4};
  // An empty run may start at the end of the list, as the writer's run for a childless last node
  // does; asking for one id from there is refused.
  EXPECT_TRUE(read_id_run(ids, 3, 0).ok());
  EXPECT_EQ(*read_id_run(ids, 1, 2), (std::vector<std::uint32_t>{11, 12}));
  EXPECT_EQ(read_id_run(ids, 3, 1).error(), kOutsideArenaMessage);
  EXPECT_EQ(read_id_run(ids, 0xFFFFFFFF, 1).error(), kOutsideArenaMessage);
}

TEST(RevisionFormat, ABufferShorterThanItsCountIsReadForTheRecordsItHolds) {
  Revision r;
  auto& text = r.tables[id(SceneTable::Text)];
  // At 16 bytes a record, these 37 bytes hold two. The count of 9 is cut to that, and the size
  // below leaves out the spare 5 bytes too: 2 x 16 = 32.
  text.bytes.assign(16 * 2 + 5, 0);  // two records and a piece of a third
  text.count = 9;
  EXPECT_EQ(revision_rows(r, id(SceneTable::Text)).count, 2u);
  r.tables[*scene_table_slot(71)].count = 1;  // no bytes behind it
  EXPECT_EQ(revision_rows(r, 71).count, 0u);
  EXPECT_EQ(revision_byte_size(r), 32u);
}

TEST(RevisionFormat, TheSizeTestSeesEveryTableButTheIdList) {
  RevisionWriter roots_only(change_header(3));
  const std::uint32_t roots[] = {1, 2};
  ASSERT_TRUE(roots_only.roots(roots).ok());
  Revision r = std::move(roots_only).finish();
  // The id list has no bit in the mask, so a change of roots alone shows 0 there and still weighs
  // 2 x 4 = 8 bytes.
  EXPECT_TRUE(carries_only_id_list(r));
  EXPECT_EQ(r.header.tables, 0u);
  EXPECT_EQ(revision_byte_size(r), 8u);

  // Rows of the pair table count although no receiver reads them.
  Revision with_pairs = r;
  auto& pairs = with_pairs.tables[*scene_table_slot(71)];
  pairs.bytes.assign(8, 0);
  pairs.count = 1;
  EXPECT_FALSE(carries_only_id_list(with_pairs));
  EXPECT_EQ(revision_byte_size(with_pairs), 16u);

  Revision with_text = r;
  with_text.tables[66].bytes = {'x'};
  // A single arena byte with no row pointing at it is enough to make the answer false.
  with_text.tables[66].count = 1;
  EXPECT_FALSE(carries_only_id_list(with_text));

  const Revision nothing;
  // The answer is also true for a revision with nothing in it, so by itself it does not show that
  // there are roots.
  EXPECT_TRUE(carries_only_id_list(nothing));
  EXPECT_EQ(nothing.header.roots, 0u);
}

TEST(RevisionFormat, TouchedTablesNameRowsAndRemovals) {
  struct Case {
    const char* what;
    std::uint32_t row_table;      // 99: no row
    std::uint32_t removal_table;  // 99: no removal
    std::uint64_t expected;
  };
  // A removal counts for the table it names, not for table 65, where its record lies. Naming table
  // 64 sets the same bit 63 as a row in table 63, so that bit alone does not tell the two apart.
  const Case cases[] = {
      {"nothing", 99, 99, 0},
      {"a node record", 0, 99, 1},
      {"the last side table", 63, 99, std::uint64_t{1} << 63},
      {"an entry removal", 99, 6, 1 << 6},
      {"a node removal", 99, 0, 1},
      {"a removal naming table 64", 99, 64, std::uint64_t{1} << 63},
      {"a side row and a removal", 13, 1, 1 << 13 | 1 << 1},
      {"the id list and text bytes alone", 64, 99, 0},
  };
  for (const Case& c : cases) {
    Revision r;
    if (c.row_table != 99) {
      auto& rows = r.tables[*scene_table_slot(c.row_table)];
      // The buffer needs a whole record behind the count, because a count without bytes reads as
      // no rows.
      rows.bytes.assign(scene_table_shape(c.row_table)->record_bytes, 0);
      rows.count = 1;
    }
    if (c.removal_table != 99) {
      const scene_row::Removal removal{1, c.removal_table, 0};
      r.tables[65].bytes = bytes_of(&removal, sizeof removal);
      r.tables[65].count = 1;
    }
    EXPECT_EQ(touched_tables(r), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace telso
