// Revision: one published step of a scene (a whole snapshot or a change), its
// 48-byte header, the identity the host answers it with, and the scene table
// numbering.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace telso {

// Scene tables are numbered 0 to 66 and 71; 67 to 70 are not tables.
inline constexpr std::uint32_t kSceneTableCount = 68;
inline constexpr std::uint32_t kSceneSchema = 217;

// Where table `id`'s rows sit among a revision's buffers, or none for a
// number that names no table.
constexpr std::optional<std::size_t> scene_table_slot(std::uint32_t id) {
  if (id <= 66) return id;
  if (id == 71) return 67;
  return std::nullopt;
}

struct RevisionHeader {
  std::uint64_t session = 0;   // never 0
  std::uint64_t revision = 0;  // grows within a session
  std::uint64_t base = 0;      // a change applies on this revision
  std::uint64_t tables = 0;    // bit set of the tables the revision touches
  std::uint32_t schema = kSceneSchema;
  std::uint32_t generation = 0;  // never 0
  std::uint32_t whole = 0;       // non-zero: a whole snapshot
  std::uint32_t roots = 0;       // root ids at the start of table 64
};
static_assert(sizeof(RevisionHeader) == 48);
static_assert(offsetof(RevisionHeader, base) == 16);
static_assert(offsetof(RevisionHeader, tables) == 24);
static_assert(offsetof(RevisionHeader, schema) == 32);
static_assert(offsetof(RevisionHeader, generation) == 36);
static_assert(offsetof(RevisionHeader, whole) == 40);
static_assert(offsetof(RevisionHeader, roots) == 44);

// What the host answers a revision with: the header's session, revision and
// generation.
struct RevisionIdentity {
  std::uint64_t session = 0;
  std::uint64_t revision = 0;
  std::uint32_t generation = 0;
  std::uint32_t unused = 0;
  friend bool operator==(const RevisionIdentity&, const RevisionIdentity&) = default;
};
static_assert(sizeof(RevisionIdentity) == 24);
static_assert(offsetof(RevisionIdentity, generation) == 16);

// One buffer of fixed-size little-endian records per scene table, in table
// order, then the header.
struct Revision {
  struct Rows {
    std::vector<std::uint8_t> bytes;
    std::uint32_t count = 0;
  };
  std::array<Rows, kSceneTableCount> tables;
  RevisionHeader header;

  RevisionIdentity identity() const { return {header.session, header.revision, header.generation}; }
  bool is_whole() const { return header.whole != 0; }
};

}  // namespace telso
