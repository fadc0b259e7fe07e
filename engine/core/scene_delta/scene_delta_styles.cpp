/*
 * Applies one style change to a node's extras record without touching the pooled original. A list
 * change is first tested against the current record, which spares a copy when nothing would
 * differ; every other kind is judged by apply_change on a private copy. Only a copy that really
 * changed and is not empty goes into the pool, and its handle becomes the answer. A failure on the
 * way drops the copy, so the caller's current handle stays valid.
 */
#include "engine/core/scene_delta/scene_delta_styles.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "engine/core/scene_delta/choices.h"

namespace telso {
namespace {

using Answer = support::Result<std::optional<ExtrasHandle>, CoreStatus>;

// Reads the current record (the empty record when absent).
template <typename F>
auto read_current(const std::optional<ExtrasHandle>& current, F&& read) {
  // Lets an absent handle be read like a record with nothing set, so callers need no separate
  // branch.
  static const StyleExtras kEmpty{};
  if (!current.has_value()) return read(kEmpty);
  return current->pool()->read(current->index(), read);
}

template <typename E>
const E* find_entry(const StyleExtras& e, std::uint16_t key) {
  const ChoiceList<E>* list = find_choice_list<ChoiceList<E>>(e);
  return list != nullptr ? list->find(key) : nullptr;
}

// Whether a list change would leave the record as it is, told without a copy.
bool list_change_is_noop(const StyleExtras& e, const StyleChange& c) {
  switch (c.kind) {
    case StyleChange::kSetChoice: {
      const ChoiceEntry* at = find_entry<ChoiceEntry>(e, c.key);
      // An absent key is a real change even when the value to set is 0.
      return at != nullptr && at->value == c.first;
    }
    case StyleChange::kRemoveChoice:
      return find_entry<ChoiceEntry>(e, c.key) == nullptr;
    case StyleChange::kSetChoicePair: {
      const ChoicePairEntry* at = find_entry<ChoicePairEntry>(e, c.key);
      return at != nullptr && at->first == c.first && at->second == c.second;
    }
    case StyleChange::kRemoveChoicePair:
      return find_entry<ChoicePairEntry>(e, c.key) == nullptr;
    // The remaining kinds are never ruled out here; apply_change reports for itself whether they
    // altered the copy.
    default:
      return false;
  }
}

// Puts `entry` in its sorted place (replacing an equal key) or, for a
// removal (null), takes `key` out; installs a new list, none when it is
// empty, so that older records keep the old one.
template <typename E>
support::Result<bool, CoreStatus> change_list(StyleExtras& e, const E* entry, std::uint16_t key) {
  using List = ChoiceList<E>;
  const List* old = find_choice_list<List>(e);
  // The entries are copied because the list object may be shared with older records. With keys 1
  // and 5 present, setting 5 overwrites in place, setting 3 inserts before 5, and removing 3 finds
  // nothing to erase.
  std::vector<E> entries = old != nullptr ? old->entries() : std::vector<E>{};
  auto at = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const E& x, std::uint16_t k) { return x.key < k; });
  const bool found = at != entries.end() && at->key == key;
  if (entry != nullptr && found) {
    *at = *entry;
  } else if (entry != nullptr) {
    entries.insert(at, *entry);
  } else if (found) {
    entries.erase(at);
  }
  AttachmentRef list = entries.empty() ? nullptr : std::make_shared<List>(std::move(entries));
  const CoreStatus status = set_style_attachment(e, E::kAttachmentKey, std::move(list));
  if (status != CoreStatus::Success) return support::Err{status};
  // Answers true without comparing, which relies on list_change_is_noop having turned away changes
  // without effect before the copy was made.
  return true;
}

bool same_text(const std::optional<TextHandle>& a, const std::optional<TextHandle>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a.has_value() || pool_texts_equal(*a, *b);
}

// Applies the change to the copy; answers whether it changed anything.
support::Result<bool, CoreStatus> apply_change(StyleExtras& copy, const StyleChange& c) {
  switch (c.kind) {
    case StyleChange::kValueA:
    case StyleChange::kValueB: {
      const bool first = c.kind == StyleChange::kValueA;
      const ExtrasValues* values = copy.values();
      const OptionalWord old =
          values == nullptr ? OptionalWord{} : (first ? values->value_a : values->value_b);
      // An absent word is replaced by the default one, so whatever else it carries is neither
      // compared nor stored.
      const OptionalWord now = c.word.present ? c.word : OptionalWord{};
      if (old == now) return false;
      // Asked for only once a difference is known; until then the values are read through
      // values(), which may be null.
      ExtrasValues& v = copy.values_mut();
      (first ? v.value_a : v.value_b) = now;
      return true;
    }
    case StyleChange::kAttribute: {
      // Has to precede both uses of the attribute as an index into `texts`.
      if (c.attribute >= kExtrasTexts) return support::Err{CoreStatus::OutOfBounds};
      const ExtrasValues* values = copy.values();
      // Stands for the old text when the record has no values, so clearing a text there counts as
      // no change.
      const std::optional<TextHandle> none;
      if (same_text(values != nullptr ? values->texts[c.attribute] : none, c.text)) return false;
      copy.values_mut().texts[c.attribute] = c.text;
      return true;
    }
    case StyleChange::kSetChoice: {
      const ChoiceEntry entry{c.key, c.first};
      return change_list<ChoiceEntry>(copy, &entry, c.key);
    }
    case StyleChange::kRemoveChoice:
      return change_list<ChoiceEntry>(copy, nullptr, c.key);
    case StyleChange::kSetChoicePair: {
      const ChoicePairEntry entry{c.key, c.first, c.second};
      return change_list<ChoicePairEntry>(copy, &entry, c.key);
    }
    case StyleChange::kRemoveChoicePair:
      return change_list<ChoicePairEntry>(copy, nullptr, c.key);
    case StyleChange::kObject:
    case StyleChange::kLateObject:
      // Both object kinds take the same path: the object edits the copy itself, and its answer or
      // failure is passed on as it is.
      support::expect(c.object != nullptr, "a change record's property object");
      return c.object->apply(copy);
  }
  // Reached only by a kind outside the enumerators, since each case above returns.
  support::fatal("a change record kind the style delta applies");
}

}  // namespace

Answer scene_delta_styles(PoolRef<StyleExtras>& pool, const std::optional<ExtrasHandle>& current,
                          const StyleChange& change) {
  if (read_current(current, [&](const StyleExtras& e) { return list_change_is_noop(e, change); })) {
    return current;
  }
  // Copying the record, building a list and storing the result can each allocate, so the whole
  // sequence shares one handler.
  try {
    auto copied = read_current(current, [](const StyleExtras& e) { return copy_style_extras(e); });
    if (!copied.ok()) return support::Err{copied.error()};
    StyleExtras copy = std::move(copied).value();
    auto changed = apply_change(copy, change);
    if (!changed.ok()) return support::Err{changed.error()};
    // Tested before emptiness, so an unchanged record returns the current handle and takes no new
    // pool entry.
    if (!*changed) return current;
    // Removing the only choice of a record that holds nothing else ends here: the node gets no
    // handle, which read_current later reads as the empty record.
    if (copy.empty()) return std::optional<ExtrasHandle>{};
    // Left until a record must be stored, so changes that end earlier never create a pool. The
    // caller's reference is set here and stays set even if the insert fails.
    if (!pool) pool = SharedPool<StyleExtras>::create();
    auto interned = reserve_and_insert(pool, std::move(copy));
    if (!interned.ok()) return support::Err{interned.error()};
    return std::optional<ExtrasHandle>{std::move(interned).value()};
  } catch (const std::bad_alloc&) {
    return support::Err{CoreStatus::AllocationRefused};
  }
}

}  // namespace telso
