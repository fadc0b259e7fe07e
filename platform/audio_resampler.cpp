/*
 * Converts a float stream to 16-bit samples in one pass. Each input sample is clamped, smoothed by
 * a running mean, then used as the right end of a segment on which output samples are
 * interpolated. The state kept between calls belongs to one stream, so separate streams need
 * separate instances.
 */
#include "platform/audio_resampler.h"

#include <algorithm>
#include <cmath>

namespace platform {

void AudioResampler::process(std::span<const float> input, double input_rate,
                             std::vector<int16_t>& out) {
  if (input_rate != input_rate_) {
    input_rate_ = input_rate;
    position_ = 0;
    has_last_ = false;
    // 48000 to 16000 gives 3; 44100 to 16000 gives 2.76, rounded to 3.
    size_t width =
        input_rate > output_rate_ ? static_cast<size_t>(std::lround(input_rate / output_rate_)) : 1;
    window_.assign(std::max<size_t>(width, 1), 0.0f);
    window_next_ = 0;
    window_sum_ = 0;
  }
  const double step = input_rate / output_rate_;
  for (float raw : input) {
    float s = std::clamp(raw, -1.0f, 1.0f);
    // A NaN passes through std::clamp and would stay in the running sum.
    if (std::isnan(raw)) s = 0;
    // Box filter: the mean of the last `width` input samples.
    window_sum_ += s - window_[window_next_];
    window_[window_next_] = s;
    window_next_ = (window_next_ + 1) % window_.size();
    float filtered = static_cast<float>(window_sum_ / static_cast<double>(window_.size()));
    if (!has_last_) {
      last_ = filtered;
      has_last_ = true;
      continue;
    }
    // Output samples that fall between `last_` (at 0) and `filtered` (at 1).
    while (position_ < 1.0) {
      double v = last_ + (filtered - last_) * position_;
      out.push_back(static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0)));
      position_ += step;
    }
    // With step 3, one output sample appears per three inputs.
    position_ -= 1.0;
    last_ = filtered;
  }
}

}  // namespace platform
