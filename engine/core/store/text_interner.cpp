/*
 * Forwards both interning calls to intern_node_text on the referenced store, which must therefore
 * outlive the interner.
 */
#include "engine/core/store/text_interner.h"

namespace telso {

support::Result<TextRef, CoreStatus> CoreTextInterner::intern_borrowed(std::string_view text) {
  return intern_node_text(store_, text);
}

support::Result<TextRef, CoreStatus> CoreTextInterner::intern_owned(std::string text) {
  return intern_node_text(store_, text);
}

}  // namespace telso
