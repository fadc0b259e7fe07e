// FakeListItemsHost: the items a list region shows, as (key text, item)
// pairs, with every question recorded by number.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core-regions/list_items.h"

namespace telso::fakes {

class FakeListItemsHost final : public ListItemsHost {
 public:
  struct Shown {
    std::string key_text;
    Value item;
    std::uint64_t size = 0;
  };

  std::vector<Shown> shown;
  // Key texts given to items by position; others none.
  std::vector<std::pair<std::uint64_t, std::string>> given_keys;
  std::vector<Op> calls;

  std::optional<std::string> key_for_item(std::uint64_t position, const Value&) override;
  std::optional<std::uint64_t> measure_item(std::uint64_t host_position,
                                            const Value& item) override;
  std::string key_text_at(std::uint64_t host_position) override;
  std::optional<std::uint64_t> known_count(const Value&) override;
  bool knows_key(std::string_view key_text) override;
};

}  // namespace telso::fakes
