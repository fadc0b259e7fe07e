/*
 * Turns an already parsed JSON value into a ToolArguments record, or into an error whose wording
 * callers can show. read_tool_arguments finds the index of each key, by name in an object or by
 * position in an array, and read_key uses that index to choose the field and the type it needs.
 * Enumerations go through read_enum, which relies on name tables in the order of the enumerators.
 * The first value that does not fit ends the read, and the partly filled record is dropped.
 * Separate functions derive a meeting's status and turn the date texts into a range.
 */
#include "data/notes/tool_arguments.h"

#include <array>
#include <span>

#include "data/model/date_text.h"
#include "support/try.h"

namespace sonvale {

namespace {

using support::JsonError;
using support::JsonValue;

// In this and the next three tables an entry's index is the value of its enumerator, since
// read_enum casts the index to the enumeration. Reordering a table or an enumeration alone would
// silently change what a name means.
constexpr std::array<std::string_view, 2> kKindNames = {"meeting", "note"};
// Also read in the other direction by meeting_status_name, which indexes it with the status.
constexpr std::array<std::string_view, 4> kStatusNames = {"recording", "notes_pending",
                                                          "notes_failed", "ready"};
constexpr std::array<std::string_view, 2> kModeNames = {"hybrid", "lexical"};
constexpr std::array<std::string_view, 3> kStateNames = {"open", "done", "all"};

// The index of a name here is its case number in read_key and its position when arguments come as
// an array. A new key therefore needs a case there, and putting it anywhere but at the end shifts
// the positions of the keys behind it.
constexpr std::array<std::string_view, 20> kKeys = {"query",
                                                    "id",
                                                    "kind",
                                                    "status",
                                                    "participant",
                                                    "platform",
                                                    "folder",
                                                    "starred",
                                                    "after",
                                                    "before",
                                                    "limit",
                                                    "offset",
                                                    "mode",
                                                    "include_transcript",
                                                    "transcript_offset",
                                                    "transcript_limit",
                                                    "owner",
                                                    "state",
                                                    "meeting_id",
                                                    "app"};

// A tool's arguments arrive as a parsed document, so the null value is
// described the way a document reader names it.
std::string describe(const JsonValue& v) {
  // The type decides which accessor is dereferenced, so each as_ call below is made only on a
  // value of its own type.
  switch (v.type()) {
    case JsonValue::Type::Null:
      return "unit value";
    case JsonValue::Type::Bool:
      return support::JsonUnexpected::of_bool(*v.as_bool()).describe();
    case JsonValue::Type::Number: {
      const support::JsonNumber& n = *v.as_number();
      switch (n.kind) {
        case support::JsonNumber::Kind::Unsigned:
          return support::JsonUnexpected::of_unsigned(n.u).describe();
        case support::JsonNumber::Kind::Signed:
          return support::JsonUnexpected::of_signed(n.i).describe();
        case support::JsonNumber::Kind::Float:
          return support::JsonUnexpected::of_float(n.f).describe();
      }
      // Reached only by a number kind without a case above; it then gets the general word at the
      // end.
      break;
    }
    case JsonValue::Type::String:
      return support::JsonUnexpected::of_str(*v.as_string()).describe();
    case JsonValue::Type::Array:
      return "sequence";
    case JsonValue::Type::Object:
      return "map";
  }
  return "value";
}

// With the text "10" for limit this gives: invalid type: string "10", expected i64.
support::Err<JsonError> invalid_type(const JsonValue& v, std::string_view expected) {
  return support::Err{
      JsonError{"invalid type: " + describe(v) + ", expected " + std::string(expected)}};
}

// E's enumerators must run from 0 in the order of names. For example "lexical" is found at index 1
// of kModeNames and becomes SearchMode::Lexical.
template <typename E, size_t N>
support::Result<E, JsonError> read_enum(const JsonValue& v,
                                        const std::array<std::string_view, N>& names) {
  // Names must match exactly, so "Hybrid" is refused with the list of accepted names.
  auto by_name = [&](const std::string& name) -> support::Result<E, JsonError> {
    for (size_t i = 0; i < N; ++i) {
      if (names[i] == name) return static_cast<E>(i);
    }
    return support::Err{JsonError{support::json_message::unknown_variant(name, names)}};
  };
  if (const std::string* s = v.as_string()) return by_name(*s);
  if (const JsonValue::Object* o = v.as_object()) {
    // Checked before front() is used, which an empty object does not have; no keys and several
    // keys get the same refusal.
    if (o->size() != 1) {
      return support::Err{JsonError{support::json_message::invalid_value(
          support::JsonUnexpected::map(), "map with a single key")}};
    }
    // The name is judged before its value: {"gone":5} is reported as an unknown variant, not for
    // the 5.
    SUPPORT_TRY(auto named, by_name(o->front().first));
    if (!o->front().second.is_null()) return invalid_type(o->front().second, "unit variant");
    return named;
  }
  return invalid_type(v, "string or map");
}

// The value of one key, read into its field; null leaves the field absent.
support::Status<JsonError> read_key(ToolArguments& a, size_t key, const JsonValue& v) {
  // Null is accepted ahead of any type check, so it suits every key and the enumeration readers
  // are not asked about it from here.
  if (v.is_null()) return support::Unit{};
  auto text = [&](std::optional<std::string>& field) -> support::Status<JsonError> {
    if (const std::string* s = v.as_string()) {
      field = *s;
      return support::Unit{};
    }
    return invalid_type(v, "a string");
  };
  auto boolean = [&](std::optional<bool>& field) -> support::Status<JsonError> {
    if (const bool* b = v.as_bool()) {
      field = *b;
      return support::Unit{};
    }
    return invalid_type(v, "a boolean");
  };
  // Integers come in two kinds, signed and unsigned, and both have to be accepted.
  auto integer = [&](std::optional<int64_t>& field) -> support::Status<JsonError> {
    const support::JsonNumber* n = v.as_number();
    if (n != nullptr && n->kind == support::JsonNumber::Kind::Signed) {
      field = n->i;
      return support::Unit{};
    }
    if (n != nullptr && n->kind == support::JsonNumber::Kind::Unsigned) {
      // The bound keeps the cast below from changing the value. Anything larger is an integer of
      // the right type but out of range, hence invalid value and not invalid type.
      if (n->u <= static_cast<uint64_t>(INT64_MAX)) {
        field = static_cast<int64_t>(n->u);
        return support::Unit{};
      }
      return support::Err{JsonError{
          support::json_message::invalid_value(support::JsonUnexpected::of_unsigned(n->u), "i64")}};
    }
    // Floating point numbers end here even when whole, as do values that are not numbers at all.
    return invalid_type(v, "i64");
  };
  // The enumeration has already been read when this runs, as its result is an argument; what
  // remains is to pass on the error or store the value.
  auto enumeration = [&](auto& field, auto result) -> support::Status<JsonError> {
    SUPPORT_TRY(field, std::move(result));
    return support::Unit{};
  };
  switch (key) {
    case 0:
      return text(a.query);
    case 1:
      return text(a.id);
    case 2:
      return enumeration(a.kind, read_meeting_kind(v));
    case 3:
      return enumeration(a.status, read_meeting_status(v));
    case 4:
      return text(a.participant);
    case 5:
      return text(a.platform);
    case 6:
      return text(a.folder);
    case 7:
      return boolean(a.starred);
    case 8:
      return text(a.after);
    case 9:
      return text(a.before);
    case 10:
      return integer(a.limit);
    case 11:
      return integer(a.offset);
    case 12:
      return enumeration(a.mode, read_search_mode(v));
    case 13:
      return boolean(a.include_transcript);
    case 14:
      return integer(a.transcript_offset);
    case 15:
      return integer(a.transcript_limit);
    case 16:
      return text(a.owner);
    case 17:
      return enumeration(a.state, read_action_item_state(v));
    case 18:
      return text(a.meeting_id);
    case 19:
      return text(a.app);
  }
  // Both loops in read_tool_arguments stay below kKeys.size(), so this is reached only if the
  // table has grown without a matching case.
  support::fatal("tool argument key in range");
}

}  // namespace

std::string_view meeting_status_name(MeetingStatus status) {
  return kStatusNames[static_cast<size_t>(status)];
}

MeetingStatus meeting_status(const Meeting& meeting) {
  // The order of these tests is the rule: a summary or an error has no effect until the meeting
  // has an end, and an error hides a summary.
  if (!meeting.ended_at) return MeetingStatus::Recording;
  if (meeting.summary_error) return MeetingStatus::NotesFailed;
  if (!meeting.summary) return MeetingStatus::NotesPending;
  return MeetingStatus::Ready;
}

// This and the three readers below only pair an enumeration with its table; the table's length
// reaches read_enum through the array type.
support::Result<MeetingKind, JsonError> read_meeting_kind(const JsonValue& v) {
  return read_enum<MeetingKind>(v, kKindNames);
}
support::Result<MeetingStatus, JsonError> read_meeting_status(const JsonValue& v) {
  return read_enum<MeetingStatus>(v, kStatusNames);
}
support::Result<SearchMode, JsonError> read_search_mode(const JsonValue& v) {
  return read_enum<SearchMode>(v, kModeNames);
}
support::Result<ActionItemState, JsonError> read_action_item_state(const JsonValue& v) {
  return read_enum<ActionItemState>(v, kStateNames);
}

support::Result<ToolArguments, JsonError> read_tool_arguments(const JsonValue& arguments) {
  ToolArguments a;
  if (const JsonValue::Object* members = arguments.as_object()) {
    for (const auto& [name, value] : *members) {
      // A name that matches no entry runs through the loop without effect, which is how unknown
      // keys are skipped whatever their value.
      for (size_t key = 0; key < kKeys.size(); ++key) {
        if (kKeys[key] != name) continue;
        SUPPORT_TRY_STATUS(read_key(a, key, value));
        break;
      }
    }
    return a;
  }
  if (const JsonValue::Array* values = arguments.as_array()) {
    // Every key's element is read before the surplus is refused.
    for (size_t key = 0; key < values->size() && key < kKeys.size(); ++key) {
      // With 21 elements of which the first is the number 1, the error is therefore about that 1
      // and not about the length.
      SUPPORT_TRY_STATUS(read_key(a, key, (*values)[key]));
    }
    // Only a surplus is refused. A shorter array is complete as it is, and the keys it does not
    // reach stay absent.
    if (values->size() > kKeys.size()) {
      return support::Err{JsonError{
          support::json_message::invalid_length(values->size(), "fewer elements in array")}};
    }
    return a;
  }
  // A null in place of the whole arguments also ends here and is refused as a unit value; unlike a
  // null for a single key, it does not count as absent.
  return invalid_type(arguments, "struct ToolArguments");
}

// An absent key leaves its side of the range empty. With two unreadable dates the message is about
// after, as it is read first.
support::Result<DateRange, std::string> filter_dates(const ToolArguments& args) {
  DateRange range;
  if (args.after) {
    SUPPORT_TRY(auto date, parse_filter_date(*args.after, "after", false));
    range.after = date;
  }
  if (args.before) {
    SUPPORT_TRY(auto date, parse_filter_date(*args.before, "before", true));
    range.before = date;
  }
  return range;
}

}  // namespace sonvale
