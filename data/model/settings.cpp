/*
 * Turns AppSettingsState into JSON and back and saves it to disk. Reading starts from a default
 * state and overwrites the fields whose keys occur, so an absent key needs no handling; the
 * reader's error is looked at once, at the end. Writing spells the keys out again in its own
 * sequence. A new setting therefore needs a struct member, an entry in kSettingsFields, a case in
 * read_settings and a line in write_settings. save_settings_file builds the whole text before it
 * touches the file.
 */
#include "data/model/settings.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "data/model/atomic_write.h"
#include "support/json_reader.h"
#include "support/json_writer.h"
#include "support/try.h"

namespace sonvale {

namespace {

// The position of a key here is its case number in read_settings, so an entry inserted in the
// middle shifts the cases after it. The spelling must match the key in write_settings, or a saved
// value is not found again.
constexpr std::array<std::string_view, 21> kSettingsFields = {
    "microphone",
    "meeting_mode",
    "summary_cli",
    "summary_model",
    "summary_args",
    "summary_prompt",
    "hotkey",
    "locale_identifier",
    "play_sounds",
    "note_includes_computer_audio",
    "auto_captions",
    "dictionary_text",
    "pill_dock",
    "learned_seen",
    "remote_mcp_enabled",
    "remote_mcp_port",
    "remote_mcp_public_url",
    "remote_mcp_access_code",
    "remote_mcp_tunnel_slug",
    "remote_mcp_tunnel_secret",
    "remote_mcp_use_custom_url",
};
constexpr std::array<std::string_view, 2> kMicrophoneFields = {"uid", "name"};
// This table and the two key and dock tables below follow the order of their enumerators, because
// values are cast to indexes and back: MeetingMode::Ask is 1 and kMeetingModes[1] is "ask".
// Reordering one side alone changes what existing files mean, and an enumerator without a name
// would index past the end.
constexpr std::array<std::string_view, 3> kMeetingModes = {"off", "ask", "automatic"};
constexpr std::array<std::string_view, 3> kHotkeys = {"fn", "rightOption", "rightCommand"};
constexpr std::array<std::string_view, 4> kPillDocks = {"top", "bottom", "left", "right"};

// A JSON null means no chosen device. An object must hold both keys, unlike the settings around
// it, where a missing key is accepted; the flags are needed because an empty string is a valid
// value and cannot mark absence.
std::optional<MicrophonePreference> read_microphone(support::JsonReader& r) {
  if (r.read_null()) return std::nullopt;
  MicrophonePreference mic;
  bool has_uid = false, has_name = false;
  support::JsonStructReader s(r, "MicrophonePreference", kMicrophoneFields);
  while (auto f = s.next()) {
    if (*f == 0) {
      mic.uid = r.read_string();
      has_uid = true;
    } else {
      mic.name = r.read_string();
      has_name = true;
    }
  }
  if (!has_uid) s.missing(0);
  if (!has_name) s.missing(1);
  s.end();
  return mic;
}

template <typename E, size_t N>
void read_enum(support::JsonReader& r, const std::array<std::string_view, N>& names, E& out) {
  // Without a matched name the current value stays, and the cast only sees an index below N.
  if (auto v = r.read_variant(names)) out = static_cast<E>(*v);
}

}  // namespace

std::string_view meeting_mode_name(MeetingMode mode) {
  return kMeetingModes[static_cast<size_t>(mode)];
}
std::string_view hotkey_name(Hotkey hotkey) {
  return kHotkeys[static_cast<size_t>(hotkey)];
}
std::string_view pill_dock_name(PillDock dock) {
  return kPillDocks[static_cast<size_t>(dock)];
}

std::string default_locale() {
  return "en_US";
}
std::string default_summary_cli() {
  return "claude";
}

support::Result<AppSettingsState, support::JsonError> read_settings(std::string_view bytes) {
  support::JsonReader r(bytes);
  AppSettingsState s;
  support::JsonStructReader rec(r, "AppSettingsState", kSettingsFields);
  while (auto f = rec.next()) {
    switch (*f) {
      case 0:
        s.microphone = read_microphone(r);
        break;
      case 1:
        read_enum(r, kMeetingModes, s.meeting_mode);
        break;
      case 2:
        s.summary_cli = r.read_string();
        break;
      case 3:
        s.summary_model = r.read_string();
        break;
      case 4:
        s.summary_args = r.read_string();
        break;
      case 5:
        s.summary_prompt = r.read_string();
        break;
      case 6:
        read_enum(r, kHotkeys, s.hotkey);
        break;
      case 7:
        s.locale_identifier = r.read_string();
        break;
      case 8:
        s.play_sounds = r.read_bool();
        break;
      case 9:
        s.note_includes_computer_audio = r.read_bool();
        break;
      case 10:
        s.auto_captions = r.read_bool();
        break;
      case 11:
        s.dictionary_text = r.read_string();
        break;
      case 12:
        read_enum(r, kPillDocks, s.pill_dock);
        break;
      case 13:
        s.learned_seen = read_cf_date(r);
        break;
      case 14:
        s.remote_mcp_enabled = r.read_bool();
        break;
      case 15:
        // The limit is checked before the cast, which would otherwise wrap: 70000 would become
        // 4464.
        s.remote_mcp_port = static_cast<uint16_t>(r.read_unsigned(UINT16_MAX, "u16"));
        break;
      case 16:
        s.remote_mcp_public_url = r.read_string();
        break;
      case 17:
        s.remote_mcp_access_code = r.read_string();
        break;
      case 18:
        s.remote_mcp_tunnel_slug = r.read_string();
        break;
      case 19:
        s.remote_mcp_tunnel_secret = r.read_string();
        break;
      case 20:
        s.remote_mcp_use_custom_url = r.read_bool();
        break;
    }
  }
  rec.end();
  r.finish();
  // Reads inside the loop go unchecked, so the state may be half filled by now; it is handed out
  // only if no read failed.
  if (r.failed()) return support::Err{r.error()};
  return s;
}

support::Result<std::string, std::string> write_settings(const AppSettingsState& s) {
  support::JsonWriter w(support::JsonWriter::Style::Pretty);
  w.begin_object();
  // The key is written even without a microphone, as null, which read_microphone turns back into
  // an absent value.
  w.key("microphone");
  if (s.microphone) {
    w.begin_object();
    w.key("uid");
    w.string(s.microphone->uid);
    w.key("name");
    w.string(s.microphone->name);
    w.end_object();
  } else {
    w.null();
  }
  const auto text = [&](std::string_view key, const std::string& value) {
    w.key(key);
    w.string(value);
  };
  const auto flag = [&](std::string_view key, bool value) {
    w.key(key);
    w.boolean(value);
  };
  w.key("meeting_mode");
  w.string(meeting_mode_name(s.meeting_mode));
  text("summary_cli", s.summary_cli);
  text("summary_model", s.summary_model);
  text("summary_args", s.summary_args);
  text("summary_prompt", s.summary_prompt);
  w.key("hotkey");
  w.string(hotkey_name(s.hotkey));
  text("locale_identifier", s.locale_identifier);
  flag("play_sounds", s.play_sounds);
  flag("note_includes_computer_audio", s.note_includes_computer_audio);
  flag("auto_captions", s.auto_captions);
  text("dictionary_text", s.dictionary_text);
  w.key("pill_dock");
  w.string(pill_dock_name(s.pill_dock));
  w.key("learned_seen");
  // A refused date leaves the function here, and the partly built text is dropped with the writer.
  SUPPORT_TRY_STATUS(write_cf_date(w, s.learned_seen));
  flag("remote_mcp_enabled", s.remote_mcp_enabled);
  w.key("remote_mcp_port");
  w.u64(s.remote_mcp_port);
  text("remote_mcp_public_url", s.remote_mcp_public_url);
  text("remote_mcp_access_code", s.remote_mcp_access_code);
  text("remote_mcp_tunnel_slug", s.remote_mcp_tunnel_slug);
  text("remote_mcp_tunnel_secret", s.remote_mcp_tunnel_secret);
  flag("remote_mcp_use_custom_url", s.remote_mcp_use_custom_url);
  w.end_object();
  return std::move(w).take();
}

support::Status<std::string> save_settings_file(const std::filesystem::path& path,
                                                const AppSettingsState& settings) {
  // A refusal returns before atomic_write is called, so the file already on disk stays as it was.
  SUPPORT_TRY(auto bytes, write_settings(settings));
  support::AtomicWriteOptions options;
  // One of the two secrets is enough, and the tunnel slug does not count. Without a secret the
  // options keep their default permissions.
  const bool owner_only = settings.holds_secrets();
  if (owner_only) options.permissions = 0600;
  SUPPORT_TRY_STATUS(sonvale::atomic_write(path, bytes, options));
  if (owner_only) {
    // The rename kept the temporary's bits; setting them again covers a
    // file system that does not keep them. A failure here changes nothing
    // that the write did.
    while (::chmod(path.c_str(), 0600) != 0 && errno == EINTR) {
    }
  }
  return support::Unit{};
}

}  // namespace sonvale
