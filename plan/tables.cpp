#include "plan/tables.h"

namespace telso {
namespace {

constexpr uint64_t fnv1a(std::string_view text, uint64_t h = 0xcbf29ce484222325ull) {
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

struct TableInfo {
  std::string_view name;
  size_t bytes;
  uint64_t digest;
};

// A table's digest is a hash of its layout as the schema lists it, so a
// change to any row layout changes the digests that images must carry.
constexpr TableInfo kTables[kTableCount] = {
#define TELSO_TABLE_INFO(id, name, Row, bytes) {#name, bytes, fnv1a(Row::kSchema)},
    TELSO_PLAN_TABLES(TELSO_TABLE_INFO)
#undef TELSO_TABLE_INFO
};

constexpr uint64_t compute_format_digest() {
  uint64_t h = fnv1a("TLPL format 7;");
  for (const auto& t : kTables) {
    h = fnv1a(t.name, h);
    h ^= t.digest;
    h *= 0x100000001b3ull;
  }
  return h;
}

constexpr uint64_t kFormatDigest = compute_format_digest();

}  // namespace

std::string_view plan_table_name(uint8_t id) {
  return id < kTableCount ? kTables[id].name : std::string_view("unknown");
}

size_t plan_table_row_bytes(uint8_t id) {
  return id < kTableCount ? kTables[id].bytes : 0;
}

uint64_t format_digest() {
  return kFormatDigest;
}

uint64_t table_digest(uint8_t id) {
  return id < kTableCount ? kTables[id].digest : 0;
}

}  // namespace telso
