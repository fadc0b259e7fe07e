// SharedText: an immutable, reference-counted run of UTF-8 bytes, ordered
// byte by byte.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/rc.h"

namespace telso {

class SharedText {
 public:
  SharedText() : text_(Rc<std::string>::make()) {}
  explicit SharedText(std::string_view bytes) : text_(Rc<std::string>::make(bytes)) {}

  std::string_view view() const { return *text_; }
  std::uint64_t holders() const { return text_.holders(); }
  // Whether two texts are one stored object (not merely equal bytes).
  bool same_object(const SharedText& other) const { return text_ == other.text_; }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.view() == b.view(); }

 private:
  Rc<std::string> text_;
};

}  // namespace telso
