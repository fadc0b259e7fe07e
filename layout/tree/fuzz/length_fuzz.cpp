// Style lengths and calc expressions built from any bytes resolve to a
// value, an indefinite length or an invalid one, never a crash, and the
// same inputs always resolve alike.
#include <cstdint>
#include <cstring>
#include <vector>

#include "layout/tree/length.h"
#include "support/check.h"

namespace {

// Takes values off the front of the input. Once the bytes run out it keeps answering with zeros,
// so the builders below need no end checks of their own.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  template <typename T>
  T take() {
    T v{};
    // Clamped to what is left, so pos_ never passes size_ and the subtraction cannot wrap. With 3
    // bytes left, a four-byte take copies 3 and the last byte of v stays zero.
    const std::size_t n = std::min(sizeof(T), size_ - pos_);
    std::memcpy(&v, data_ + pos_, n);
    pos_ += n;
    return v;
  }
  bool done() const { return pos_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

telso::CalcRecord record(Reader& in) {
  return {in.take<double>(), in.take<double>(), in.take<std::int64_t>(),
          static_cast<std::int32_t>(in.take<std::int8_t>())};
}

telso::CalcExpr expr(Reader& in, int depth) {
  const std::uint8_t kind = in.take<std::uint8_t>();
  // Depth 7 is forced to a leaf, and exhausted input reads as kind 0, which is a leaf too, so the
  // recursion ends on any input.
  if (depth > 6 || kind % 3 == 0) return telso::CalcExpr::of(record(in));
  if (kind % 3 == 1) return telso::CalcExpr::unitless(in.take<double>());
  const std::uint8_t shape = in.take<std::uint8_t>();
  const bool arithmetic = (shape & 1) != 0;
  const auto op = static_cast<std::uint8_t>(arithmetic ? (shape >> 1) % 4 : (shape >> 1) % 3);
  std::vector<telso::CalcExpr> children;
  // One to four children, or one to three for non-arithmetic op 2. Shape 0x34 gives op 26 % 3 = 2
  // and 1 + 3 % 3 = 1 child; shape 0x30 gives op 0 and 1 + 3 % 4 = 4 children.
  const int n = 1 + (shape >> 4) % (op == 2 && !arithmetic ? 3 : 4);
  for (int i = 0; i < n; ++i) children.push_back(expr(in, depth + 1));
  return telso::CalcExpr::composite(arithmetic, op, std::move(children), (shape & 0x80) == 0);
}

telso::StyleLength length(Reader& in, const telso::CalcTable& calc) {
  using telso::StyleLength;
  const std::uint8_t tag = in.take<std::uint8_t>() % 6;
  switch (tag) {
    case 1:
      return StyleLength::points(in.take<float>());
    case 2:
      return StyleLength::fraction(in.take<float>());
    case 3:
      return StyleLength::decimal(in.take<std::int64_t>(), in.take<std::int32_t>());
    case 4:
      // An empty table has no index to pick, and the modulo would divide by zero.
      return calc.count() == 0 ? StyleLength{}
                               : StyleLength::calc(in.take<std::uint32_t>() % calc.count());
    case 5:
      return StyleLength::of(static_cast<telso::SizeKeyword>(in.take<std::uint8_t>() % 8));
    default:
      return StyleLength{};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  telso::CalcTable calc;
  for (int i = 0; i < 8 && !in.done(); ++i) {
    if (in.take<std::uint8_t>() & 1) {
      telso::intern_calc(calc, record(in));
    } else {
      telso::intern_calc_expr(calc, expr(in, 0));
    }
  }
  while (!in.done()) {
    const telso::StyleLength l = length(in, calc);
    const bool has_basis = (in.take<std::uint8_t>() & 1) != 0;
    const auto basis = in.take<std::int32_t>();
    const auto a = telso::resolve_length(l, has_basis, basis, calc);
    const auto b = telso::resolve_length(l, has_basis, basis, calc);
    support::expect(a == b, "the same length resolves alike");
    // Both ratio terms lie between 1 and 256, so neither is zero. The result is dropped; the call
    // is only exercised.
    telso::scale_by_ratio(basis, has_basis, 1.0f + static_cast<float>(in.take<std::uint8_t>()),
                          1.0f + static_cast<float>(in.take<std::uint8_t>()));
  }
  return 0;
}
