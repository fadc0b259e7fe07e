/*
 * Captures the audio of chosen processes and sends it as mono frames into a child's pipe.
 * `call_app_process_objects` picks the processes to tap, and `CallAudio::start` then builds the
 * tap, the aggregate device, the writer thread and the input procedure, each step needing the one
 * before. Two threads meet at the frame channel: the device's callback fills it through
 * `offer_call_input`, and `writer` empties it into the pipe. The destructor stops the callback
 * before it closes the channel, so the writer can drain what is queued.
 */
#include "data/speech/call_audio.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/speech/call_app.h"
#include "support/named_thread.h"
#include "support/uuid.h"

namespace sonvale {

namespace {

using namespace std::chrono_literals;

// Counted from the first frame that reached the pipe, not from the call to `start`.
constexpr auto kSilenceWarningAfter = 15s;

// The index counts floats, not bytes: index 3 reads bytes 12 to 15.
float sample_at(const void* data, size_t index) {
  // Copied out: the buffer's alignment is the system's business.
  float s;
  std::memcpy(&s, static_cast<const unsigned char*>(data) + 4 * index, 4);
  return s;
}

// Core Audio's real-time thread runs this: it only offers messages.
void call_input_procedure(std::span<const platform::AudioBuffer> input, void* context) {
  // The context is the address of `channel_` that `start` registers, so the `CallAudio` must stay
  // in place until the destructor has destroyed the procedure.
  if (!context) return;
  offer_call_input(*static_cast<FrameChannel*>(context), input);
}

std::string with_status(std::string_view before, platform::OsStatus status,
                        std::string_view after) {
  return std::string(before) + std::to_string(status) + std::string(after);
}

// One frame of the pipe in one write: rate, count, samples.
bool write_frame(int fd, double rate, const FrameChannel::Message& m) {
  // Sized for the largest frame, 12 + 4 * 1024 = 4108 bytes, so nothing is allocated per frame. A
  // count above `kMaxFrameSamples` would overrun it; `offer_call_input` keeps to that limit.
  std::array<unsigned char, 12 + 4 * kMaxFrameSamples> bytes;
  std::memcpy(bytes.data(), &rate, 8);
  std::memcpy(bytes.data() + 8, &m.count, 4);
  std::memcpy(bytes.data() + 12, m.samples.data(), 4 * m.count);
  // Only the used part goes out: 452 samples make 1820 bytes. The layout must stay the one
  // `read_call_frame` reads.
  return write_to_pipe(fd, bytes.data(), 12 + 4 * m.count).ok();
}

}  // namespace

support::Result<std::vector<platform::AudioObjectId>, std::string> call_app_process_objects(
    std::string_view slug, const std::vector<platform::AudioProcess>& processes) {
  std::vector<platform::AudioObjectId> objects;
  if (slug.empty()) return objects;
  for (const auto& p : processes) {
    auto app = call_app_for_bundle_id(p.bundle_id);
    // One platform can run several processes, helpers included, so the search goes on after the
    // first match.
    if (app && app->slug == slug) objects.push_back(p.object_id);
  }
  // A named platform without processes has to be an error: `start` takes an empty list as
  // "everything but this application" and would capture far more than was asked for.
  if (objects.empty()) return support::Err{std::string(call_message::kCallAppUnavailable)};
  return objects;
}

size_t offer_call_input(FrameChannel& channel, std::span<const platform::AudioBuffer> input) {
  if (input.empty() || !input[0].data) return 0;
  const platform::AudioBuffer& first = input[0];
  if (first.channels != 1 && first.channels != 2) return 0;
  // Four bytes a sample: 4096 bytes of two channels are 4096 / 4 / 2 = 512 frames. The division
  // drops an incomplete frame at the end.
  size_t frames = first.byte_size / 4 / first.channels;
  bool stereo = first.channels == 2;
  const void* second = nullptr;
  // The second buffer is paired only when it has the same byte size, so one frame index is valid
  // in both. Otherwise the first channel is used alone.
  if (!stereo && input.size() > 1 && input[1].channels == 1 &&
      input[1].byte_size == first.byte_size && input[1].data) {
    second = input[1].data;
  }
  // 2500 frames become chunks of 1024, 1024 and 452.
  for (size_t at = 0; at < frames; at += kMaxFrameSamples) {
    FrameChannel::Message* m = channel.reserve();
    // No waiting here, as the real-time thread must not block. With room for one message, 2500
    // frames answer 1024 and the other 1476 are lost.
    if (!m) return at;
    size_t n = std::min<size_t>(kMaxFrameSamples, frames - at);
    for (size_t i = 0; i < n; ++i) {
      size_t f = at + i;
      if (stereo) {
        // Averaged rather than added, so the mix can't exceed the louder channel: 0.8 and 0.4 give
        // 0.6.
        m->samples[i] = (sample_at(first.data, 2 * f) + sample_at(first.data, 2 * f + 1)) * 0.5f;
      } else if (second) {
        m->samples[i] = (sample_at(first.data, f) + sample_at(second, f)) * 0.5f;
      } else {
        m->samples[i] = sample_at(first.data, f);
      }
    }
    m->count = static_cast<uint32_t>(n);
    channel.send();
  }
  return frames;
}

support::Result<std::unique_ptr<CallAudio>, std::string> CallAudio::start(
    platform::ProcessTapHost& host, const std::vector<platform::AudioObjectId>& processes,
    int child_input, std::shared_ptr<std::atomic<bool>> stopping, OnFinal on_final,
    std::shared_ptr<SpeechClock> clock) {
  // What has been made is released by the destructor, in reverse order.
  std::unique_ptr<CallAudio> audio(new CallAudio());
  // These fields are set before the first early return, so that the destructor closes
  // `child_input` on every failure below.
  audio->host_ = &host;
  audio->child_input_ = child_input;
  audio->stopping_ = std::move(stopping);
  audio->on_final_ = std::move(on_final);
  audio->clock_ = clock ? std::move(clock) : SpeechClock::system();

  if (!host.process_taps_supported()) return support::Err{std::string(call_message::kNoTapSupport)};
  platform::TapDescription tap;
  if (!processes.empty()) {
    tap.processes = processes;
  } else {
    // An exclusive tap captures all processes except those listed, so this application's own sound
    // stays out when its process object is found.
    tap.exclusive = true;
    auto own = host.process_object_for_pid(static_cast<int32_t>(getpid()));
    if (own && *own != 0) tap.processes.push_back(*own);
  }
  tap.uuid = support::Uuid::new_v4().to_upper_string();
  tap.is_private = true;
  tap.mute_behavior = 0;
  platform::AudioObjectId tap_id = 0;
  if (auto status = host.create_process_tap(tap, tap_id); status != 0) {
    return support::Err{with_status("Couldn't capture call audio (create tap: ", status, ").")};
  }
  // The id and its flag are recorded only after success; the destructor goes by the flag, not by
  // the id's value.
  audio->tap_ = tap_id;
  audio->tap_made_ = true;
  auto format = host.tap_format(tap_id);
  if (!format) return support::Err{std::string(call_message::kTapFormatUnreadable)};

  platform::AggregateDeviceDescription device{std::string(kCallCaptureDeviceName),
                                              support::Uuid::new_v4().to_upper_string(),
                                              true,
                                              true,
                                              tap.uuid,
                                              true};
  platform::AudioObjectId device_id = 0;
  if (auto status = host.create_aggregate_device(device, device_id); status != 0) {
    return support::Err{
        with_status("Couldn't capture call audio (create aggregate device: ", status, ").")};
  }
  audio->device_ = device_id;
  audio->device_made_ = true;

  auto nominal = host.nominal_sample_rate(device_id);
  // The device's nominal rate wins over the tap's: 48000 against 44100 gives 48000. A missing,
  // zero or NaN nominal rate falls back to the tap's format.
  audio->rate_ = nominal && *nominal > 0 ? *nominal : format->sample_rate;
  // `sample_at` reads raw 32-bit floats without converting, so another format must be turned away
  // here. Writing `!(rate > 0)` catches NaN as well.
  if (format->format_id != platform::kAudioFormatLinearPcm || format->bits_per_channel != 32 ||
      !(format->format_flags & platform::kAudioFormatFlagIsFloat) || !(audio->rate_ > 0) ||
      !std::isfinite(audio->rate_)) {
    return support::Err{std::string(call_message::kUnsupportedFormat)};
  }

  // Started after `rate_` is final, since the thread reads it without a lock. The raw pointer
  // holds because the destructor joins the thread before the members go.
  auto writer =
      support::start_named_thread("sonvale.call-audio", [a = audio.get()] { a->writer(); });
  if (!writer) return support::Err{writer.error()};
  audio->writer_ = std::move(*writer);

  platform::AudioDeviceIoProcId proc = 0;
  if (auto status = host.create_io_proc(device_id, call_input_procedure, &audio->channel_, proc);
      status != 0) {
    return support::Err{with_status("Could not attach call audio (", status, ").")};
  }
  // Stored before the device starts, so a failed start still has its procedure destroyed.
  audio->proc_ = proc;
  if (auto status = host.start_device(device_id, proc); status != 0) {
    return support::Err{with_status("Could not start call audio (", status, ").")};
  }
  return audio;
}

CallAudio::~CallAudio() {
  if (proc_) {
    host_->stop_device(device_, *proc_);
    host_->destroy_io_proc(device_, *proc_);
  }
  // The writer sends what is queued, closes the child's input and ends.
  channel_.close();
  if (writer_.joinable()) writer_.join();
  // Reached with an open descriptor only when the writer never ran; a writer that ran has closed
  // it and left -1.
  if (child_input_ >= 0) ::close(child_input_);
  if (device_made_) host_->destroy_aggregate_device(device_);
  if (tap_made_) host_->destroy_process_tap(tap_);
}

void CallAudio::writer() {
  FrameChannel::Message m;
  bool heard = false, warning_shown = false;
  std::optional<SpeechClock::Instant> clock_start;
  while (channel_.receive(m)) {
    // Frames are still taken out while stopping, so the queue empties, but they are neither
    // written nor counted in the silence check.
    if (stopping_->load()) continue;
    // The frame's time is taken before the child can read it.
    auto now = clock_->now();
    // A child that has gone makes this fail; the frame is dropped.
    if (!write_frame(child_input_, rate_, m)) continue;
    // The first sound ends the silence check for good; later pauses in the call raise no warning.
    if (heard) continue;
    if (!clock_start) clock_start = now;
    // Only exact zeros are silence, so the faintest noise counts as sound. The range stops at
    // `count` because the rest of the array isn't part of this frame.
    bool sound = std::any_of(m.samples.begin(), m.samples.begin() + m.count,
                             [](float s) { return s != 0.0f; });
    if (sound) {
      heard = true;
      // An empty error text follows only a warning already sent; without one, the first sound is
      // not reported.
      if (warning_shown && on_final_) on_final_("", std::string());
    } else if (!warning_shown && now - *clock_start >= kSilenceWarningAfter) {
      warning_shown = true;
      if (on_final_) on_final_("", std::string(call_message::kNoCallAudio));
    }
  }
  // The child sees the end of its input and finishes its stream.
  ::close(child_input_);
  child_input_ = -1;
}

}  // namespace sonvale
