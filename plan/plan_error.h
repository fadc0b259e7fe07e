// PlanError: every way a plan image, a wire value or a decoded plan is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "plan/code_error.h"

namespace telso {

// The `kind` of a `regions` row; prints as its name.
enum class RegionKind : uint8_t { When = 0, Match = 1, Each = 2 };

// Holds exactly one refusal reason as a variant of small structs, each carrying the values that
// explain it. The structs are generated by macros so that a field's declaration, its place in
// each_field and its printed label cannot drift apart. There is no default constructor: a
// PlanError always starts from a concrete reason.
class PlanError {
 public:
  // Each variant lists its fields through each_field(f), calling f(name, value)
  // in declaration order; an empty name marks the single unnamed field of a
  // tuple-like variant. The FIELDS macros declare the fields and list them.
#define TELSO_PLAN_ERROR_MEMBERS(Name, ...)        \
  static constexpr std::string_view kName = #Name; \
  template <class F>                               \
  void each_field([[maybe_unused]] F&& f) const {  \
    __VA_ARGS__                                    \
  }                                                \
  friend bool operator==(const Name&, const Name&) = default;
// No fields, so each_field has an empty body and the printed form is the name alone.
#define TELSO_PLAN_ERROR_UNIT(Name) \
  struct Name {                     \
    TELSO_PLAN_ERROR_MEMBERS(Name)  \
  };
// The member is always called value but is listed under an empty name, so it prints in parentheses
// without a label.
#define TELSO_PLAN_ERROR_ONE(Name, Type)          \
  struct Name {                                   \
    Type value;                                   \
    TELSO_PLAN_ERROR_MEMBERS(Name, f("", value);) \
  };
// Unlike the ONE form, a single field here keeps its label: TypeCycle with ty 3 prints as
// TypeCycle { ty: 3 }.
#define TELSO_PLAN_ERROR_FIELDS1(Name, T1, a) \
  struct Name {                               \
    T1 a;                                     \
    TELSO_PLAN_ERROR_MEMBERS(Name, f(#a, a);) \
  };
// The member name is also the label through #a and #b, so renaming a field changes the error's
// text. The two f calls are split by a semicolon, not a comma, and so reach the members macro as
// one argument.
#define TELSO_PLAN_ERROR_FIELDS2(Name, T1, a, T2, b)    \
  struct Name {                                         \
    T1 a;                                               \
    T2 b;                                               \
    TELSO_PLAN_ERROR_MEMBERS(Name, f(#a, a); f(#b, b);) \
  };
// A field type must not contain a bare comma, as a two-argument template would, because the
// preprocessor would split it into two macro arguments.
#define TELSO_PLAN_ERROR_FIELDS3(Name, T1, a, T2, b, T3, c)       \
  struct Name {                                                   \
    T1 a;                                                         \
    T2 b;                                                         \
    T3 c;                                                         \
    TELSO_PLAN_ERROR_MEMBERS(Name, f(#a, a); f(#b, b); f(#c, c);) \
  };
// Field types may differ freely, as with the CodeError in BadCode or the bool in DuplicateFace,
// provided that they support == and FormWriter has a write overload for them.
#define TELSO_PLAN_ERROR_FIELDS4(Name, T1, a, T2, b, T3, c, T4, d)          \
  struct Name {                                                             \
    T1 a;                                                                   \
    T2 b;                                                                   \
    T3 c;                                                                   \
    T4 d;                                                                   \
    TELSO_PLAN_ERROR_MEMBERS(Name, f(#a, a); f(#b, b); f(#c, c); f(#d, d);) \
  };

  // Both sizes describe the one read that failed, not the whole image: read_u32 with 3 bytes left
  // reports needed 4 and available 3.
  TELSO_PLAN_ERROR_FIELDS2(Truncated, size_t, needed, size_t, available)
  TELSO_PLAN_ERROR_UNIT(BadMagic)
  TELSO_PLAN_ERROR_FIELDS2(DeriveOrder, uint32_t, row, uint32_t, dependency)
  TELSO_PLAN_ERROR_UNIT(WrongEntry)
  // The plan's surface is owned, for it comes from the image being refused.
  struct WrongSurface {
    std::string plan;
    // A view that does not own its text, like the table and field names in other variants; the
    // text behind it must outlive the error.
    std::string_view host;
    // Written by hand because the stored type and the listed type differ: plan is handed over as a
    // view, so visitors meet std::string_view for both fields and need no case for std::string.
    TELSO_PLAN_ERROR_MEMBERS(WrongSurface, f("plan", std::string_view(plan)); f("host", host);)
  };
  TELSO_PLAN_ERROR_ONE(UnsupportedVersion, uint32_t)
  TELSO_PLAN_ERROR_FIELDS2(FormatDigestMismatch, uint64_t, expected, uint64_t, actual)
  TELSO_PLAN_ERROR_FIELDS2(UnadmittedTable, uint8_t, id, std::string_view, table)
  TELSO_PLAN_ERROR_FIELDS3(TableDigestMismatch, std::string_view, table, uint64_t, expected,
                           uint64_t, actual)
  TELSO_PLAN_ERROR_ONE(BadCount, uint32_t)
  TELSO_PLAN_ERROR_UNIT(BadUtf8)
  TELSO_PLAN_ERROR_ONE(TrailingBytes, size_t)
  TELSO_PLAN_ERROR_FIELDS3(UnknownEnum, std::string_view, table, std::string_view, field, uint8_t,
                           value)
  TELSO_PLAN_ERROR_FIELDS3(BadReference, std::string_view, table, uint32_t, row, std::string_view,
                           field)
  TELSO_PLAN_ERROR_FIELDS4(BadCode, std::string_view, table, uint32_t, row, std::string_view, field,
                           CodeError, error)
  TELSO_PLAN_ERROR_ONE(UnknownValueTag, uint8_t)
  TELSO_PLAN_ERROR_UNIT(NonFiniteValue)
  TELSO_PLAN_ERROR_UNIT(ValueTooDeep)
  TELSO_PLAN_ERROR_FIELDS3(RegionArms, uint32_t, region, RegionKind, kind, uint32_t, arms)
  TELSO_PLAN_ERROR_FIELDS1(ArmOwner, uint32_t, arm)
  TELSO_PLAN_ERROR_FIELDS1(TimerWait, uint32_t, timer)
  TELSO_PLAN_ERROR_FIELDS1(ZeroInterval, uint32_t, timer)
  TELSO_PLAN_ERROR_FIELDS1(FrameTimer, uint32_t, timer)
  TELSO_PLAN_ERROR_FIELDS2(MutationSlotOwned, uint32_t, mutation, uint32_t, slot)
  TELSO_PLAN_ERROR_FIELDS2(MutationSlotType, uint32_t, mutation, uint32_t, slot)
  TELSO_PLAN_ERROR_FIELDS2(FaceWeight, uint32_t, face, uint16_t, weight)
  TELSO_PLAN_ERROR_FIELDS1(FaceStretch, uint32_t, face)
  TELSO_PLAN_ERROR_FIELDS1(FaceSource, uint32_t, face)
  TELSO_PLAN_ERROR_FIELDS4(DuplicateFace, uint32_t, family, uint32_t, face, uint16_t, weight, bool,
                           italic)
  TELSO_PLAN_ERROR_FIELDS2(StackMembers, uint32_t, stack, uint32_t, members)
  TELSO_PLAN_ERROR_FIELDS1(StackMember, uint32_t, member)
  TELSO_PLAN_ERROR_UNIT(GenericStacks)
  TELSO_PLAN_ERROR_ONE(TooManyStacks, size_t)
  TELSO_PLAN_ERROR_FIELDS2(SiteTooDeep, std::string_view, table, uint32_t, row)
  TELSO_PLAN_ERROR_FIELDS1(TypeCycle, uint32_t, ty)

#undef TELSO_PLAN_ERROR_UNIT
#undef TELSO_PLAN_ERROR_ONE
#undef TELSO_PLAN_ERROR_FIELDS1
#undef TELSO_PLAN_ERROR_FIELDS2
#undef TELSO_PLAN_ERROR_FIELDS3
#undef TELSO_PLAN_ERROR_FIELDS4
#undef TELSO_PLAN_ERROR_MEMBERS

  // In tag order: the variant index is the error's tag.
  using Variant =
      std::variant<Truncated, BadMagic, DeriveOrder, WrongEntry, WrongSurface, UnsupportedVersion,
                   FormatDigestMismatch, UnadmittedTable, TableDigestMismatch, BadCount, BadUtf8,
                   TrailingBytes, UnknownEnum, BadReference, BadCode, UnknownValueTag,
                   NonFiniteValue, ValueTooDeep, RegionArms, ArmOwner, TimerWait, ZeroInterval,
                   FrameTimer, MutationSlotOwned, MutationSlotType, FaceWeight, FaceStretch,
                   FaceSource, DuplicateFace, StackMembers, StackMember, GenericStacks,
                   TooManyStacks, SiteTooDeep, TypeCycle>;

  // Not explicit, so a variant struct such as PlanError::BadCount{n} converts wherever a PlanError
  // is expected. The constraint rejects arguments that the Variant cannot be built from; without
  // it this template would be a better match than the copy constructor for a non-const PlanError.
  template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
  PlanError(V&& v) : v_(std::forward<V>(v)) {}

  // The position in Variant, from 0 for Truncated to 34 for TypeCycle, so it fits a byte; BadCount
  // gives 9. Inserting or moving an alternative renumbers those after it.
  uint8_t tag() const {
    return static_cast<uint8_t>(v_.index());
  }
  const Variant& variant() const {
    return v_;
  }
  // Returns null when the error holds another alternative. The pointer refers into this object, so
  // it is good only while the error lives and is not assigned to.
  template <class V>
  const V* get_if() const {
    return std::get_if<V>(&v_);
  }

  // Equal means the same alternative with equal fields, so Truncated{4, 2} differs from
  // Truncated{4, 3}. String views compare by their text, not by address.
  friend bool operator==(const PlanError&, const PlanError&) = default;

 private:
  Variant v_;
};

// Catches an alternative added or removed without updating the count. It does not notice two that
// trade places, though their tags would change.
static_assert(std::variant_size_v<PlanError::Variant> == 35);

// Appends the error's structured text form, which is also its display text.
void describe_plan_error(const PlanError& error, std::string& out);
std::string to_string(const PlanError& error);
// Both operators stream the finished string, so a field width set on the stream applies to the
// whole text.
std::ostream& operator<<(std::ostream& os, const PlanError& error);
std::ostream& operator<<(std::ostream& os, const CodeError& error);

}  // namespace telso
