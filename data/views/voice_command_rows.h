// The voice-command rows of the home screen and settings: one row per
// stored action, and the user's actions grouped by their application.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "data/model/cf_date.h"
#include "data/voice/action_library.h"
#include "plan/value.h"

namespace sonvale {

struct VoicePhraseView {
  std::string text;
  bool learned = false;

  friend bool operator==(const VoicePhraseView&, const VoicePhraseView&) = default;
};

struct VoiceStepView {
  std::string kind;
  std::string value;
  std::string description;

  friend bool operator==(const VoiceStepView&, const VoiceStepView&) = default;
};

struct VoiceCommandRowView {
  std::string path;
  std::string file_name;
  std::string name;
  std::string app;
  std::string label;
  std::string url;
  std::vector<std::string> say;
  std::vector<std::string> learned;
  std::string phrases_text;
  std::string steps_text;
  std::vector<std::string> collisions;
  std::string origin;
  bool proposed = false;
  std::string menu_item;
  std::vector<VoicePhraseView> phrases;
  std::vector<VoiceStepView> steps;
  std::string search_text;

  friend bool operator==(const VoiceCommandRowView&, const VoiceCommandRowView&) = default;
};

struct VoiceCommandGroupView {
  std::string app;
  std::string label;
  bool everywhere = false;
  std::vector<VoiceCommandRowView> rows;

  friend bool operator==(const VoiceCommandGroupView&, const VoiceCommandGroupView&) = default;
};

// Lower-case bundle identifier -> application name.
using AppNames = std::map<std::string, std::string>;

VoiceCommandRowView voice_command_row(const ActionEntry& entry, bool proposed,
                                      std::vector<std::string> collisions,
                                      const AppNames& app_names, CfDate now);

// The actions grouped by their lower-cased `when` app ("Everywhere" for
// those without one, listed first), each group sorted by lower-cased name,
// the groups by lower-cased label.
std::vector<VoiceCommandGroupView> voice_command_groups(const std::vector<ActionEntry>& actions,
                                                        const AppNames& app_names, CfDate now);

// The path's last component when it is a plain file name in UTF-8, else
// `fallback`.
std::string file_name_or(const std::filesystem::path& path, std::string_view fallback);

telso::Value to_telso_value(const VoiceCommandRowView& row);
telso::Value to_telso_value(const VoiceCommandGroupView& group);

}  // namespace sonvale
