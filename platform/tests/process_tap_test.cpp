/*
 * Tests the WAV reader and the process-tap host that plays a WAV file as if it were the sound of a
 * running program. Audio goes from a file or standard input through the reader to a tap, from
 * there to an aggregate device that names the tap by uuid, and on to a procedure which the device
 * calls on its own thread. Received collects those samples under a mutex and lets the test wait
 * for a number of them. Setup goes tap, device, procedure, start; FileTaps::play takes it down in
 * the reverse order.
 */
#include "platform/process_tap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/wav_bytes.h"
#include "platform/wav_reader.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Serves a string as a byte source, at most `step` bytes a call. Five bytes fit no header field or
// sample size, so the reader has to join short reads. The position is shared, so copies of the
// source go on from the same place, and at the end each call returns 0.
WavReader::Source memory(std::string bytes, size_t step = 5) {
  auto at = std::make_shared<size_t>(0);
  return [bytes = std::move(bytes), at, step](void* dst, size_t n) -> long {
    size_t take = std::min({n, step, bytes.size() - *at});
    std::memcpy(dst, bytes.data() + *at, take);
    *at += take;
    return static_cast<long>(take);
  };
}

TEST(WavReader, ReadsTheSampleFormatsAsFloats) {
  float f[2] = {0.25f, -1.0f};
  // The length is given because the bytes of a float may include zeros, at which a C string would
  // end.
  std::string floats(reinterpret_cast<const char*>(f), 8);
  // 24 bits: 0x400000 (0.5) and 0xC00000 (-0.5), little-endian.
  std::string int24 = std::string("\x00\x00\x40\x00\x00\xC0", 6);
  // Full scale is 2^31, so 0x40000000 reads as 0.5 and 0xC0000000 as -0.5.
  std::string int32 = std::string("\x00\x00\x00\x40\x00\x00\x00\xC0", 8);
  struct Case {
    const char* name;
    std::string bytes;
    WavFormat format;
    std::vector<float> samples;
  };
  // The sample values are fractions that a float holds exactly, such as 16384 / 32768 = 0.5, so
  // the results can be compared with ==.
  const Case cases[] = {
      {"16-bit",
       wav(1, 1, 16000, 16, int16s({16384, -32768})),
       {1, 16000, 16, false},
       {0.5f, -1.0f}},
      {"16-bit stereo with a chunk before the samples",
       wav(1, 2, 22050, 16, int16s({16384, -16384}), 16, true),
       {2, 22050, 16, false},
       {0.5f, -0.5f}},
      {"24-bit", wav(1, 1, 48000, 24, int24), {1, 48000, 24, false}, {0.5f, -0.5f}},
      {"32-bit", wav(1, 1, 48000, 32, int32), {1, 48000, 32, false}, {0.5f, -0.5f}},
      {"float with an 18-byte format",
       wav(3, 1, 44100, 32, floats, 18),
       {1, 44100, 32, true},
       {0.25f, -1.0f}},
      {"extensible float", wav(3, 1, 44100, 32, floats, 40), {1, 44100, 32, true}, {0.25f, -1.0f}},
      // A stream that does not know its length reads to its end; the cut
      // frame at the end is dropped.
      {"unbounded",
       wav(1, 1, 8000, 16, int16s({16384, 8192}) + "x", 16, false, 0xFFFFFFFF),
       {1, 8000, 16, false},
       {0.5f, 0.25f}},
  };
  for (const auto& c : cases) {
    auto r = WavReader::open(memory(c.bytes));
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r->format().channels, c.format.channels) << c.name;
    EXPECT_EQ(r->format().sample_rate, c.format.sample_rate) << c.name;
    EXPECT_EQ(r->format().bits_per_sample, c.format.bits_per_sample) << c.name;
    EXPECT_EQ(r->format().is_float, c.format.is_float) << c.name;
    // Room for several frames of up to eight channels, though one frame is asked for at a time.
    std::vector<float> got, chunk(8 * 4);
    while (size_t n = r->read_frames(chunk.data(), 1)) {
      // read_frames counts frames, not samples: one stereo frame adds two floats.
      got.insert(got.end(), chunk.begin(), chunk.begin() + n * c.format.channels);
    }
    EXPECT_EQ(got, c.samples) << c.name;
  }
}

TEST(WavReader, RefusesWhatItCannotRead) {
  // The header of this stream takes 12 bytes for RIFF, 24 for the format chunk and 8 for the data
  // chunk. Cutting at 40 therefore leaves half of the data chunk's header, and cutting at 28
  // leaves 8 of the 16 format bytes.
  std::string good = wav(1, 1, 16000, 16, int16s({1}));
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  // The channel and rate cases carry no samples, so the refusal has to come from the format alone,
  // when the stream is opened. Nine channels and a rate of 384001 are refused, as are zeros.
  const Case cases[] = {
      {"empty", "", "not a WAV stream"},
      {"not RIFF", "RIFX" + good.substr(4), "not a WAV stream"},
      {"samples before the format", std::string("RIFF\x0c\0\0\0WAVEdata\0\0\0\0", 20),
       "not a WAV stream"},
      {"8-bit", wav(1, 1, 16000, 8, "ab"), "unsupported WAV format"},
      {"64-bit float", wav(3, 1, 16000, 64, std::string(8, '\0')), "unsupported WAV format"},
      {"A-law", wav(6, 1, 8000, 8, "ab"), "unsupported WAV format"},
      {"no channel", wav(1, 0, 16000, 16, ""), "unsupported WAV format"},
      {"nine channels", wav(1, 9, 16000, 16, ""), "unsupported WAV format"},
      {"rate 0", wav(1, 1, 0, 16, ""), "unsupported WAV format"},
      {"rate 384001", wav(1, 1, 384001, 16, ""), "unsupported WAV format"},
      {"cut in a chunk header", good.substr(0, 40), "WAV stream cut short"},
      {"cut in the format", good.substr(0, 28), "WAV stream cut short"},
  };
  for (const auto& c : cases) {
    auto r = WavReader::open(memory(c.bytes));
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

// What a procedure received, on whichever thread the device called it.
struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<float> samples;
  uint32_t channels = 0;
  std::thread::id thread;

  // Static, because the device takes a plain function and a context pointer; `context` must be a
  // Received that lives until the device has stopped. Samples are 4-byte floats, interleaved by
  // channel, and only the first buffer is read.
  static void proc(std::span<const AudioBuffer> input, void* context) {
    auto* self = static_cast<Received*>(context);
    std::lock_guard lock(self->mutex);
    const float* p = static_cast<const float*>(input[0].data);
    self->samples.insert(self->samples.end(), p, p + input[0].byte_size / 4);
    self->channels = input[0].channels;
    self->thread = std::this_thread::get_id();
    self->changed.notify_all();
  }
  // Gives up after ten seconds and returns what has come, so callers must check the size. There
  // may be more than `n`, as samples arrive in whole buffers.
  std::vector<float> wait_for(size_t n) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 10s, [&] { return samples.size() >= n; });
    return samples;
  }
};

class FileTaps : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/sonvale-tap-XXXXXX";
    // mkdtemp writes the final name into `tmpl`, which is why it is a local array and not a
    // literal.
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/call.wav";
    std::vector<int16_t> samples;
    // 0.1 s of stereo at 8 kHz: left 0.5, right -0.25.
    for (int i = 0; i < 800; ++i) {
      samples.push_back(16384);
      samples.push_back(-8192);
    }
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the host is given its path.
    std::ofstream(path_, std::ios::binary) << wav(1, 2, 8000, 16, int16s(samples));
    host_ = file_process_taps("us.zoom.xos", path_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Taps and plays until `n` samples came; answers them.
  std::vector<float> play(TapDescription tap, size_t n) {
    AudioObjectId tap_id = 0, device = 0;
    tap.uuid = "6B1F2D4E-0000-4000-8000-000000000001";
    EXPECT_EQ(host_->create_process_tap(tap, tap_id), 0);
    auto format = host_->tap_format(tap_id);
    EXPECT_TRUE(format);
    if (!format) return {};
    EXPECT_EQ(format->format_id, kAudioFormatLinearPcm);
    EXPECT_TRUE(format->format_flags & kAudioFormatFlagIsFloat);
    EXPECT_EQ(format->bits_per_channel, 32u);
    EXPECT_EQ(format->channels_per_frame, 2u);
    // The uuid is what ties the device to the tap made above, so both must carry the same one.
    AggregateDeviceDescription d{"Sonvale Call Capture", "X", true, true, tap.uuid, true};
    EXPECT_EQ(host_->create_aggregate_device(d, device), 0);
    EXPECT_EQ(host_->nominal_sample_rate(device), 8000.0);
    Received received;
    AudioDeviceIoProcId proc = 0;
    EXPECT_EQ(host_->create_io_proc(device, &Received::proc, &received, proc), 0);
    EXPECT_EQ(host_->start_device(device, proc), 0);
    auto got = received.wait_for(n);
    EXPECT_EQ(host_->stop_device(device, proc), 0);
    // Read without the lock, which is fine only because the device has been stopped.
    EXPECT_NE(received.thread, std::this_thread::get_id());
    EXPECT_EQ(host_->destroy_io_proc(device, proc), 0);
    EXPECT_EQ(host_->destroy_aggregate_device(device), 0);
    EXPECT_EQ(host_->destroy_process_tap(tap_id), 0);
    return got;
  }

  std::string dir_, path_;
  std::unique_ptr<ProcessTapHost> host_;
};

TEST_F(FileTaps, TheListedProcessPlaysTheFileThenSilence) {
  ASSERT_TRUE(host_->process_taps_supported());
  auto processes = host_->audio_processes();
  ASSERT_EQ(processes.size(), 1u);
  EXPECT_EQ(processes[0].bundle_id, "us.zoom.xos");
  EXPECT_TRUE(processes[0].running_output);

  TapDescription listed;
  listed.processes = {processes[0].object_id};
  // The file holds 800 stereo frames, or 1600 samples. Asking for 2000 makes the device run past
  // the end, so index 1599 is the last right sample and 1600 the first of the silence.
  auto got = play(listed, 2000);
  ASSERT_GE(got.size(), 2000u);
  EXPECT_EQ(got[0], 0.5f);
  EXPECT_EQ(got[1], -0.25f);
  EXPECT_EQ(got[1599], -0.25f);
  EXPECT_EQ(got[1600], 0.0f);  // the file is over
}

TEST_F(FileTaps, ATapThatLeavesTheProcessOutHearsSilence) {
  auto object = host_->audio_processes()[0].object_id;
  TapDescription everything_but;
  // With `exclusive` set, `processes` lists who is left out instead of who is heard. Naming the
  // only process leaves silence, and an empty list, as further down, takes in everything.
  everything_but.exclusive = true;
  everything_but.processes = {object};
  auto got = play(everything_but, 100);
  ASSERT_GE(got.size(), 100u);
  EXPECT_EQ(got[0], 0.0f);

  TapDescription everything;
  everything.exclusive = true;
  // The file was read by the first tap; a fresh host plays it again.
  host_ = file_process_taps("us.zoom.xos", path_);
  EXPECT_EQ(play(everything, 10)[0], 0.5f);
}

TEST(ProcessTaps, WithoutAStandInThereAreNone) {
  auto missing = file_process_taps("us.zoom.xos", "/nonexistent/call.wav");
  AudioObjectId tap = 0;
  EXPECT_NE(missing->create_process_tap({}, tap), 0);
  // The system host is checked only when this variable is unset, the situation the test's name
  // speaks of.
  if (std::getenv("SONVALE_CALL_AUDIO") == nullptr) {
    EXPECT_FALSE(system_process_taps().process_taps_supported());
    EXPECT_TRUE(system_process_taps().audio_processes().empty());
  }
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// "-" reads the WAV stream from standard input, as a pipe gives it.
TEST(ProcessTaps, TheStandInReadsAStreamFromStandardInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string bytes =
      wav(1, 1, 8000, 16, int16s(std::vector<int16_t>(400, 16384)), 16, false, 0xFFFFFFFF);
  // Nothing reads the pipe yet, so the stream must fit into its buffer or this write would block:
  // 400 samples of two bytes and a header are far below that size.
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // With the write end closed the reader meets an end of stream, which it needs because the header
  // gives no usable length.
  close(fds[1]);
  int saved = dup(0);
  dup2(fds[0], 0);
  close(fds[0]);
  auto host = file_process_taps("us.zoom.xos", "-");
  TapDescription tap;
  tap.exclusive = true;
  tap.uuid = "6B1F2D4E-0000-4000-8000-000000000002";
  AudioObjectId tap_id = 0, device = 0;
  ASSERT_EQ(host->create_process_tap(tap, tap_id), 0);
  // Standard input is put back as soon as the tap exists, so that later tests find it unchanged.
  // The samples still have to arrive, so the tap can't depend on descriptor 0 from here on.
  dup2(saved, 0);
  close(saved);
  ASSERT_EQ(host->create_aggregate_device({"d", "u", true, true, tap.uuid, true}, device), 0);
  Received received;
  AudioDeviceIoProcId proc = 0;
  ASSERT_EQ(host->create_io_proc(device, &Received::proc, &received, proc), 0);
  ASSERT_EQ(host->start_device(device, proc), 0);
  auto got = received.wait_for(600);
  host->stop_device(device, proc);
  ASSERT_GE(got.size(), 600u);
  // Mono, so an index is a frame: 399 is the last of the 400 in the stream.
  EXPECT_EQ(got[399], 0.5f);
  EXPECT_EQ(got[400], 0.0f);
}

}  // namespace
}  // namespace platform
