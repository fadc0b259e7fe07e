/*
 * Reads rows, byte ranges and code bodies out of a plan, stopping the program when an index does
 * not fit. NodeCursor steps through the node store with one shared position. The code-range walk
 * visits each table's rows through visit_fields, using NthCode first to count the code fields and
 * then to pick them one at a time. Derive forwarding reads raw bytecode through row_range and hops
 * from body to body.
 */
#include "plan/accessors.h"

#include <string>

#include "plan/opcode.h"

namespace telso {

void index_out_of_range(size_t index, size_t length) {
  support::fatal("index out of range: the index is " + std::to_string(index) +
                 " but the length is " + std::to_string(length));
}

std::span<const uint8_t> row_range(const std::vector<uint8_t>& pool, uint32_t offset,
                                   uint32_t length) {
  // The sum is taken in 64 bits: offset 4294967295 with length 2 gives 4294967297, where 32 bits
  // would wrap to 1 and pass the check. An empty range ending exactly at the pool's end is
  // accepted.
  uint64_t end = uint64_t{offset} + length;
  if (end > pool.size()) index_out_of_range(end, pool.size());
  return std::span<const uint8_t>(pool.data() + offset, length);
}

NodeRow node_row_at(const Plan& plan, uint32_t id) {
  auto row = plan.nodes.get(id);
  if (!row) support::fatal("validated row id");
  return *row;
}

// Shares next_ with next_root_child, so a row taken by one is not seen by the other.
std::optional<NodeRow> NodeCursor::next_node_row() {
  if (next_ >= nodes_.size()) return std::nullopt;
  return nodes_.get(next_++);
}

std::optional<uint32_t> NodeCursor::next_root_child() {
  while (next_ < nodes_.size()) {
    // The position moves on before the row is tested, so rejected rows are not looked at again and
    // the next call resumes after the id returned.
    size_t id = next_++;
    NodeRow row = nodes_.at(id);
    if (row.parent == 0u && !row.arm) return static_cast<uint32_t>(id);
  }
  return std::nullopt;
}

const std::vector<NodeRow>& collect_node_rows(RowStore<NodeRow>& store) {
  return store.collect();
}
const std::vector<BindingRow>& collect_binding_rows(RowStore<BindingRow>& store) {
  return store.collect();
}

namespace {

// Visits the k-th code field of a row.
struct NthCode {
  size_t k;
  size_t seen = 0;
  // Points into the visited row, so it must be read while that row is alive.
  const CodeRange* found = nullptr;
  void U8(const char*, uint8_t, int) {}
  void U16(const char*, uint16_t, int) {}
  void U32(const char*, uint32_t, int) {}
  void Bool(const char*, bool, int) {}
  void Enum(const char*, uint8_t, int) {}
  void Text(const char*, uint32_t, int) {}
  void Ref(const char*, uint32_t, TableId) {}
  void OptRef(const char*, const std::optional<uint32_t>&, TableId) {}
  void Range(const char*, RowRange, TableId) {}
  void Data(const char*, DataRange, int) {}
  void Code(const char*, const CodeRange& f, int) {
    // Counts each code field whether or not it matches, which lets the same visitor serve as a
    // counter.
    if (seen++ == k) found = &f;
  }
};

template <class Row>
size_t code_field_count() {
  Row row;
  // No field reaches index SIZE_MAX, so nothing is picked and seen ends as the total. The count
  // holds for all rows only if visit_fields calls Code equally often whatever the row's values.
  NthCode counter{SIZE_MAX};
  visit_fields(row, counter);
  return counter.seen;
}

}  // namespace

void for_each_code_range(const Plan& plan, const std::function<void(uint32_t, uint32_t)>& visitor) {
  for_each_table(plan, [&](TableId, const auto& rows) {
    using Row = std::decay_t<decltype(row_in(rows, 0))>;
    const size_t fields = code_field_count<Row>();
    // Fields are the outer loop: two code fields over two rows give field 0 of rows 0 and 1, then
    // field 1 of rows 0 and 1.
    for (size_t k = 0; k < fields; ++k) {
      for (size_t i = 0; i < rows.size(); ++i) {
        Row row = row_in(rows, i);
        NthCode pick{k};
        visit_fields(row, pick);
        visitor(pick.found->offset, pick.found->length);
      }
    }
  });
}

ForwardedBody resolve_derive_forwarding(const Plan& plan, CodeRange body) {
  ForwardedBody out{body, std::nullopt};
  // The bound ends a cycle of derives that forward to each other; the body reached by then is
  // returned.
  for (int step = 0; step < 64; ++step) {
    // One opcode byte, a four-byte derive id and the Return byte make 6.
    if (out.body.length != 6) break;
    auto bytes = row_range(plan.code, out.body.offset, out.body.length);
    if (bytes[0] != static_cast<uint8_t>(Opcode::LoadDerive) ||
        bytes[5] != static_cast<uint8_t>(Opcode::Return)) {
      break;
    }
    // The id is stored low byte first: 44, 1, 0, 0 reads as 300.
    uint32_t d = uint32_t{bytes[1]} | uint32_t{bytes[2]} << 8 | uint32_t{bytes[3]} << 16 |
                 uint32_t{bytes[4]} << 24;
    if (d >= plan.derives.size() || !plan.derives[d].unsettled) break;
    out.body = plan.derives[d].body;
    // Body and owner change together, so owner names the last derive followed and stays empty when
    // none was.
    out.owner = plan.derives[d].owner;
  }
  return out;
}

}  // namespace telso
