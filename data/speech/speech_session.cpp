/*
 * Keeps speech recognition going across a row of recognition tasks and turns their results into
 * callbacks. `append_pcm` feeds audio to the current request, and `recog_invoke` receives results,
 * commits text and starts the next task when one ends. `static_rollover_check` replaces a task
 * that has run long. `buffer_mutex` guards the request, task and text, and `generation` numbers
 * the tasks, so a late result from a replaced one is dropped. Three flags end a session by
 * degrees: `halted` stops audio and restarts, `finishing` makes the next task end the last, and
 * `stopped` has results ignored.
 */
#include "data/speech/speech_session.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/automation_mode.h"
#include "support/named_thread.h"

namespace sonvale {

namespace {

using namespace std::chrono_literals;

constexpr size_t kMaxContextualStrings = 128;

bool blank(std::string_view s) {
  return join_segments(s, "").empty();
}

std::shared_ptr<platform::RecognitionRequest> make_request(
    const platform::SpeechRecognizer& recognizer, const std::vector<std::string>& contextual) {
  auto request = std::make_shared<platform::RecognitionRequest>();
  request->options.should_report_partial_results = true;
  if (recognizer.supports_on_device_recognition()) {
    request->options.requires_on_device_recognition = true;
  }
  if (request->responds_to_adds_punctuation()) request->options.adds_punctuation = true;
  size_t n = std::min(contextual.size(), kMaxContextualStrings);
  request->options.contextual_strings.assign(contextual.begin(), contextual.begin() + n);
  return request;
}

void recog_invoke(const std::weak_ptr<SessionCore>& weak, uint64_t generation,
                  const platform::RecognitionResult* result,
                  const std::optional<std::string>& error);

platform::RecognitionHandler handler_for(const std::shared_ptr<SessionCore>& core,
                                         uint64_t generation) {
  // Weak, so that a task still finishing does not keep an ended session.
  std::weak_ptr<SessionCore> weak = core;
  return [weak, generation](const platform::RecognitionResult* result,
                            const std::optional<std::string>& error) {
    recog_invoke(weak, generation, result, error);
  };
}

void recog_invoke(const std::weak_ptr<SessionCore>& weak, uint64_t generation,
                  const platform::RecognitionResult* result,
                  const std::optional<std::string>& error) {
  auto core = weak.lock();
  if (!core || core->stopped.load()) return;

  std::string text = result ? result->formatted_string : std::string();
  bool is_final = result && result->is_final;
  bool task_ended = error.has_value() || is_final;
  std::vector<TranscriptSegment> words;
  std::optional<DictationTiming> timing;
  if (result) {
    for (const auto& seg : result->segments) {
      if (core->meeting_mode) {
        words.push_back({seg.substring, seg.timestamp, seg.timestamp + seg.duration});
      } else if (seg.duration > 0) {
        // The span runs from the start of the first segment with a length to the end of the last:
        // 0.5 + 0.3 and 0.9 + 0.4 give 0.5 to 1.3.
        if (!timing) timing = DictationTiming{seg.timestamp, 0};
        timing->last_end = seg.timestamp + seg.duration;
      }
    }
  }
  bool timed = std::any_of(words.begin(), words.end(),
                           [](const TranscriptSegment& w) { return w.start < w.end; });

  std::string display, committed_out;
  {
    std::lock_guard lock(core->buffer_mutex);
    BufferState& b = core->buffer;
    // Checked under the lock in which `spawn_recognition_task` raises the number, so a replaced
    // task cannot change the new one's text.
    if (b.generation != generation) return;
    for (auto& w : words) {
      // Segment times count from the start of the task's audio; with a base of 1000 a word at 1.5
      // moves to 1001.5.
      w.start += b.time_base;
      w.end += b.time_base;
    }
    display = core->meeting_mode ? merge_recognition_partial(b.committed, b.partial, text)
                                 : b.dictation_update(text, timing);
    if (task_ended || timed) committed_out = b.commit(core->meeting_mode);
  }

  // The callbacks run with the buffer lock released, as one that reaches back into the session
  // would otherwise lock it twice.
  const auto& cb = core->callbacks;
  bool finishing = core->finishing.load();
  // Text goes out one way only: timed words through `on_words`, and text that `on_final` is to
  // carry is not sent as a partial too.
  if (timed) {
    if (cb.on_words) cb.on_words(words);
  } else if (!blank(text) && !(is_final && finishing) &&
             (!core->meeting_mode || committed_out.empty())) {
    if (cb.on_partial) cb.on_partial(display);
  }
  if (!task_ended) return;

  if (!finishing) {
    if (core->meeting_mode && !timed) {
      auto kept = filter_speech_error(error);
      if ((!committed_out.empty() || kept) && cb.on_final) cb.on_final(committed_out, kept);
    }
    if (core->halted.load()) return;
    // A task that brought text restarts freely; one that ended with nothing draws on the retry
    // budget, so a recogniser that keeps failing is not restarted without end.
    bool produced = core->meeting_mode ? !committed_out.empty() : !blank(text);
    bool restart = produced;
    if (!restart) {
      std::lock_guard lock(core->retry_mutex);
      restart = core->retry.allow(core->clock->now());
    }
    if (restart) {
      spawn_recognition_task(core, generation);
    } else {
      core->halted.store(true);
      if (cb.on_final) cb.on_final("", std::string(speech_message::kRepeatedlyStopped));
    }
    return;
  }

  if (core->meeting_mode) {
    // The last words reach the callbacks before the session counts as done.
    if (!timed && !committed_out.empty() && cb.on_final) cb.on_final(committed_out, std::nullopt);
    core->final_delivered.store(true);
  } else {
    deliver_dictation_final(*core, error);
  }
}

// The request audio goes to now, taken under the buffer lock.
std::shared_ptr<platform::RecognitionRequest> current_request(SessionCore& core) {
  std::lock_guard lock(core.buffer_mutex);
  return core.buffer.request;
}

// Tells the current request that no more audio comes.
void end_current_audio(SessionCore& core) {
  if (auto request = current_request(core)) request->end_audio();
}

}  // namespace

// Restarts at 0, 1, 2 and 3 s count 0, 1, 2 and 3, and the fourth is refused. A gap of 3 s or more
// begins again at 0. The time is noted even for a refusal.
bool RetryBudget::allow(SpeechClock::Instant now) {
  bool quick = last_restart && now - *last_restart < 3s;
  last_restart = now;
  if (!quick) {
    quick_restarts = 0;
    return true;
  }
  if (quick_restarts < 255) ++quick_restarts;
  return quick_restarts < 3;
}

std::string recognizer_locale_identifier(std::string_view locale) {
  if (blank(locale)) return "en-US";
  std::string id(locale);
  std::replace(id.begin(), id.end(), '_', '-');
  return id;
}

void request_speech_authorization(platform::SpeechBackend& backend) {
  if (platform::is_automation_mode()) return;
  if (backend.authorization_status() != platform::SpeechAuthorizationStatus::NotDetermined) return;
  // The answer is read again when the next session starts.
  backend.request_authorization([](platform::SpeechAuthorizationStatus) {});
}

support::Result<std::shared_ptr<SessionCore>, std::string> recognition_core(
    std::string_view locale, std::vector<std::string> contextual_strings, bool meeting_mode,
    SpeechCallbacks callbacks, std::shared_ptr<platform::SpeechBackend> backend,
    std::shared_ptr<SpeechClock> clock) {
  using Status = platform::SpeechAuthorizationStatus;
  if (!backend) return support::Err{std::string(speech_message::kFrameworkUnavailable)};
  switch (backend->authorization_status()) {
    case Status::Denied:
    case Status::Restricted:
      return support::Err{std::string(speech_message::kNotAuthorized)};
    case Status::NotDetermined:
      // An open question does not stop this session: permission is asked for and the core is built
      // all the same.
      request_speech_authorization(*backend);
      break;
    case Status::Authorized:
      break;
  }
  auto recognizer =
      platform::SpeechRecognizer::create(backend, recognizer_locale_identifier(locale));
  if (!recognizer) return support::Err{std::string(speech_message::kNoRecognizer)};

  auto core = std::make_shared<SessionCore>();
  core->locale = std::string(locale);
  core->contextual_strings = std::move(contextual_strings);
  core->callbacks = std::move(callbacks);
  core->recognizer = std::move(recognizer);
  core->clock = clock ? std::move(clock) : SpeechClock::system();
  auto now = core->clock->now();
  // A second back, so the first buffer passes the 32 ms limit in `append_pcm`. The other two start
  // at now, so silence is counted from the session's start.
  core->last_level_report = now - 1s;
  core->last_signal = now;
  core->last_voice = now;
  core->meeting_mode = meeting_mode;
  return core;
}

// Swaps the running task for a new one in three steps: state and number change under the lock, the
// task is made without it, and a second lock stores the task if nothing changed meanwhile.
void spawn_recognition_task(const std::shared_ptr<SessionCore>& core,
                            uint64_t expected_generation) {
  if (!core->recognizer || core->stopped.load() || core->finishing.load() || core->halted.load()) {
    return;
  }
  auto fresh = make_request(*core->recognizer, core->contextual_strings);
  std::string flushed;
  uint64_t generation;
  std::shared_ptr<platform::RecognitionRequest> old_request, task_request;
  std::shared_ptr<platform::RecognitionTask> old_task;
  {
    std::lock_guard lock(core->buffer_mutex);
    BufferState& b = core->buffer;
    // An ended task and a roll-over can both ask with generation 4; the first makes it 5, and the
    // second finds 5 and does nothing, so one task is started, not two.
    if (b.generation != expected_generation || core->halted.load()) return;
    flushed = b.commit(core->meeting_mode);
    generation = ++b.generation;
    // The base is then the time of the switch, not now, since the request's audio begins there;
    // with now, words would be stamped too late.
    if (b.pending_switch) {
      // A roll-over already installed a request, which has been taking the
      // audio since; the new task starts on it.
      b.time_base = *b.pending_switch;
      b.pending_switch.reset();
    } else {
      b.time_base = core->clock->cf_now();
      old_request = std::exchange(b.request, fresh);
    }
    task_request = b.request;
    old_task = std::move(b.task);
  }
  // The raised number cuts off the old task's later results, so a meeting's text committed here is
  // handed on now.
  if (core->meeting_mode && !flushed.empty() && core->callbacks.on_final) {
    core->callbacks.on_final(flushed, std::nullopt);
  }
  // Made without the lock, because the handler takes the same mutex and could be called before
  // this returns.
  auto task = core->recognizer->recognition_task(task_request, handler_for(core, generation));
  bool keep;
  {
    std::lock_guard lock(core->buffer_mutex);
    // Another replacement or a stop may have come between the two locks; the new task is then
    // cancelled, as the buffer will not hold it.
    keep = core->buffer.generation == generation && !core->stopped.load();
    if (keep) core->buffer.task = task;
  }
  if (!keep) task->cancel();
  if (old_request) old_request->end_audio();
  if (old_task) old_task->finish();
}

void static_rollover_check(const std::shared_ptr<SessionCore>& core) {
  double now_cf = std::round(core->clock->cf_now() * 1000.0) / 1000.0;
  if (!core->meeting_mode) {
    uint64_t generation;
    double time_base;
    {
      std::lock_guard lock(core->buffer_mutex);
      generation = core->buffer.generation;
      time_base = core->buffer.time_base;
    }
    if (now_cf - time_base >= 45.0) spawn_recognition_task(core, generation);
    return;
  }
  SpeechClock::Instant last_voice;
  {
    std::lock_guard lock(core->voice_mutex);
    last_voice = core->last_voice;
  }
  bool quiet = core->clock->now() - last_voice >= 400ms;

  bool spawn = false;
  uint64_t generation;
  std::shared_ptr<platform::RecognitionRequest> old_request;
  {
    std::lock_guard lock(core->buffer_mutex);
    BufferState& b = core->buffer;
    double d = now_cf - b.time_base;
    bool pause = b.partial.empty() && quiet;
    // At 40 s a switch waits for a pause, meaning an empty partial and 400 ms without voice; at 52
    // s it comes even in mid-sentence.
    bool due = b.pending_switch || d >= 52.0 || (d >= 38.0 && pause);
    if (!due || core->halted.load() || core->finishing.load()) return;
    generation = b.generation;
    // The old task's final normally starts the next task, and this is the fallback. After a switch
    // at 100 s a check at 102 s still waits, while one at 102.1 s starts it.
    if (b.pending_switch) {
      // The old task's final result did not come.
      spawn = now_cf - *b.pending_switch > 2.0;
    } else {
      // The fresh request takes the audio from now on, while the old task
      // finishes what it already has.
      b.pending_switch = now_cf;
      old_request =
          std::exchange(b.request, make_request(*core->recognizer, core->contextual_strings));
    }
  }
  // Ending the old request lets its task come to the final result that leads `recog_invoke` to the
  // next task.
  if (old_request) old_request->end_audio();
  if (spawn) spawn_recognition_task(core, generation);
}

void finish_task(const std::shared_ptr<SessionCore>& core) {
  auto& clock = *core->clock;
  // Both waits share the 2 s: a switch that takes 1.5 s leaves 0.5 s for the final result. The
  // switch is awaited first, since `finishing` stops `spawn_recognition_task` and the audio
  // gathered in the new request would get no task.
  auto deadline = clock.now() + 2s;
  auto switch_pending = [&] {
    std::lock_guard lock(core->buffer_mutex);
    return core->buffer.pending_switch.has_value();
  };
  while (switch_pending() && clock.now() < deadline) clock.sleep_for(10ms);
  // Set before `halted`: a final that arrived with only `halted` set would take the restart branch
  // and return without setting `final_delivered`.
  core->finishing.store(true);
  core->halted.store(true);
  end_current_audio(*core);
  while (!core->final_delivered.load() && clock.now() < deadline) clock.sleep_for(10ms);
  core->stopped.store(true);
}

void stop_session_audio(SessionCore& core, bool cancel) {
  core.halted.store(true);
  std::shared_ptr<platform::RecognitionRequest> request;
  std::shared_ptr<platform::RecognitionTask> task;
  {
    std::lock_guard lock(core.buffer_mutex);
    request = std::move(core.buffer.request);
    task = std::move(core.buffer.task);
  }
  if (request) request->end_audio();
  if (cancel && task) task->cancel();
}

BufferLevel buffer_level(const platform::AudioPcmBuffer& buffer, bool single_channel) {
  BufferLevel best;
  uint32_t channels = (single_channel || buffer.interleaved()) ? 1 : buffer.channel_count();
  for (uint32_t c = 0; c < channels; ++c) {
    auto samples = buffer.channel(c);
    double sum = 0;
    bool any = false;
    for (float s : samples) {
      sum += static_cast<double>(s) * s;
      any = any || s != 0.0f;
    }
    double level = 0;
    if (any) {
      // Steady samples of 0.05 give 0.6, and faint ones of 0.001 give 0.012, raised to 0.02. A
      // level of 0 thus means exact zeros or no samples, and the division is not reached with a
      // size of 0.
      level = std::clamp(std::sqrt(sum / static_cast<double>(samples.size())) * 12.0, 0.02, 1.0);
    }
    if (level > best.level) best = {level, c};
  }
  return best;
}

void append_pcm(SessionCore& core, const platform::AudioPcmBuffer& buffer) {
  if (core.halted.load() || core.stopped.load()) return;
  std::shared_ptr<platform::RecognitionRequest> request = current_request(core);
  BufferLevel level = buffer_level(buffer, core.single_channel);
  if (request) {
    // More than two separate channels are cut down to the loudest one of this buffer; the full
    // buffer goes on where no copy can be made.
    if (core.meeting_mode && !buffer.interleaved() && buffer.channel_count() > 2) {
      auto loudest = buffer.channel(level.channel);
      auto copy =
          mono_pcm(loudest.data(), static_cast<uint32_t>(loudest.size()), buffer.sample_rate());
      request->append_audio_pcm_buffer(copy ? *copy : buffer);
    } else {
      request->append_audio_pcm_buffer(buffer);
    }
  }
  auto now = core.clock->now();
  {
    std::lock_guard lock(core.level_mutex);
    // A buffer within 32 ms of the last report has already gone to the request, but it skips the
    // voice and signal times as well as the level.
    if (now - core.last_level_report < 32ms) return;
    core.last_level_report = now;
  }
  // Any sound at all is raised to 0.02, so voice must exceed that, while a signal is anything but
  // exact zeros.
  if (level.level > 0.02) {
    std::lock_guard lock(core.voice_mutex);
    core.last_voice = now;
  }
  if (level.level > 0) {
    std::lock_guard lock(core.signal_mutex);
    core.last_signal = now;
  }
  if (core.callbacks.on_level) core.callbacks.on_level(level.level);
}

std::optional<platform::AudioPcmBuffer> mono_pcm(const float* samples, uint32_t count,
                                                 double sample_rate) {
  auto buffer = platform::AudioPcmBuffer::make(sample_rate, 1, count);
  if (!buffer) return std::nullopt;
  buffer->set_frame_length(count);
  std::copy(samples, samples + count, buffer->channel(0).begin());
  return buffer;
}

void deliver_dictation_final(SessionCore& core, const std::optional<std::string>& error) {
  // The recogniser's final and the finishing thread can both come here; the exchange lets one
  // through.
  if (core.final_delivered.exchange(true)) return;
  std::string text;
  {
    std::lock_guard lock(core.buffer_mutex);
    text = core.buffer.display();
  }
  std::optional<std::string> kept;
  if (text.empty()) kept = filter_speech_error(error);
  if (core.callbacks.on_final) core.callbacks.on_final(text, kept);
}

void finish_dictation(const std::shared_ptr<SessionCore>& core) {
  core->finishing.store(true);
  // The task is not cancelled: the recogniser can still deliver its final.
  core->halted.store(true);
  end_current_audio(*core);
  // The thread's own share of the core keeps it alive once the thread is detached.
  auto finisher = support::start_named_thread("studio.quenlit.sonvale.speech-finish", [core] {
    auto& clock = *core->clock;
    auto deadline = clock.now() + 800ms;
    while (clock.now() < deadline && !core->final_delivered.load() && !core->stopped.load()) {
      clock.sleep_for(25ms);
    }
    if (!core->stopped.load()) deliver_dictation_final(*core, std::nullopt);
    std::shared_ptr<platform::RecognitionTask> task;
    {
      std::lock_guard lock(core->buffer_mutex);
      task = core->buffer.task;
    }
    if (task) task->finish();
  });
  if (finisher) {
    finisher->detach();
  } else {
    // Without the thread the final text is delivered at once.
    deliver_dictation_final(*core, std::nullopt);
  }
}

void cancel_dictation(SessionCore& core) {
  // Set first, so that results brought on by the cancel are ignored and a finishing thread still
  // waiting delivers nothing.
  core.stopped.store(true);
  stop_session_audio(core, true);
}

}  // namespace sonvale
