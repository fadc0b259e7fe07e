// HostJson: the JSON texts the host writes (activities, surfaces) read into a
// small tree with the reader's limits, and trees converted into plan values of
// a declared type, strictly or leniently; with the default value of a type.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

// A tree's texts and containers allocate through a memory resource: a read
// text's whole tree lies in its document's arena (below); a tree built or
// copied elsewhere uses the default resource. A copy never shares an arena.
struct HostJson;
using HostJsonText = std::pmr::string;
using HostJsonArray = std::pmr::vector<HostJson>;

// An object's members ordered by the bytes of their keys, one member a key:
// a key that occurs again replaces the earlier value. Kept in one sorted
// array (host objects are small and read far more often than built).
class HostJsonObject {
 public:
  using Member = std::pair<HostJsonText, HostJson>;
  using const_iterator = std::pmr::vector<Member>::const_iterator;

  // The special members are defaulted below, where a member's type is
  // complete.
  HostJsonObject();
  HostJsonObject(const HostJsonObject&);
  HostJsonObject(HostJsonObject&&) noexcept;
  HostJsonObject& operator=(const HostJsonObject&);
  HostJsonObject& operator=(HostJsonObject&&) noexcept;
  ~HostJsonObject();
  HostJsonObject(std::initializer_list<Member> members);
  // Members in text order, moved from; sorted here, the last of equal keys
  // kept. The object allocates from `resource`.
  static HostJsonObject from_members(
      std::span<Member> members,
      std::pmr::memory_resource* resource = std::pmr::get_default_resource());

  const_iterator begin() const;
  const_iterator end() const;
  std::size_t size() const;
  const_iterator find(std::string_view key) const;
  // The member's value, inserted as null when the key is new.
  HostJson& operator[](std::string_view key);

  friend bool operator==(const HostJsonObject&, const HostJsonObject&);

 private:
  // Defined where the member type is complete, like the special members.
  explicit HostJsonObject(std::pmr::memory_resource* resource);

  std::pmr::vector<Member> members_;
};

struct HostJson {
  struct Null {
    friend bool operator==(Null, Null) { return true; }
  };
  // Numbers are always finite.
  std::variant<Null, bool, double, HostJsonText, HostJsonArray, HostJsonObject> node;

  const HostJsonObject* object() const { return std::get_if<HostJsonObject>(&node); }
  friend bool operator==(const HostJson&, const HostJson&) = default;
};

inline HostJsonObject::HostJsonObject() = default;
inline HostJsonObject::HostJsonObject(const HostJsonObject&) = default;
inline HostJsonObject::HostJsonObject(HostJsonObject&&) noexcept = default;
inline HostJsonObject& HostJsonObject::operator=(const HostJsonObject&) = default;
inline HostJsonObject& HostJsonObject::operator=(HostJsonObject&&) noexcept = default;
inline HostJsonObject::~HostJsonObject() = default;
inline HostJsonObject::HostJsonObject(std::pmr::memory_resource* resource) : members_(resource) {}

inline HostJsonObject::const_iterator HostJsonObject::begin() const {
  return members_.begin();
}
inline HostJsonObject::const_iterator HostJsonObject::end() const {
  return members_.end();
}
inline std::size_t HostJsonObject::size() const {
  return members_.size();
}

inline bool operator==(const HostJsonObject& a, const HostJsonObject& b) {
  return a.members_ == b.members_;
}

// Containers nest at most this deep below the outermost value.
inline constexpr std::uint32_t kHostJsonMaxDepth = 32;

// The memory a read text's tree lies in: blocks of 64 KiB taken one after
// another (a few freed blocks wait for the thread's next text), and a block
// of its own for anything larger than a quarter of one. Nothing is freed
// before the whole arena is.
class HostJsonArena final : public std::pmr::memory_resource {
 public:
  HostJsonArena() = default;
  HostJsonArena(const HostJsonArena&) = delete;
  HostJsonArena& operator=(const HostJsonArena&) = delete;
  ~HostJsonArena() override;

 private:
  static constexpr std::size_t kBlockSize = 64 << 10;

  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  std::vector<void*> blocks_;
  std::vector<void*> large_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

// A read text's tree with the arena it lies in. The tree is read-only, so
// no part of it can be moved out and outlive the arena; a copy of a part is
// a tree of its own.
class HostJsonDocument {
 public:
  HostJsonDocument(HostJsonDocument&& other) noexcept
      : arena_(std::move(other.arena_)), root_(std::exchange(other.root_, nullptr)) {}
  HostJsonDocument& operator=(HostJsonDocument&& other) noexcept {
    arena_ = std::move(other.arena_);
    root_ = std::exchange(other.root_, nullptr);
    return *this;
  }

  const HostJson& root() const { return *root_; }
  const HostJson& operator*() const { return *root_; }
  const HostJson* operator->() const { return root_; }

 private:
  friend std::optional<HostJsonDocument> parse_host_json(std::string_view text);
  HostJsonDocument();

  // Every text and container of the tree lies in the arena, and the tree
  // owns nothing else: releasing the arena ends the tree, which is never
  // destroyed node by node.
  std::unique_ptr<HostJsonArena> arena_;
  HostJson* root_ = nullptr;
};

// One whole JSON text; none for any malformed text.
std::optional<HostJsonDocument> parse_host_json(std::string_view text);

// Strict: every record field present, lists within their maximum.
std::optional<Value> json_to_value(const Plan& plan, std::uint32_t type, const HostJson& json,
                                   std::uint32_t depth = 0);
// Lenient: an absent tree or record field takes the type's default.
std::optional<Value> json_to_value_or_default(const Plan& plan, std::uint32_t type,
                                              const HostJson* json, std::uint32_t depth = 0);

// Number 0, Bool false, the first admitted text (or the empty text), Unit,
// None, the empty List, a Record of its fields' defaults. The type must be
// within the book's type limits (acyclic).
Value default_value_of_type(const Plan& plan, std::uint32_t type);

}  // namespace telso
