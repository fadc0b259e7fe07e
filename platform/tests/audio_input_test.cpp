/*
 * Exercises the lid-state parser and the input host that plays a WAV file in place of a
 * microphone. The playback test writes a real file, takes an engine from the host, and installs a
 * tap that the engine calls on its own thread. The test thread waits for three buffers, stops the
 * engine and only then compares what was collected.
 */
#include "platform/audio_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/testing/wav_bytes.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(LidState, ReadsTheAcpiStateText) {
  EXPECT_TRUE(lid_state_closed("state:      closed\n"));
  EXPECT_FALSE(lid_state_closed("state:      open\n"));
  EXPECT_FALSE(lid_state_closed(""));
  // The word alone is not enough; it counts as closed only within a line like the first one.
  EXPECT_FALSE(lid_state_closed("closed"));
}

TEST(FileAudioInput, WithoutASourceThereIsNoInput) {
  auto none = file_audio_input("");
  EXPECT_TRUE(none->input_devices().empty());
  EXPECT_EQ(none->make_engine(), nullptr);
}

TEST(FileAudioInput, PlaysTheFileInTapSizedBuffersOnItsOwnThread) {
  char tmpl[] = "/tmp/sonvale-mic-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string path = dir + "/mic.wav";
  // A 16-bit sample of 8192 is 8192 / 32768 = 0.25 as a float.
  std::vector<int16_t> samples(1500, 8192);  // 0.25 for 1500 frames at 16 kHz
  std::ofstream(path, std::ios::binary) << wav(1, 1, 16000, 16, int16s(samples));

  auto host = file_audio_input(path);
  auto devices = host->input_devices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].name, "mic.wav");
  EXPECT_TRUE(devices[0].is_default && devices[0].running_somewhere);

  auto engine = host->make_engine();
  ASSERT_NE(engine, nullptr);
  EXPECT_FALSE(engine->set_voice_processing_enabled(true));
  EXPECT_TRUE(engine->set_device_id(devices[0].device_id));
  EXPECT_EQ(engine->device_id(), devices[0].device_id);
  auto format = engine->output_format();
  ASSERT_TRUE(format);
  EXPECT_EQ(format->sample_rate, 16000);
  EXPECT_EQ(format->channel_count, 1u);

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint32_t> lengths;
  std::vector<float> heard;
  std::thread::id thread;
  engine->install_tap(1024, [&](const AudioPcmBuffer& b) {
    std::lock_guard lock(mutex);
    lengths.push_back(b.frame_length());
    heard.insert(heard.end(), b.channel(0).begin(), b.channel(0).end());
    thread = std::this_thread::get_id();
    changed.notify_all();
  });
  engine->prepare();
  ASSERT_TRUE(engine->start().ok());
  {
    std::unique_lock lock(mutex);
    // Ten seconds is only the limit; the wait ends with the third buffer. On a time-out the size
    // check below fails instead of the test hanging.
    changed.wait_for(lock, 10s, [&] { return lengths.size() >= 3; });
  }
  // The tap's lambda refers to locals declared after `engine`, which are destroyed before it, so
  // the tap must be gone before they are.
  engine->remove_tap();
  engine->stop();
  std::lock_guard lock(mutex);
  ASSERT_GE(lengths.size(), 3u);
  // The file's 1500 frames, then silence.
  EXPECT_EQ(lengths[0], 1024u);
  // 1500 - 1024 = 476: the end of the file arrives as a short buffer, not padded with silence.
  EXPECT_EQ(lengths[1], 476u);
  EXPECT_EQ(lengths[2], 1024u);
  EXPECT_EQ(heard[1499], 0.25f);
  EXPECT_EQ(heard[1500], 0.0f);
  EXPECT_NE(thread, std::this_thread::get_id());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
