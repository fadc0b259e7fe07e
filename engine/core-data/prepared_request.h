// PreparedRequest: what one resource needs after a turn, as the book answers
// it and the engine writes the resource's member slots from it; with the two
// requests outside work can carry (an HTTP request, an application call).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/core_status.h"
#include "plan/value.h"
#include "plan/value_codec.h"

namespace telso {

struct HttpRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::vector<std::uint8_t> body;

  // A new request equal to the one in flight keeps it: same method and URL
  // texts, the same headers in the same order, the same body bytes.
  friend bool operator==(const HttpRequest&, const HttpRequest&) = default;
};

// An application call as it leaves the book: the worker hands name and
// arguments to the application; the source travels as the request's
// attachment.
struct AppCallWork {
  std::string name;
  std::string source;
  std::vector<std::uint8_t> arguments;  // one List in the value wire form

  friend bool operator==(const AppCallWork&, const AppCallWork&) = default;
};

inline AppCallWork app_call_work(std::string_view name, std::string_view source,
                                 std::vector<Value> arguments) {
  return AppCallWork{std::string(name), std::string(source),
                     encode_value_bytes(Value::list(std::move(arguments)))};
}

// Refusal of a code body or of the arguments while preparing. For the
// finiteness check of the arguments, `index` is the first argument that is
// not finite and the context words are the check's.
struct RequestError {
  CoreStatus status = CoreStatus::InvalidPlan;
  std::uint64_t index = 0;
  std::uint64_t context_a = 0;
  std::uint64_t context_b = 0;

  friend bool operator==(const RequestError&, const RequestError&) = default;
};

struct SeededAnswer {
  std::vector<Value> arguments;
  Value value;  // the seed's
};

// A page change of a paginated resource; the book never produces one, and
// preparing work refuses it.
struct ListChange {
  bool more = false;  // tag 3 rather than 2
  bool loading = false;
  bool failed = false;
  bool served = false;
};

struct StandInAnswer {
  Value value;  // a copy of the entry's stand-in
};

struct KeptRequest {
  std::vector<Value> arguments;
};

struct FailedBuild {
  std::vector<Value> arguments;
  Value failure;  // the request builder's failure value
};

struct NewRequest {
  std::vector<Value> arguments;
  std::string resource_name;
  std::variant<HttpRequest, AppCallWork> request;
  bool refresh = false;
  bool read_only = false;

  bool is_http() const { return std::holds_alternative<HttpRequest>(request); }
};

struct NoChange {};
struct IdleAnswer {};

class PreparedRequest {
 public:
  // The tag numbers are the contract with the engine and work preparation; a
  // new request has no tag of its own (it carries its arguments in the tag's
  // place) and answers kNewRequest here.
  enum class Tag : std::int8_t {
    None = -1,
    Error = -2,
    Value = 0,
    Seeded = 1,
    ListChange = 2,
    ListChangeMore = 3,
    Idle = 4,
    StandIn = 5,
    Kept = 6,
    Failed = 7,
    NewRequest = 8,
  };

  using Body = std::variant<NoChange, RequestError, Value, SeededAnswer, ListChange, IdleAnswer,
                            StandInAnswer, KeptRequest, FailedBuild, NewRequest>;
  static_assert(std::variant_size_v<Body> == 10, "tag() names every alternative");

  PreparedRequest() = default;
  template <typename T,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, PreparedRequest>>>
  PreparedRequest(T&& body) : body_(std::forward<T>(body)) {}

  const Body& body() const { return body_; }
  Body& body() { return body_; }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&body_);
  }

  Tag tag() const {
    switch (body_.index()) {
      case 0:
        return Tag::None;
      case 1:
        return Tag::Error;
      case 2:
        return Tag::Value;
      case 3:
        return Tag::Seeded;
      case 4:
        return std::get<ListChange>(body_).more ? Tag::ListChangeMore : Tag::ListChange;
      case 5:
        return Tag::Idle;
      case 6:
        return Tag::StandIn;
      case 7:
        return Tag::Kept;
      case 8:
        return Tag::Failed;
      default:
        return Tag::NewRequest;
    }
  }

  // Member 0: the value to show now (tags 0 and 5 their value, tag 1 the
  // seed's); none leaves the value slot alone.
  const Value* shown_value() const {
    if (const auto* v = std::get_if<Value>(&body_)) return v;
    if (const auto* s = std::get_if<SeededAnswer>(&body_)) return &s->value;
    if (const auto* s = std::get_if<StandInAnswer>(&body_)) return &s->value;
    return nullptr;
  }
  // Member 1: true while an answer is awaited.
  bool loading() const {
    if (const auto* c = std::get_if<ListChange>(&body_)) return c->loading;
    return tag() == Tag::Kept || tag() == Tag::NewRequest;
  }
  // Member 2: true when the request could not be built.
  bool failed() const {
    if (const auto* c = std::get_if<ListChange>(&body_)) return c->failed;
    return tag() == Tag::Failed;
  }
  // The failure an error slot shows: only a failed build carries one.
  const Value* failure() const {
    if (const auto* f = std::get_if<FailedBuild>(&body_)) return &f->failure;
    return nullptr;
  }
  // The request's arguments, for the tags that carry them.
  const std::vector<Value>* arguments() const {
    if (const auto* s = std::get_if<SeededAnswer>(&body_)) return &s->arguments;
    if (const auto* k = std::get_if<KeptRequest>(&body_)) return &k->arguments;
    if (const auto* f = std::get_if<FailedBuild>(&body_)) return &f->arguments;
    if (const auto* n = std::get_if<NewRequest>(&body_)) return &n->arguments;
    return nullptr;
  }
  // Whether the answer is served without asking the entry: values and seeded
  // values are, inactive states are not, page changes carry their own flag.
  // Kept, failed and new requests depend on what the entry shows (none).
  std::optional<bool> served_alone() const {
    switch (tag()) {
      case Tag::Value:
      case Tag::Seeded:
        return true;
      case Tag::Idle:
      case Tag::StandIn:
        return false;
      case Tag::ListChange:
      case Tag::ListChangeMore:
        return std::get<ListChange>(body_).served;
      default:
        return std::nullopt;
    }
  }
  // Whether preparing work gives this answer a work item.
  bool needs_work() const { return tag() == Tag::NewRequest; }

 private:
  Body body_;
};

}  // namespace telso
