// The strict reader of row scope keys: a list key, a colon, the row key's
// byte length, a colon, the row key, and optionally '/' and what follows
// (the scopes nested in the row). compose_row_key writes them.
#pragma once

#include <optional>
#include <string_view>

namespace telso {

struct RowScopeKey {
  std::string_view row_key;
  std::string_view rest;  // empty, or beginning with '/'
};

// None unless `scope_key` is `list_key`, ':', a decimal length with an
// optional leading '+' (no sign otherwise, not empty, within 64 bits), ':',
// and at least that many bytes of UTF-8 ending on a character boundary,
// followed by nothing or by '/'.
std::optional<RowScopeKey> read_row_scope_key(std::string_view scope_key,
                                              std::string_view list_key);

}  // namespace telso
