/*
 * Tests how a microphone is picked and run for a speech session. A source and a device list go
 * through choose_input_device, start_input_tap turns the choice into a running engine, and
 * append_pcm carries the engine's buffers into the session core. The fake input keeps an ordered
 * call log for each engine, so the tests check sequences such as tap, prepare, start as well as
 * results. SignalCheck is tested by itself, as a small state machine fed with lengths of silence.
 */
#include "data/speech/microphone.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data/speech/testing/manual_clock.h"
#include "data/speech/testing/speech_recorder.h"
#include "platform/testing/fake_audio_input.h"

namespace sonvale {
namespace {

using platform::InputDevice;

// Neither value is one of the platform transport constants used below, so these devices count as
// external microphones: not built in, not aggregate and not Continuity.
constexpr uint32_t kUsb = 0x75736220;        // 'usb '
constexpr uint32_t kBluetooth = 0x626c7565;  // 'blue'

// The name is derived from the uid, so device("usb", kUsb) is called "usb Microphone", the wording
// that error messages are compared with.
InputDevice device(std::string uid, uint32_t transport, bool running = false,
                   bool is_default = false) {
  // The counter is shared by the whole test program, so an id depends on how many devices were
  // made before. Tests therefore compare uids, or read device_id back from the device, and do not
  // write ids down.
  static uint32_t next_id = 1;
  return InputDevice{uid, uid + " Microphone", next_id++, transport, running, is_default};
}

// An expected uid of none means the default input is left in place. That also covers a source
// naming the device that is already the default, which needs no explicit selection.
TEST(ChooseInputDevice, FollowsTheDictationAndMeetingRules) {
  using platform::kTransportAggregate;
  using platform::kTransportBuiltIn;
  using platform::kTransportContinuityWired;
  using platform::kTransportContinuityWireless;
  // Neither of these names a device, so the rows using them exercise the fallback rules.
  const DictationSource dictation{};
  const MeetingMicrophoneSource meeting{};
  struct Case {
    const char* name;
    MicrophoneSource source;
    std::vector<InputDevice> devices;
    bool lid_closed;
    std::optional<std::string> uid;  // none: the default input
  };
  // The rows go from named devices, through running candidates, to lists where nothing suitable
  // runs. List order is chosen to work against the expected answer: in the Bluetooth row the
  // Continuity device comes first and is running, and the default input is idle, so "bt" can win
  // only by its kind.
  const Case cases[] = {
      {"dictation names a device",
       DictationSource{"usb"},
       {device("built-in", kTransportBuiltIn, true, true), device("usb", kUsb)},
       false,
       "usb"},
      {"dictation names no device there",
       DictationSource{"gone"},
       {device("built-in", kTransportBuiltIn, true, true), device("usb", kUsb, true)},
       false,
       std::nullopt},
      {"dictation without a device", dictation, {device("usb", kUsb, true)}, false, std::nullopt},
      {"a named default input is used as the default",
       DictationSource{"usb"},
       {device("usb", kUsb, false, true)},
       false,
       std::nullopt},
      {"a meeting names a device",
       MeetingMicrophoneSource{"cc", true},
       {device("usb", kUsb, true, true), device("cc", kTransportContinuityWireless)},
       false,
       "cc"},
      {"a meeting takes the running default input",
       MeetingMicrophoneSource{"gone", false},
       {device("usb", kUsb, true), device("built-in", kTransportBuiltIn, true, true)},
       false,
       std::nullopt},
      {"lid closed: the running built-in microphone is no candidate",
       meeting,
       {device("built-in", kTransportBuiltIn, true, true), device("usb", kUsb, true)},
       true,
       "usb"},
      {"an external microphone before a Continuity Camera one",
       meeting,
       {device("cc", kTransportContinuityWired, true), device("bt", kBluetooth, true),
        device("built-in", kTransportBuiltIn, false, true)},
       false,
       "bt"},
      {"else the first that is not built in",
       meeting,
       {device("built-in", kTransportBuiltIn, true),
        device("cc", kTransportContinuityWireless, true)},
       false,
       "cc"},
      {"else the first candidate",
       meeting,
       {device("built-in", kTransportBuiltIn, true)},
       false,
       "built-in"},
      {"aggregate devices are no candidates",
       meeting,
       {device("agg", kTransportAggregate, true), device("usb", kUsb, false, true)},
       false,
       std::nullopt},
      {"none running: an external device before the closed lid's built-in default",
       meeting,
       {device("built-in", kTransportBuiltIn, false, true),
        device("cc", kTransportContinuityWireless), device("agg", kTransportAggregate),
        device("usb", kUsb)},
       true,
       "usb"},
      {"none running: the built-in default when nothing else will do",
       meeting,
       {device("built-in", kTransportBuiltIn, false, true),
        device("cc", kTransportContinuityWireless)},
       true,
       std::nullopt},
      {"none running, no default: the first that is not aggregate or Continuity",
       meeting,
       {device("agg", kTransportAggregate), device("cc", kTransportContinuityWireless),
        device("built-in", kTransportBuiltIn)},
       false,
       "built-in"},
      {"none running, no default: else the first device",
       meeting,
       {device("agg", kTransportAggregate), device("cc", kTransportContinuityWireless)},
       false,
       "agg"},
      {"no devices at all", meeting, {}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto chosen = choose_input_device(c.source, c.devices, c.lid_closed);
    // The result is reduced to its uid because the generated ids differ between runs of the table,
    // and the row's name is printed to identify a failure.
    EXPECT_EQ(chosen ? std::optional<std::string>(chosen->uid) : std::nullopt, c.uid) << c.name;
  }
}

// One SignalCheck goes through the whole table, so a row's result depends on the stage the rows
// before it left behind. Rows cannot be reordered or removed singly.
TEST(SignalCheck, RestartsAtThreeSecondsWarnsAtSixAndClearsOnSound) {
  using A = SignalCheck::Action;
  struct Step {
    // Seconds of silence so far, as the caller measures them; SignalCheck is given no clock.
    int64_t silent;
    A action;
    int stage;
  };
  // The stage moves up one step at a time: 7 s at stage 0 gives Restart, and only the following 8
  // s gives Warn. From stage 2, a drop to 4 s is below the warning limit but still at least 3 s,
  // so it restarts and returns to stage 1. Below 3 s, stage 1 or 2 is cleared to 0, and stage 0
  // has nothing to clear.
  const std::vector<Step> steps =
      {
          {0, A::None, 0},    {2, A::None, 0},    {3, A::Restart, 1}, {4, A::None, 1},
          {6, A::Warn, 2},    {9, A::None, 2},    {1, A::Clear, 0},   {0, A::None, 0},
          {7, A::Restart, 1},  // a long silence first restarts
          {8, A::Warn, 2},    {4, A::Restart, 1}, {2, A::Clear, 0},
      };
  SignalCheck check;
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(check.step(steps[i].silent), steps[i].action) << "step " << i;
    EXPECT_EQ(check.stage(), steps[i].stage) << "step " << i;
  }
}

// Gives each test a meeting core on a manual clock and a fake input without devices; a test adds
// the devices it needs.
class InputTap : public ::testing::Test {
 protected:
  // EXPECT is used because the ASSERT macros return from the function they stand in, which a
  // constructor does not allow.
  InputTap() {
    auto made = recognition_core("en_US", {}, true, recorder_.callbacks(), scripted(""), clock_);
    EXPECT_TRUE(made.ok());
    core_ = std::move(*made);
  }
  // The core is marked stopped before its audio is ended, the same order the session tests use.
  ~InputTap() override {
    core_->stopped.store(true);
    stop_session_audio(*core_, true);
  }

  // Members are destroyed in reverse order, so core_ is let go before the recorder behind its
  // callbacks and before the input.
  platform::FakeAudioInput input_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  Recorder recorder_;
  std::shared_ptr<SessionCore> core_;
};

TEST_F(InputTap, StartsTheEngineWithATapThatFeedsTheSession) {
  input_.devices = {device("usb", kUsb, true)};
  auto engine = start_input_tap(core_, DictationSource{"usb"}, input_);
  ASSERT_TRUE(engine.ok()) << engine.error();
  // The log is compared as a whole, which fixes the order: the device is selected before the tap
  // is installed, and the engine starts last.
  EXPECT_EQ(input_.calls(0),
            (std::vector<std::string>{"select " + std::to_string(input_.devices[0].device_id),
                                      "tap 1024", "prepare", "start"}));
  EXPECT_FALSE(core_->single_channel);

  std::vector<float> loud(1024, 1.0f);
  ASSERT_TRUE(input_.deliver(*mono_pcm(loud.data(), 1024, 48000)));
  // A constant signal of 1.0 has a root mean square of 1.0; times 12 that is 12, which is held at
  // the top level of 1.0.
  EXPECT_EQ(recorder_.levels(), std::vector<double>{1.0});
  stop_input_tap(**engine);
  // deliver returns false once no tap is there to take the buffer, which shows that stop_input_tap
  // removed it.
  EXPECT_FALSE(input_.deliver(*mono_pcm(loud.data(), 1024, 48000)));
}

// No device is named and voice processing is asked for, the combination in which it is really
// switched on.
TEST_F(InputTap, VoiceProcessingOnTheDefaultInputDucksOtherAudioLeast) {
  auto engine = start_input_tap(core_, MeetingMicrophoneSource{std::nullopt, true}, input_);
  ASSERT_TRUE(engine.ok()) << engine.error();
  // Voice processing and ducking are set before the tap is installed and the engine prepared.
  EXPECT_EQ(input_.calls(0),
            (std::vector<std::string>{"voice processing", "ducking advanced=0 level=10", "tap 1024",
                                      "prepare", "start"}));
  EXPECT_TRUE(core_->single_channel);

  // With a chosen device voice processing is not switched on, but only the
  // first channel is measured.
  input_.devices = {device("usb", kUsb, true)};
  auto chosen = start_input_tap(core_, MeetingMicrophoneSource{"usb", true}, input_);
  ASSERT_TRUE(chosen.ok());
  // Index 1 is the engine made by the second start on the same core; the first engine's log stays
  // at index 0.
  EXPECT_EQ(input_.calls(1)[0], "select " + std::to_string(input_.devices[0].device_id));
  EXPECT_TRUE(core_->single_channel);
}

// A failed start with voice processing is not reported. The tap is taken off the first engine and
// a second engine is started plainly.
TEST_F(InputTap, AnEngineThatFailsWithVoiceProcessingStartsWithoutIt) {
  input_.settings.start_error_with_voice_processing = "Voice processing failed.";
  auto engine = start_input_tap(core_, MeetingMicrophoneSource{std::nullopt, true}, input_);
  ASSERT_TRUE(engine.ok()) << engine.error();
  ASSERT_EQ(input_.engines().size(), 2u);
  EXPECT_EQ(input_.calls(0).back(), "remove tap");
  EXPECT_EQ(input_.calls(1), (std::vector<std::string>{"tap 1024", "prepare", "start"}));
  // Without voice processing the flag must be false again, or the session would go on measuring
  // just the first channel.
  EXPECT_FALSE(core_->single_channel);
}

// Each row spoils one step of the start and expects the message returned for it. An empty system
// description is replaced by a general text, while a non-empty one is passed on unchanged.
TEST_F(InputTap, Failures) {
  struct Case {
    const char* name;
    // Runs after the device list is filled, so it can change the settings of an otherwise working
    // input. The row reporting 999 shows that the selection is read back: it relies on device()
    // not having reached that id.
    std::function<void(platform::FakeAudioInput&)> set;
    MicrophoneSource source;
    std::string error;
  };
  const Case cases[] = {
      {"no input node", [](auto& in) { in.no_input_node = true; }, DictationSource{},
       "Audio input is unavailable."},
      {"selection refused", [](auto& in) { in.settings.refuse_device = true; },
       DictationSource{"usb"}, "Could not select usb Microphone."},
      {"another device selected", [](auto& in) { in.settings.reported_device = 999; },
       MeetingMicrophoneSource{"usb", false}, "Could not select usb Microphone."},
      {"no format", [](auto& in) { in.settings.format.reset(); }, DictationSource{},
       "Audio input has no active channels."},
      {"no channel",
       [](auto& in) {
         // A format with zero channels, like one with a zero rate below, is treated as no format
         // at all.
         in.settings.format = platform::AudioInputFormat{48000, 0};
       },
       DictationSource{}, "Audio input has no active channels."},
      {"no rate",
       [](auto& in) {
         in.settings.format = platform::AudioInputFormat{0, 1};
       },
       DictationSource{}, "Audio input has no active channels."},
      {"start without a description", [](auto& in) { in.settings.start_error = ""; },
       DictationSource{}, "Could not start audio capture."},
      {"start with the system's description",
       [](auto& in) { in.settings.start_error = "The device is in use."; },
       MeetingMicrophoneSource{std::nullopt, false}, "The device is in use."},
      // Voice processing retried without it, and failing again.
      {"start fails either way", [](auto& in) { in.settings.start_error = "Still failing."; },
       MeetingMicrophoneSource{std::nullopt, true}, "Still failing."},
  };
  // The input is new for each row but the core is shared, so a failed start must leave the core
  // fit for the next attempt.
  for (const auto& c : cases) {
    platform::FakeAudioInput input;
    input.devices = {device("usb", kUsb, true)};
    input.devices[0].uid = "usb";
    input.devices[0].name = "usb Microphone";
    c.set(input);
    auto engine = start_input_tap(core_, c.source, input);
    ASSERT_FALSE(engine.ok()) << c.name;
    EXPECT_EQ(engine.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace sonvale

namespace sonvale {
namespace {

// A buffer of three channels, the loudest being the third.
platform::AudioPcmBuffer three_channels() {
  auto b = *platform::AudioPcmBuffer::make(48000, 3, 4);
  b.set_frame_length(4);
  // Each channel is constant, so its root mean square is the value itself and the third is clearly
  // the loudest.
  const float levels[3] = {0.01f, 0.02f, 0.05f};
  for (uint32_t c = 0; c < 3; ++c) {
    for (float& x : b.channel(c)) x = levels[c];
  }
  return b;
}

// The same buffer goes through both kinds of session, so the difference in channel count comes
// from the meeting flag alone.
TEST(AppendPcm, AMeetingHearsTheLoudestOfManyChannelsAndDictationAllOfThem) {
  for (bool meeting : {true, false}) {
    Recorder r;
    auto core = *recognition_core("en_US", {}, meeting, r.callbacks(), scripted(""),
                                  std::make_shared<ManualClock>());
    auto request = std::make_shared<platform::RecognitionRequest>();
    // The request is installed by hand with no task reading it, so the test can take out exactly
    // what append_pcm put in.
    core->buffer.request = request;
    append_pcm(*core, three_channels());
    request->end_audio();
    std::optional<platform::AudioPcmBuffer> got;
    ASSERT_EQ(request->take(got), platform::RecognitionRequest::Take::Buffer);
    EXPECT_EQ(got->channel_count(), meeting ? 1u : 3u);
    // For a meeting the loudest channel has become channel 0; for dictation it is still channel 2.
    // The last frame is checked, so a copy cut short would show.
    EXPECT_EQ(got->channel(meeting ? 0 : 2)[3], 0.05f);
    EXPECT_NEAR(r.levels().at(0), 0.6, 1e-6);  // 0.05 x 12
  }
}

}  // namespace
}  // namespace sonvale
