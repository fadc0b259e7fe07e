/*
 * Turns worker replies into JSON lines and back. `reply_json` and `read_reply` are mirror images,
 * so a change to one variant's shape has to be made in both. Parsing picks the variant by name,
 * then `read_payload` reads what belongs to it, while errors collect in the reader until
 * `parse_reply` looks at them. `ReplyWriter` puts the lines on a descriptor under a lock, which
 * lets several threads share it.
 */
#include "data/speech/call_reply.h"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "support/json_reader.h"
#include "support/json_writer.h"

namespace sonvale {

namespace {

// Same order as `Reply::Kind`, because `variant_of` casts the index: "Final" at 2 becomes
// `Kind::Final`.
constexpr std::array<std::string_view, 4> kVariants = {"Partial", "Words", "Final", "Done"};

// The payload of a variant written as an object member.
void read_payload(support::JsonReader& r, Reply& reply) {
  switch (reply.kind) {
    case Reply::Kind::Partial:
      reply.text = r.read_string();
      break;
    case Reply::Kind::Words: {
      support::JsonArrayReader list(r);
      while (list.next()) reply.words.push_back(read_transcript_segment(r));
      list.end();
      break;
    }
    case Reply::Kind::Final: {
      constexpr std::string_view kExpected = "tuple variant Reply::Final with 2 elements";
      support::JsonArrayReader pair(r, kExpected);
      // A short array is noted and passed to `pair.end`: `{"Final":["a"]}` gives length 1.
      std::optional<std::string> pending;
      if (!pair.next()) {
        pending = support::json_message::invalid_length(0, kExpected);
      } else {
        reply.text = r.read_string();
        if (!pair.next()) {
          pending = support::json_message::invalid_length(1, kExpected);
        } else {
          // Null leaves the error unset, while `""` is an error text that is present but empty;
          // `reply_json` keeps the two apart as well.
          reply.error = r.read_optional_string();
        }
      }
      pair.end(pending);
      break;
    }
    case Reply::Kind::Done:
      // `Done` carries nothing, yet its object form `{"Done":null}` is accepted beside the bare
      // string.
      if (!r.read_null()) r.fail_invalid_type("unit");
      break;
  }
}

Reply read_reply(support::JsonReader& r) {
  Reply reply;
  auto c = r.peek_after_whitespace();
  if (!c) {
    r.fail_at_peek("EOF while parsing a value");
    return reply;
  }
  auto variant_of = [&](const std::string& name) -> std::optional<Reply::Kind> {
    for (size_t i = 0; i < kVariants.size(); ++i) {
      if (kVariants[i] == name) return static_cast<Reply::Kind>(i);
    }
    r.fail_here(support::json_message::unknown_variant(name, kVariants));
    return std::nullopt;
  };
  if (*c == '"') {
    r.eat();
    auto name = r.parse_string_body();
    if (!name) return reply;
    auto kind = variant_of(*name);
    if (!kind) return reply;
    // Only `Done` may stand as a bare string; `"Partial"` alone lacks its payload and fails.
    if (*kind != Reply::Kind::Done) {
      r.fail_here(std::string("invalid type: unit variant, expected ") +
                  (*kind == Reply::Kind::Final ? "tuple variant" : "newtype variant"));
    }
    // The kind is set even after that failure; `parse_reply` checks the reader and discards the
    // reply.
    reply.kind = *kind;
    return reply;
  }
  if (*c != '{') {
    r.fail_at_peek("expected value");
    return reply;
  }
  if (!r.enter_container()) return reply;
  r.eat();
  std::string name = r.read_string("variant identifier");
  if (!r.failed()) {
    if (auto kind = variant_of(name)) {
      reply.kind = *kind;
      if (r.parse_colon()) read_payload(r, reply);
    }
  }
  // Leaves the container before looking at failures, so each successful `enter_container` is
  // matched on both paths.
  r.leave_container();
  if (r.failed()) return reply;
  auto end = r.peek_after_whitespace();
  // The object must close right after its one member: `{"Partial":"a","Done":null}` fails at the
  // comma.
  if (end && *end == '}') {
    r.eat();
  } else if (end) {
    r.fail_here("expected value");
  } else {
    r.fail_here("EOF while parsing an object");
  }
  return reply;
}

}  // namespace

std::string reply_json(const Reply& reply) {
  support::JsonWriter w;
  switch (reply.kind) {
    case Reply::Kind::Partial:
      w.begin_object();
      w.key("Partial");
      w.string(reply.text);
      w.end_object();
      break;
    case Reply::Kind::Words:
      w.begin_object();
      w.key("Words");
      w.begin_array();
      for (const auto& s : reply.words) write_transcript_segment(w, s);
      w.end_array();
      w.end_object();
      break;
    case Reply::Kind::Final:
      w.begin_object();
      w.key("Final");
      w.begin_array();
      w.string(reply.text);
      if (reply.error) {
        w.string(*reply.error);
      } else {
        // The null keeps the array at two elements, which the reader insists on.
        w.null();
      }
      w.end_array();
      w.end_object();
      break;
    case Reply::Kind::Done:
      w.string("Done");
      break;
  }
  return std::move(w).take();
}

support::Result<Reply, support::JsonError> parse_reply(std::string_view line) {
  support::JsonReader r(line);
  Reply reply = read_reply(r);
  r.finish();
  if (r.failed()) return support::Err{r.error()};
  return reply;
}

void ReplyWriter::write_reply(const Reply& reply) {
  std::string line = reply_json(reply);
  line += '\n';
  // The line is built before the lock is taken, and the lock is held until its last byte, so lines
  // from different threads can't mix.
  std::lock_guard lock(mutex_);
  if (done_) return;
  // Set before writing, so that nothing follows `Done` even if its own write fails.
  done_ = reply.kind == Reply::Kind::Done;
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    // The rest of the line is given up, without an error to the caller.
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace sonvale
