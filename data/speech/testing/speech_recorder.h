// Test helpers for speech sessions: a scripted recogniser, and the
// callbacks of a session written down as lines.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "data/speech/speech_session.h"
#include "platform/scripted_speech.h"

namespace sonvale {

inline std::shared_ptr<platform::ScriptedSpeechBackend> scripted(std::string_view text) {
  auto script = platform::parse_speech_script(text);
  EXPECT_TRUE(script.ok()) << (script.ok() ? "" : script.error());
  return std::make_shared<platform::ScriptedSpeechBackend>(std::move(*script));
}

// The callbacks of one session, as lines: "partial:T", "final:T|E" (E is
// "-" for none), "words:S-E:T,...".
class Recorder {
 public:
  SpeechCallbacks callbacks() {
    SpeechCallbacks cb;
    cb.on_partial = [this](std::string t) { add("partial:" + t); };
    cb.on_final = [this](std::string t, std::optional<std::string> e) {
      add("final:" + t + "|" + (e ? *e : "-"));
    };
    cb.on_words = [this](std::vector<TranscriptSegment> words) {
      std::string line = "words:";
      for (const auto& w : words) {
        line += std::to_string(w.start) + "-" + std::to_string(w.end) + ":" + w.text + ",";
      }
      add(line);
    };
    cb.on_level = [this](double level) {
      std::lock_guard lock(mutex_);
      levels_.push_back(level);
    };
    return cb;
  }

  // Waits (in real time) until `n` events have come.
  std::vector<std::string> wait_for(size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return events_.size() >= n; });
    return events_;
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<double> levels() {
    std::lock_guard lock(mutex_);
    return levels_;
  }

 private:
  void add(std::string e) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(e));
    }
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::vector<double> levels_;
};

}  // namespace sonvale
