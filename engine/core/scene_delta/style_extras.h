// StyleExtras: a node's pooled record of style extras beside its computed
// style: two optional words, 13 optional texts and attachments under
// one-byte keys.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/core_status.h"
#include "engine/core/shared_pool.h"
#include "engine/core/shared_text.h"
#include "engine/core/type_tag.h"
#include "support/result.h"

namespace telso {

using TextHandle = PoolHandle<std::string>;

// Equal texts; the same entry of the same pool is equal without comparing.
bool pool_texts_equal(const TextHandle& a, const TextHandle& b);

// An object kept on an extras record under its key. Equality is false
// unless both objects are of one type.
class ExtrasAttachment {
 public:
  virtual ~ExtrasAttachment() = default;
  virtual TypeTag type_identity() const = 0;
  virtual std::string debug_text() const = 0;
  virtual std::uint8_t key() const = 0;
  virtual bool equals(const ExtrasAttachment& other) const = 0;
  virtual std::size_t encoded_size() const = 0;
  virtual void encode(std::vector<std::uint8_t>& out) const = 0;
};
using AttachmentRef = std::shared_ptr<const ExtrasAttachment>;

struct OptionalWord {
  bool present = false;
  std::uint32_t value = 0;
  friend bool operator==(OptionalWord, OptionalWord) = default;
};

inline constexpr std::size_t kExtrasTexts = 13;

// The plain form.
struct ExtrasValues {
  OptionalWord value_a;
  OptionalWord value_b;
  std::array<std::optional<TextHandle>, kExtrasTexts> texts;

  bool empty() const;
  void release_handles();
};

// The attached form: attachments sorted by key, and the plain form kept
// aside when it was not empty.
struct KeyedAttachment {
  std::uint8_t key = 0;
  AttachmentRef object;
};
struct ExtrasAttached {
  std::vector<KeyedAttachment> attachments;
  std::unique_ptr<ExtrasValues> boxed;
};

struct StyleExtras {
  std::variant<ExtrasValues, ExtrasAttached> form;

  bool attached() const { return std::holds_alternative<ExtrasAttached>(form); }
  // The values of either form; none for an attached form without a box.
  const ExtrasValues* values() const;
  // The attachment under `key`, or null.
  const ExtrasAttachment* attachment(std::uint8_t key) const;
  // Whether nothing is set: no value, no text, no attachment.
  bool empty() const;
  // The values to change, boxing an empty plain form for an attached record
  // that has none (std::bad_alloc is the caller's to catch).
  ExtrasValues& values_mut();
  void release_handles();
};

// Sets (an object) or removes (none) the attachment under `key`, moving the
// record between its forms. 25 when memory is refused, the record then as
// it was.
[[nodiscard]] CoreStatus set_style_attachment(StyleExtras& extras, std::uint8_t key,
                                              AttachmentRef object);

// A copy holding one more count of every text and attachment.
support::Result<StyleExtras, CoreStatus> copy_style_extras(const StyleExtras& extras);

// Equality of plain forms: both words, and each text absent on both or equal.
bool style_extras_eq(const ExtrasValues& a, const ExtrasValues& b);

// Whether two records differ: forms, boxed values, attachment counts, or a
// pair of attachments at one position neither one object nor equal.
bool style_extras_differ(const StyleExtras& a, const StyleExtras& b);

// Makes the key-2 attachment from the current one of its type (or none).
class ExtrasBuilder {
 public:
  virtual ~ExtrasBuilder() = default;
  virtual TypeTag attachment_type() const = 0;
  virtual support::Result<AttachmentRef, CoreStatus> build(const ExtrasAttachment* current) = 0;
};

// Handed to the plan readers beside the builder: both operations intern a
// UTF-8 text into the core's text pool (a text equal to the last one
// interned shares its entry); 24 for a text of 4 GiB or more, 25 when the
// pool cannot grow.
class ExtrasTextInterner {
 public:
  virtual ~ExtrasTextInterner() = default;
  virtual support::Result<PoolHandle<SharedText>, CoreStatus> intern_borrowed(
      std::string_view text) = 0;
  virtual support::Result<PoolHandle<SharedText>, CoreStatus> intern_owned(std::string text) = 0;
};

inline constexpr std::uint8_t kBuiltAttachmentKey = 2;

// Wraps the builder's answer so that it sits under key 2; equality, size and
// encoding are the wrapped object's.
class Key2Attachment final : public ExtrasAttachment {
 public:
  explicit Key2Attachment(AttachmentRef wrapped) : wrapped_(std::move(wrapped)) {}
  const AttachmentRef& wrapped() const { return wrapped_; }

  TypeTag type_identity() const override { return TypeTag::of<Key2Attachment>(); }
  std::string debug_text() const override { return wrapped_->debug_text(); }
  std::uint8_t key() const override { return kBuiltAttachmentKey; }
  bool equals(const ExtrasAttachment& other) const override;
  std::size_t encoded_size() const override { return wrapped_->encoded_size(); }
  void encode(std::vector<std::uint8_t>& out) const override { wrapped_->encode(out); }

 private:
  AttachmentRef wrapped_;
};

[[nodiscard]] CoreStatus rebuild_key2_attachment(ExtrasBuilder& builder, StyleExtras& extras);

// Rebuilds key 2 and answers whether the record changed.
support::Result<bool, CoreStatus> refresh_key2_attachment(ExtrasBuilder& builder,
                                                          StyleExtras& extras);

}  // namespace telso
