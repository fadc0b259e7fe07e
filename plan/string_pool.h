// StringPool: the plan's texts, named everywhere else by a 32-bit StringId.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plan/reader.h"

namespace telso {

using StringId = uint32_t;

class StringPool {
 public:
  StringPool() = default;

  // Pool texts plus texts added after loading.
  size_t count() const { return ends_.size() + added_.size(); }
  size_t pool_count() const { return ends_.size(); }

  std::optional<std::string_view> lookup(StringId id) const;

  // For tests and the plan builder: a pool over the given texts.
  static StringPool from_texts(const std::vector<std::string>& texts);

 private:
  friend PlanResult<StringPool> read_string_pool(Reader& reader);

  std::string bytes_;
  std::vector<uint32_t> ends_;
  std::vector<std::string> added_;
};

// u32 count (1 to 64 Mi), then count texts of {u32 length, UTF-8 bytes}.
PlanResult<StringPool> read_string_pool(Reader& reader);

inline std::optional<std::string_view> lookup_string(const StringPool& pool, StringId id) {
  return pool.lookup(id);
}

// The first id whose text equals `text`, by a scan of the pool; none when
// no text does.
std::optional<StringId> find_string(const StringPool& pool, std::string_view text);

// For ids checked at load: a miss stops the program ("string id {} of {}").
std::string_view plan_string(const StringPool& pool, StringId id);

inline bool text_equals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && a == b;
}

}  // namespace telso
