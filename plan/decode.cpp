/*
 * Turns a plan image into a Plan by reading it strictly front to back: header, pools, table
 * directory, then the rows of each listed table. Nothing in the image gives an offset, so each
 * part must consume exactly its own bytes for the next to start in the right place. Most reads
 * return their error at once, while row reads record theirs in the TableReader, which decode_image
 * asks afterwards. decode_plan adds validation of the whole plan, and load_plan wraps the result
 * for sharing.
 */
#include "plan/decode.h"

#include <algorithm>
#include <bitset>
#include <cstring>

#include "plan/validate.h"
#include "support/try.h"

namespace telso {
namespace {

using support::Err;
using E = PlanError;

// Marks a missing row. Header fields state absence through a flag bit instead, so finding this
// value in a present field is an error.
constexpr uint32_t kNoRow = 0xFFFFFFFFu;
constexpr uint8_t kMaxTables = 128;

using TableMask = std::bitset<128>;

E header_ref(std::string_view field, uint32_t row = 0) {
  return E::BadReference{"header", row, field};
}

PlanResult<std::optional<uint32_t>> read_header_row(Reader& r, bool present,
                                                    std::string_view field) {
  // An absent field takes up no bytes, so nothing may be read for it.
  if (!present) return std::optional<uint32_t>();
  SUPPORT_TRY(uint32_t id, r.read_u32());
  if (id == kNoRow) return Err{header_ref(field)};
  return std::optional<uint32_t>(id);
}

PlanResult<std::optional<std::string>> read_header_text(Reader& r, bool present,
                                                        std::string_view field) {
  if (!present) return std::optional<std::string>();
  SUPPORT_TRY(std::string text, r.read_string());
  if (text.empty()) return Err{header_ref(field)};
  return std::optional<std::string>(std::move(text));
}

// Reads a 128-bit set of extension tables followed by a list of ids with digests, and requires
// both to name the same tables.
PlanResult<TableMask> read_ext_features(Reader& r) {
  SUPPORT_TRY(uint64_t low, r.read_u64());
  SUPPORT_TRY(uint64_t high, r.read_u64());
  TableMask mask;
  for (int i = 0; i < 64; ++i) {
    if (low >> i & 1) mask.set(i);
    // The second word continues the numbering, so its bit 3 stands for table 67.
    if (high >> i & 1) mask.set(64 + i);
  }
  for (int i = kTableCount; i < 128; ++i) {
    if (mask.test(i)) return Err{E::UnadmittedTable{static_cast<uint8_t>(i), "unknown"}};
  }
  SUPPORT_TRY(uint8_t count, r.read_u8());
  if (count == 0 || count > kMaxTables) return Err{E::BadCount{count}};
  TableMask listed;
  // Starting below 0 lets any first id pass the order test. After that, ids must rise strictly,
  // which also rules out duplicates.
  int previous = -1;
  for (int k = 0; k < count; ++k) {
    SUPPORT_TRY(uint8_t id, r.read_u8());
    SUPPORT_TRY(uint64_t digest, r.read_u64());
    if (id >= kMaxTables || id <= previous) return Err{header_ref("ext_features", id)};
    if (id >= kTableCount) return Err{E::UnadmittedTable{id, "unknown"}};
    if (id < kFirstExtensionTable || !mask.test(id)) return Err{header_ref("ext_features", id)};
    if (digest != table_digest(id)) {
      return Err{E::TableDigestMismatch{plan_table_name(id), table_digest(id), digest}};
    }
    listed.set(id);
    previous = id;
  }
  // Catches bits that no list entry confirmed, including any bit for a table below
  // kFirstExtensionTable, since the list may not name those.
  if (listed != mask) return Err{header_ref("ext_features")};
  return mask;
}

// Rows are reserved from the directory's count, but never beyond what the
// remaining bytes could hold.
template <class Container>
void decode_table(TableReader& tr, Container& rows, uint32_t count) {
  using Row = typename Container::value_type;
  // With a claimed count of 1000000, 400 bytes left and 20-byte rows, this reserves 20 rows.
  rows.reserve(std::min<size_t>(count, tr.reader().remaining() / Row::kBytes));
  // A failed read ends the loop through tr. The row it struck is still appended, which does no
  // harm because decode_image then discards the plan.
  for (uint32_t i = 0; i < count && !tr.failed(); ++i) {
    Row row;
    visit_fields(row, RowDecoder(tr, Row::kTableName));
    rows.push_back(row);
  }
}

void decode_table_by_id(TableReader& tr, Plan& plan, uint8_t id, uint32_t count) {
  switch (static_cast<TableId>(id)) {
#define TELSO_TABLE_DECODE(id, name, Row, bytes) \
  case TableId::name:                            \
    decode_table(tr, plan.name, count);          \
    return;
    TELSO_PLAN_TABLES(TELSO_TABLE_DECODE)
#undef TELSO_TABLE_DECODE
  }
  // Reached just for an id without a case above. decode_image refuses ids from kTableCount upward
  // before it calls this.
  support::fatal("admitted table id");
}

PlanResult<Plan> decode_image(std::span<const uint8_t> image) {
  Reader r(image);
  Plan plan;

  SUPPORT_TRY(auto magic, r.read_bytes(4));
  if (std::memcmp(magic.data(), "TLPL", 4) != 0) return Err{E::BadMagic{}};
  SUPPORT_TRY(uint32_t version, r.read_u32());
  if (version != kPlanVersion) return Err{E::UnsupportedVersion{version}};
  SUPPORT_TRY(uint64_t digest, r.read_u64());
  if (digest != format_digest()) return Err{E::FormatDigestMismatch{format_digest(), digest}};
  SUPPORT_TRY(plan.plan_stamp, r.read_u64());
  SUPPORT_TRY(plan.app_id, r.read_string());
  SUPPORT_TRY(uint8_t flags, r.read_u8());

  // The optional fields follow in the order of their flag bits. Flags of 5, for instance, mean a
  // router row and then a format row, with no locale between them.
  SUPPORT_TRY(plan.router, read_header_row(r, flags & 1, "router"));
  SUPPORT_TRY(plan.locale, read_header_row(r, flags & 2, "locale"));
  SUPPORT_TRY(plan.format, read_header_row(r, flags & 4, "format"));
  // Read even though its presence leads to refusal below, because the fields after it can be
  // reached just by consuming it.
  SUPPORT_TRY(auto snapshot_entry, read_header_text(r, flags & 8, "snapshot_entry"));
  SUPPORT_TRY(plan.surface, read_header_text(r, flags & 16, "surface"));
  SUPPORT_TRY(plan.snapshot_refresh, read_header_row(r, flags & 32, "snapshot_refresh"));
  TableMask ext;
  if (flags & 64) {
    SUPPORT_TRY(ext, read_ext_features(r));
  }
  if (flags & 128) {
    SUPPORT_TRY(plan.compiler_identity, r.read_u64());
    if (plan.compiler_identity == 0) return Err{header_ref("compiler_identity")};
  }
  // This host starts plans neither from a snapshot entry nor for a terminal.
  if (snapshot_entry) return Err{E::WrongEntry{}};
  if (plan.surface && *plan.surface == "terminal") {
    return Err{E::WrongSurface{*plan.surface, "gui"}};
  }

  SUPPORT_TRY(uint8_t pool_mask, r.read_u8());
  // Three bits are defined, one each for strings, code and data, so a larger mask would announce a
  // pool that this reader cannot skip.
  if (pool_mask > 7) return Err{header_ref("pool_mask")};
  if (pool_mask & 1) {
    SUPPORT_TRY(plan.strings, read_string_pool(r));
  }
  if (pool_mask & 2) {
    SUPPORT_TRY(plan.code, r.read_blob());
  }
  if (pool_mask & 4) {
    SUPPORT_TRY(plan.data, r.read_blob());
  }

  SUPPORT_TRY(uint8_t table_count, r.read_u8());
  if (table_count > kMaxTables) return Err{E::BadCount{table_count}};
  struct Entry {
    uint8_t id;
    uint32_t rows;
  };
  std::vector<Entry> directory;
  directory.reserve(table_count);
  TableMask listed_ext;
  int previous = -1;
  for (uint8_t k = 0; k < table_count; ++k) {
    SUPPORT_TRY(uint32_t entry, r.read_u32());
    // The top byte is the table id and the low 24 bits are the row count: 0x0500000A is table 5
    // with 10 rows.
    auto id = static_cast<uint8_t>(entry >> 24);
    uint32_t rows = entry & 0xFFFFFF;
    if (id >= kTableCount) return Err{E::UnadmittedTable{id, "unknown"}};
    // A table without rows is left out of the directory, not listed with a count of 0.
    if (rows == 0) return Err{E::BadCount{0}};
    // Strictly rising ids mean that no table is decoded twice.
    if (id <= previous) return Err{E::BadReference{"directory", id, "table_id"}};
    previous = id;
    if (id >= kFirstExtensionTable) listed_ext.set(id);
    directory.push_back({id, rows});
  }
  // The directory must hold exactly the extension tables announced in the header, so neither an
  // announced table without rows nor an unannounced one gets through.
  if (listed_ext != ext) return Err{header_ref("ext_features")};

  TableReader tr(r);
  for (const Entry& e : directory) {
    decode_table_by_id(tr, plan, e.id, e.rows);
    if (tr.failed()) break;
  }
  // Asked before the trailing bytes, because a failed read stops early and its leftovers would
  // otherwise hide the real error.
  if (auto pending = tr.take_pending()) return Err{std::move(*pending)};
  if (size_t left = tr.reader().remaining()) return Err{E::TrailingBytes{left}};
  return plan;
}

}  // namespace

PlanResult<Plan> decode_plan(std::span<const uint8_t> image) {
  SUPPORT_TRY(Plan plan, decode_image(image));
  // decode_image checks the form of the image. Rules that need the complete plan can be tested
  // once all tables are present.
  SUPPORT_TRY_STATUS(validate_plan(plan));
  return plan;
}

PlanResult<SharedPlan> load_plan(std::span<const uint8_t> image) {
  SUPPORT_TRY(Plan plan, decode_plan(image));
  return SharedPlan(std::make_shared<const Plan>(std::move(plan)));
}

}  // namespace telso
