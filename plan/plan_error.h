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

class PlanError {
 public:
  // Each variant lists its fields through each_field(f), calling f(name, value);
  // an empty name marks the single unnamed field of a tuple-like variant.
#define TELSO_PLAN_ERROR_UNIT(Name)                             \
  struct Name {                                                 \
    static constexpr std::string_view kName = #Name;            \
    template <class F>                                          \
    void each_field(F&&) const {}                               \
    friend bool operator==(const Name&, const Name&) = default; \
  };
#define TELSO_PLAN_ERROR_ONE(Name, Type)                        \
  struct Name {                                                 \
    Type value;                                                 \
    static constexpr std::string_view kName = #Name;            \
    template <class F>                                          \
    void each_field(F&& f) const {                              \
      f("", value);                                             \
    }                                                           \
    friend bool operator==(const Name&, const Name&) = default; \
  };

  struct Truncated {
    size_t needed;
    size_t available;
    static constexpr std::string_view kName = "Truncated";
    template <class F>
    void each_field(F&& f) const {
      f("needed", needed);
      f("available", available);
    }
    friend bool operator==(const Truncated&, const Truncated&) = default;
  };
  TELSO_PLAN_ERROR_UNIT(BadMagic)
  struct DeriveOrder {
    uint32_t row;
    uint32_t dependency;
    static constexpr std::string_view kName = "DeriveOrder";
    template <class F>
    void each_field(F&& f) const {
      f("row", row);
      f("dependency", dependency);
    }
    friend bool operator==(const DeriveOrder&, const DeriveOrder&) = default;
  };
  TELSO_PLAN_ERROR_UNIT(WrongEntry)
  struct WrongSurface {
    std::string plan;
    std::string_view host;
    static constexpr std::string_view kName = "WrongSurface";
    template <class F>
    void each_field(F&& f) const {
      f("plan", std::string_view(plan));
      f("host", host);
    }
    friend bool operator==(const WrongSurface&, const WrongSurface&) = default;
  };
  TELSO_PLAN_ERROR_ONE(UnsupportedVersion, uint32_t)
  struct FormatDigestMismatch {
    uint64_t expected;
    uint64_t actual;
    static constexpr std::string_view kName = "FormatDigestMismatch";
    template <class F>
    void each_field(F&& f) const {
      f("expected", expected);
      f("actual", actual);
    }
    friend bool operator==(const FormatDigestMismatch&, const FormatDigestMismatch&) = default;
  };
  struct UnadmittedTable {
    uint8_t id;
    std::string_view table;
    static constexpr std::string_view kName = "UnadmittedTable";
    template <class F>
    void each_field(F&& f) const {
      f("id", id);
      f("table", table);
    }
    friend bool operator==(const UnadmittedTable&, const UnadmittedTable&) = default;
  };
  struct TableDigestMismatch {
    std::string_view table;
    uint64_t expected;
    uint64_t actual;
    static constexpr std::string_view kName = "TableDigestMismatch";
    template <class F>
    void each_field(F&& f) const {
      f("table", table);
      f("expected", expected);
      f("actual", actual);
    }
    friend bool operator==(const TableDigestMismatch&, const TableDigestMismatch&) = default;
  };
  TELSO_PLAN_ERROR_ONE(BadCount, uint32_t)
  TELSO_PLAN_ERROR_UNIT(BadUtf8)
  TELSO_PLAN_ERROR_ONE(TrailingBytes, size_t)
  struct UnknownEnum {
    std::string_view table;
    std::string_view field;
    uint8_t value;
    static constexpr std::string_view kName = "UnknownEnum";
    template <class F>
    void each_field(F&& f) const {
      f("table", table);
      f("field", field);
      f("value", value);
    }
    friend bool operator==(const UnknownEnum&, const UnknownEnum&) = default;
  };
  struct BadReference {
    std::string_view table;
    uint32_t row;
    std::string_view field;
    static constexpr std::string_view kName = "BadReference";
    template <class F>
    void each_field(F&& f) const {
      f("table", table);
      f("row", row);
      f("field", field);
    }
    friend bool operator==(const BadReference&, const BadReference&) = default;
  };
  struct BadCode {
    std::string_view table;
    uint32_t row;
    std::string_view field;
    CodeError error;
    static constexpr std::string_view kName = "BadCode";
    template <class F>
    void each_field(F&& f) const {
      f("table", table);
      f("row", row);
      f("field", field);
      f("error", error);
    }
    friend bool operator==(const BadCode&, const BadCode&) = default;
  };
  TELSO_PLAN_ERROR_ONE(UnknownValueTag, uint8_t)
  TELSO_PLAN_ERROR_UNIT(NonFiniteValue)
  TELSO_PLAN_ERROR_UNIT(ValueTooDeep)
  struct RegionArms {
    uint32_t region;
    RegionKind kind;
    uint32_t arms;
    static constexpr std::string_view kName = "RegionArms";
    template <class F>
    void each_field(F&& f) const {
      f("region", region);
      f("kind", kind);
      f("arms", arms);
    }
    friend bool operator==(const RegionArms&, const RegionArms&) = default;
  };
#define TELSO_PLAN_ERROR_NAMED1(Name, field_name)               \
  struct Name {                                                 \
    uint32_t field_name;                                        \
    static constexpr std::string_view kName = #Name;            \
    template <class F>                                          \
    void each_field(F&& f) const {                              \
      f(#field_name, field_name);                               \
    }                                                           \
    friend bool operator==(const Name&, const Name&) = default; \
  };
#define TELSO_PLAN_ERROR_NAMED2(Name, a, b)                     \
  struct Name {                                                 \
    uint32_t a;                                                 \
    uint32_t b;                                                 \
    static constexpr std::string_view kName = #Name;            \
    template <class F>                                          \
    void each_field(F&& f) const {                              \
      f(#a, a);                                                 \
      f(#b, b);                                                 \
    }                                                           \
    friend bool operator==(const Name&, const Name&) = default; \
  };
  TELSO_PLAN_ERROR_NAMED1(ArmOwner, arm)
  TELSO_PLAN_ERROR_NAMED1(TimerWait, timer)
  TELSO_PLAN_ERROR_NAMED1(ZeroInterval, timer)
  TELSO_PLAN_ERROR_NAMED1(FrameTimer, timer)
  TELSO_PLAN_ERROR_NAMED2(MutationSlotOwned, mutation, slot)
  TELSO_PLAN_ERROR_NAMED2(MutationSlotType, mutation, slot)
  struct FaceWeight {
    uint32_t face;
    uint16_t weight;
    static constexpr std::string_view kName = "FaceWeight";
    template <class F>
    void each_field(F&& f) const {
      f("face", face);
      f("weight", weight);
    }
    friend bool operator==(const FaceWeight&, const FaceWeight&) = default;
  };
  TELSO_PLAN_ERROR_NAMED1(FaceStretch, face)
  TELSO_PLAN_ERROR_NAMED1(FaceSource, face)
  struct DuplicateFace {
    uint32_t family;
    uint32_t face;
    uint16_t weight;
    bool italic;
    static constexpr std::string_view kName = "DuplicateFace";
    template <class F>
    void each_field(F&& f) const {
      f("family", family);
      f("face", face);
      f("weight", weight);
      f("italic", italic);
    }
    friend bool operator==(const DuplicateFace&, const DuplicateFace&) = default;
  };
  TELSO_PLAN_ERROR_NAMED2(StackMembers, stack, members)
  TELSO_PLAN_ERROR_NAMED1(StackMember, member)
  TELSO_PLAN_ERROR_UNIT(GenericStacks)
  TELSO_PLAN_ERROR_ONE(TooManyStacks, size_t)
  struct SiteTooDeep {
    std::string_view table;
    uint32_t row;
    static constexpr std::string_view kName = "SiteTooDeep";
    template <class F>
    void each_field(F&& f) const {
      f("table", table);
      f("row", row);
    }
    friend bool operator==(const SiteTooDeep&, const SiteTooDeep&) = default;
  };
  TELSO_PLAN_ERROR_NAMED1(TypeCycle, ty)

#undef TELSO_PLAN_ERROR_UNIT
#undef TELSO_PLAN_ERROR_ONE
#undef TELSO_PLAN_ERROR_NAMED1
#undef TELSO_PLAN_ERROR_NAMED2

  // In tag order: the variant index is the error's tag.
  using Variant =
      std::variant<Truncated, BadMagic, DeriveOrder, WrongEntry, WrongSurface, UnsupportedVersion,
                   FormatDigestMismatch, UnadmittedTable, TableDigestMismatch, BadCount, BadUtf8,
                   TrailingBytes, UnknownEnum, BadReference, BadCode, UnknownValueTag,
                   NonFiniteValue, ValueTooDeep, RegionArms, ArmOwner, TimerWait, ZeroInterval,
                   FrameTimer, MutationSlotOwned, MutationSlotType, FaceWeight, FaceStretch,
                   FaceSource, DuplicateFace, StackMembers, StackMember, GenericStacks,
                   TooManyStacks, SiteTooDeep, TypeCycle>;

  template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
  PlanError(V&& v) : v_(std::forward<V>(v)) {}

  uint8_t tag() const {
    return static_cast<uint8_t>(v_.index());
  }
  const Variant& variant() const {
    return v_;
  }
  template <class V>
  const V* get_if() const {
    return std::get_if<V>(&v_);
  }

  friend bool operator==(const PlanError&, const PlanError&) = default;

 private:
  Variant v_;
};

static_assert(std::variant_size_v<PlanError::Variant> == 35);

// Appends the error's structured text form, which is also its display text.
void describe_plan_error(const PlanError& error, std::string& out);
std::string to_string(const PlanError& error);
std::ostream& operator<<(std::ostream& os, const PlanError& error);
std::ostream& operator<<(std::ostream& os, const CodeError& error);

}  // namespace telso
