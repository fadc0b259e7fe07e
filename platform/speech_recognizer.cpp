/*
 * Audio goes from the appending thread through a request's locked buffer list to a detached thread
 * per task, which feeds the decoder and posts its reports to a serial queue, where the handler
 * runs. The recogniser starts these threads and supplies the queue. A task handle reaches its
 * thread only through the shared Run: cancelling sets a flag and then wakes the request, while
 * finishing ends the request's audio.
 */
#include "platform/speech_recognizer.h"

#include <pthread.h>

#include <cmath>
#include <thread>

#include "support/check.h"

namespace platform {

// --- AudioPcmBuffer ---

std::optional<AudioPcmBuffer> AudioPcmBuffer::make(double sample_rate, uint32_t channel_count,
                                                   uint32_t frame_capacity) {
  if (channel_count == 0 || !std::isfinite(sample_rate) || sample_rate <= 0) return std::nullopt;
  return AudioPcmBuffer(sample_rate, channel_count, frame_capacity);
}

// Room for the full capacity of each channel is zero-filled up front. The product is computed as
// size_t so that it does not wrap at 32 bits.
AudioPcmBuffer::AudioPcmBuffer(double rate, uint32_t channels, uint32_t capacity)
    : sample_rate_(rate),
      channel_count_(channels),
      frame_capacity_(capacity),
      samples_(static_cast<size_t>(channels) * capacity, 0.0f) {}

void AudioPcmBuffer::set_frame_length(uint32_t n) {
  support::expect(n <= frame_capacity_, "frame length within the buffer's capacity");
  frame_length_ = n;
}

// Channels are spaced by capacity, not by length: with capacity 1024 and length 480, channel 1
// starts at sample 1024 and spans 480 samples. The span is empty until a frame length is set.
std::span<float> AudioPcmBuffer::channel(uint32_t c) {
  support::expect(c < channel_count_, "channel index within the buffer's channels");
  return {samples_.data() + static_cast<size_t>(c) * frame_capacity_, frame_length_};
}

std::span<const float> AudioPcmBuffer::channel(uint32_t c) const {
  support::expect(c < channel_count_, "channel index within the buffer's channels");
  return {samples_.data() + static_cast<size_t>(c) * frame_capacity_, frame_length_};
}

// --- RecognitionRequest ---

void RecognitionRequest::append_audio_pcm_buffer(const AudioPcmBuffer& buffer) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    pending_.push_back(buffer);
  }
  changed_.notify_all();
}

void RecognitionRequest::end_audio() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

// A wake wins over waiting audio, and audio wins over the end. So a cancelled task stops with
// buffers still queued, while a finished one drains them first. `out` is set only when Buffer is
// returned.
RecognitionRequest::Take RecognitionRequest::take(std::optional<AudioPcmBuffer>& out) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return woken_ || next_ < pending_.size() || ended_; });
  if (woken_) {
    // Wakes that arrive before this point merge into one.
    woken_ = false;
    return Take::Woken;
  }
  if (next_ < pending_.size()) {
    out = std::move(pending_[next_++]);
    // Taken slots stay in the vector until the reader catches up, which avoids shifting the rest.
    // With three pending, next_ goes to 1, then 2, then 3, where the list is cleared and next_
    // returns to 0.
    if (next_ == pending_.size()) {
      pending_.clear();
      next_ = 0;
    }
    return Take::Buffer;
  }
  return Take::Ended;
}

void RecognitionRequest::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  changed_.notify_all();
}

// --- RecognitionTask ---

struct RecognitionTask::Run {
  std::shared_ptr<RecognitionRequest> request;
  std::unique_ptr<SpeechDecoder> decoder;
  // Held here so that a running task keeps its queue even if the recogniser is given another one.
  std::shared_ptr<SerialQueue> queue;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> finishing{false};
  // True does not mean that the handler has heard the last report, since it runs later on the
  // queue.
  std::atomic<bool> done{false};

  // Hands the events to the queue; the handler is shared by the posted jobs
  // and released with the last of them.
  void deliver(const std::shared_ptr<RecognitionHandler>& handler,
               std::vector<DecoderEvent>& events) {
    // Each event moves into its own job, so the result pointer given to the handler is valid only
    // during that call.
    for (auto& e : events) {
      queue->post(
          [handler, e = std::move(e)] { (*handler)(e.result ? &*e.result : nullptr, e.error); });
    }
    events.clear();
  }

  static bool ends_task(const DecoderEvent& e) {
    return e.error.has_value() || (e.result && e.result->is_final);
  }

  void body(std::shared_ptr<RecognitionHandler> handler) {
    std::vector<DecoderEvent> events;
    auto finish_with = [&](std::vector<DecoderEvent>& last) {
      // Whatever the decoder says, the task's last report ends it.
      bool ended = false;
      for (const auto& e : last) ended = ended || ends_task(e);
      if (!ended) last.push_back({std::nullopt, std::string(kNoSpeechError)});
      // Nothing after the ending report.
      size_t keep = 0;
      while (keep < last.size() && !ends_task(last[keep])) ++keep;
      // An ending report is certain to exist by now, so keep is a valid index. For partial, final,
      // partial, keep is 1 and two reports remain.
      last.resize(keep + 1);
      done.store(true);
      deliver(handler, last);
    };
    // Delivers what the decoder reported, up to and with a report that ends
    // the task; true when one did.
    auto deliver_reports = [&] {
      bool ended = false;
      for (size_t i = 0; i < events.size(); ++i) {
        if (ends_task(events[i])) {
          events.resize(i + 1);
          done.store(true);
          ended = true;
          break;
        }
      }
      deliver(handler, events);
      return ended;
    };
    decoder->start(events);
    if (deliver_reports()) return;
    while (true) {
      // Tested before every wait, which also covers a cancel that came before this thread got
      // going.
      if (cancelled.load()) {
        events.clear();
        events.push_back({std::nullopt, std::string(kCanceledError)});
        done.store(true);
        deliver(handler, events);
        return;
      }
      std::optional<AudioPcmBuffer> buffer;
      auto took = request->take(buffer);
      if (took == RecognitionRequest::Take::Woken) continue;
      // A cancel may arrive while a buffer is being taken; that buffer is then dropped without
      // being decoded.
      if (cancelled.load()) continue;
      if (took == RecognitionRequest::Take::Buffer) {
        decoder->feed(*buffer, events);
        if (deliver_reports()) return;
        continue;
      }
      decoder->end(events);
      finish_with(events);
      return;
    }
  }
};

RecognitionTask::~RecognitionTask() {
  finish();
}

void RecognitionTask::cancel() {
  // The flag must be set before the wake, or the thread could wake, find nothing cancelled and go
  // back to waiting.
  run_->cancelled.store(true);
  run_->request->wake();
}

void RecognitionTask::finish() {
  // Audio already appended is still recognised: the task drains the request
  // before it ends.
  if (run_->finishing.exchange(true)) return;
  run_->request->end_audio();
}

bool RecognitionTask::is_done() const {
  return run_->done.load();
}

// --- SpeechRecognizer ---

std::shared_ptr<SpeechRecognizer> SpeechRecognizer::create(std::shared_ptr<SpeechBackend> backend,
                                                           std::string_view locale_identifier) {
  if (!backend || !backend->supports_locale(locale_identifier)) return nullptr;
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<SpeechRecognizer>(
      new SpeechRecognizer(std::move(backend), std::string(locale_identifier)));
}

SpeechRecognizer::SpeechRecognizer(std::shared_ptr<SpeechBackend> backend, std::string locale)
    : backend_(std::move(backend)), locale_(std::move(locale)) {}

bool SpeechRecognizer::supports_on_device_recognition() const {
  return backend_->supports_on_device_recognition();
}

void SpeechRecognizer::set_queue(std::shared_ptr<SerialQueue> queue) {
  std::lock_guard lock(mutex_);
  queue_ = std::move(queue);
}

std::shared_ptr<SerialQueue> SpeechRecognizer::queue() const {
  std::lock_guard lock(mutex_);
  return queue_;
}

std::shared_ptr<RecognitionTask> SpeechRecognizer::recognition_task(
    std::shared_ptr<RecognitionRequest> request, RecognitionHandler handler) {
  std::shared_ptr<SerialQueue> q;
  {
    std::lock_guard lock(mutex_);
    // Made on first need under the lock, so tasks started at the same time share one queue.
    if (!queue_) queue_ = std::make_shared<SerialQueue>("speech-results");
    q = queue_;
  }
  auto run = std::make_shared<RecognitionTask::Run>();
  run->request = std::move(request);
  // The decoder is created on the caller's thread, but its start, feed and end calls are made on
  // the task's thread.
  run->decoder = backend_->start_decoder(run->request->options);
  run->queue = std::move(q);
  std::shared_ptr<RecognitionTask> task(new RecognitionTask());
  task->run_ = run;
  auto shared_handler = std::make_shared<RecognitionHandler>(std::move(handler));
  // The thread owns the Run and the handler jointly, so it can outlive both the task handle and
  // the recogniser.
  std::thread([run, shared_handler]() mutable {
    pthread_setname_np(pthread_self(), "speech-task");
    run->body(std::move(shared_handler));
    // The decoder may hold a large model; give it back before the thread ends.
    run->decoder.reset();
  }).detach();
  return task;
}

}  // namespace platform
