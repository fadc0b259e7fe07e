// ScriptedSpeechBackend: a recogniser that answers a fixed script, for tests.
//
// Script text, one directive per line ('#' starts a comment line):
//   authorization notDetermined|denied|restricted|authorized   (default authorized)
//   unavailable                 speech recognition is missing altogether
//   locales en-US de-DE         recognisers exist only for these (default: any)
//   task                        the events of the next recognition task follow
//   WHEN partial TEXT           a partial result
//   WHEN final TEXT             the final result
//   WHEN words S:D:W ...        a result whose segments have times (start S,
//                               duration D, word W); its text is the words
//   WHEN final-words S:D:W ...  the same as the final result
//   WHEN error TEXT             the task ends with this error
// WHEN is the number of audio buffers the task has received (0: at once) or
// "end" (when its audio ends). A task whose audio ends without an "end" event
// ends with its last partial text (of a result without times) as the final
// result, else with the
// platform's no-speech error; tasks beyond the script only do the latter.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/speech_recognizer.h"
#include "support/result.h"

namespace platform {

struct SpeechScript {
  struct Event {
    std::optional<uint64_t> after;  // nothing: at the end of audio
    DecoderEvent event;
  };
  SpeechAuthorizationStatus authorization = SpeechAuthorizationStatus::Authorized;
  bool available = true;
  std::vector<std::string> locales;
  std::vector<std::vector<Event>> tasks;
};

// Errors name the line: "line 3: unknown directive `x`".
support::Result<SpeechScript, std::string> parse_speech_script(std::string_view text);

class ScriptedSpeechBackend : public SpeechBackend {
 public:
  explicit ScriptedSpeechBackend(SpeechScript script);

  SpeechAuthorizationStatus authorization_status() override;
  void request_authorization(std::function<void(SpeechAuthorizationStatus)> done) override;
  bool supports_locale(std::string_view identifier) override;
  bool supports_on_device_recognition() override { return true; }
  std::unique_ptr<SpeechDecoder> start_decoder(const RecognitionRequestOptions& options) override;

  // What the tests look at: the options of every task started, the locales
  // asked for and the number of authorisation requests.
  std::vector<RecognitionRequestOptions> started_tasks() const;
  std::vector<std::string> asked_locales() const;
  int authorization_requests() const;

 private:
  mutable std::mutex mutex_;
  SpeechScript script_;
  size_t next_task_ = 0;
  std::vector<RecognitionRequestOptions> started_;
  std::vector<std::string> asked_;
  int authorization_requests_ = 0;
};

}  // namespace platform
