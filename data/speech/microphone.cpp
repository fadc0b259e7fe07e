/*
 * Picks an input device, starts an audio engine on it with a tap into the session core, and judges
 * how long the input has been silent. `start_input_tap` runs the whole start and repeats it once
 * if it failed with voice processing on, with a new engine. `choose_input_device` returns nothing
 * where the default input will do, and voice processing is tried just in that case. `SignalCheck`
 * stands apart from the engine: it returns an action and leaves carrying it out to the caller.
 */
#include "data/speech/microphone.h"

#include <algorithm>

namespace sonvale {

namespace {

using platform::InputDevice;

constexpr uint32_t kTapBufferFrames = 1024;
// The platform's lowest level for ducking other audio.
constexpr int kMinimumDuckingLevel = 10;

bool built_in(const InputDevice& d) {
  return d.transport_type == platform::kTransportBuiltIn;
}
bool aggregate(const InputDevice& d) {
  return d.transport_type == platform::kTransportAggregate;
}
bool continuity(const InputDevice& d) {
  return d.transport_type == platform::kTransportContinuityWireless ||
         d.transport_type == platform::kTransportContinuityWired;
}

template <typename Pred>
const InputDevice* first(const std::vector<InputDevice>& devices, Pred pred) {
  auto it = std::find_if(devices.begin(), devices.end(), pred);
  return it == devices.end() ? nullptr : &*it;
}

// A meeting listens to the microphone the call already uses when it can,
// and keeps away from the built-in one while the lid is closed.
const InputDevice* meeting_device(const std::vector<InputDevice>& devices, bool lid_closed) {
  std::vector<const InputDevice*> candidates;
  for (const auto& d : devices) {
    if (d.running_somewhere && !aggregate(d) && !(lid_closed && built_in(d))) {
      candidates.push_back(&d);
    }
  }
  auto first_candidate = [&](auto pred) -> const InputDevice* {
    auto it = std::find_if(candidates.begin(), candidates.end(), [&](auto d) { return pred(*d); });
    return it == candidates.end() ? nullptr : *it;
  };
  // Among microphones in use the order is the default, then an external one, then a Continuity
  // one, then the built-in.
  if (!candidates.empty()) {
    if (auto d = first_candidate([](const auto& d) { return d.is_default; })) return d;
    if (auto d = first_candidate([](const auto& d) { return !built_in(d) && !continuity(d); })) {
      return d;
    }
    if (auto d = first_candidate([](const auto& d) { return !built_in(d); })) return d;
    return candidates.front();
  }
  const InputDevice* def = first(devices, [](const auto& d) { return d.is_default; });
  // With the lid closed a built-in default is passed over: the search below picks an external
  // microphone, and the default comes back only where there is none.
  if (def && !(lid_closed && built_in(*def))) return def;
  if (auto d = first(
          devices, [](const auto& d) { return !aggregate(d) && !continuity(d) && !built_in(d); })) {
    return d;
  }
  if (def) return def;
  // Here there is no default, and the search before found no external device, so a match is a
  // built-in one, even under a closed lid.
  if (auto d = first(devices, [](const auto& d) { return !aggregate(d) && !continuity(d); })) {
    return d;
  }
  return devices.empty() ? nullptr : &devices.front();
}

support::Result<std::unique_ptr<platform::AudioInputEngine>, std::string> start_once(
    const std::shared_ptr<SessionCore>& core, const MicrophoneSource& source,
    platform::AudioInputHost& host, bool& voice_processing_on) {
  voice_processing_on = false;
  auto chosen = choose_input_device(
      source, host.input_devices(),
      std::holds_alternative<MeetingMicrophoneSource>(source) && host.lid_closed());
  auto engine = host.make_engine();
  if (!engine) return support::Err{std::string(microphone_message::kUnavailable)};

  const auto* meeting = std::get_if<MeetingMicrophoneSource>(&source);
  // Set before the tap exists, as `append_pcm` reads it for the buffers it gets. The second try
  // passes false and so clears it.
  core->single_channel = meeting && meeting->voice_processing;
  if (core->single_channel && !chosen && engine->set_voice_processing_enabled(true)) {
    voice_processing_on = true;
    engine->set_other_audio_ducking(false, kMinimumDuckingLevel);
  }
  if (chosen) {
    // The id is read back, so a selection that reports success but leaves another device in place
    // counts as a failure.
    if (!engine->set_device_id(chosen->device_id) || engine->device_id() != chosen->device_id) {
      return support::Err{"Could not select " + chosen->name + "."};
    }
  }
  auto format = engine->output_format();
  // The rate test is written as a negation so that NaN is refused along with zero and negative
  // rates.
  if (!format || format->channel_count < 1 || !(format->sample_rate > 0)) {
    return support::Err{std::string(microphone_message::kNoActiveChannels)};
  }
  engine->install_tap(kTapBufferFrames, [core](const platform::AudioPcmBuffer& buffer) {
    append_pcm(*core, buffer);
  });
  engine->prepare();
  if (auto started = engine->start(); !started) {
    engine->remove_tap();
    std::string error = started.error();
    return support::Err{error.empty() ? std::string(microphone_message::kCouldNotStart) : error};
  }
  return engine;
}

}  // namespace

std::optional<InputDevice> choose_input_device(const MicrophoneSource& source,
                                               const std::vector<InputDevice>& devices,
                                               bool lid_closed) {
  const std::optional<std::string>& uid = std::visit(
      [](const auto& s) -> const std::optional<std::string>& { return s.microphone_uid; }, source);
  const InputDevice* chosen = nullptr;
  if (uid) chosen = first(devices, [&](const InputDevice& d) { return d.uid == *uid; });
  // A named device that is not in the list leaves a meeting to the automatic choice and a
  // dictation to the default input.
  if (!chosen && std::holds_alternative<MeetingMicrophoneSource>(source)) {
    chosen = meeting_device(devices, lid_closed);
  }
  if (!chosen || chosen->is_default) return std::nullopt;
  return *chosen;
}

support::Result<std::unique_ptr<platform::AudioInputEngine>, std::string> start_input_tap(
    const std::shared_ptr<SessionCore>& core, const MicrophoneSource& source,
    platform::AudioInputHost& host) {
  bool voice_processing_on = false;
  auto started = start_once(core, source, host, voice_processing_on);
  if (!started && voice_processing_on) {
    // Voice processing can keep some devices from starting: without it.
    return start_once(core, MeetingMicrophoneSource{std::nullopt, false}, host,
                      voice_processing_on);
  }
  return started;
}

void stop_input_tap(platform::AudioInputEngine& engine) {
  // The tap goes first, so that no buffer is fed to the core while the engine stops.
  engine.remove_tap();
  engine.stop();
}

SignalCheck::Action SignalCheck::step(int64_t silent_seconds) {
  if (silent_seconds < 3) {
    if (stage_ == 0) return Action::None;
    stage_ = 0;
    return Action::Clear;
  }
  int wanted = silent_seconds < 6 ? 1 : 2;
  // From stage 0 a restart comes before the warning: a first check at 10 s of silence gives
  // Restart, and the next one gives Warn. Checks at 3, 6, 7 and then 1 s give Restart, Warn, None
  // and Clear.
  if (stage_ == 0) wanted = 1;
  if (wanted == stage_) return Action::None;
  stage_ = wanted;
  return wanted == 1 ? Action::Restart : Action::Warn;
}

}  // namespace sonvale
