/*
 * Reads the plan's texts into one byte string and hands them out by id. ends_ holds where each
 * pool text ends, so a text starts at the end of the one before it, and ids past the pool continue
 * into added_. Returned views point into the pool's storage and hold only while it lives
 * unchanged.
 */
#include "plan/string_pool.h"

#include <algorithm>

#include "plan/utf8.h"
#include "support/check.h"
#include "support/try.h"

namespace telso {

std::optional<std::string_view> StringPool::lookup(StringId id) const {
  if (id < ends_.size()) {
    // Ends 2, 2, 5 give id 1 an empty text and id 2 the bytes 2 to 4.
    uint32_t start = id == 0 ? 0 : ends_[id - 1];
    uint32_t end = ends_[id];
    if (start > end || end > bytes_.size()) return std::nullopt;
    std::string_view all(bytes_);
    if (!is_char_boundary(all, start) || !is_char_boundary(all, end)) return std::nullopt;
    return all.substr(start, end - start);
  }
  size_t extra = id - ends_.size();
  if (extra < added_.size()) return std::string_view(added_[extra]);
  return std::nullopt;
}

StringPool StringPool::from_texts(const std::vector<std::string>& texts) {
  StringPool pool;
  for (const auto& t : texts) {
    pool.bytes_ += t;
    pool.ends_.push_back(static_cast<uint32_t>(pool.bytes_.size()));
  }
  return pool;
}

PlanResult<StringPool> read_string_pool(Reader& reader) {
  SUPPORT_TRY(auto count, reader.read_count());
  if (count == 0) return support::Err{PlanError::BadCount{0}};
  StringPool pool;
  // Each text takes at least 4 length bytes, so the input left limits the reservation, whatever
  // count was read.
  pool.ends_.reserve(std::min(count, reader.remaining() / 4));
  for (size_t i = 0; i < count; ++i) {
    SUPPORT_TRY(auto text, reader.read_str());
    pool.bytes_.append(text);
    // Must come before the cast, which would cut a larger size to 32 bits.
    if (pool.bytes_.size() > UINT32_MAX) return support::Err{PlanError::BadCount{UINT32_MAX}};
    pool.ends_.push_back(static_cast<uint32_t>(pool.bytes_.size()));
  }
  pool.bytes_.shrink_to_fit();
  return pool;
}

std::string_view plan_string(const StringPool& pool, StringId id) {
  auto text = pool.lookup(id);
  if (!text) {
    support::fatal("string id " + std::to_string(id) + " of " + std::to_string(pool.count()));
  }
  return *text;
}

std::optional<StringId> find_string(const StringPool& pool, std::string_view text) {
  for (std::size_t id = 0; id < pool.count(); ++id) {
    if (pool.lookup(static_cast<StringId>(id)) == text) return static_cast<StringId>(id);
  }
  return std::nullopt;
}

}  // namespace telso
