/*
 * Turns the body of an HTTP answer into a plan value in three steps, each of which can end in
 * none: the text is parsed as JSON, the fetch's pointer is walked down from the root, and the part
 * it reaches is converted to the answer type. The walk takes one token per level, as a member name
 * in an object and as an index in an array; a token left over at any other kind of value names
 * nothing.
 */
#include "engine/core-data/src/json_body_decoder.h"

#include <charconv>
#include <string>

namespace telso {

namespace {

// One reference token with its escapes undone; none for a stray "~".
std::optional<std::string> unescape_token(std::string_view token) {
  std::string out;
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token[i] != '~') {
      out += token[i];
      continue;
    }
    if (i + 1 >= token.size() || (token[i + 1] != '0' && token[i + 1] != '1')) return std::nullopt;
    // The increment steps over the digit as well, so an escape is undone once: "~01" gives "~1",
    // not "/".
    out += token[++i] == '0' ? '~' : '/';
  }
  return out;
}

// An array index: "0" or digits without a leading zero.
std::optional<std::size_t> array_index(std::string_view token) {
  if (token.empty() || (token.size() > 1 && token[0] == '0')) return std::nullopt;
  std::size_t index = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
  // Refuses an index too large for the type and digits with a tail, such as "1x".
  if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return index;
}

}  // namespace

std::optional<HostJson> resolve_json_pointer(HostJson root, std::string_view pointer) {
  HostJson at = root;
  if (pointer.empty()) return at;
  if (pointer[0] != '/') return std::nullopt;
  std::size_t start = 1;
  while (true) {
    std::size_t end = pointer.find('/', start);
    std::string_view raw = pointer.substr(start, end == std::string_view::npos ? end : end - start);
    auto token = unescape_token(raw);
    if (!token) return std::nullopt;
    if (at.kind() == HostJsonKind::Object) {
      std::optional<HostJson> member = at.find(*token);
      if (!member) return std::nullopt;
      at = *member;
    } else if (at.kind() == HostJsonKind::Array) {
      auto index = array_index(*token);
      if (!index || *index >= at.size()) return std::nullopt;
      at = at.item(static_cast<std::uint32_t>(*index));
    } else {
      return std::nullopt;
    }
    if (end == std::string_view::npos) return at;
    // After a trailing "/" this equals the pointer's length, and the next round reads one empty
    // token: "/a/" asks for the member with the empty name inside "a".
    start = end + 1;
  }
}

HttpSourceLink::BodyDecoder json_body_decoder() {
  return [](const Plan& plan, const FetchRow& fetch, std::uint32_t answer_type,
            std::span<const std::uint8_t> body, const ResponseDecoder*) -> std::optional<Value> {
    std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    auto json = parse_host_json(text);
    if (!json) return std::nullopt;
    auto pointer = lookup_string(plan, fetch.pointer);
    std::optional<HostJson> part = resolve_json_pointer(json->root(), pointer.value_or(""));
    if (!part) return std::nullopt;
    return json_to_value(plan, answer_type, *part);
  };
}

}  // namespace telso
