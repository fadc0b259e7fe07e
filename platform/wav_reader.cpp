/*
 * Parses a RIFF WAVE stream from front to back and converts its samples to floats. open() walks
 * the chunks up to "data", insisting on a supported "fmt " chunk before it, and returns a reader
 * standing at the first sample. read_frames() carries on from there, with fill() gathering bytes
 * into a fixed buffer and sample_at() converting them. Nothing seeks, so a pipe works as well as a
 * file.
 */
#include "platform/wav_reader.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr std::string_view kNotWav = "not a WAV stream";
constexpr std::string_view kUnsupported = "unsupported WAV format";
constexpr std::string_view kCutShort = "WAV stream cut short";

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;

uint16_t le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
// The casts keep the top byte's shift out of signed int, which a byte of 0x80 or more would
// overflow.
uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Integer samples land in -1.0 up to just below 1.0: 16-bit 0x8000 gives -1.0 and 0x7FFF gives
// 32767/32768. Float samples pass through without scaling or clamping.
float sample_at(const unsigned char* p, const WavFormat& f) {
  if (f.is_float) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
  }
  switch (f.bits_per_sample) {
    case 16:
      return static_cast<int16_t>(le16(p)) / 32768.0f;
    case 24: {
      // The three bytes at the top of a 32-bit word keep their sign.
      uint32_t top = static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                     static_cast<uint32_t>(p[2]) << 24;
      // Bytes 00 00 C0 become 0xC0000000, that is -1073741824, and so -0.5.
      return static_cast<float>(static_cast<int32_t>(top) / 2147483648.0);
    }
    default:
      return static_cast<float>(static_cast<int32_t>(le32(p)) / 2147483648.0);
  }
}

}  // namespace

// A source may deliver less than asked, as pipes do, so this loops. `got` holds what arrived even
// when the result is false.
bool WavReader::fill(void* dst, size_t n, size_t& got) {
  got = 0;
  auto* p = static_cast<unsigned char*>(dst);
  while (got < n) {
    long r = source_(p + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

support::Result<WavReader, std::string> WavReader::open(Source source) {
  WavReader reader(std::move(source));
  unsigned char head[12];
  size_t got;
  if (!reader.fill(head, sizeof head, got) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0) {
    return support::Err{std::string(kNotWav)};
  }
  bool have_format = false;
  while (true) {
    unsigned char chunk[8];
    if (!reader.fill(chunk, sizeof chunk, got)) return support::Err{std::string(kCutShort)};
    uint32_t size = le32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_format) return support::Err{std::string(kNotWav)};
      reader.unbounded_ = size == kUnknownSize;
      reader.remaining_ = size;
      return reader;
    }
    // Chunks are padded to an even length: size 5 skips 6 bytes. The sum is 64-bit so that
    // 0xFFFFFFFF plus its pad byte does not wrap to 0.
    uint64_t skip = static_cast<uint64_t>(size) + (size & 1);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) return support::Err{std::string(kNotWav)};
      unsigned char fmt[40] = {};
      size_t take = std::min<size_t>(size, sizeof fmt);
      if (!reader.fill(fmt, take, got)) return support::Err{std::string(kCutShort)};
      skip -= take;
      uint16_t tag = le16(fmt);
      // The first two bytes of the sub-format identifier hold the ordinary format tag.
      if (tag == kFormatExtensible && take >= 26) tag = le16(fmt + 24);  // the sub-format
      WavFormat& f = reader.format_;
      f.channels = le16(fmt + 2);
      f.sample_rate = le32(fmt + 4);
      f.bits_per_sample = le16(fmt + 14);
      f.is_float = tag == kFormatFloat;
      bool pcm = tag == kFormatPcm &&
                 (f.bits_per_sample == 16 || f.bits_per_sample == 24 || f.bits_per_sample == 32);
      bool flt = f.is_float && f.bits_per_sample == 32;
      if (!(pcm || flt) || f.channels < 1 || f.channels > 8 || f.sample_rate < 1 ||
          f.sample_rate > 384000) {
        return support::Err{std::string(kUnsupported)};
      }
      // Computed rather than taken from the header: 2 channels of 24 bits give 6. The checks above
      // keep it from being zero, and read_frames() divides by it.
      reader.block_align_ = f.channels * (f.bits_per_sample / 8u);
      have_format = true;
    }
    while (skip > 0) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(skip, reader.bytes_.size()));
      if (!reader.fill(reader.bytes_.data(), n, got)) return support::Err{std::string(kCutShort)};
      skip -= n;
    }
  }
}

size_t WavReader::read_frames(float* out, size_t max_frames) {
  // One call yields at most a buffer's worth, 1024 frames for 16-bit stereo, so fewer than
  // `max_frames` does not mean the end; only 0 does.
  size_t frames = std::min<size_t>(max_frames, bytes_.size() / block_align_);
  if (!unbounded_) frames = std::min<uint64_t>(frames, remaining_ / block_align_);
  size_t got = 0;
  fill(bytes_.data(), frames * block_align_, got);
  frames = got / block_align_;
  if (!unbounded_) remaining_ -= got;
  size_t bytes_per_sample = format_.bits_per_sample / 8u;
  for (size_t i = 0; i < frames * format_.channels; ++i) {
    out[i] = sample_at(bytes_.data() + i * bytes_per_sample, format_);
  }
  // The loose bytes are already consumed, so reading on would start in the middle of a frame.
  if (got % block_align_ != 0) {
    // A frame cut short ends the stream.
    remaining_ = 0;
    unbounded_ = false;
  }
  return frames;
}

}  // namespace platform
