/*
 * Renders PlanError and CodeError values as text. A FormWriter holds the punctuation state of one
 * form: begin writes the name, each field call adds a value, and end closes whichever bracket was
 * opened. A PlanError feeds the writer through its each_field, a CodeError through a switch on its
 * kind. A CodeError inside a PlanError gets a writer of its own on the same string.
 */
#include "plan/plan_error.h"

#include <cstdio>
#include <type_traits>

#include "support/debug_text.h"

namespace telso {
namespace {

std::string_view region_kind_name(RegionKind kind) {
  switch (kind) {
    case RegionKind::When:
      return "When";
    case RegionKind::Match:
      return "Match";
    case RegionKind::Each:
      return "Each";
  }
  // Reached only by a byte outside the enumerators, which a uint8_t enum can hold.
  return "Unknown";
}

// Writes one variant as Name, Name(value) or Name { a: 1, b: "x" }.
class FormWriter {
 public:
  explicit FormWriter(std::string& out) : out_(out) {}

  void begin(std::string_view name) { out_ += name; }
  // With no field written neither flag is set, so a unit variant stays a bare name such as
  // BadMagic.
  void end() {
    if (named_) out_ += " }";
    if (unnamed_) out_ += ")";
  }

  template <class T>
  void operator()(std::string_view field, const T& value) {
    // An empty name opens a tuple form, as in UnsupportedVersion(7). Otherwise the first field
    // opens the brace and later ones add a comma, as in Truncated { needed: 4, available: 2 }.
    if (field.empty()) {
      out_ += "(";
      unnamed_ = true;
    } else {
      out_ += named_ ? ", " : " { ";
      named_ = true;
      out_ += field;
      out_ += ": ";
    }
    write(value);
  }

 private:
  void write(std::string_view text) { support::append_quoted_debug_text(out_, text); }
  // Pass text as a std::string_view: a char pointer would convert to bool and land here.
  void write(bool b) { out_ += b ? "true" : "false"; }
  void write(RegionKind kind) { out_ += region_kind_name(kind); }
  void write(const CodeError& e) { describe_code_error(e, out_); }
  template <class T, class = std::enable_if_t<std::is_integral_v<T>>>
  void write(T n) {
    // Widening first makes a uint8_t print as a number; bool and RegionKind have their own
    // overloads.
    out_ += std::to_string(
        static_cast<std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>>(n));
  }

  std::string& out_;
  bool named_ = false;
  bool unnamed_ = false;
};

std::string_view code_error_name(CodeError::Kind kind) {
  switch (kind) {
    case CodeError::Kind::Empty:
      return "Empty";
    case CodeError::Kind::Truncated:
      return "Truncated";
    case CodeError::Kind::UnknownOpcode:
      return "UnknownOpcode";
    case CodeError::Kind::NonFinite:
      return "NonFinite";
    case CodeError::Kind::BadIndex:
      return "BadIndex";
    case CodeError::Kind::BadEnum:
      return "BadEnum";
    case CodeError::Kind::NoReturn:
      return "NoReturn";
    case CodeError::Kind::BadJump:
      return "BadJump";
  }
  return "Unknown";
}

}  // namespace

void describe_code_error(const CodeError& e, std::string& out) {
  FormWriter w(out);
  w.begin(code_error_name(e.kind));
  // All kinds share one struct, so this switch decides which fields belong to a kind and get
  // printed.
  switch (e.kind) {
    case CodeError::Kind::Empty:
    case CodeError::Kind::NoReturn:
      break;
    case CodeError::Kind::Truncated:
    case CodeError::Kind::NonFinite:
      w("pc", e.pc);
      break;
    case CodeError::Kind::UnknownOpcode:
      w("pc", e.pc);
      w("byte", e.byte);
      break;
    case CodeError::Kind::BadIndex:
      w("pc", e.pc);
      w("table", e.table);
      w("index", e.index);
      break;
    case CodeError::Kind::BadEnum:
      w("pc", e.pc);
      w("name", e.name);
      w("value", e.value);
      break;
    case CodeError::Kind::BadJump:
      w("pc", e.pc);
      w("target", e.target);
      break;
  }
  w.end();
}

std::string to_string(const CodeError& error) {
  std::string out;
  describe_code_error(error, out);
  return out;
}

void describe_plan_error(const PlanError& error, std::string& out) {
  // The lambda is compiled for every alternative, so each one needs kName, each_field and field
  // types that FormWriter can write.
  std::visit(
      [&](const auto& v) {
        FormWriter w(out);
        w.begin(std::decay_t<decltype(v)>::kName);
        v.each_field(w);
        w.end();
      },
      error.variant());
}

std::string to_string(const PlanError& error) {
  std::string out;
  describe_plan_error(error, out);
  return out;
}

std::ostream& operator<<(std::ostream& os, const PlanError& error) {
  return os << to_string(error);
}

std::ostream& operator<<(std::ostream& os, const CodeError& error) {
  return os << to_string(error);
}

}  // namespace telso
