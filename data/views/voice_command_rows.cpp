/*
 * Turns stored voice actions into flat rows of ready-made text, collects rows into groups by
 * application, and encodes both as telso values. A group is built by running the row builder over
 * its sorted entries, so a row reads the same alone or in a group, apart from the proposed flag
 * and collisions that only a direct caller can supply. Application names come from the caller's
 * map first and from app_display_name otherwise. No state is kept between calls, and the current
 * time is passed in. The encoders write fields by position, so their order is part of the format.
 */
#include "data/views/voice_command_rows.h"

#include <algorithm>

#include "data/model/date_text.h"
#include "data/views/meeting_rows.h"
#include "support/unicode.h"

namespace sonvale {
namespace {

// The separator goes only between parts, so one part comes back unchanged and an empty list gives
// empty text.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// Bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path) {
  // Replacing bytes loses information: two different paths can give the same text, and the text
  // may no longer lead back to the file.
  const std::string bytes = path.string();
  std::string text;
  for (const support::Utf8Char& c : support::Utf8Chars(bytes)) {
    support::append_utf8(text, c.code_point);
  }
  return text;
}

// The map's keys are lower case, so the lookup lowers the identifier, but the fallback gets it as
// written. That keeps the capital in a label such as "Thing" for "org.unknown.Thing".
std::string label_for(const std::string& app, const AppNames& app_names) {
  auto it = app_names.find(support::to_lower(app));
  return it != app_names.end() ? it->second : app_display_name(app);
}

}  // namespace

std::string file_name_or(const std::filesystem::path& path, std::string_view fallback) {
  const std::string name = path.filename().string();
  // A path ending in a slash has an empty last component, and "." and ".." name folders; all of
  // these take the fallback, as does a name with bytes outside UTF-8.
  const bool normal = !name.empty() && name != "." && name != ".." && support::is_valid_utf8(name);
  return normal ? name : std::string(fallback);
}

VoiceCommandRowView voice_command_row(const ActionEntry& entry, bool proposed,
                                      std::vector<std::string> collisions,
                                      const AppNames& app_names, CfDate now) {
  const VoiceAction& action = entry.action;
  VoiceCommandRowView row;
  row.path = path_text(entry.path);
  row.file_name = file_name_or(entry.path, "action.json");
  row.name = action.name;
  // An app that is present but empty is treated like an absent one: `app` stays empty and the
  // label is "Everywhere".
  if (action.when && action.when->app && !action.when->app->empty()) {
    row.app = *action.when->app;
    row.label = label_for(row.app, app_names);
  } else {
    row.label = "Everywhere";
  }
  if (action.when && action.when->url) row.url = *action.when->url;
  row.say = action.say;
  row.learned = action.learned;
  // These lists run in step with the row's own: quoted phrases for display, bare phrases for
  // searching, and step descriptions.
  std::vector<std::string> quoted, all_phrases, described;
  for (const std::string& p : action.say) {
    quoted.push_back("“" + p + "”");
    all_phrases.push_back(p);
    row.phrases.push_back({p, false});
  }
  // Learned phrases follow the `say` phrases in the display text, the search text and `phrases`,
  // where the flag tells them apart.
  for (const std::string& p : action.learned) {
    quoted.push_back("“" + p + "”");
    all_phrases.push_back(p);
    row.phrases.push_back({p, true});
  }
  row.phrases_text = joined(quoted, ", ");
  for (const ActionStep& step : action.steps) {
    described.push_back(step.describe());
    // A menu step keeps its titles in `menu` rather than `text`, so they are joined here; other
    // kinds pass their text on as stored.
    const std::string value =
        step.kind == ActionStep::Kind::Menu ? joined(step.menu, " › ") : step.text;
    row.steps.push_back({std::string(step_kind_key(step.kind)), value, described.back()});
  }
  row.steps_text = joined(described, ", then ");
  row.collisions = std::move(collisions);
  // One `say` phrase is enough to make an action "Yours", even if it has learned phrases too. The
  // date shown is the file's modification time, so rewriting the file moves it.
  if (action.say.empty() && !action.learned.empty()) {
    row.origin = same_local_day(entry.modified, now) ? "Learned today"
                                                     : "Learned " + month_day_text(entry.modified);
  } else {
    row.origin = "Yours";
  }
  row.proposed = proposed;
  // ActionStep allows an empty menu and problems() does not reject one, so this test must come
  // before back(), which is undefined on an empty vector.
  if (action.steps.size() == 1 && action.steps[0].kind == ActionStep::Kind::Menu &&
      !action.steps[0].menu.empty()) {
    row.menu_item = action.steps[0].menu.back();
  }
  // The text is lower-cased here, so a search term has to be lower-cased as well before it is
  // compared.
  row.search_text = support::to_lower(row.name + " " + joined(all_phrases, " ") + " " + row.label);
  return row;
}

std::vector<VoiceCommandGroupView> voice_command_groups(const std::vector<ActionEntry>& actions,
                                                        const AppNames& app_names, CfDate now) {
  // Keys in byte order; within a key the stored order.
  std::map<std::string, std::vector<const ActionEntry*>> by_key;
  for (const ActionEntry& entry : actions) {
    const auto& when = entry.action.when;
    // An action limited only by URL has no app and lands under the empty key, next to actions
    // without any scope. The stored pointers refer into `actions`, which must not change during
    // the call.
    by_key[when && when->app ? support::to_lower(*when->app) : ""].push_back(&entry);
  }
  std::vector<VoiceCommandGroupView> groups;
  for (auto& [key, entries] : by_key) {
    // Names that differ only in case compare equal, and the stable sort leaves them in stored
    // order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ActionEntry* a, const ActionEntry* b) {
                       return support::to_lower(a->action.name) < support::to_lower(b->action.name);
                     });
    VoiceCommandGroupView group;
    // A key exists only because an entry was added under it, so front() always has an element. It
    // is read after sorting, so the first name decides which spelling of the app the group shows.
    const auto& first_when = entries.front()->action.when;
    group.app = first_when && first_when->app ? *first_when->app : key;
    group.everywhere = key.empty();
    if (group.everywhere) {
      group.label = "Everywhere";
    } else {
      // The key is already lower case and fits the map directly; the fallback uses the spelling as
      // written, as label_for does.
      auto named = app_names.find(key);
      group.label = named != app_names.end() ? named->second : app_display_name(group.app);
    }
    for (const ActionEntry* entry : entries) {
      group.rows.push_back(voice_command_row(*entry, false, {}, app_names, now));
    }
    groups.push_back(std::move(group));
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const VoiceCommandGroupView& a, const VoiceCommandGroupView& b) {
                     // Only one group can have the empty key, so this places it first and leaves
                     // the others to their labels. Different apps with equal labels stay in the
                     // byte order of their identifiers.
                     if (a.everywhere != b.everywhere) return a.everywhere;
                     return support::to_lower(a.label) < support::to_lower(b.label);
                   });
  return groups;
}

telso::Value to_telso_value(const VoiceCommandRowView& r) {
  using telso::Value;
  std::vector<Value> phrases, steps;
  for (const VoicePhraseView& p : r.phrases) {
    phrases.push_back(Value::record({Value::text(p.text), Value::boolean(p.learned)}));
  }
  for (const VoiceStepView& s : r.steps) {
    steps.push_back(
        Value::record({Value::text(s.kind), Value::text(s.value), Value::text(s.description)}));
  }
  // The values carry no field names and follow the declaration order of VoiceCommandRowView. A
  // reader has to expect the same order, so a change here must be matched there.
  return Value::record(
      {Value::text(r.path), Value::text(r.file_name), Value::text(r.name), Value::text(r.app),
       Value::text(r.label), Value::text(r.url), text_list_value(r.say), text_list_value(r.learned),
       Value::text(r.phrases_text), Value::text(r.steps_text), text_list_value(r.collisions),
       Value::text(r.origin), Value::boolean(r.proposed), Value::text(r.menu_item),
       Value::list(std::move(phrases)), Value::list(std::move(steps)), Value::text(r.search_text)});
}

telso::Value to_telso_value(const VoiceCommandGroupView& g) {
  using telso::Value;
  std::vector<Value> rows;
  for (const VoiceCommandRowView& r : g.rows) rows.push_back(to_telso_value(r));
  return Value::record({Value::text(g.app), Value::text(g.label), Value::boolean(g.everywhere),
                        Value::list(std::move(rows))});
}

}  // namespace sonvale
