/*
 * Pins what travels to the worker over the pipe: one line of JSON with the locale and the
 * contextual words, then binary frames of audio. A frame is an 8-byte rate, a 4-byte count and 4
 * bytes for each sample. CallInput reads both parts in turn from a byte source, which most reading
 * tests replace with one in memory, to choose where reads are split and where they fail. Error
 * texts are compared in full, so their wording is part of what is tested.
 */
#include "data/speech/call_pipe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace sonvale {
namespace {

TEST(CallConfig, IsWrittenCompactlyWithTheLocaleUnchanged) {
  EXPECT_EQ(call_config_json("en_US", {}), R"(["en_US",[]])");
  std::vector<std::string> words = {"Sonvale", "say \"hi\""};
  EXPECT_EQ(call_config_json("de-DE", words), R"(["de-DE",["Sonvale","say \"hi\""]])");
}

TEST(CallConfig, ReadsExactlyTwoElements) {
  // The newline that ends the line is accepted as trailing space; other text after the array is
  // refused below.
  auto ok = parse_call_config("[\"en_US\",[\"a\",\"b\"]]\n");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->locale, "en_US");
  EXPECT_EQ(ok->contextual_strings, (std::vector<std::string>{"a", "b"}));

  struct Case {
    const char* line;
    const char* error;
  };
  // The column is how far the reader had come: "[]" fails at its second character, the closing
  // bracket, while a map is refused before anything is consumed, so at column 0. A third element
  // is reported as trailing characters, at the element itself.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[]", "invalid length 0, expected a tuple of size 2 at line 1 column 2"},
      {"[\"en\"]", "invalid length 1, expected a tuple of size 2 at line 1 column 6"},
      {"[\"en\",[],1]", "trailing characters at line 1 column 10"},
      {"{\"en\":[]}", "invalid type: map, expected a tuple of size 2 at line 1 column 0"},
      {"[5,[]]", "invalid type: integer `5`, expected a string at line 1 column 2"},
      {"[\"en\",\"a\"]", "invalid type: string \"a\", expected a sequence at line 1 column 9"},
      {"[\"en\",[]] x", "trailing characters at line 1 column 11"},
  };
  for (const auto& c : cases) {
    auto r = parse_call_config(c.line);
    ASSERT_FALSE(r.ok()) << c.line;
    EXPECT_EQ(r.error().to_string(), c.error) << c.line;
  }
}

TEST(CallFrame, Bounds) {
  struct Case {
    double rate;
    uint32_t count;
    bool valid;
  };
  // Both ends are inclusive: 1 to 1024 samples and 8000 to 384000 for the rate. The 7999.5 row
  // rules out rounding before the comparison. NaN compares false with both limits, so a test for
  // "too low or too high" alone would let it pass.
  const Case cases[] = {
      {16000, 1, true},
      {16000, 1024, true},
      {16000, 0, false},
      {16000, 1025, false},
      {8000, 10, true},
      {384000, 10, true},
      {7999.5, 10, false},
      {7999, 10, false},
      {384001, 10, false},
      {std::nan(""), 10, false},
      {std::numeric_limits<double>::infinity(), 10, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call_frame_valid(c.rate, c.count), c.valid) << c.rate << " " << c.count;
}

// A byte source over a string, handing out at most `step` bytes per read,
// and failing with `error` once the bytes are used up when one is given.
CallInput::Source memory(std::string bytes, size_t step, std::string error = {}) {
  // The position is shared through a pointer, so copies of the source go on from the same place
  // and the lambda can advance it without being mutable.
  auto at = std::make_shared<size_t>(0);
  return [bytes = std::move(bytes), step, error, at](void* dst, size_t n, std::string& e) -> long {
    if (*at == bytes.size() && !error.empty()) {
      e = error;
      return -1;
    }
    // With ten bytes and a step of 3, the reads give 3, 3, 3 and 1. After that the result is 0,
    // which means the end, unless an error was given.
    size_t take = std::min({n, step, bytes.size() - *at});
    std::memcpy(dst, bytes.data() + *at, take);
    *at += take;
    return static_cast<long>(take);
  };
}

TEST(CallInput, ReadsTheLineThenFramesAcrossShortReads) {
  float samples[3] = {0.25f, -0.5f, 1.0f};
  std::string bytes = "[\"en\",[]]\n" + encode_call_frame(48000, samples) +
                      encode_call_frame(8000, std::span<const float>(samples, 1));
  // A step of 1 splits each field, 5 cuts across field borders, and 8192 delivers all 50 bytes at
  // once, so read_line must keep what follows the newline for the frames.
  for (size_t step : {1, 5, 8192}) {
    CallInput in(memory(bytes, step));
    auto line = in.read_line();
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(*line, "[\"en\",[]]\n");
    CallFrame f;
    ASSERT_EQ(read_call_frame(in, f).kind, FrameRead::Kind::Frame);
    EXPECT_EQ(f.sample_rate, 48000);
    ASSERT_EQ(f.count, 3u);
    EXPECT_EQ(f.samples[1], -0.5f);
    ASSERT_EQ(read_call_frame(in, f).kind, FrameRead::Kind::Frame);
    EXPECT_EQ(f.sample_rate, 8000);
    EXPECT_EQ(f.count, 1u);
    EXPECT_EQ(read_call_frame(in, f).kind, FrameRead::Kind::End);
  }
}

TEST(CallInput, EndsOrFailsAsTheFrameIsCut) {
  float one[1] = {0.5f};
  std::string frame = encode_call_frame(16000, one);  // 16 bytes
  // Builds the 12 header bytes by hand, with values outside the bounds and no samples after them.
  // "Invalid data" instead of a short read then shows that the header is checked before samples
  // are read.
  auto header = [](double rate, uint32_t count) {
    std::string h(12, '\0');
    std::memcpy(h.data(), &rate, 8);
    std::memcpy(h.data() + 8, &count, 4);
    return h;
  };
  struct Case {
    const char* name;
    std::string bytes;
    FrameRead::Kind kind;
    std::string error;
  };
  // A cut inside the 8-byte rate counts as a normal end, as with 5 bytes. Once the rate is
  // complete, a cut is a failure: 10 bytes stop inside the count and 14 inside the only sample.
  const Case cases[] = {
      {"nothing", "", FrameRead::Kind::End, ""},
      {"inside the rate", frame.substr(0, 5), FrameRead::Kind::End, ""},
      {"inside the count", frame.substr(0, 10), FrameRead::Kind::Failed,
       "failed to fill whole buffer"},
      {"inside the samples", frame.substr(0, 14), FrameRead::Kind::Failed,
       "failed to fill whole buffer"},
      {"count 0", header(16000, 0), FrameRead::Kind::Failed, "invalid data"},
      {"count 1025", header(16000, 1025), FrameRead::Kind::Failed, "invalid data"},
      {"rate 384001", header(384001, 1), FrameRead::Kind::Failed, "invalid data"},
      {"rate NaN", header(std::nan(""), 1), FrameRead::Kind::Failed, "invalid data"},
  };
  for (const auto& c : cases) {
    CallInput in(memory(c.bytes, 3));
    CallFrame f;
    auto r = read_call_frame(in, f);
    EXPECT_EQ(r.kind, c.kind) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
  }
}

TEST(CallInput, ReadErrorsKeepTheSystemText) {
  // The error comes after "abc" and before a newline, so the text read so far must not be returned
  // as a line.
  CallInput in(memory("abc", 8, "Bad file descriptor (os error 9)"));
  auto line = in.read_line();
  ASSERT_FALSE(line.ok());
  EXPECT_EQ(line.error(), "Bad file descriptor (os error 9)");

  // Reading descriptor -1 makes the system itself refuse, which checks the real source and not the
  // one in memory.
  CallInput fd_in(CallInput::from_fd(-1));
  CallFrame f;
  auto r = read_call_frame(fd_in, f);
  EXPECT_EQ(r.kind, FrameRead::Kind::Failed);
  EXPECT_EQ(r.error, "Bad file descriptor (os error 9)");
}

}  // namespace
}  // namespace sonvale
