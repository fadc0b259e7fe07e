// Process taps a test drives: the processes it lists, the statuses each step
// answers, and the input buffers it hands to the registered procedure on a
// thread of its own, as a device's real-time thread would.
#pragma once

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_tap.h"

namespace platform {

class FakeProcessTaps : public ProcessTapHost {
 public:
  // What the test sets.
  bool supported = true;
  std::vector<AudioProcess> processes;
  std::optional<AudioObjectId> own_process_object;
  OsStatus tap_status = 0;
  std::optional<StreamFormat> format =
      StreamFormat{48000, kAudioFormatLinearPcm, kAudioFormatFlagIsFloat | 8, 8, 1, 8, 2, 32};
  OsStatus aggregate_status = 0;
  std::optional<double> nominal_rate;
  OsStatus io_proc_status = 0;
  OsStatus start_status = 0;

  // What the code under test did, in order: "create tap", "create device",
  // "create proc", "start", "stop", "destroy proc", "destroy device",
  // "destroy tap".
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  TapDescription tap_description() {
    std::lock_guard lock(mutex_);
    return tap_;
  }
  AggregateDeviceDescription device_description() {
    std::lock_guard lock(mutex_);
    return device_;
  }
  bool running() {
    std::lock_guard lock(mutex_);
    return running_;
  }

  // Calls the procedure with `input` on another thread and waits for it;
  // false when no procedure runs.
  bool deliver(std::vector<AudioBuffer> input) {
    std::lock_guard lock(mutex_);
    if (!running_ || !proc_) return false;
    std::thread io([&] { proc_(input, context_); });
    io.join();
    return true;
  }

  bool process_taps_supported() override { return supported; }
  std::vector<AudioProcess> audio_processes() override { return processes; }
  std::optional<AudioObjectId> process_object_for_pid(int32_t) override {
    return own_process_object;
  }
  OsStatus create_process_tap(const TapDescription& d, AudioObjectId& tap) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("create tap");
    tap_ = d;
    tap = 7;
    return tap_status;
  }
  std::optional<StreamFormat> tap_format(AudioObjectId) override { return format; }
  OsStatus create_aggregate_device(const AggregateDeviceDescription& d,
                                   AudioObjectId& device) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("create device");
    device_ = d;
    device = 8;
    return aggregate_status;
  }
  std::optional<double> nominal_sample_rate(AudioObjectId) override { return nominal_rate; }
  OsStatus create_io_proc(AudioObjectId, AudioDeviceIoProc proc, void* context,
                          AudioDeviceIoProcId& id) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("create proc");
    if (io_proc_status != 0) return io_proc_status;
    proc_ = proc;
    context_ = context;
    id = 9;
    return 0;
  }
  OsStatus start_device(AudioObjectId, AudioDeviceIoProcId) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("start");
    running_ = start_status == 0;
    return start_status;
  }
  OsStatus stop_device(AudioObjectId, AudioDeviceIoProcId) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("stop");
    running_ = false;
    return 0;
  }
  OsStatus destroy_io_proc(AudioObjectId, AudioDeviceIoProcId) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("destroy proc");
    proc_ = nullptr;
    context_ = nullptr;
    return 0;
  }
  OsStatus destroy_aggregate_device(AudioObjectId) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("destroy device");
    return 0;
  }
  OsStatus destroy_process_tap(AudioObjectId) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("destroy tap");
    return 0;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
  TapDescription tap_;
  AggregateDeviceDescription device_;
  AudioDeviceIoProc proc_ = nullptr;
  void* context_ = nullptr;
  bool running_ = false;
};

}  // namespace platform
