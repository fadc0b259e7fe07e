/*
 * Feeds synthetic signals to the resampler and checks length, pitch, continuity between calls and
 * clipping of its 16-bit output.
 */
#include "platform/audio_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace platform {
namespace {

std::vector<float> sine(double freq, double rate, size_t n, float amp = 0.5f) {
  std::vector<float> s(n);
  for (size_t i = 0; i < n; ++i)
    s[i] = amp * static_cast<float>(std::sin(2 * M_PI * freq * i / rate));
  return s;
}

// Rising zero crossings per second: the tone's frequency.
double frequency(const std::vector<int16_t>& s, double rate) {
  // A crossing is a negative sample followed by one at or above zero, so a sample of exactly zero
  // counts once. 440 crossings in 16000 samples at 16 kHz give 440 Hz.
  int crossings = 0;
  for (size_t i = 1; i < s.size(); ++i) crossings += s[i - 1] < 0 && s[i] >= 0;
  return crossings * rate / static_cast<double>(s.size());
}

TEST(AudioResampler, KeepsDurationAndPitchAtEveryRate) {
  for (double rate : {8000.0, 16000.0, 22050.0, 44100.0, 48000.0, 384000.0}) {
    AudioResampler r(16000);
    std::vector<int16_t> out;
    auto in = sine(440, rate, static_cast<size_t>(rate));  // one second
    r.process(in, rate, out);
    EXPECT_NEAR(static_cast<double>(out.size()), 16000, 3) << rate;
    EXPECT_NEAR(frequency(out, 16000), 440, 3) << rate;
  }
}

TEST(AudioResampler, ABufferedStreamResamplesAsOnePiece) {
  auto in = sine(300, 48000, 4800);
  AudioResampler whole(16000), pieces(16000);
  std::vector<int16_t> a, b;
  whole.process(in, 48000, a);
  // Four pieces of 1000 samples and one of 800. The results match only if the resampler carries
  // its position and last input over from call to call.
  for (size_t at = 0; at < in.size(); at += 1000) {
    size_t n = std::min<size_t>(1000, in.size() - at);
    pieces.process(std::span<const float>(in.data() + at, n), 48000, b);
  }
  EXPECT_EQ(a, b);
}

TEST(AudioResampler, ClipsOutOfRangeAndNotANumber) {
  AudioResampler r(16000);
  std::vector<int16_t> out;
  // The rates are equal and the tested values come in pairs, so blending a sample with its
  // right-hand neighbour would not change outputs 0, 2 and 4.
  std::vector<float> in = {5.0f, 5.0f, -5.0f, -5.0f, NAN, NAN, 0.0f};
  r.process(in, 16000, out);
  ASSERT_GE(out.size(), 5u);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[2], -32767);
  EXPECT_EQ(out[4], 0);
}

}  // namespace
}  // namespace platform
