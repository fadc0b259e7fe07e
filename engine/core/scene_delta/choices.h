// Choices and ChoicePairs: the sorted, keyed lists a node's extras record
// carries under attachment keys 1 and 3, as paint reads them back.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/scene_delta/style_extras.h"

namespace telso {

struct ChoiceEntry {
  std::uint16_t key = 0;
  std::uint32_t value = 0;

  static constexpr const char* kName = "Choices";
  static constexpr std::uint8_t kAttachmentKey = 1;
  std::array<std::uint32_t, 1> words() const { return {value}; }
  friend bool operator==(const ChoiceEntry&, const ChoiceEntry&) = default;
};

struct ChoicePairEntry {
  std::uint16_t key = 0;
  std::uint32_t first = 0;
  std::uint32_t second = 0;

  static constexpr const char* kName = "ChoicePairs";
  static constexpr std::uint8_t kAttachmentKey = 3;
  std::array<std::uint32_t, 2> words() const { return {first, second}; }
  friend bool operator==(const ChoicePairEntry&, const ChoicePairEntry&) = default;
};

// An immutable list sorted by key, keys unique; a change makes a new list,
// so older records keep theirs.
template <typename E>
class ChoiceList final : public ExtrasAttachment {
 public:
  explicit ChoiceList(std::vector<E> entries) : entries_(std::move(entries)) {}
  const std::vector<E>& entries() const { return entries_; }

  const E* find(std::uint16_t key) const {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const E& e, std::uint16_t k) { return e.key < k; });
    return at != entries_.end() && at->key == key ? &*at : nullptr;
  }

  TypeTag type_identity() const override { return TypeTag::of<ChoiceList>(); }
  std::uint8_t key() const override { return E::kAttachmentKey; }
  bool equals(const ExtrasAttachment& other) const override {
    if (!(other.type_identity() == type_identity())) return false;
    return static_cast<const ChoiceList&>(other).entries_ == entries_;
  }
  // "Choices[(1, 2), (5, 7)]"
  std::string debug_text() const override {
    std::string out = std::string(E::kName) + "[";
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (i != 0) out += ", ";
      out += "(" + std::to_string(entries_[i].key);
      for (std::uint32_t w : entries_[i].words()) out += ", " + std::to_string(w);
      out += ")";
    }
    return out + "]";
  }
  std::size_t encoded_size() const override {
    return 4 + entries_.size() * (2 + 4 * std::tuple_size_v<decltype(E{}.words())>);
  }
  // The count (u32), then per entry the key (u16) and its words (u32),
  // little-endian and packed.
  void encode(std::vector<std::uint8_t>& out) const override {
    put(out, static_cast<std::uint32_t>(entries_.size()), 4);
    for (const E& e : entries_) {
      put(out, e.key, 2);
      for (std::uint32_t w : e.words()) put(out, w, 4);
    }
  }

 private:
  static void put(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }

  std::vector<E> entries_;
};

using Choices = ChoiceList<ChoiceEntry>;
using ChoicePairs = ChoiceList<ChoicePairEntry>;

// The list of type L on a record, or null.
template <typename L>
const L* find_choice_list(const StyleExtras& extras) {
  const auto* a = std::get_if<ExtrasAttached>(&extras.form);
  if (a == nullptr) return nullptr;
  for (const KeyedAttachment& k : a->attachments) {
    if (k.object->type_identity() == TypeTag::of<L>()) return static_cast<const L*>(k.object.get());
  }
  return nullptr;
}

std::optional<std::uint32_t> choice_value(const PoolHandle<StyleExtras>& record, std::uint16_t key);
std::optional<std::pair<std::uint32_t, std::uint32_t>> choice_pair_value(
    const PoolHandle<StyleExtras>& record, std::uint16_t key);

}  // namespace telso
