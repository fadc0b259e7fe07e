// fold_unicode: the one normal form in which spoken and written texts are
// compared (phrases, utterances, menu titles, application names, slugs and
// search terms), so that case, accents and full-width forms never decide.
#pragma once

#include <string>
#include <string_view>

namespace sonvale {

// Drops combining marks, maps the ideographic space and full-width ASCII
// forms to ASCII, lower-cases each character with its full mapping and
// replaces accented Latin letters by their base letters ("Straße" ->
// "strasse", "ＡＢＣ" -> "abc"). Ill-formed UTF-8 bytes become U+FFFD.
std::string fold_unicode(std::string_view text);

}  // namespace sonvale
