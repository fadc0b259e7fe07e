// AudioResampler: mono float audio at any rate to 16-bit samples at one rate.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// Linear interpolation between input samples, after averaging the input
// over each output step when the rate goes down, so that high frequencies
// do not fold back into the speech band. State carries over between calls,
// so a stream cut into buffers resamples as one piece; a change of input
// rate starts afresh.
class AudioResampler {
 public:
  explicit AudioResampler(double output_rate) : output_rate_(output_rate) {}

  // Appends the converted samples to `out`; input beyond -1..1 is clipped.
  void process(std::span<const float> input, double input_rate, std::vector<int16_t>& out);

 private:
  double output_rate_;
  double input_rate_ = 0;
  // Position of the next output sample, in input samples after `last_`.
  double position_ = 0;
  float last_ = 0;
  bool has_last_ = false;
  // Running box filter over the input when the rate goes down.
  std::vector<float> window_;
  size_t window_next_ = 0;
  double window_sum_ = 0;
};

}  // namespace platform
