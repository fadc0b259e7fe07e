/*
 * Checks Values against rows of the plan's type table and decides whether a value may enter a
 * typed slot. value_has_type walks value and type together, looping through Options and recursing
 * into Records and most Lists. admit_slot_value runs that check up to twice to tell a wrong type
 * from a non-finite number.
 */
#include "plan/value_type.h"

#include <cmath>

#include "plan/accessors.h"
#include "plan/reader.h"

namespace telso {
namespace {

bool text_allowed(const Plan& plan, const TypeRow& t, std::string_view text) {
  // A Text type with field rows accepts only their names; without rows it accepts any text.
  if (t.fields.count == 0) return true;
  for (const FieldRow& f : rows_of(plan.fields, t.fields)) {
    if (text_equals(plan_string(plan, f.name), text)) return true;
  }
  return false;
}

}  // namespace

bool value_has_type(const Value& value, const Plan& plan, uint32_t type, bool require_finite) {
  const Value* v = &value;
  while (true) {
    // A type index outside the table is a mismatch, not an error, also for element and field
    // types.
    if (type >= plan.types.size()) return false;
    const TypeRow& t = plan.types[type];
    switch (static_cast<TypeKind>(t.kind)) {
      case TypeKind::Number:
        return v->is_number() && (!require_finite || std::isfinite(v->as_number()));
      case TypeKind::Bool:
        return v->is_bool();
      case TypeKind::Text:
        return v->is_text() && text_allowed(plan, t, v->as_text());
      case TypeKind::Unit:
        return v->is_unit();
      case TypeKind::Option: {
        if (!v->is_optional()) return false;
        const Value* held = v->option_value();
        // An absent value fits any Option, even one without an element type.
        if (!held) return true;
        if (!t.elem) return false;
        v = held;
        type = *t.elem;
        continue;
      }
      case TypeKind::List: {
        if (!v->is_list() || !t.elem) return false;
        auto items = v->items();
        if (type < plan.list_maxima.size()) {
          // A maximum of 0, or no row for this type, means no limit.
          uint32_t max = plan.list_maxima[type].maximum;
          if (max != 0 && items.size() > max) return false;
        }
        uint32_t e = *t.elem;
        if (e >= plan.types.size()) return false;
        const TypeRow& et = plan.types[e];
        // Lists of numbers or unrestricted texts are checked in a flat loop, without a call per
        // item.
        if (et.kind == static_cast<uint8_t>(TypeKind::Number)) {
          for (const Value& item : items) {
            if (!item.is_number() || (require_finite && !std::isfinite(item.as_number()))) {
              return false;
            }
          }
          return true;
        }
        // Texts limited to certain names need text_allowed, so they take the general path below.
        if (et.kind == static_cast<uint8_t>(TypeKind::Text) && et.fields.count == 0) {
          for (const Value& item : items) {
            if (!item.is_text()) return false;
          }
          return true;
        }
        for (const Value& item : items) {
          if (!value_has_type(item, plan, e, require_finite)) return false;
        }
        return true;
      }
      case TypeKind::Record: {
        if (!v->is_record()) return false;
        auto items = v->items();
        // Fields are matched by position, so the counts must agree before fields[i] is read.
        if (items.size() != t.fields.count) return false;
        auto fields = rows_of(plan.fields, t.fields);
        for (size_t i = 0; i < items.size(); ++i) {
          if (!value_has_type(items[i], plan, fields[i].ty, require_finite)) return false;
        }
        return true;
      }
    }
    // Reached when the kind byte is none of the TypeKind values.
    return false;
  }
}

bool type_is_scalar(const Plan& plan, uint32_t type) {
  // Relies on Number, Bool and Text being numbered 0 to 2.
  return row_at(plan.types, type).kind < 3;
}

Admission admit_slot_value(const Plan& plan, uint32_t type, const Value& value, bool loose) {
  if (loose) {
    return value_has_type(value, plan, type, false) ? Admission::Admitted : Admission::WrongType;
  }
  if (!value_has_type(value, plan, type, true)) {
    // Passing without the finite rule shows that only finiteness failed: [1, inf] for a List of
    // Number is NonFinite, while a Bool there is WrongType.
    return value_has_type(value, plan, type, false) ? Admission::NonFinite : Admission::WrongType;
  }
  // Measures only the outermost text; texts inside a List or Record are not measured here.
  if (value.kind() == Value::Kind::SharedText && value.as_text().size() > kMaxCount) {
    return Admission::TextTooLong;
  }
  return Admission::Admitted;
}

}  // namespace telso
