// Microphone input a test drives: the devices and lid it declares, engines
// whose answers it sets, and buffers it hands to an engine's tap block on a
// thread of its own, as the engine's thread would.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_input.h"

namespace platform {

class FakeAudioInput : public AudioInputHost {
 public:
  // How each new engine answers.
  struct Settings {
    bool voice_processing_available = true;
    bool refuse_device = false;
    std::optional<uint32_t> reported_device;  // what it says after a selection
    std::optional<AudioInputFormat> format = AudioInputFormat{48000, 1};
    // Start fails with this description (empty: none given).
    std::optional<std::string> start_error;
    // Start fails only while voice processing is on.
    std::optional<std::string> start_error_with_voice_processing;
  };

  // What one engine was asked, in order: "voice processing", "ducking
  // advanced=0 level=10", "select 5", "tap 1024", "remove tap", "prepare",
  // "start", "stop".
  struct Engine {
    std::mutex mutex;
    std::vector<std::string> calls;
    InputTapBlock block;
    bool voice_processing = false;
    uint32_t device = 0;
    bool running = false;
    bool released = false;
  };

  std::vector<InputDevice> devices;
  bool lid = false;
  bool no_input_node = false;
  Settings settings;

  std::vector<std::shared_ptr<Engine>> engines() {
    std::lock_guard lock(mutex_);
    return engines_;
  }
  std::vector<std::string> calls(size_t engine) {
    auto e = engines().at(engine);
    std::lock_guard lock(e->mutex);
    return e->calls;
  }
  // Hands `buffer` to the tap of the latest running engine, on another
  // thread; false when no tap runs.
  bool deliver(const AudioPcmBuffer& buffer) {
    auto all = engines();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      InputTapBlock block;
      {
        std::lock_guard lock((*it)->mutex);
        if (!(*it)->running || !(*it)->block) continue;
        block = (*it)->block;
      }
      std::thread engine_thread([&] { block(buffer); });
      engine_thread.join();
      return true;
    }
    return false;
  }

  std::vector<InputDevice> input_devices() override { return devices; }
  bool lid_closed() override { return lid; }
  std::unique_ptr<AudioInputEngine> make_engine() override {
    if (no_input_node) return nullptr;
    auto state = std::make_shared<Engine>();
    {
      std::lock_guard lock(mutex_);
      engines_.push_back(state);
    }
    return std::make_unique<FakeEngine>(state, settings);
  }

 private:
  class FakeEngine : public AudioInputEngine {
   public:
    FakeEngine(std::shared_ptr<Engine> state, Settings settings)
        : state_(std::move(state)), settings_(std::move(settings)) {}
    ~FakeEngine() override {
      std::lock_guard lock(state_->mutex);
      state_->released = true;
      state_->running = false;
    }
    bool set_voice_processing_enabled(bool enabled) override {
      log("voice processing");
      if (!settings_.voice_processing_available) return false;
      std::lock_guard lock(state_->mutex);
      state_->voice_processing = enabled;
      return true;
    }
    void set_other_audio_ducking(bool advanced, int level) override {
      log("ducking advanced=" + std::to_string(advanced) + " level=" + std::to_string(level));
    }
    bool set_device_id(uint32_t device_id) override {
      log("select " + std::to_string(device_id));
      if (settings_.refuse_device) return false;
      std::lock_guard lock(state_->mutex);
      state_->device = settings_.reported_device.value_or(device_id);
      return true;
    }
    uint32_t device_id() override {
      std::lock_guard lock(state_->mutex);
      return state_->device;
    }
    std::optional<AudioInputFormat> output_format() override { return settings_.format; }
    void install_tap(uint32_t buffer_size, InputTapBlock block) override {
      log("tap " + std::to_string(buffer_size));
      std::lock_guard lock(state_->mutex);
      state_->block = std::move(block);
    }
    void remove_tap() override {
      log("remove tap");
      std::lock_guard lock(state_->mutex);
      state_->block = nullptr;
    }
    void prepare() override { log("prepare"); }
    support::Status<std::string> start() override {
      log("start");
      std::lock_guard lock(state_->mutex);
      if (settings_.start_error) return support::Err{*settings_.start_error};
      if (state_->voice_processing && settings_.start_error_with_voice_processing) {
        return support::Err{*settings_.start_error_with_voice_processing};
      }
      state_->running = true;
      return support::Unit{};
    }
    void stop() override {
      log("stop");
      std::lock_guard lock(state_->mutex);
      state_->running = false;
    }

   private:
    void log(std::string call) {
      std::lock_guard lock(state_->mutex);
      state_->calls.push_back(std::move(call));
    }
    std::shared_ptr<Engine> state_;
    Settings settings_;
  };

  std::mutex mutex_;
  std::vector<std::shared_ptr<Engine>> engines_;
};

}  // namespace platform
