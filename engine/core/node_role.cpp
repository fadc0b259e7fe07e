/*
 * Finds the role number for a list of role names. parse_role cuts the text at ASCII white space
 * and hands each token to role_of_token, which walks kRoleNames from the top and compares names
 * without regard to ASCII case. A token that matches nothing is skipped, so an unknown name does
 * not hide a known one after it. Nothing is copied: the tokens are views into the caller's text.
 */
#include "engine/core/node_role.h"

#include <cstddef>

namespace telso {
namespace {

// Names may share a number: none and presentation both give 0, image and img both give 6.
struct RoleName {
  std::string_view name;
  std::uint8_t role;
};

// Searched in this order.
constexpr RoleName kRoleNames[] = {
    {"none", 0},
    {"presentation", 0},
    {"text", 1},
    {"heading", 2},
    {"button", 3},
    {"textbox", 4},
    {"list", 5},
    {"image", 6},
    {"img", 6},
    {"alert", 7},
    {"alertdialog", 8},
    {"application", 9},
    {"article", 10},
    {"banner", 11},
    {"blockquote", 12},
    {"caption", 13},
    {"cell", 14},
    {"checkbox", 15},
    {"code", 16},
    {"columnheader", 17},
    {"combobox", 18},
    {"comment", 19},
    {"complementary", 20},
    {"contentinfo", 21},
    {"definition", 22},
    {"deletion", 23},
    {"dialog", 24},
    {"directory", 25},
    {"document", 26},
    {"emphasis", 27},
    {"feed", 28},
    {"figure", 29},
    {"form", 30},
    {"generic", 31},
    {"graphics-document", 32},
    {"graphics-object", 33},
    {"graphics-symbol", 34},
    {"grid", 35},
    {"gridcell", 36},
    {"group", 37},
    {"insertion", 38},
    {"link", 39},
    {"listbox", 40},
    {"listitem", 41},
    {"log", 42},
    {"main", 43},
    {"mark", 44},
    {"marquee", 45},
    {"math", 46},
    {"menu", 47},
    {"menubar", 48},
    {"menuitem", 49},
    {"menuitemcheckbox", 50},
    {"menuitemradio", 51},
    {"meter", 52},
    {"navigation", 53},
    {"note", 54},
    {"option", 55},
    {"paragraph", 56},
    {"progressbar", 57},
    {"radio", 58},
    {"radiogroup", 59},
    {"region", 60},
    {"row", 61},
    {"rowgroup", 62},
    {"rowheader", 63},
    {"scrollbar", 64},
    {"search", 65},
    {"searchbox", 66},
    {"sectionfooter", 67},
    {"sectionheader", 68},
    {"separator", 69},
    {"slider", 70},
    {"spinbutton", 71},
    {"status", 72},
    {"strong", 73},
    {"subscript", 74},
    {"suggestion", 75},
    {"superscript", 76},
    {"switch", 77},
    {"tab", 78},
    {"table", 79},
    {"tablist", 80},
    {"tabpanel", 81},
    {"term", 82},
    {"time", 83},
    {"timer", 84},
    {"toolbar", 85},
    {"tooltip", 86},
    {"tree", 87},
    {"treegrid", 88},
    {"treeitem", 89},
};

bool ascii_white_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

char ascii_lower(char c) {
  // Bytes outside A to Z, such as those of multi-byte UTF-8 characters, pass unchanged whatever
  // the locale.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ascii_case_insensitive(std::string_view a, std::string_view b) {
  // A prefix is not a match: menu does not find menubar.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::optional<std::uint8_t> role_of_token(std::string_view token) {
  for (const RoleName& r : kRoleNames) {
    if (equal_ascii_case_insensitive(token, r.name)) return r.role;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint8_t> parse_role(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && ascii_white_space(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && !ascii_white_space(text[end])) ++end;
    // end equals i only when trailing white space ran to the end of the text, which leaves no
    // token.
    if (end > i) {
      // For the text foo IMG button, foo gives nothing, IMG gives 6 and button is not looked at.
      if (const auto role = role_of_token(text.substr(i, end - i))) return role;
    }
    i = end;
  }
  // Empty and blank texts end here too, which callers can tell from role 0, the answer for none.
  return std::nullopt;
}

}  // namespace telso
