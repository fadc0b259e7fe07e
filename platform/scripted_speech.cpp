/*
 * Turns a script text into lists of timed events and plays them back as a speech recogniser.
 * parse_speech_script builds the SpeechScript, and ScriptedSpeechBackend gives the next unused
 * task to each decoder it starts, noting what it was asked under a mutex. A decoder then needs no
 * audio content: it counts the buffers it is fed and releases each event when its count is
 * reached, and end releases those kept for the end of the audio.
 */
#include "platform/scripted_speech.h"

#include <charconv>
#include <cstdlib>

namespace platform {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Splits off the first word of `s`.
std::string_view first_word(std::string_view& s) {
  // The rest is trimmed too and becomes empty after the last word, which is what ends the loops
  // that call this.
  s = trim(s);
  size_t n = s.find_first_of(" \t");
  std::string_view w = s.substr(0, n);
  s = n == std::string_view::npos ? std::string_view() : trim(s.substr(n));
  return w;
}

std::optional<double> parse_number(std::string_view s) {
  // strtod wants a terminated text.
  std::string t(s);
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  // The empty text needs its own test, since strtod would stop at its end and so seem to have read
  // all of it. Trailing characters, as in "1.5x", give none.
  if (t.empty() || end != t.c_str() + t.size()) return std::nullopt;
  return v;
}

std::optional<RecognitionResult> parse_words(std::string_view rest, bool is_final) {
  RecognitionResult r;
  r.is_final = is_final;
  while (!rest.empty()) {
    std::string_view item = first_word(rest);
    size_t a = item.find(':');
    // A missing first colon leaves b at npos as well, so one test covers both. Only the first two
    // colons split: "0.5:0.2:a:b" is the word "a:b" at 0.5 for 0.2.
    size_t b = a == std::string_view::npos ? a : item.find(':', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    auto start = parse_number(item.substr(0, a));
    auto duration = parse_number(item.substr(a + 1, b - a - 1));
    std::string_view word = item.substr(b + 1);
    if (!start || !duration || word.empty()) return std::nullopt;
    r.segments.push_back({std::string(word), *start, *duration});
    if (!r.formatted_string.empty()) r.formatted_string += ' ';
    r.formatted_string += word;
  }
  return r;
}

// Owns a copy of its task's events, so it shares nothing with the backend or with other decoders.
class ScriptedDecoder : public SpeechDecoder {
 public:
  explicit ScriptedDecoder(std::vector<SpeechScript::Event> events) : events_(std::move(events)) {}

  void start(std::vector<DecoderEvent>& out) override { fire(out); }

  void feed(const AudioPcmBuffer&, std::vector<DecoderEvent>& out) override {
    ++buffers_;
    fire(out);
  }

  void end(std::vector<DecoderEvent>& out) override {
    bool any = false;
    for (const auto& e : events_) {
      // Events still waiting for a buffer count are dropped when the audio ends.
      if (e.after) continue;
      out.push_back(e.event);
      any = true;
    }
    // Without any end event the last plain partial is repeated as the final result; if there was
    // none either, nothing is added to out.
    if (!any && !last_partial_.empty()) {
      RecognitionResult r;
      r.formatted_string = last_partial_;
      r.is_final = true;
      out.push_back({r, std::nullopt});
    }
  }

 private:
  void fire(std::vector<DecoderEvent>& out) {
    while (next_ < events_.size()) {
      const auto& e = events_[next_];
      if (!e.after) {
        ++next_;
        continue;
      }
      // Script order wins over the counts: an event that is not yet due holds back those behind
      // it. With counts 0, 2, 1 the first comes at start and the other two together at the second
      // buffer.
      if (*e.after > buffers_) break;
      // Timed words were handed out already; only plain partials stand for
      // the text the task still holds.
      if (e.event.result && e.event.result->segments.empty()) {
        last_partial_ = e.event.result->formatted_string;
      }
      out.push_back(e.event);
      ++next_;
    }
  }

  std::vector<SpeechScript::Event> events_;
  size_t next_ = 0;
  uint64_t buffers_ = 0;
  std::string last_partial_;
};

}  // namespace

support::Result<SpeechScript, std::string> parse_speech_script(std::string_view text) {
  SpeechScript script;
  size_t line_no = 0;
  auto fail = [&](std::string message) {
    return support::Err{"line " + std::to_string(line_no) + ": " + message};
  };
  while (!text.empty()) {
    // Blank lines and comments count as well, so the number in an error matches the text.
    ++line_no;
    size_t nl = text.find('\n');
    std::string_view line = trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line.front() == '#') continue;
    std::string_view rest = line;
    std::string_view word = first_word(rest);
    if (word == "authorization") {
      if (rest == "notDetermined") {
        script.authorization = SpeechAuthorizationStatus::NotDetermined;
      } else if (rest == "denied") {
        script.authorization = SpeechAuthorizationStatus::Denied;
      } else if (rest == "restricted") {
        script.authorization = SpeechAuthorizationStatus::Restricted;
      } else if (rest == "authorized") {
        script.authorization = SpeechAuthorizationStatus::Authorized;
      } else {
        return fail("unknown authorization `" + std::string(rest) + "`");
      }
    } else if (word == "unavailable") {
      script.available = false;
    } else if (word == "locales") {
      while (!rest.empty()) script.locales.emplace_back(first_word(rest));
    } else if (word == "task") {
      script.tasks.emplace_back();
    } else {
      SpeechScript::Event e;
      // For "end" the count stays unset, which is how the decoder tells these events apart.
      if (word != "end") {
        uint64_t n = 0;
        auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
        // Any word that is no directive has to be a whole number, so a misspelt directive and a
        // count such as "3x" both end here.
        if (ec != std::errc() || p != word.data() + word.size()) {
          return fail("unknown directive `" + std::string(word) + "`");
        }
        e.after = n;
      }
      if (script.tasks.empty()) return fail("event before the first `task`");
      std::string_view kind = first_word(rest);
      if (kind == "partial" || kind == "final") {
        RecognitionResult r;
        r.formatted_string = std::string(rest);
        r.is_final = kind == "final";
        e.event.result = std::move(r);
      } else if (kind == "words" || kind == "final-words") {
        auto r = parse_words(rest, kind == "final-words");
        if (!r) return fail("words are START:DURATION:WORD");
        e.event.result = std::move(*r);
      } else if (kind == "error") {
        e.event.error = std::string(rest);
      } else {
        return fail("unknown event `" + std::string(kind) + "`");
      }
      script.tasks.back().push_back(std::move(e));
    }
  }
  return script;
}

ScriptedSpeechBackend::ScriptedSpeechBackend(SpeechScript script) : script_(std::move(script)) {}

SpeechAuthorizationStatus ScriptedSpeechBackend::authorization_status() {
  std::lock_guard lock(mutex_);
  return script_.authorization;
}

void ScriptedSpeechBackend::request_authorization(
    std::function<void(SpeechAuthorizationStatus)> done) {
  SpeechAuthorizationStatus status;
  {
    std::lock_guard lock(mutex_);
    ++authorization_requests_;
    status = script_.authorization;
  }
  // Called after the lock is released, so that done may call this backend again; the mutex is not
  // recursive.
  if (done) done(status);
}

bool ScriptedSpeechBackend::supports_locale(std::string_view identifier) {
  std::lock_guard lock(mutex_);
  // Noted before the answer, so refused locales are listed too.
  asked_.emplace_back(identifier);
  if (script_.locales.empty()) return true;
  for (const auto& l : script_.locales) {
    // The match is exact: a script that lists only "en-US" refuses "en".
    if (l == identifier) return true;
  }
  return false;
}

std::unique_ptr<SpeechDecoder> ScriptedSpeechBackend::start_decoder(
    const RecognitionRequestOptions& options) {
  std::lock_guard lock(mutex_);
  started_.push_back(options);
  std::vector<SpeechScript::Event> events;
  // Copied, so the script stays whole. Once the tasks run out the decoder gets no events and
  // yields nothing, not even at the end.
  if (next_task_ < script_.tasks.size()) events = script_.tasks[next_task_];
  ++next_task_;
  return std::make_unique<ScriptedDecoder>(std::move(events));
}

std::vector<RecognitionRequestOptions> ScriptedSpeechBackend::started_tasks() const {
  std::lock_guard lock(mutex_);
  return started_;
}

std::vector<std::string> ScriptedSpeechBackend::asked_locales() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

int ScriptedSpeechBackend::authorization_requests() const {
  std::lock_guard lock(mutex_);
  return authorization_requests_;
}

}  // namespace platform
