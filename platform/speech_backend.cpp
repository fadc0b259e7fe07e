// The choice of this process's speech backend.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/pocketsphinx_speech.h"
#include "platform/scripted_speech.h"
#include "platform/speech_recognizer.h"

namespace platform {

namespace {

// An unset variable counts as empty. A bad value or script gives null instead of falling back to
// the default, so a mistyped setting does not go unnoticed.
std::shared_ptr<SpeechBackend> choose_backend() {
  const char* env = std::getenv("SONVALE_SPEECH_BACKEND");
  std::string_view choice = env ? env : "";
  if (choice.empty() || choice == "pocketsphinx") {
    return std::make_shared<PocketsphinxSpeechBackend>();
  }
  constexpr std::string_view kScript = "script:";
  if (choice.starts_with(kScript)) {
    // For "script:a.txt" the seven-character prefix is dropped and a.txt is opened.
    std::string path(choice.substr(kScript.size()));
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "speech script %s cannot be read\n", path.c_str());
      return nullptr;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto script = parse_speech_script(text.str());
    if (!script) {
      std::fprintf(stderr, "speech script %s: %s\n", path.c_str(), script.error().c_str());
      return nullptr;
    }
    if (!script->available) return nullptr;
    return std::make_shared<ScriptedSpeechBackend>(std::move(*script));
  }
  // A string view need not end in a null character, so its length is passed as the precision.
  std::fprintf(stderr, "SONVALE_SPEECH_BACKEND: unknown backend %.*s\n",
               static_cast<int>(choice.size()), choice.data());
  return nullptr;
}

}  // namespace

std::shared_ptr<SpeechBackend> speech_backend() {
  // Initialised once, even when threads race to the first call; a null result is kept as well.
  static const std::shared_ptr<SpeechBackend> backend = choose_backend();
  return backend;
}

}  // namespace platform
