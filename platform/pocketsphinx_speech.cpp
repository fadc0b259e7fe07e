/*
 * Turns audio buffers into recognised words with PocketSphinx. A decoder object borrows a
 * ps_decoder_t from the pool and hands it back when destroyed. Its feed resamples the first
 * channel to 16 kHz, opens an utterance if none is open and closes it at the first pause after
 * speech; end closes what is left and marks the result final. Word times count from the start of
 * the task, using the samples already fed. Without a decoder, start reports an error and the later
 * calls do nothing.
 */
#include "platform/pocketsphinx_speech.h"

#include <pocketsphinx.h>

#include <cctype>
#include <filesystem>

#include "platform/audio_resampler.h"
#include "support/ascii_case.h"

namespace platform {

namespace {

constexpr double kDecoderRate = 16000;
// The model's feature frames per second.
constexpr double kFramesPerSecond = 100;

std::string model_path(const char* leaf) {
  return std::string(PocketsphinxSpeechBackend::kModelDirectory) + "/" + leaf;
}

bool model_present() {
  std::error_code ec;
  // With the error code overload a failed lookup counts as a missing file instead of throwing.
  return std::filesystem::exists(model_path("en-us/mdef"), ec) &&
         std::filesystem::exists(model_path("en-us.lm.bin"), ec) &&
         std::filesystem::exists(model_path("cmudict-en-us.dict"), ec);
}

// A word of the hypothesis as a person would write it: fillers and silences
// are dropped, alternative pronunciations ("read(2)") lose their mark.
std::string spoken_word(const char* raw) {
  // Drops marks such as "<sil>", "[NOISE]" and "++BREATH++"; an empty return means there is no
  // word to show.
  if (!raw || raw[0] == '<' || raw[0] == '[' || raw[0] == '+') return {};
  std::string w(raw);
  size_t paren = w.find('(');
  if (paren != std::string::npos && paren > 0) w.resize(paren);
  if (w == "NULL") return {};
  return w;
}

}  // namespace

// Held by shared pointer in the backend and in each decoder, so it outlives the backend while a
// decoder still has to give back its ps_decoder_t. The model check is made once, when the pool is
// built.
struct PocketsphinxSpeechBackend::Pool {
  std::mutex mutex;
  std::vector<ps_decoder_t*> idle;
  bool present = model_present();

  ~Pool() {
    for (auto* ps : idle) ps_free(ps);
  }

  // A decoder with the model loaded; loading is slow, so decoders of ended
  // tasks are kept for the next.
  ps_decoder_t* take() {
    {
      // The lock covers only the idle list, so a slow load does not hold up other tasks; two tasks
      // that both find it empty each load their own.
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        auto* ps = idle.back();
        idle.pop_back();
        return ps;
      }
    }
    if (!present) return nullptr;
    std::string hmm = model_path("en-us"), lm = model_path("en-us.lm.bin"),
                dict = model_path("cmudict-en-us.dict");
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(),
                                   "-dict", dict.c_str(), "-logfn", "/dev/null", nullptr);
    if (!config) return nullptr;
    ps_decoder_t* ps = ps_init(config);
    // ps_init keeps its own reference to the configuration, so this one is released whether or not
    // it succeeded.
    cmd_ln_free_r(config);
    return ps;
  }

  void give(ps_decoder_t* ps) {
    std::lock_guard lock(mutex);
    idle.push_back(ps);
  }
};

namespace {

class PocketsphinxDecoder : public SpeechDecoder {
 public:
  PocketsphinxDecoder(std::shared_ptr<PocketsphinxSpeechBackend::Pool> pool, bool partials)
      : pool_(std::move(pool)), ps_(pool_->take()), partials_(partials) {}

  ~PocketsphinxDecoder() override {
    if (!ps_) return;
    // The next task begins with ps_start_utt, which fails while an utterance is still open.
    if (in_utterance_) ps_end_utt(ps_);
    pool_->give(ps_);
  }

  void start(std::vector<DecoderEvent>& out) override {
    if (!ps_) out.push_back({std::nullopt, std::string("Speech recognition model unavailable")});
  }

  void feed(const AudioPcmBuffer& buffer, std::vector<DecoderEvent>& out) override {
    if (!ps_ || buffer.frame_length() == 0) return;
    pcm_.clear();
    resampler_.process(buffer.channel(0), buffer.sample_rate(), pcm_);
    if (pcm_.empty()) return;
    // Must come before samples_ grows, so that the offset marks the utterance's first sample.
    if (!in_utterance_) begin_utterance();
    ps_process_raw(ps_, pcm_.data(), pcm_.size(), FALSE, FALSE);
    samples_ += pcm_.size();
    bool speech = ps_get_in_speech(ps_) != 0;
    if (speech) {
      heard_speech_ = true;
    } else if (heard_speech_) {
      // A pause closes the utterance: its words go out with their times.
      heard_speech_ = false;
      RecognitionResult r = end_utterance();
      if (!r.formatted_string.empty()) out.push_back({std::move(r), std::nullopt});
      return;
    }
    if (partials_) {
      int32_t score = 0;
      const char* hyp = ps_get_hyp(ps_, &score);
      std::string text = clean_hypothesis(hyp);
      // Partials go out only when the text changed, not once per buffer.
      if (!text.empty() && text != last_partial_) {
        last_partial_ = text;
        RecognitionResult r;
        r.formatted_string = text;
        out.push_back({std::move(r), std::nullopt});
      }
    }
  }

  void end(std::vector<DecoderEvent>& out) override {
    if (!ps_) return;
    RecognitionResult r;
    // After a pause no utterance is open, so the final result is empty, yet it is still sent if
    // earlier utterances had words.
    if (in_utterance_) r = end_utterance();
    r.is_final = true;
    // A task that never heard a word ends with the no-speech error instead.
    if (any_text_) out.push_back({std::move(r), std::nullopt});
  }

 private:
  static std::string clean_hypothesis(const char* hyp) {
    std::string text;
    if (!hyp) return text;
    std::string_view rest(hyp);
    while (!rest.empty()) {
      size_t sp = rest.find(' ');
      std::string word = spoken_word(std::string(rest.substr(0, sp)).c_str());
      rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
      if (word.empty()) continue;
      if (!text.empty()) text += ' ';
      text += word;
    }
    return text;
  }

  void begin_utterance() {
    ps_start_utt(ps_);
    in_utterance_ = true;
    // With 32000 samples already fed, the utterance starts at 2.0 seconds.
    utterance_offset_ = static_cast<double>(samples_) / kDecoderRate;
    last_partial_.clear();
  }

  RecognitionResult end_utterance() {
    RecognitionResult r;
    ps_end_utt(ps_);
    in_utterance_ = false;
    // ps_seg_next frees the iterator when it reaches the end; leaving this loop early would
    // require ps_seg_free.
    for (ps_seg_t* seg = ps_seg_iter(ps_); seg; seg = ps_seg_next(seg)) {
      std::string word = spoken_word(ps_seg_word(seg));
      if (word.empty()) continue;
      int sf = 0, ef = 0;
      ps_seg_frames(seg, &sf, &ef);
      double start = utterance_offset_ + sf / kFramesPerSecond;
      // Both frame numbers are inclusive, hence the 1: frames 50 to 79 at offset 2.0 give start
      // 2.5 and duration 0.30.
      double duration = (ef - sf + 1) / kFramesPerSecond;
      if (!r.formatted_string.empty()) r.formatted_string += ' ';
      r.formatted_string += word;
      r.segments.push_back({std::move(word), start, duration});
    }
    if (!r.formatted_string.empty()) any_text_ = true;
    last_partial_.clear();
    return r;
  }

  // Declared before ps_, because members initialise in this order and ps_ is taken from the pool.
  std::shared_ptr<PocketsphinxSpeechBackend::Pool> pool_;
  ps_decoder_t* ps_;
  bool partials_;
  AudioResampler resampler_{kDecoderRate};
  std::vector<int16_t> pcm_;
  bool in_utterance_ = false;
  bool heard_speech_ = false;
  bool any_text_ = false;
  uint64_t samples_ = 0;
  double utterance_offset_ = 0;
  std::string last_partial_;
};

}  // namespace

PocketsphinxSpeechBackend::PocketsphinxSpeechBackend() : pool_(std::make_shared<Pool>()) {}

PocketsphinxSpeechBackend::~PocketsphinxSpeechBackend() = default;

bool PocketsphinxSpeechBackend::supports_locale(std::string_view identifier) {
  if (!pool_->present) return false;
  // "EN-us" matches, but "en_US" with an underscore or "en-GB" does not.
  const std::string id = support::ascii_lower(identifier);
  return id == "en-us" || id == "en";
}

std::unique_ptr<SpeechDecoder> PocketsphinxSpeechBackend::start_decoder(
    const RecognitionRequestOptions& options) {
  // The constructor takes the decoder, so any model loading happens during this call.
  return std::make_unique<PocketsphinxDecoder>(pool_, options.should_report_partial_results);
}

}  // namespace platform
