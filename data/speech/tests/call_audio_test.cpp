/*
 * Follows call audio from the choice of processes, through the mix to mono chunks in a
 * FrameChannel, to frames read back from a pipe. The earlier tests call the free functions
 * directly and drain the channel; the later ones run a whole CallAudio against fake taps and a
 * manual clock held by the Capture fixture. A test delivers buffers as the device would and reads
 * the result at the other end of the pipe. Destroying the CallAudio undoes the taps and closes the
 * write end, so the checks for end of input and for the full call log come after that.
 */
#include "data/speech/call_audio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "data/speech/testing/manual_clock.h"
#include "data/speech/testing/speech_recorder.h"
#include "platform/testing/fake_process_taps.h"
#include "support/uuid.h"

namespace sonvale {
namespace {

using namespace std::chrono_literals;
using platform::AudioBuffer;
using platform::AudioProcess;

// The processes of one platform need not be neighbours in the list: objects 11 and 13 are both
// Teams, with another application between them, and keep that order.
TEST(CallAppProcessObjects, TapsEveryProcessOfThePlatformInListOrder) {
  const std::vector<AudioProcess> processes = {
      {"com.microsoft.teams2", 11, 501, false, true},
      {"com.spotify.client", 12, 502, false, true},
      {"com.microsoft.teams2.modulehost", 13, 503, false, true},
      {"com.hnc.Discord", 14, 504, false, true},
      {"", 15, -1, false, false},
  };
  struct Case {
    const char* slug;
    std::vector<platform::AudioObjectId> objects;
  };
  // An empty slug succeeds with an empty list, even though one process has an empty identifier
  // too: that process must not be taken for a match.
  const Case cases[] = {{"teams", {11, 13}}, {"discord", {14}}, {"", {}}};
  for (const auto& c : cases) {
    auto objects = call_app_process_objects(c.slug, processes);
    ASSERT_TRUE(objects.ok()) << c.slug;
    EXPECT_EQ(*objects, c.objects) << c.slug;
  }
  // A named platform without a running process must fail rather than give an empty list, since
  // CallAudio::start takes an empty list to mean all audio but this application's.
  auto none = call_app_process_objects("zoom", processes);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "Call app audio is unavailable. Check that the call is still active.");
}

// Closes the channel before reading, so that receive gives the chunks still queued and then ends
// the loop instead of waiting for more. Copies just the first `count` samples of each message. The
// channel cannot be used for further input afterwards.
std::vector<std::vector<float>> drain(FrameChannel& channel) {
  channel.close();
  std::vector<std::vector<float>> chunks;
  FrameChannel::Message m;
  while (channel.receive(m)) chunks.emplace_back(m.samples.begin(), m.samples.begin() + m.count);
  return chunks;
}

TEST(OfferCallInput, MixesToMonoInChunksOf1024) {
  // Interleaved stereo: (left + right) x 0.5.
  std::vector<float> stereo = {1.0f, 0.0f, 0.5f, 0.25f, -1.0f, 1.0f};
  FrameChannel channel;
  // The size is in bytes: 24 bytes are six floats, or three stereo frames. They mix to (1 + 0) / 2
  // = 0.5, (0.5 + 0.25) / 2 = 0.375 and (-1 + 1) / 2 = 0. The result counts frames, not samples,
  // hence 3.
  AudioBuffer one{2, 24, stereo.data()};
  EXPECT_EQ(offer_call_input(channel, {&one, 1}), 3u);
  EXPECT_EQ(drain(channel), (std::vector<std::vector<float>>{{0.5f, 0.375f, 0.0f}}));

  // One channel per buffer, two buffers of one size: averaged too.
  std::vector<float> left = {1.0f, 0.5f}, right = {0.0f, 0.25f}, shorter = {9.0f};
  FrameChannel split;
  AudioBuffer planar[] = {{1, 8, left.data()}, {1, 8, right.data()}};
  offer_call_input(split, planar);
  EXPECT_EQ(drain(split), (std::vector<std::vector<float>>{{0.5f, 0.375f}}));
  // A second buffer of another size is left out.
  FrameChannel uneven;
  // Eight bytes against four, so two frames against one. The first buffer must keep its full level
  // of 1.0 and 0.5; still dividing by two buffers would give 0.5 and 0.25.
  AudioBuffer odd[] = {{1, 8, left.data()}, {1, 4, shorter.data()}};
  offer_call_input(uneven, odd);
  EXPECT_EQ(drain(uneven), (std::vector<std::vector<float>>{{1.0f, 0.5f}}));

  // 3000 frames: 1024, 1024 and 952.
  std::vector<float> mono(3000, 0.125f);
  FrameChannel chunks;
  // 12000 bytes are 3000 mono floats, and 3000 - 2 * 1024 leaves 952 for the last chunk, which is
  // sent short rather than padded or held back.
  AudioBuffer long_buffer{1, 12000, mono.data()};
  offer_call_input(chunks, {&long_buffer, 1});
  auto got = drain(chunks);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].size(), 1024u);
  EXPECT_EQ(got[1].size(), 1024u);
  EXPECT_EQ(got[2].size(), 952u);
}

TEST(OfferCallInput, IgnoresInputItCannotRead) {
  std::vector<float> three(9, 0.5f);
  // In turn: no buffer at all, a buffer without data, three channels, and no channels. The last
  // two point at real memory of 36 bytes, so it is the channel count that gets them refused.
  const std::vector<std::vector<AudioBuffer>> cases = {
      {},
      {{2, 8, nullptr}},
      {{3, 36, three.data()}},
      {{0, 36, three.data()}},
  };
  for (const auto& input : cases) {
    FrameChannel channel;
    EXPECT_EQ(offer_call_input(channel, input), 0u);
    EXPECT_TRUE(drain(channel).empty());
  }
}

TEST(OfferCallInput, AFullChannelDropsTheRestOfTheCall) {
  FrameChannel channel;
  // 63 chunks fit; of a call of three more, one fits and two are dropped.
  std::vector<float> chunk(1024, 0.5f);
  AudioBuffer one{1, 4096, chunk.data()};
  for (int i = 0; i < 63; ++i) ASSERT_EQ(offer_call_input(channel, {&one, 1}), 1024u);
  std::vector<float> three(3 * 1024, 0.25f);
  AudioBuffer more{1, 3 * 4096, three.data()};
  // The result is what was accepted: 1024 of 3072 frames, as the channel holds 64 chunks and 63
  // are taken.
  EXPECT_EQ(offer_call_input(channel, {&more, 1}), 1024u);
  // A full channel answers 0 at once; the call does not wait for room.
  EXPECT_EQ(offer_call_input(channel, {&one, 1}), 0u);
  auto got = drain(channel);
  EXPECT_EQ(got.size(), 64u);
  // The last chunk holds 0.25, so it is the first of the three-chunk call, and the 0.5 chunk
  // offered later has not pushed it out.
  EXPECT_EQ(got.back()[0], 0.25f);
}

// The worker's end of the pipe the capture writes into.
struct ChildPipe {
  int read_end = -1, write_end = -1;
  ChildPipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read_end = fds[0];
    write_end = fds[1];
    input.emplace(CallInput::from_fd(read_end));
  }
  // Closes just the read end, because give() has passed the write end on to the capture, which
  // closes it.
  ~ChildPipe() { ::close(read_end); }
  // Leaves -1 behind, so the write end is handed out once and has a single owner.
  int give() { return std::exchange(write_end, -1); }
  // The next frame, or nothing at the end.
  std::optional<CallFrame> frame() {
    // A failed read gives nothing as well. On an empty pipe the read waits for as long as the
    // write end is open, so tests look for the end after the capture is destroyed or has failed to
    // start.
    CallFrame f;
    if (read_call_frame(*input, f).kind != FrameRead::Kind::Frame) return std::nullopt;
    return f;
  }
  std::optional<CallInput> input;
};

// What one capture is given and reports to. Tests declare the CallAudio after it, so the capture
// is destroyed first, while the taps, the recorder and the pipe still exist; the recorder's
// callbacks hold a plain pointer to it.
struct Capture {
  platform::FakeProcessTaps taps;
  ChildPipe child;
  Recorder finals;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);

  support::Result<std::unique_ptr<CallAudio>, std::string> start(
      std::vector<platform::AudioObjectId> processes = {21, 22}) {
    // The write end goes to CallAudio whether or not the start succeeds. That allows one start for
    // each Capture, since a second would receive -1.
    return CallAudio::start(taps, processes, child.give(), stopping, finals.callbacks().on_final,
                            clock);
  }
  // Takes the samples by value so that the buffer, which merely points at them, stays valid
  // throughout the delivery.
  bool deliver_mono(std::vector<float> samples) {
    AudioBuffer b{1, static_cast<uint32_t>(4 * samples.size()), samples.data()};
    return taps.deliver({b});
  }
};

TEST(CallAudio, TapsTheProcessesAndWritesTheirAudioAsFrames) {
  Capture c;
  // Differs from the 48000 of the fake tap's own format, so the check below shows that the
  // device's nominal rate wins when there is one.
  c.taps.nominal_rate = 44100;
  auto audio = c.start();
  ASSERT_TRUE(audio.ok()) << audio.error();
  EXPECT_EQ((*audio)->sample_rate(), 44100);

  auto tap = c.taps.tap_description();
  EXPECT_EQ(tap.processes, (std::vector<platform::AudioObjectId>{21, 22}));
  EXPECT_FALSE(tap.exclusive);
  EXPECT_TRUE(tap.is_private);
  EXPECT_EQ(tap.mute_behavior, 0);
  auto uuid = support::Uuid::parse(tap.uuid);
  ASSERT_TRUE(uuid.ok());
  // Parsing and printing again must give the same text, which holds only for the standard
  // upper-case form.
  EXPECT_EQ(tap.uuid, uuid->to_upper_string());
  auto device = c.taps.device_description();
  EXPECT_EQ(device.name, "Sonvale Call Capture");
  // The device finds its tap by this identifier, so the two must be equal, while the device needs
  // an identifier of its own.
  EXPECT_EQ(device.tap_uid, tap.uuid);
  EXPECT_NE(device.uid, tap.uuid);
  EXPECT_TRUE(device.is_private && device.tap_auto_start && device.tap_drift_compensation);

  // Left stays at 0.5 and right alternates between 0 and 1, so the mono signal alternates between
  // 0.25 and 0.75. Chunks of 1024 start on an even frame, which is why each of the three frames
  // read below begins with 0.25.
  std::vector<float> stereo(2 * 3000);
  for (size_t i = 0; i < 3000; ++i) {
    stereo[2 * i] = 0.5f;
    stereo[2 * i + 1] = static_cast<float>(i % 2);
  }
  ASSERT_TRUE(c.taps.deliver({{2, static_cast<uint32_t>(4 * stereo.size()), stereo.data()}}));
  std::vector<uint32_t> counts;
  for (int i = 0; i < 3; ++i) {
    auto f = c.child.frame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->sample_rate, 44100);
    EXPECT_EQ(f->samples[0], 0.25f);
    EXPECT_EQ(f->samples[1], 0.75f);
    counts.push_back(f->count);
  }
  EXPECT_EQ(counts, (std::vector<uint32_t>{1024, 1024, 952}));

  audio->reset();
  EXPECT_FALSE(c.child.frame()) << "the child's input is closed at the end";
  // The teardown runs backwards through the setup: the device is stopped before its procedure
  // goes, and the device goes before the tap it reads from.
  EXPECT_EQ(c.taps.calls(),
            (std::vector<std::string>{"create tap", "create device", "create proc", "start", "stop",
                                      "destroy proc", "destroy device", "destroy tap"}));
  // Sound from the first buffer reports nothing at all: the clearing message is sent only after a
  // warning.
  EXPECT_TRUE(c.finals.events().empty());
}

TEST(CallAudio, WithoutProcessesTapsEverythingButThisApplication) {
  // An object of 0 counts as unknown, just like no value. The exclusion list is then empty and the
  // capture still starts.
  const std::optional<platform::AudioObjectId> owns[] = {77, 0, std::nullopt};
  for (auto own : owns) {
    Capture c;
    c.taps.own_process_object = own;
    auto audio = c.start({});
    ASSERT_TRUE(audio.ok()) << audio.error();
    auto tap = c.taps.tap_description();
    // Exclusive turns the meaning of the list round: the processes in it are left out, so {77}
    // keeps this application's own sound out of the capture.
    EXPECT_TRUE(tap.exclusive);
    EXPECT_EQ(tap.processes, own && *own ? std::vector<platform::AudioObjectId>{77}
                                         : std::vector<platform::AudioObjectId>{});
    // The tap's own rate without a nominal rate of the device.
    EXPECT_EQ((*audio)->sample_rate(), 48000);
  }
}

TEST(CallAudio, StartFailuresReleaseWhatWasMadeInReverse) {
  struct Case {
    const char* name;
    std::function<void(platform::FakeProcessTaps&)> set;
    std::string error;
    std::vector<std::string> calls;
  };
  using platform::StreamFormat;
  // The log includes the call that was refused, but a refused creation gets no matching destroy:
  // after "create proc" fails, the device and the tap are released and no procedure is. A failed
  // start is the exception, as "stop" is still called. A format that cannot be read ends the start
  // before a device is made, while an unsupported one is refused after it.
  const Case cases[] = {
      {"no tap support",
       [](auto& t) { t.supported = false; },
       "System audio tap requires macOS 14.2+.",
       {}},
      {"tap refused",
       [](auto& t) { t.tap_status = -50; },
       "Couldn't capture call audio (create tap: -50).",
       {"create tap"}},
      {"format unreadable",
       [](auto& t) { t.format.reset(); },
       "Couldn't read call audio tap format.",
       {"create tap", "destroy tap"}},
      {"device refused",
       [](auto& t) { t.aggregate_status = 1852797029; },
       "Couldn't capture call audio (create aggregate device: 1852797029).",
       {"create tap", "create device", "destroy tap"}},
      {"16-bit integers",
       [](auto& t) { t.format->bits_per_channel = 16; },
       "Unsupported call audio format.",
       {"create tap", "create device", "destroy device", "destroy tap"}},
      {"not linear PCM",
       [](auto& t) { t.format->format_id = 0x61616320; },
       "Unsupported call audio format.",
       {"create tap", "create device", "destroy device", "destroy tap"}},
      {"integer flag",
       [](auto& t) { t.format->format_flags = 4; },
       "Unsupported call audio format.",
       {"create tap", "create device", "destroy device", "destroy tap"}},
      {"no rate",
       [](auto& t) { t.format->sample_rate = 0; },
       "Unsupported call audio format.",
       {"create tap", "create device", "destroy device", "destroy tap"}},
      {"procedure refused",
       [](auto& t) { t.io_proc_status = -66; },
       "Could not attach call audio (-66).",
       {"create tap", "create device", "create proc", "destroy device", "destroy tap"}},
      {"device does not start",
       [](auto& t) { t.start_status = 560227702; },
       "Could not start call audio (560227702).",
       {"create tap", "create device", "create proc", "start", "stop", "destroy proc",
        "destroy device", "destroy tap"}},
  };
  for (const auto& k : cases) {
    Capture c;
    k.set(c.taps);
    auto audio = c.start();
    ASSERT_FALSE(audio.ok()) << k.name;
    EXPECT_EQ(audio.error(), k.error) << k.name;
    EXPECT_EQ(c.taps.calls(), k.calls) << k.name;
    // This read returns because the failed start has closed the write end it was given; otherwise
    // it would wait.
    EXPECT_FALSE(c.child.frame()) << k.name << ": the child's input is closed";
  }
}

TEST(CallAudio, FifteenSecondsOfSilenceWarnOnceAndTheFirstSoundClears) {
  Capture c;
  auto audio = c.start();
  ASSERT_TRUE(audio.ok());
  // Moves the clock before the delivery, so the frame is seen at the later time, then reads the
  // frame back so that each step has passed through the pipe before the next one. The ASSERT
  // macros return from this lambda alone, not from the test.
  auto silent_frame = [&](std::chrono::seconds later) {
    c.clock->advance(later);
    ASSERT_TRUE(c.deliver_mono(std::vector<float>(480, 0.0f)));
    ASSERT_TRUE(c.child.frame());
  };
  silent_frame(0s);  // the clock starts
  // 14 seconds of silence stay below the limit; the next step makes it exactly 15, which is enough
  // to warn.
  silent_frame(14s);
  silent_frame(1s);  // 15 s
  // The message may arrive from another thread, so the test waits in real time, at most five
  // seconds, whatever the manual clock says.
  c.finals.wait_for(1);
  silent_frame(30s);
  // One sample of 0.001 beside a zero already counts as sound.
  ASSERT_TRUE(c.deliver_mono({0.0f, 0.001f}));
  ASSERT_TRUE(c.child.frame());
  c.finals.wait_for(2);
  // Heard once: silence is not looked at any more.
  silent_frame(60s);
  audio->reset();
  // Comparing the whole list also proves that the 30 further seconds of silence did not repeat the
  // warning and that the 60 seconds after the sound added nothing. The clearing line ends in "|"
  // and not in "|-": it carries an empty error text, not a missing one.
  EXPECT_EQ(c.finals.events(),
            (std::vector<std::string>{
                "final:|No call audio detected yet. Check System Audio Recording permission.",
                "final:|"}));
}

TEST(CallAudio, OnceStoppingFramesAreDroppedAndTheInputStillCloses) {
  Capture c;
  auto audio = c.start();
  ASSERT_TRUE(audio.ok());
  c.stopping->store(true);
  // The delivery itself still succeeds while stopping. The audio is dropped later on, so the
  // reader's first result is the end of input.
  ASSERT_TRUE(c.deliver_mono(std::vector<float>(100, 0.5f)));
  audio->reset();
  EXPECT_FALSE(c.child.frame());
}

}  // namespace
}  // namespace sonvale
