// Little-endian byte cursors of the core's internal wires: a reader that
// answers nothing past the end, and an appending writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace telso {

// The position never passes the end of the span, so remaining() cannot wrap. A read that does not
// fit returns nothing and leaves the position where it was. The cursor owns no bytes: the source
// must outlive it and the spans it hands out.
class WireCursor {
 public:
  explicit WireCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }
  bool at_end() const { return pos_ == bytes_.size(); }

  std::optional<std::span<const std::uint8_t>> bytes(std::size_t n) {
    if (n > remaining()) return std::nullopt;
    auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  std::optional<std::uint8_t> peek() const {
    if (at_end()) return std::nullopt;
    return bytes_[pos_];
  }
  std::optional<std::uint8_t> u8() { return number<std::uint8_t>(); }
  std::optional<std::uint16_t> u16() { return number<std::uint16_t>(); }
  std::optional<std::uint32_t> u32() { return number<std::uint32_t>(); }
  std::optional<std::uint64_t> u64() { return number<std::uint64_t>(); }

 private:
  template <typename U>
  std::optional<U> number() {
    if (sizeof(U) > remaining()) return std::nullopt;
    U value = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) {
      // Bytes are placed by shifting, so the result does not depend on the host's byte order or on
      // alignment: 0x34 then 0x12 reads as 0x1234.
      value |= static_cast<U>(static_cast<U>(bytes_[pos_ + i]) << (8 * i));
    }
    pos_ += sizeof(U);
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Numbers are appended low byte first, matching WireCursor, with no padding added between them.
class WireWriter {
 public:
  std::vector<std::uint8_t>& bytes() { return out_; }
  // Moves the buffer out, so it belongs at the end of writing; do not rely on the writer's
  // contents afterwards.
  std::vector<std::uint8_t> take() { return std::move(out_); }
  std::size_t size() const { return out_.size(); }

  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) { number(v); }
  void u32(std::uint32_t v) { number(v); }
  void u64(std::uint64_t v) { number(v); }
  void append(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
  void append(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
  // Overwrites a 16- or 32-bit placeholder written earlier.
  void patch_u16(std::size_t at, std::uint16_t v) { patch(at, v); }
  void patch_u32(std::size_t at, std::uint32_t v) { patch(at, v); }

 private:
  template <typename U>
  void number(U v) {
    for (std::size_t i = 0; i < sizeof(U); ++i)
      out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // Overwrites in place and checks no bounds: all the bytes of U starting at `at` must have been
  // written already, since the buffer is not grown.
  template <typename U>
  void patch(std::size_t at, U v) {
    for (std::size_t i = 0; i < sizeof(U); ++i)
      out_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }

  std::vector<std::uint8_t> out_;
};

// Views the same bytes without copying or checking them as UTF-8, and without a terminating zero;
// read_typed_record validates the text itself.
inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace telso
