// The plan's paint operand table (operands interned by property, part and
// value), the lookup handler that answers a bound value's operand index, the
// length-pair reader of paint values and the dialog part readers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "engine/core/core_state.h"
#include "engine/core/core_status.h"
#include "engine/core/paint_value.h"
#include "plan/dialog_keywords.h"
#include "plan/value.h"
#include "support/result.h"

namespace telso {

// ---- Length pairs ----------------------------------------------------------

struct LengthPart {
  std::uint8_t kind = 0;  // 0 a length in points, 1 a percentage
  float value = 0;
};
struct LengthPair {
  std::uint8_t count = 1;  // 1 or 2
  LengthPart first;
  LengthPart second;
};

// The text without the five CSS white-space characters (TAB, LF, FF, CR,
// SPACE) at either end.
std::string_view trim_css_whitespace(std::string_view text);

// One or two lengths separated by CSS white space: "10px 20%".
std::optional<LengthPair> parse_length_pair(std::string_view text);

// ---- The operand table -----------------------------------------------------

// The value part of an operand key: an empty optional, a Number's bit
// pattern or a text; numbers order before texts.
struct OperandValueKey {
  std::variant<std::monostate, std::uint64_t, std::string> value;
  friend auto operator<=>(const OperandValueKey&, const OperandValueKey&) = default;
};
struct OperandKey {
  std::uint16_t property = 0;
  std::uint8_t part = 0;
  OperandValueKey value;
  friend auto operator<=>(const OperandKey&, const OperandKey&) = default;
};

// The record an empty optional interns in place of a converted value.
ComputedValue empty_optional_default(std::uint16_t property);

class PaintOperandTable {
 public:
  // Turns a present value into its computed value (kind 255: none).
  using Converter =
      std::function<ComputedValue(std::uint16_t property, std::uint8_t part, const Value& value)>;
  explicit PaintOperandTable(Converter converter, std::uint64_t limit = std::uint64_t{1} << 32)
      : converter_(std::move(converter)), limit_(limit) {}

  // The index of an equal key's operand, else the new operand's; none when
  // the value cannot be painted or the table is full.
  std::optional<std::uint32_t> intern(std::uint16_t property, std::uint8_t part,
                                      const Value& value);
  const std::vector<PaintOperand>& operands() const { return operands_; }

 private:
  Converter converter_;
  std::uint64_t limit_;
  std::vector<PaintOperand> operands_;
  std::map<OperandKey, std::uint32_t> index_;
};

// ---- The lookup handler ----------------------------------------------------

struct PaintOperandLookup {
  std::uint32_t has_none = 0;  // bit 0: an operand for the empty optional exists
  std::uint32_t none_index = 0;
  std::map<std::uint64_t, std::uint32_t> numbers;
  std::map<std::string, std::uint32_t> texts;
};

// Appends the core's resolved value of kind 3 (the operand index and the
// high half of the flags word).
using ResolvedOperandSink = std::function<CoreStatus(std::uint32_t index, std::uint16_t flags)>;

// 27 for flags with a non-zero low byte and values without an operand; the
// sticky status; 17 (kept sticky) inside a demand phase; else the sink's
// answer, kept sticky when it fails.
CoreStatus lookup_paint_operand(const PaintOperandLookup& lookup, CoreCallContext& context,
                                std::uint32_t flags, const Value& key,
                                const ResolvedOperandSink& sink);

// The core's sink: a pending write of kind 3 for the context's current node,
// the flags' high half as its key and the operand index as its value; 25 when
// the state has no store.
ResolvedOperandSink store_operand_sink(CoreCallContext& context);

// ---- Dialog parts ----------------------------------------------------------

enum class NavigationGrabber : std::uint8_t { Auto = 0, Visible = 1, Hidden = 2 };

struct DialogParts {
  ClosedBy closed_by = ClosedBy::CloseRequest;
  std::string text;  // property 72, spaces trimmed; empty: absent
  NavigationGrabber grabber = NavigationGrabber::Auto;
  friend bool operator==(const DialogParts&, const DialogParts&) = default;
};

struct AlertPartAnswer {
  bool part_given = false;
  std::uint8_t part = 0;
  std::uint8_t flag = 0;
  friend bool operator==(const AlertPartAnswer&, const AlertPartAnswer&) = default;
};

// A node's bound properties as the dialog readers see them.
class NodePropertyReader {
 public:
  virtual ~NodePropertyReader() = default;
  // None when unset; an error text when the shared text cannot be copied.
  virtual support::Result<std::optional<std::string>, std::string> text(
      std::uint16_t key) const = 0;
  // A flag record: its tag and flag byte; none when unset.
  virtual std::optional<std::pair<std::uint8_t, std::uint8_t>> flag_record(
      std::uint16_t key) const = 0;
};

support::Result<AlertPartAnswer, std::string> read_alert_part(const NodePropertyReader& node);
support::Result<DialogParts, std::string> read_dialog_parts(const NodePropertyReader& node);

}  // namespace telso
