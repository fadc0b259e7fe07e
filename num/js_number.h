// The ECMAScript Number-to-String text of a double.
#pragma once

#include <string>

namespace telso {

// Appends "NaN", "Infinity", "-Infinity", a plain decimal for 1e-6 <= |x| < 1e21, or a
// mantissa with "e+"/"e-" otherwise; always the shortest digits that read back to x, ties
// between two such digit strings going to the even one.
void js_number_to_string(std::string& out, double x);
// The same text by exact arithmetic alone: the reference of the fast path, which takes the
// standard library's shortest digits wherever no tie between two digit strings is possible.
void js_number_to_string_exact(std::string& out, double x);

}  // namespace telso
