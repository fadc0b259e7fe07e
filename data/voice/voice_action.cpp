/*
 * Reads and writes the JSON form of a voice action, rewords its errors for the user, and decides
 * whether an action answers an utterance or competes with another action. All reading ends in one
 * function that fills a record from a streaming reader; the text entry point adds the end-of-input
 * check, and the entry point for parsed values goes through text again. Failures are held in the
 * reader instead of being returned by the helpers, so a partly filled record means nothing until
 * the reader has been asked whether it failed. The key tables tie field positions and step kinds
 * to their names.
 */
#include "data/voice/voice_action.h"

#include <array>

#include "support/unicode.h"

namespace sonvale {

namespace {

// The positions are the indices used by the switch and the missing-field checks in
// read_voice_action_value, and also the element order of the positional form. Reordering needs all
// of them changed together.
constexpr std::array<std::string_view, 5> kActionFields = {"name", "say", "learned", "when",
                                                           "steps"};
constexpr std::array<std::string_view, 2> kScopeFields = {"app", "url"};
// Must follow the order of ActionStep::Kind: read_step casts an index in this table to a kind, and
// step_kind_key casts a kind back to an index.
constexpr std::array<std::string_view, 5> kStepKeys = {"open_app", "open_url", "keystroke", "menu",
                                                       "shortcut"};

// Completes "invalid type: ..., expected ..." when a step isn't an object, while kStepShape below
// is a whole message for an object with the wrong keys.
constexpr std::string_view kStepExpected =
    "an object with exactly one of: open_app, open_url, keystroke, menu, shortcut";
constexpr std::string_view kStepShape =
    "A step has exactly one of: open_app, open_url, keystroke, menu, shortcut.";

// On failure the list may be partial; the error stays in the reader for the caller to find.
std::vector<std::string> read_strings(support::JsonReader& r) {
  std::vector<std::string> out;
  support::JsonArrayReader a(r);
  while (a.next()) out.push_back(r.read_string());
  a.end();
  return out;
}

// A null condition is left unset, the same as an omitted one. An empty object still yields a
// scope, just one without conditions.
ActionScope read_scope(support::JsonReader& r) {
  ActionScope scope;
  support::JsonStructReader s(r, "ActionScope", kScopeFields);
  while (auto f = s.next()) {
    if (*f == 0) {
      scope.app = r.read_optional_string();
    } else {
      scope.url = r.read_optional_string();
    }
  }
  s.end();
  return scope;
}

// A step is an object with one recognised key. Unlike a record, an unknown
// key is refused at once and a repeated key is counted rather than refused
// as a duplicate, so both end in the one shape message; the count is judged
// when the object has closed.
ActionStep read_step(support::JsonReader& r) {
  ActionStep step;
  if (r.failed()) return step;
  auto c = r.peek_after_whitespace();
  if (!c) {
    r.fail_at_peek("EOF while parsing a value");
    return step;
  }
  if (*c != '{') {
    r.fail_invalid_type(kStepExpected);
    return step;
  }
  // Paired with leave_container after the loop. For that reason the loop leaves by break and not
  // by return.
  if (!r.enter_container()) return step;
  r.eat();
  size_t recognised = 0;
  bool unknown_key = false;
  bool first = true;
  while (!r.failed()) {
    c = r.peek_after_whitespace();
    if (!c) {
      r.fail_at_peek("EOF while parsing an object");
      break;
    }
    if (*c == '}') break;
    // A comma is a separator only after the first pair. In "{," it falls to the next branch and is
    // refused as "key must be a string".
    if (*c == ',' && !first) {
      r.eat();
      c = r.peek_after_whitespace();
      if (!c) {
        r.fail_at_peek("EOF while parsing a value");
        break;
      }
      if (*c == '}') {
        r.fail_at_peek("trailing comma");
        break;
      }
    } else if (first) {
      first = false;
    } else {
      r.fail_at_peek("expected `,` or `}`");
      break;
    }
    if (*c != '"') {
      r.fail_at_peek("key must be a string");
      break;
    }
    r.eat();
    auto key = r.parse_string_body();
    if (!key) break;
    std::optional<size_t> kind;
    for (size_t i = 0; i < kStepKeys.size(); ++i) {
      if (kStepKeys[i] == *key) kind = i;
    }
    if (!kind) {
      // Stops before the colon and value are read, so the refusal is placed right after the key,
      // and it applies even if a recognised key came earlier.
      unknown_key = true;
      break;
    }
    if (!r.parse_colon()) break;
    step.kind = static_cast<ActionStep::Kind>(*kind);
    if (step.kind == ActionStep::Kind::Menu) {
      // Each kind fills one of text and menu; the other is cleared so that nothing from an earlier
      // key in the same object stays behind.
      step.text.clear();
      step.menu = read_strings(r);
    } else {
      step.menu.clear();
      step.text = r.read_string();
    }
    ++recognised;
  }
  r.leave_container();
  // A syntax or type error already recorded takes precedence over the shape message.
  if (r.failed()) return step;
  // Closing the object as a record does: white space, then "}" is taken;
  // the refusal is placed after whatever was taken.
  c = r.peek_after_whitespace();
  if (unknown_key) {
    r.fail_here(kStepShape);
    return step;
  }
  if (!c) {
    r.fail_at_peek("EOF while parsing an object");
    return step;
  }
  if (*c != '}') {
    r.fail_at_peek(*c == ',' ? "trailing comma" : "trailing characters");
    return step;
  }
  // The brace is taken before the count is judged, so the refusal points at it: for
  // {"name":"a","steps":[{}]} that is column 23. No key and two keys fail alike.
  r.eat();
  if (recognised != 1) r.fail_here(kStepShape);
  return step;
}

void write_strings(support::JsonValue& array, const std::vector<std::string>& texts) {
  for (const std::string& t : texts) array.push(support::JsonValue(t));
}

}  // namespace

// Indexes the table without a bounds check, so kind must be one of the enumerators.
std::string_view step_kind_key(ActionStep::Kind kind) {
  return kStepKeys[static_cast<size_t>(kind)];
}

// Reads one value and leaves whatever follows it in the reader. The caller must check r.failed()
// before using the result.
VoiceAction read_voice_action_value(support::JsonReader& r) {
  VoiceAction action;
  bool has_name = false, has_steps = false;
  support::JsonStructReader s(r, "VoiceAction", kActionFields);
  while (auto f = s.next()) {
    switch (*f) {
      case 0:
        action.name = r.read_string();
        has_name = true;
        break;
      case 1:
        action.say = read_strings(r);
        break;
      case 2:
        action.learned = read_strings(r);
        break;
      case 3:
        // An explicit null means no scope, while {} gives a scope without conditions;
        // voice_action_to_json keeps the two apart.
        if (r.read_null()) {
          action.when.reset();
        } else {
          action.when = read_scope(r);
        }
        break;
      case 4: {
        action.steps.clear();
        support::JsonArrayReader a(r);
        while (a.next()) action.steps.push_back(read_step(r));
        a.end();
        has_steps = true;
        break;
      }
    }
  }
  // Name is checked before steps because the first failure is the one kept: a record lacking both
  // reports name. For the same reason, a type error met earlier isn't replaced by these calls.
  if (!has_name) s.missing(0);
  if (!has_steps) s.missing(4);
  s.end();
  return action;
}

support::Result<VoiceAction, support::JsonError> read_voice_action(std::string_view text) {
  support::JsonReader r(text);
  VoiceAction action = read_voice_action_value(r);
  // Refuses anything but white space after the value; without it, text such as
  // {"name":"a","steps":[]} x would be accepted.
  r.finish();
  if (r.failed()) return support::Err{r.error()};
  return action;
}

support::Result<VoiceAction, support::JsonError> voice_action_from_json(
    const support::JsonValue& value) {
  // A parsed value has no text to point into: read its compact text and
  // keep the message alone.
  auto read = read_voice_action(value.dump());
  if (read.ok()) return std::move(read).value();
  support::JsonError error = read.error();
  // With line and column at zero, the error prints as its message alone.
  error.line = 0;
  error.column = 0;
  return support::Err{std::move(error)};
}

// Fields are set in record order, which is the order they appear in when dumped. "say" is written
// even when empty, and "learned" only when it holds a phrase.
support::JsonValue voice_action_to_json(const VoiceAction& action) {
  support::JsonValue out = support::JsonValue::object();
  out.set("name", support::JsonValue(action.name));
  support::JsonValue say = support::JsonValue::array();
  write_strings(say, action.say);
  out.set("say", std::move(say));
  if (!action.learned.empty()) {
    support::JsonValue learned = support::JsonValue::array();
    write_strings(learned, action.learned);
    out.set("learned", std::move(learned));
  }
  // Tests for the scope itself, not its conditions, so an empty scope is written as {} and
  // survives a round trip.
  if (action.when) {
    support::JsonValue when = support::JsonValue::object();
    if (action.when->app) when.set("app", support::JsonValue(*action.when->app));
    if (action.when->url) when.set("url", support::JsonValue(*action.when->url));
    out.set("when", std::move(when));
  }
  support::JsonValue steps = support::JsonValue::array();
  for (const ActionStep& step : action.steps) {
    support::JsonValue one = support::JsonValue::object();
    if (step.kind == ActionStep::Kind::Menu) {
      support::JsonValue titles = support::JsonValue::array();
      write_strings(titles, step.menu);
      one.set(step_kind_key(step.kind), std::move(titles));
    } else {
      one.set(step_kind_key(step.kind), support::JsonValue(step.text));
    }
    steps.push(std::move(one));
  }
  out.set("steps", std::move(steps));
  return out;
}

std::string describe_action_json_error(const support::JsonError& error) {
  const std::string full = error.to_string();
  constexpr std::string_view kMarker = "missing field `";
  const size_t at = full.find(kMarker);
  if (at != std::string::npos) {
    const size_t start = at + kMarker.size();
    const size_t close = full.find('`', start);
    if (close != std::string::npos) return "Missing `" + full.substr(start, close - start) + "`.";
  }
  return full;
}

// Normalises the utterance itself, so callers may pass raw text. Phrases in "say" are tried before
// learned ones, and the first match supplies the captures, even if a later phrase would also fit.
std::optional<Captures> VoiceAction::match_utterance(std::string_view utterance) const {
  const std::string normalized = Phrase::normalize(utterance);
  for (const std::vector<std::string>* phrases : {&say, &learned}) {
    for (const std::string& phrase : *phrases) {
      if (auto captures = Phrase::match_normalized(Phrase::parse(phrase), normalized)) {
        return captures;
      }
    }
  }
  return std::nullopt;
}

// Two actions overlap when their scopes are equivalent, not when both could apply at once: an
// action limited to an app doesn't overlap one without a scope. No scope and an empty scope are
// treated alike.
bool VoiceAction::overlaps(const VoiceAction& a, const VoiceAction& b) {
  auto conditions = [](const std::optional<ActionScope>& when) {
    if (!when) return 0;
    return (when->app ? 1 : 0) + (when->url ? 1 : 0);
  };
  if (conditions(a.when) != conditions(b.when)) return false;
  // Stands in for an absent scope and must live as long as the references below, which may refer
  // to it.
  const ActionScope none;
  const ActionScope& sa = a.when ? *a.when : none;
  const ActionScope& sb = b.when ? *b.when : none;
  // Ensures that sb.app holds a value whenever sa.app does, as the next line reads both.
  if (sa.app.has_value() != sb.app.has_value()) return false;
  if (sa.app && support::to_lower(*sa.app) != support::to_lower(*sb.app)) return false;
  return sa.url == sb.url;
}

}  // namespace sonvale
