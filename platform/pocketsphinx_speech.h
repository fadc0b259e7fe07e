// PocketsphinxSpeechBackend: the offline recogniser of this machine, with
// the US English model of the Debian packages.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/speech_recognizer.h"

namespace platform {

class PocketsphinxSpeechBackend : public SpeechBackend {
 public:
  // Where the Debian package installs the model.
  static constexpr const char* kModelDirectory = "/usr/share/pocketsphinx/model/en-us";

  PocketsphinxSpeechBackend();
  ~PocketsphinxSpeechBackend() override;

  // No permission system stands in front of it.
  SpeechAuthorizationStatus authorization_status() override {
    return SpeechAuthorizationStatus::Authorized;
  }
  void request_authorization(std::function<void(SpeechAuthorizationStatus)> done) override {
    if (done) done(SpeechAuthorizationStatus::Authorized);
  }
  // US English ("en-US", or "en") while the model is installed.
  bool supports_locale(std::string_view identifier) override;
  bool supports_on_device_recognition() override { return true; }
  std::unique_ptr<SpeechDecoder> start_decoder(const RecognitionRequestOptions& options) override;

  struct Pool;

 private:
  std::shared_ptr<Pool> pool_;
};

}  // namespace platform
