// The text forms of the builtins that take a list or a text; the list
// family's handlers call them when the first argument is not a List.
#pragma once

#include "engine/stdlib/builtin_call.h"

namespace telso::stdlib {

EvalErrorKind text_length(BuiltinCall& call, Value& result);
EvalErrorKind text_is_empty(BuiltinCall& call, Value& result);
EvalErrorKind text_includes(BuiltinCall& call, Value& result);
EvalErrorKind text_index_of(BuiltinCall& call, Value& result);
EvalErrorKind text_slice(BuiltinCall& call, Value& result);

}  // namespace telso::stdlib
