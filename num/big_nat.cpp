/*
 * Implements schoolbook arithmetic on 32-bit limbs, using 64-bit intermediates to hold carries,
 * borrows and remainders. Operations change the number in place, and those that can leave high
 * zero limbs end with trim(). That form must hold between calls: is_zero, bit_length and compare
 * look at the limb count and would answer wrongly with zero limbs on top.
 */
#include "num/big_nat.h"

#include <algorithm>

#include "support/check.h"

namespace telso {

BigNat BigNat::from_u64(uint64_t value) {
  BigNat n;
  n.limbs_ = {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
  n.trim();
  return n;
}

void BigNat::trim() {
  while (limbs_.size() > 1 && limbs_.back() == 0) limbs_.pop_back();
}

// Full limbs below the top one count 32 bits each; zero has an empty top limb and gives 0.
uint64_t BigNat::bit_length() const {
  uint32_t top = limbs_.back();
  uint64_t bits = 0;
  while (top != 0) {
    ++bits;
    top >>= 1;
  }
  return (limbs_.size() - 1) * 32 + bits;
}

uint64_t BigNat::low_u64() const {
  uint64_t low = limbs_[0];
  if (limbs_.size() > 1) low |= static_cast<uint64_t>(limbs_[1]) << 32;
  return low;
}

void BigNat::mul_add_small(uint32_t factor, uint32_t carry) {
  uint64_t c = carry;
  for (uint32_t& limb : limbs_) {
    // Cannot overflow: (2^32 - 1)^2 + 2^32 - 1 is still below 2^64.
    uint64_t t = static_cast<uint64_t>(limb) * factor + c;
    limb = static_cast<uint32_t>(t);
    c = t >> 32;
  }
  if (c != 0) limbs_.push_back(static_cast<uint32_t>(c));
  trim();
}

void BigNat::mul_pow10(uint64_t n) {
  static constexpr uint32_t kPow10[] = {1,      10,      100,      1000,      10000,
                                        100000, 1000000, 10000000, 100000000, 1000000000};
  // 10^9 is the largest power of ten that fits in a limb, so 10^20 takes the factors 10^9, 10^9
  // and 10^2.
  while (n >= 9) {
    mul_add_small(kPow10[9]);
    n -= 9;
  }
  if (n > 0) mul_add_small(kPow10[n]);
}

void BigNat::shl(uint64_t bits) {
  // Inserting limbs below a zero would break its one-limb form.
  if (is_zero()) return;
  uint64_t whole = bits / 32;
  unsigned rest = static_cast<unsigned>(bits % 32);
  if (whole > 0) limbs_.insert(limbs_.begin(), whole, 0u);
  // With rest 0 the shift by 32 - rest would be as wide as the limb, which is undefined.
  if (rest > 0) {
    uint32_t carry = 0;
    for (uint32_t& limb : limbs_) {
      uint32_t next = limb >> (32 - rest);
      limb = (limb << rest) | carry;
      carry = next;
    }
    if (carry != 0) limbs_.push_back(carry);
  }
}

void BigNat::shr(uint64_t bits) {
  uint64_t whole = bits / 32;
  unsigned rest = static_cast<unsigned>(bits % 32);
  // Every limb is shifted out; zero still needs its one limb.
  if (whole >= limbs_.size()) {
    limbs_ = {0};
    return;
  }
  limbs_.erase(limbs_.begin(), limbs_.begin() + static_cast<std::ptrdiff_t>(whole));
  if (rest > 0) {
    for (size_t i = 0; i < limbs_.size(); ++i) {
      uint32_t high = i + 1 < limbs_.size() ? limbs_[i + 1] << (32 - rest) : 0;
      limbs_[i] = (limbs_[i] >> rest) | high;
    }
  }
  trim();
}

void BigNat::add(const BigNat& other) {
  if (other.limbs_.size() > limbs_.size()) limbs_.resize(other.limbs_.size(), 0);
  uint64_t carry = 0;
  for (size_t i = 0; i < limbs_.size(); ++i) {
    uint64_t t = static_cast<uint64_t>(limbs_[i]) + carry;
    if (i < other.limbs_.size()) t += other.limbs_[i];
    limbs_[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  if (carry != 0) limbs_.push_back(static_cast<uint32_t>(carry));
}

void BigNat::sub(const BigNat& other) {
  // Without this the last borrow would be lost and the result would wrap.
  support::expect(other <= *this, "big natural subtrahend not above minuend");
  int64_t borrow = 0;
  for (size_t i = 0; i < limbs_.size(); ++i) {
    int64_t t = static_cast<int64_t>(limbs_[i]) - borrow;
    if (i < other.limbs_.size()) t -= other.limbs_[i];
    borrow = t < 0 ? 1 : 0;
    // A negative t gets 2^32 added back, and the next limb pays for it with the borrow.
    limbs_[i] = static_cast<uint32_t>(t + (borrow << 32));
  }
  trim();
}

uint32_t BigNat::div_small(uint32_t divisor) {
  uint64_t rem = 0;
  for (size_t i = limbs_.size(); i-- > 0;) {
    // rem is below divisor, so the quotient of each step fits in 32 bits.
    uint64_t cur = (rem << 32) | limbs_[i];
    limbs_[i] = static_cast<uint32_t>(cur / divisor);
    rem = cur % divisor;
  }
  trim();
  return static_cast<uint32_t>(rem);
}

std::string BigNat::to_decimal() const {
  if (is_zero()) return "0";
  BigNat n = *this;
  // Base 10^9 digits, lowest first.
  std::vector<uint32_t> chunks;
  while (!n.is_zero()) chunks.push_back(n.div_small(1000000000));
  std::string out = std::to_string(chunks.back());
  for (size_t i = chunks.size() - 1; i-- > 0;) {
    std::string part = std::to_string(chunks[i]);
    // Chunks below the top need their leading zeros: 1000000005 splits into 5 and 1 and prints as
    // "1" followed by "000000005".
    out.append(9 - part.size(), '0');
    out += part;
  }
  return out;
}

int compare(const BigNat& a, const BigNat& b) {
  // With no high zero limbs, the number with more limbs is the larger one.
  if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
  for (size_t i = a.limbs_.size(); i-- > 0;) {
    if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace telso
