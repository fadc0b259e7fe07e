// The records of answer logs: what a node's asker asked it and was
// answered, and the view of them that content mutations read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "layout/api/ids.h"

namespace telso {

// The key of an intrinsic-size question. Two queries are the same question
// when every field but `extra` agrees (absent bases and sizing compare by
// presence alone).
struct SizeQuery {
  std::optional<std::uint32_t> inline_basis;
  std::optional<std::int32_t> block_basis;
  std::optional<std::int32_t> special_sizing;
  Epoch epoch = 0;
  std::uint64_t measurement_key = 0;
  std::uint8_t direction = 0;
  std::uint8_t writing_mode = 0;
  std::uint8_t ignore_preferred_inline = 0;
  std::uint8_t ignore_inline_limits = 0;
  std::uint32_t extra = 0;  // stored, never compared
  friend bool operator==(const SizeQuery& a, const SizeQuery& b) {
    return a.inline_basis == b.inline_basis && a.block_basis == b.block_basis &&
           a.special_sizing == b.special_sizing && a.epoch == b.epoch &&
           a.measurement_key == b.measurement_key && a.direction == b.direction &&
           a.writing_mode == b.writing_mode &&
           a.ignore_preferred_inline == b.ignore_preferred_inline &&
           a.ignore_inline_limits == b.ignore_inline_limits;
  }
};

struct SizeAnswer {
  SizeQuery query;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct LoggedAnswer {
  enum Kind : std::uint32_t { kFirstMode = 0, kSecondMode = 1, kSizes = 2 };
  std::uint8_t tag = 0;  // the context kind the question was asked under
  Kind kind = kFirstMode;
  SpaceId space = 0;                        // kinds 0 and 1: one reference held
  FragmentId fragment = 0;                  // kinds 0 and 1: one reference held
  std::shared_ptr<const SizeAnswer> sizes;  // kind 2
};

// The question: a held space in one of the two layout modes, or sizes.
struct LayoutQuestion {
  SpaceId space = 0;
  bool second_mode = false;
};
using QuestionKey = std::variant<LayoutQuestion, SizeQuery>;
struct SizeExtents {
  std::int32_t width = 0;
  std::int32_t height = 0;
};
using QuestionAnswer = std::variant<FragmentId, SizeExtents>;

struct AskerContext {
  NodeKey asker;
  Epoch epoch = 0;
  std::uint8_t context_kind = 255;  // 255: none
  std::uint64_t stamp = 0;          // 0: the asker was not observed
};

struct AnswerLog {
  static constexpr std::size_t kMaxAnswers = 6;
  std::vector<LoggedAnswer> answers;
  std::optional<FragmentId> own_fragment;  // one reference held
  Epoch asker_epoch = 0;
  std::uint64_t asker_stamp = 0;
  std::uint64_t own_stamp = 0;
  Epoch replay_epoch = 0;
  std::uint64_t replay_stamp = 0;
  std::uint64_t kept = 0;  // answers at the front logged without a stamp
  bool has_asker = false;
  NodeKey asker;
  bool closed = false;
  bool refresh = false;
  bool closed_without_stamp = false;
  std::uint8_t replay_cursor = 0;
};

// What the answer log of a node tells a style change: who asked for the
// node's last layout, and the size of the node's own fragment.
class AnswerLogView {
 public:
  struct Facts {
    std::optional<NodeKey> asker;
    std::optional<std::int32_t> width;
    std::optional<std::int32_t> height;
  };
  virtual ~AnswerLogView() = default;
  virtual Facts facts(NodeKey key) const = 0;
};

}  // namespace telso
