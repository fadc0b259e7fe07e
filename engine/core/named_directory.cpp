/*
 * Keeps two directories in step: by_index maps an index to its generation, flag and optional name,
 * and by_name maps a name's FNV-1a hash to the distinct names under it, each with its member
 * indexes. directory_insert has to come before directory_set_name for an index, since naming
 * refuses an unknown index or another generation. A name lookup walks the hash's list and compares
 * full text.
 */
#include "engine/core/named_directory.h"

#include "support/check.h"

namespace telso {

CoreStatus directory_insert(NamedDirectory& named, std::uint32_t index, std::uint32_t generation,
                            std::uint8_t flag) {
  if (const NamedEntry* found = named.by_index.find(index)) {
    // A repeated insert with the same generation updates the flag and leaves the name alone;
    // another generation changes nothing.
    if (found->index != index || found->generation != generation) return CoreStatus::StaleBase;
    named.by_index.find_mut(index)->flag = flag;
    return CoreStatus::Success;
  }
  named.by_index.insert(index, NamedEntry{std::nullopt, index, generation, flag});
  return CoreStatus::Success;
}

namespace {

void drop_member(NamedDirectory& named, const SharedText& old_name, std::uint32_t index) {
  const std::uint64_t hash = fnv1a64(old_name.view());
  std::vector<NamedCollision>* list = named.by_name.find_mut(hash);
  // A name held by an entry must be indexed, so a missing list means the two directories have
  // diverged.
  support::expect(list != nullptr, "indexed name");
  for (NamedCollision& entry : *list) {
    if (entry.name == old_name) entry.members.remove(index);
  }
  std::erase_if(*list, [](const NamedCollision& e) { return e.members.empty(); });
  if (list->empty()) named.by_name.remove(hash);
}

}  // namespace

CoreStatus directory_set_name(NamedDirectory& named, std::uint32_t index, std::uint32_t generation,
                              std::optional<std::string_view> name) {
  const NamedEntry* found = named.by_index.find(index);
  if (found == nullptr || found->index != index || found->generation != generation) {
    return CoreStatus::StaleBase;
  }
  if (found->name.has_value()) {
    if (name.has_value() && found->name->view() == *name) return CoreStatus::Success;
    NamedEntry& entry = *named.by_index.find_mut(index);
    // Detaches the name before unindexing it, so a call that passes no name leaves the entry
    // unnamed.
    SharedText old_name = std::move(*entry.name);
    entry.name.reset();
    drop_member(named, old_name, index);
  }
  if (!name.has_value()) return CoreStatus::Success;

  const std::uint64_t hash = fnv1a64(*name);
  if (named.by_name.find(hash) == nullptr) named.by_name.insert(hash, {});
  std::vector<NamedCollision>& list = *named.by_name.find_mut(hash);
  NamedCollision* holder = nullptr;
  for (NamedCollision& e : list) {
    if (e.name.view() == *name) holder = &e;
  }
  if (holder == nullptr) holder = &list.emplace_back(NamedCollision{SharedText(*name), {}});
  // Several indexes may share a name, so the holder gains a member rather than being replaced.
  holder->members.insert(index, NameMember{index, generation});
  named.by_index.find_mut(index)->name = holder->name;
  return CoreStatus::Success;
}

const NamedCollision* directory_find_name(const NamedDirectory& named, std::string_view name) {
  const std::vector<NamedCollision>* list = named.by_name.find(fnv1a64(name));
  if (list == nullptr) return nullptr;
  for (const NamedCollision& e : *list) {
    if (e.name.view() == name) return &e;
  }
  return nullptr;
}

}  // namespace telso
