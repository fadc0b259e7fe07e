// Any bytes from the relay: frames are read until the stream ends or the
// session would end, every message stays within the size bound, and control
// frames are answered without reading past what arrived.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/tunnel/websocket_reader.h"

namespace {

class BytesIo final : public sonvale::FrameIo {
 public:
  BytesIo(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  support::Result<bool, std::string> read_exact_or_timeout(char* buffer, size_t length,
                                                           bool timeout_allowed) override {
    if (size_ - at_ < length) return support::Err{std::string("WebSocket EOF")};
    std::memcpy(buffer, data_ + at_, length);
    at_ += length;
    return true;
  }
  support::Status<std::string> write_frame(uint8_t opcode, std::string_view payload) override {
    if (opcode != 8 && opcode != 10) std::abort();
    return support::Unit{};
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BytesIo io(data, size);
  sonvale::WebSocketReader reader;
  while (true) {
    auto frame = reader.read_frame(io);
    if (!frame.ok()) break;
    if (auto message = reader.take_message()) {
      if (message->size() > sonvale::kMaxWebSocketMessage) std::abort();
    }
  }
  return 0;
}
