/*
 * Keeps a record in one of two forms: plain values, or a key-sorted attachment list with the
 * values boxed beside it. set_style_attachment moves a record between them: the first attachment
 * makes a plain record attached, and removing the last one makes it plain again. The rebuild path
 * hands the current attachment to a builder and stores the answer through that same function. The
 * refresh path wraps the rebuild with a copy taken before and a comparison after.
 */
#include "engine/core/scene_delta/style_extras.h"

#include <algorithm>
#include <new>
#include <utility>

namespace telso {

bool pool_texts_equal(const TextHandle& a, const TextHandle& b) {
  if (a.pool() == b.pool() && a.index() == b.index()) return true;
  // The second read runs inside the first, so both strings are compared in place and neither is
  // copied.
  return a.pool()->read(a.index(), [&](const std::string& x) {
    return b.pool()->read(b.index(), [&](const std::string& y) { return x == y; });
  });
}

namespace {

bool texts_equal(const std::optional<TextHandle>& a, const std::optional<TextHandle>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a.has_value() || pool_texts_equal(*a, *b);
}

std::vector<KeyedAttachment>::const_iterator find_key(const std::vector<KeyedAttachment>& list,
                                                      std::uint8_t key) {
  // Answers the first entry whose key is not below the one asked for, which is also where a new
  // entry belongs. With keys 1 and 3, asking for 2 answers the entry of 3, so callers must check
  // the key they land on.
  return std::lower_bound(list.begin(), list.end(), key,
                          [](const KeyedAttachment& a, std::uint8_t k) { return a.key < k; });
}

}  // namespace

bool ExtrasValues::empty() const {
  // The present flags decide, not the words: a present value of 0 still makes the record
  // non-empty.
  if (value_a.present || value_b.present) return false;
  return std::none_of(texts.begin(), texts.end(), [](const auto& t) { return t.has_value(); });
}

void ExtrasValues::release_handles() {
  for (auto& t : texts) t.reset();
}

const ExtrasValues* StyleExtras::values() const {
  if (const auto* plain = std::get_if<ExtrasValues>(&form)) return plain;
  return std::get<ExtrasAttached>(form).boxed.get();
}

const ExtrasAttachment* StyleExtras::attachment(std::uint8_t key) const {
  const auto* a = std::get_if<ExtrasAttached>(&form);
  if (a == nullptr) return nullptr;
  auto at = find_key(a->attachments, key);
  return at != a->attachments.end() && at->key == key ? at->object.get() : nullptr;
}

bool StyleExtras::empty() const {
  if (attached()) return false;  // an attached record holds at least one attachment
  return std::get<ExtrasValues>(form).empty();
}

ExtrasValues& StyleExtras::values_mut() {
  if (auto* plain = std::get_if<ExtrasValues>(&form)) return *plain;
  auto& a = std::get<ExtrasAttached>(form);
  // A box made here stays even if the caller writes nothing, and style_extras_differ tells an
  // empty box from no box.
  if (!a.boxed) a.boxed = std::make_unique<ExtrasValues>();
  return *a.boxed;
}

void StyleExtras::release_handles() {
  if (auto* plain = std::get_if<ExtrasValues>(&form)) {
    plain->release_handles();
    return;
  }
  auto& a = std::get<ExtrasAttached>(form);
  if (a.boxed) a.boxed->release_handles();
  a.attachments.clear();
}

CoreStatus set_style_attachment(StyleExtras& extras, std::uint8_t key, AttachmentRef object) {
  if (auto* a = std::get_if<ExtrasAttached>(&extras.form)) {
    // find_key answers a const iterator; its distance from the start gives the mutable one that
    // the assignment below needs.
    auto at = a->attachments.begin() + (find_key(a->attachments, key) - a->attachments.begin());
    const bool found = at != a->attachments.end() && at->key == key;
    if (found && object) {
      at->object = std::move(object);
    } else if (found) {
      a->attachments.erase(at);
      if (a->attachments.empty()) {
        // The values go through a local because assigning the form destroys the attached
        // alternative, and the box with it.
        ExtrasValues back = a->boxed ? std::move(*a->boxed) : ExtrasValues{};
        extras.form = std::move(back);
      }
    } else if (object) {
      try {
        // The position found above keeps the list sorted: key 2 enters a list of 1 and 3 just
        // before 3.
        a->attachments.insert(at, KeyedAttachment{key, std::move(object)});
      } catch (const std::bad_alloc&) {
        return CoreStatus::AllocationRefused;
      }
    }
    return CoreStatus::Success;
  }
  if (!object) return CoreStatus::Success;
  auto& plain = std::get<ExtrasValues>(extras.form);
  // Everything that can be refused is allocated before the record is touched. After the reserve,
  // the later push_back needs no memory, so once the plain values are moved out nothing can fail
  // halfway.
  ExtrasAttached attached;
  try {
    attached.attachments.reserve(1);
    if (!plain.empty()) attached.boxed = std::make_unique<ExtrasValues>();
  } catch (const std::bad_alloc&) {
    return CoreStatus::AllocationRefused;
  }
  if (attached.boxed) *attached.boxed = std::move(plain);
  attached.attachments.push_back(KeyedAttachment{key, std::move(object)});
  extras.form = std::move(attached);
  return CoreStatus::Success;
}

support::Result<StyleExtras, CoreStatus> copy_style_extras(const StyleExtras& extras) {
  try {
    if (const auto* plain = std::get_if<ExtrasValues>(&extras.form)) return StyleExtras{*plain};
    const auto& a = std::get<ExtrasAttached>(extras.form);
    ExtrasAttached copy;
    // Only the references are copied: both records then point at the same constant attachment
    // objects.
    copy.attachments = a.attachments;
    if (a.boxed) copy.boxed = std::make_unique<ExtrasValues>(*a.boxed);
    return StyleExtras{std::move(copy)};
  } catch (const std::bad_alloc&) {
    return support::Err{CoreStatus::AllocationRefused};
  }
}

bool style_extras_eq(const ExtrasValues& a, const ExtrasValues& b) {
  if (a.value_a != b.value_a || a.value_b != b.value_b) return false;
  for (std::size_t i = 0; i < kExtrasTexts; ++i) {
    if (!texts_equal(a.texts[i], b.texts[i])) return false;
  }
  return true;
}

bool style_extras_differ(const StyleExtras& a, const StyleExtras& b) {
  if (a.attached() != b.attached()) return true;
  if (!a.attached()) return !style_extras_eq(*a.values(), *b.values());
  const auto& x = std::get<ExtrasAttached>(a.form);
  const auto& y = std::get<ExtrasAttached>(b.form);
  // Once this passes, both boxes exist or neither does, so testing one is enough before both are
  // dereferenced.
  if (static_cast<bool>(x.boxed) != static_cast<bool>(y.boxed)) return true;
  if (x.boxed && !style_extras_eq(*x.boxed, *y.boxed)) return true;
  if (x.attachments.size() != y.attachments.size()) return true;
  for (std::size_t i = 0; i < x.attachments.size(); ++i) {
    const ExtrasAttachment& p = *x.attachments[i].object;
    const ExtrasAttachment& q = *y.attachments[i].object;
    // The address check spares the virtual call for attachments that two copies still share.
    if (&p != &q && !p.equals(q)) return true;
  }
  return false;
}

bool Key2Attachment::equals(const ExtrasAttachment& other) const {
  // The cast below is valid only after the types are known to match.
  if (!(other.type_identity() == type_identity())) return false;
  const auto& o = static_cast<const Key2Attachment&>(other);
  return wrapped_ == o.wrapped_ || wrapped_->equals(*o.wrapped_);
}

CoreStatus rebuild_key2_attachment(ExtrasBuilder& builder, StyleExtras& extras) {
  const ExtrasAttachment* current = nullptr;
  if (const auto* a = std::get_if<ExtrasAttached>(&extras.form)) {
    // The current object is looked up by type, not by key; the first match in key order wins, and
    // the builder gets null when there is none.
    for (const KeyedAttachment& k : a->attachments) {
      if (k.object->type_identity() == builder.attachment_type()) {
        current = k.object.get();
        break;
      }
    }
  }
  // current points into the record, so the builder must finish before set_style_attachment, which
  // may release that object. A failed build leaves the record untouched, and a null answer removes
  // key 2.
  auto built = builder.build(current);
  if (!built.ok()) return built.error();
  return set_style_attachment(extras, kBuiltAttachmentKey, std::move(built).value());
}

support::Result<bool, CoreStatus> refresh_key2_attachment(ExtrasBuilder& builder,
                                                          StyleExtras& extras) {
  // The rebuild changes extras in place, so the old state has to be copied first to have something
  // to compare with.
  auto before = copy_style_extras(extras);
  if (!before.ok()) return support::Err{before.error()};
  const CoreStatus status = rebuild_key2_attachment(builder, extras);
  if (status != CoreStatus::Success) return support::Err{status};
  return style_extras_differ(*before, extras);
}

}  // namespace telso
