// BigNat: an unbounded natural number for the exact paths of decimal reading and writing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace telso {

// Least significant 32-bit limb first, never with high zero limbs; zero is one zero limb.
class BigNat {
 public:
  BigNat() : limbs_{0} {}
  static BigNat from_u64(uint64_t value);

  bool is_zero() const { return limbs_.size() == 1 && limbs_[0] == 0; }
  uint64_t bit_length() const;
  // The lowest 64 bits.
  uint64_t low_u64() const;

  // this = this * factor + carry.
  void mul_add_small(uint32_t factor, uint32_t carry = 0);
  void mul_pow10(uint64_t n);
  void shl(uint64_t bits);
  void shr(uint64_t bits);
  void add(const BigNat& other);
  // this = this - other; other must not exceed this.
  void sub(const BigNat& other);
  // Divides by `divisor` (non-zero) and answers the remainder.
  uint32_t div_small(uint32_t divisor);
  std::string to_decimal() const;

  friend int compare(const BigNat& a, const BigNat& b);
  friend bool operator<(const BigNat& a, const BigNat& b) { return compare(a, b) < 0; }
  friend bool operator<=(const BigNat& a, const BigNat& b) { return compare(a, b) <= 0; }
  friend bool operator==(const BigNat& a, const BigNat& b) { return a.limbs_ == b.limbs_; }

 private:
  void trim();
  std::vector<uint32_t> limbs_;
};

}  // namespace telso
