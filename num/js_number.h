// The ECMAScript Number-to-String text of a double.
#pragma once

#include <string>

namespace telso {

// Appends "NaN", "Infinity", "-Infinity", a plain decimal for 1e-6 <= |x| < 1e21, or a
// mantissa with "e+"/"e-" otherwise; always the shortest digits that read back to x, ties
// between two such digit strings going to the even one.
void js_number_to_string(std::string& out, double x);

}  // namespace telso
