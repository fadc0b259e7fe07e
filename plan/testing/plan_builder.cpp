/*
 * Serializes the builder's pools and tables into one plan image: header, optional fields behind a
 * flags byte, pools, table directory, then rows. The adding methods append to a pool or table and
 * answer the id or range of what they added, so content goes in first and the rows that refer to
 * it later. build() is const and writes the fields as they stand at that moment. A test can
 * therefore change a field, or set an override such as pool_mask or directory, right up to that
 * call, and nothing here checks that the result is consistent.
 */
#include "plan/testing/plan_builder.h"

#include <algorithm>

#include "plan/row_codec.h"
#include "plan/value_codec.h"

namespace telso::testing {
namespace {

// Writes the lowest byte first: put(out, 0x0102, 4) appends 02 01 00 00. Bytes above `width` are
// dropped, and `width` must not exceed 8, since a larger one would shift a 64-bit value by 64 or
// more.
void put(std::vector<uint8_t>& out, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The length prefix counts bytes, not characters, and no terminator follows the text.
void put_text(std::vector<uint8_t>& out, std::string_view text) {
  put(out, text.size(), 4);
  out.insert(out.end(), text.begin(), text.end());
}

// `count` comes from the directory entry, not from the container, so the two may differ. One
// stored row with a count of 3 gives that row and then 2 * Row::kBytes zero bytes; a count below
// the stored rows leaves the rest out.
template <class Container>
void write_rows(std::vector<uint8_t>& out, const Container& rows, uint32_t count) {
  using Row = std::decay_t<decltype(row_in(rows, 0))>;
  for (uint32_t i = 0; i < count; ++i) {
    if (i < rows.size()) {
      encode_row(row_in(rows, i), out);
    } else {
      out.resize(out.size() + Row::kBytes, 0);
    }
  }
}

// Each table has its own row type, so a runtime id can only be matched by visiting the tables in
// turn. An id that matches none writes nothing.
void write_table(std::vector<uint8_t>& out, const PlanTables& tables, uint8_t id, uint32_t n) {
  for_each_table(tables, [&](TableId t, const auto& rows) {
    if (static_cast<uint8_t>(t) == id) write_rows(out, rows, n);
  });
}

}  // namespace

PlanBuilder::PlanBuilder() : format_digest(telso::format_digest()) {
  // Stack j holds the single member j with family code j + 1, so stacks 0..7 carry codes 1..8 and
  // the next stack added gets index 8.
  for (uint32_t j = 0; j < 8; ++j) {
    tables.stacks.push_back({RowRange{j, 1}});
    tables.stack_members.push_back({static_cast<uint8_t>(j + 1), std::nullopt});
  }
}

// Starts from the default constructor, so format_digest and the other header defaults are kept.
PlanBuilder PlanBuilder::bare() {
  PlanBuilder b;
  b.tables.stacks.clear();
  b.tables.stack_members.clear();
  return b;
}

// Ids are positions in `strings`, so removing or reordering entries invalidates those already
// handed out.
StringId PlanBuilder::text(std::string_view text) {
  auto it = std::find(strings.begin(), strings.end(), text);
  if (it != strings.end()) return static_cast<StringId>(it - strings.begin());
  strings.emplace_back(text);
  return static_cast<StringId>(strings.size() - 1);
}

// The start must be taken before the insert. Equal bodies are not shared: adding one twice stores
// it twice.
CodeRange PlanBuilder::body(const std::vector<uint8_t>& bytes) {
  CodeRange range{static_cast<uint32_t>(code.size()), static_cast<uint32_t>(bytes.size())};
  code.insert(code.end(), bytes.begin(), bytes.end());
  return range;
}

CodeRange PlanBuilder::constant_body(double d) {
  Assembler a;
  a.number(d).ret();
  return body(a);
}

CodeRange PlanBuilder::text_body(std::string_view t) {
  return body(Assembler().str(text(t)).ret());
}

CodeRange PlanBuilder::bool_body(bool b) {
  return body(Assembler().emit(Opcode::Bool, {Operand::u8(b ? 1 : 0)}).ret());
}

// A node refers to its bindings by one range, so they have to go in together. An empty list gives
// a count of 0 at the current end.
RowRange PlanBuilder::bindings(std::initializer_list<BindingRow> rows) {
  RowRange range{static_cast<uint32_t>(tables.bindings.size()), static_cast<uint32_t>(rows.size())};
  for (const BindingRow& row : rows) tables.bindings.push_back(row);
  return range;
}

uint32_t PlanBuilder::node(const NodeRow& row) {
  tables.nodes.push_back(row);
  return static_cast<uint32_t>(tables.nodes.size() - 1);
}

DataRange PlanBuilder::value(const Value& v) {
  return value_bytes(encode_value_bytes(v));
}

DataRange PlanBuilder::value_bytes(const std::vector<uint8_t>& bytes) {
  DataRange range{static_cast<uint32_t>(data.size()), static_cast<uint32_t>(bytes.size())};
  data.insert(data.end(), bytes.begin(), bytes.end());
  return range;
}

Image PlanBuilder::build() const {
  Image image;
  auto& out = image.bytes;
  out.assign({'T', 'L', 'P', 'L'});
  put(out, version, 4);
  put(out, format_digest, 8);
  put(out, plan_stamp, 8);
  put_text(out, app_id);

  ExtFeatures ext;
  if (ext_features) {
    ext = *ext_features;
  } else {
    for (uint8_t id = kFirstExtensionTable; id < kTableCount; ++id) {
      // A table without rows adds neither a bit nor a digest.
      if (row_count(tables, static_cast<TableId>(id)) == 0) continue;
      ext.low |= uint64_t{1} << id;
      ext.digests.emplace_back(id, table_digest(id));
    }
  }
  // An ext_features that is set, even without digests, still writes the section.
  bool has_ext = ext_features.has_value() || !ext.digests.empty();

  // Presence counts, not the value: router = 0 sets bit 0. The optional fields below must be
  // written in bit order, lowest first.
  uint8_t flags = (router ? 1 : 0) | (locale ? 2 : 0) | (format ? 4 : 0) |
                  (snapshot_entry ? 8 : 0) | (surface ? 16 : 0) | (snapshot_refresh ? 32 : 0) |
                  (has_ext ? 64 : 0) | (compiler_identity ? 128 : 0);
  // Recorded before the push, so the offset names the flags byte itself.
  image.flags_offset = out.size();
  out.push_back(flags);
  if (router) put(out, *router, 4);
  if (locale) put(out, *locale, 4);
  if (format) put(out, *format, 4);
  if (snapshot_entry) put_text(out, *snapshot_entry);
  if (surface) put_text(out, *surface);
  if (snapshot_refresh) put(out, *snapshot_refresh, 4);
  if (has_ext) {
    put(out, ext.low, 8);
    put(out, ext.high, 8);
    out.push_back(static_cast<uint8_t>(ext.digests.size()));
    for (auto [id, digest] : ext.digests) {
      out.push_back(id);
      put(out, digest, 8);
    }
  }
  if (compiler_identity) put(out, *compiler_identity, 8);

  // The mask alone decides which pools are written. A forced bit over an empty pool writes a zero
  // count, and a cleared bit leaves a filled pool out.
  uint8_t mask = pool_mask.value_or((strings.empty() ? 0 : 1) | (code.empty() ? 0 : 2) |
                                    (data.empty() ? 0 : 4));
  image.pool_mask_offset = out.size();
  out.push_back(mask);
  if (mask & 1) {
    put(out, strings.size(), 4);
    for (const auto& s : strings) put_text(out, s);
  }
  if (mask & 2) {
    put(out, code.size(), 4);
    out.insert(out.end(), code.begin(), code.end());
  }
  if (mask & 4) {
    put(out, data.size(), 4);
    out.insert(out.end(), data.begin(), data.end());
  }

  std::vector<uint32_t> entries;
  if (directory) {
    entries = *directory;
  } else {
    for (uint8_t id = 0; id < kTableCount; ++id) {
      size_t n = row_count(tables, static_cast<TableId>(id));
      // The id takes the top byte and the row count the low 24 bits: table 2 with 3 rows is
      // 0x02000003.
      if (n) entries.push_back(uint32_t{id} << 24 | static_cast<uint32_t>(n));
    }
  }
  out.push_back(static_cast<uint8_t>(entries.size()));
  image.directory_offset = out.size();
  for (uint32_t e : entries) put(out, e, 4);
  for (uint32_t e : entries) {
    auto id = static_cast<uint8_t>(e >> 24);
    // When a directory names a table twice, the first position is kept. An id outside the known
    // tables keeps its directory entry but gets no rows, and must not index the array.
    if (id < kTableCount && !image.rows_offset[id]) image.rows_offset[id] = out.size();
    if (id < kTableCount) write_table(out, tables, id, e & 0xFFFFFF);
  }
  out.insert(out.end(), trailing.begin(), trailing.end());
  return image;
}

}  // namespace telso::testing
