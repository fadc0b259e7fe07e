// KeyedCell: the object through which application code serves the rows of a
// list, reached through hooks that check the cell's type identity first; and
// the merge of the cell's keyed property patches into the row nodes it renders.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/core/type_tag.h"
#include "support/result.h"

namespace telso {

// One property of a rendered row node. A payload that is shared (a text or
// a counted handle) keeps its holder here, so a copy of the entry holds one
// more reference of it and dropping the copy releases that reference.
struct CellProperty {
  enum class Payload : std::uint8_t {
    Word = 0,
    Inline = 1,
    SharedText = 2,
    Record = 3,
    Nothing = 4,
    Counted = 5,
    AtomicCounted = 6,
  };
  static constexpr std::uint16_t kMergedTag = 5;

  std::uint16_t tag = 0;
  std::uint16_t key = 0;
  Payload payload = Payload::Word;
  std::uint8_t byte = 0;
  std::int32_t word = 0;
  std::int16_t half = 0;
  std::uint64_t payload_word = 0;
  std::shared_ptr<const void> holder;  // none for plain and static payloads
};

struct CellRowNode {
  std::vector<CellProperty> properties;
  std::vector<CellRowNode> children;
  std::uint32_t key = 0;
};

struct CellError {
  static constexpr std::uint8_t kNotACell = 3;
  std::uint8_t kind = 0;
  std::uint64_t payload = 0;
  friend bool operator==(const CellError&, const CellError&) = default;
};

using CellRenderResult = support::Result<std::vector<CellRowNode>, CellError>;
using CellArguments6 = std::array<std::uint64_t, 6>;
using CellArguments13 = std::array<std::uint64_t, 13>;

struct KeyedCell final : Typed {
  using ValueCallback = std::uint64_t (*)(std::uint64_t user_data, std::uint64_t context);
  using RenderCallback = CellRenderResult (*)(std::uint64_t user_data, std::uint64_t context,
                                              const CellArguments6& arguments);
  using RenderWithCallback = CellRenderResult (*)(std::uint64_t user_data, std::uint64_t context,
                                                  const CellArguments13& arguments);

  std::uint64_t user_data = 0;
  std::uint64_t context = 0;
  bool installed = false;  // the application provided the callbacks
  ValueCallback value = nullptr;
  RenderCallback render = nullptr;
  RenderWithCallback render_with = nullptr;
  std::optional<std::map<std::uint32_t, std::vector<CellProperty>>> patches;

  TypeTag type_tag() const override { return TypeTag::of<KeyedCell>(); }
};

// 0 for a value that is not a keyed cell or a cell not installed.
std::uint64_t cell_value(const Typed* cell);
CellRenderResult cell_render(const Typed* cell, const CellArguments6& arguments);
CellRenderResult cell_render_patched(const Typed* cell, const CellArguments6& arguments);
CellRenderResult cell_render_with(const Typed* cell, const CellArguments13& arguments);
// Depth first, in list order: each node whose key has a patch list gets its
// entries appended, tagged as merged.
void merge_cell_patches(const KeyedCell& cell, std::span<CellRowNode> nodes);

}  // namespace telso
