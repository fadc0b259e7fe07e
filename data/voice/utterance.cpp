/*
 * Turns a spoken utterance into at most one resolution: a stored action, a menu item, an
 * application to open or a web address. The utterance is normalised once, actions out of scope are
 * dropped, and the rest are ordered by how many conditions they carry. Matching then runs in
 * stages, and the first hit ends the search, so the order of the stages is the priority between
 * the kinds of result. The open verbs come last and hand the words after the verb to a resolver
 * that weighs installed applications against spoken addresses. No state is kept between calls.
 */
#include "data/voice/utterance.h"

#include <algorithm>
#include <array>

#include "support/ascii_case.h"
#include "support/unicode.h"

namespace sonvale {
namespace {

// Decoding first lets '?' in a pattern stand for one code point instead of one byte of a longer
// UTF-8 sequence.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (support::Utf8Char c : support::Utf8Chars(text)) out.push_back(c.code_point);
  return out;
}

// The ASCII comparison is a shortcut for the common case. When it fails, both sides are lowercased
// in full, which also covers names whose two cases differ in byte length.
bool same_app(std::string_view a, std::string_view b) {
  if (a.size() == b.size() && support::equal_ignoring_ascii_case(a, b)) return true;
  return support::to_lower(a) == support::to_lower(b);
}

// Needs a space before the word and something ahead of it: "export this" ends with "this", but
// "this" alone does not, nor does "homepage" end with "page".
bool ends_with_word(std::string_view text, std::string_view word) {
  return text.size() > word.size() && text.ends_with(word) &&
         text[text.size() - word.size() - 1] == ' ';
}

std::string last_title(const MenuItem& item) {
  return item.path.empty() ? std::string() : Phrase::normalize(item.path.back());
}

std::string whole_path(const MenuItem& item) {
  std::string joined;
  for (const std::string& title : item.path) {
    if (!joined.empty()) joined += ' ';
    joined += title;
  }
  return Phrase::normalize(joined);
}

// Takes the first match in candidate order, so the caller's sorting decides between competing
// actions. The action is copied into the result, which can then outlive the context.
std::optional<Resolution> match_actions(const std::vector<const VoiceAction*>& candidates,
                                        std::string_view normalized, bool scoped) {
  for (const VoiceAction* action : candidates) {
    if ((specificity(*action) > 0) != scoped) continue;
    if (auto captures = action->match_utterance(normalized)) {
      return resolution::Action{*action, std::move(*captures)};
    }
  }
  return std::nullopt;
}

std::optional<Resolution> match_menu(const UtteranceContext& context, std::string_view normalized) {
  static constexpr std::array<std::string_view, 9> kTrailing = {
      "this", "it", "that", "this page", "this file", "the page", "the file", "page", "file"};
  // The full text comes first, followed by one shortened view per matching ending. "close this
  // page" gives "close this page", "close" and "close this", in that order. The views point into
  // the caller's string.
  std::vector<std::string_view> variants = {normalized};
  for (std::string_view word : kTrailing) {
    if (ends_with_word(normalized, word)) {
      variants.push_back(normalized.substr(0, normalized.size() - word.size() - 1));
    }
  }
  // Variants form the outer loop so that an item matching the full words wins over an earlier item
  // that matches only after trimming.
  for (std::string_view variant : variants) {
    for (const MenuItem& item : context.menu_items) {
      if (item.enabled && last_title(item) == variant) return resolution::Menu{item};
    }
  }
  // Only the untrimmed words are tried against whole paths: "file export" finds Export under File.
  for (const MenuItem& item : context.menu_items) {
    if (item.enabled && whole_path(item) == normalized) return resolution::Menu{item};
  }
  return std::nullopt;
}

const std::filesystem::path* installed(const UtteranceContext& context, const std::string& name) {
  auto found = context.installed_apps.find(name);
  return found == context.installed_apps.end() ? nullptr : &found->second;
}

// Takes the target by value because a leading filler is cut off in place. At most one filler is
// removed.
std::optional<Resolution> resolve_open_target(const UtteranceContext& context, std::string target) {
  static constexpr std::array<std::string_view, 6> kFillers = {
      "the website", "website", "the site", "site", "the page", "page"};
  static constexpr std::array<std::string_view, 6> kBrowsers = {
      "the browser", "a browser", "my browser", "browser", "a new tab", "new tab"};
  bool filler = false;
  for (std::string_view word : kFillers) {
    if (target.size() > word.size() && target.starts_with(word) && target[word.size()] == ' ') {
      target.erase(0, word.size() + 1);
      filler = true;
      break;
    }
  }
  // The last " in " splits site from application, so the site part may itself contain one: "docs
  // com in safari" becomes "docs com" and "safari".
  if (std::size_t in = target.rfind(" in "); in != std::string::npos) {
    std::string site = target.substr(0, in);
    std::string app = target.substr(in + 4);
    if (std::find(kBrowsers.begin(), kBrowsers.end(), app) != kBrowsers.end()) {
      if (auto url = site_url_for(site)) return resolution::OpenUrl{std::move(*url), std::nullopt};
      // Once a generic browser is named the request is settled as a web address, so a site that
      // can't be read ends the attempt here.
      return std::nullopt;
    }
    const std::filesystem::path* path = installed(context, app);
    auto url = site_url_for(site);
    // If either half fails, the whole target is tried below, which lets an application with " in "
    // in its name still open.
    if (path != nullptr && url) return resolution::OpenUrl{std::move(*url), *path};
  }
  // A filler such as "the website" marks the rest as an address, so installed applications are
  // passed over. Without one, an application name wins over an address.
  if (!filler) {
    if (const std::filesystem::path* path = installed(context, target)) {
      return resolution::OpenApp{target, *path};
    }
  }
  if (auto url = site_url_for(target)) return resolution::OpenUrl{std::move(*url), std::nullopt};
  return std::nullopt;
}

}  // namespace

// Matches greedily and backtracks only to the latest '*': on a mismatch that star takes one more
// character and matching resumes after it. For "*ab" against "aab", the star first takes nothing,
// fails at the second "a", then takes one "a" and succeeds. '/' is an ordinary character, so '*'
// runs across it.
bool glob_matches(std::u32string_view pattern, std::u32string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::u32string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == U'*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != std::u32string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

// A scope present but without conditions counts 0, so such an action is matched in the unscoped
// stage, after the menus.
int specificity(const VoiceAction& action) {
  if (!action.when) return 0;
  return (action.when->app ? 1 : 0) + (action.when->url ? 1 : 0);
}

bool in_scope(const UtteranceContext& context, const VoiceAction& action) {
  if (!action.when) return true;
  if (action.when->app && !same_app(*action.when->app, context.frontmost_app)) return false;
  if (action.when->url) {
    // A url condition can't hold when no current address is known, whatever its pattern.
    if (!context.current_url) return false;
    return glob_matches(code_points(support::to_lower(*action.when->url)),
                        code_points(support::to_lower(*context.current_url)));
  }
  return true;
}

const std::vector<std::string_view>& open_verbs() {
  static const std::vector<std::string_view> kVerbs = {
      "open", "launch", "start", "switch to", "go to", "show", "visit", "browse to", "navigate to"};
  return kVerbs;
}

std::optional<Resolution> resolve_utterance(const UtteranceContext& context,
                                            std::string_view utterance) {
  const std::string normalized = Phrase::normalize(utterance);
  if (normalized.empty()) return std::nullopt;

  // Pointers into context.actions, valid only while the context is left unchanged.
  std::vector<const VoiceAction*> candidates;
  for (const VoiceAction& action : context.actions) {
    if (in_scope(context, action)) candidates.push_back(&action);
  }
  // The sort must be stable: actions with equally many conditions stay in library order, which
  // decides ties.
  std::stable_sort(
      candidates.begin(), candidates.end(),
      [](const VoiceAction* a, const VoiceAction* b) { return specificity(*a) > specificity(*b); });

  if (auto found = match_actions(candidates, normalized, true)) return found;
  if (auto found = match_menu(context, normalized)) return found;
  if (auto found = match_actions(candidates, normalized, false)) return found;
  for (std::string_view verb : open_verbs()) {
    if (normalized.size() > verb.size() && normalized.starts_with(verb) &&
        normalized[verb.size()] == ' ') {
      // A verb whose target can't be resolved doesn't end the search; the remaining verbs are
      // still tried.
      if (auto found = resolve_open_target(context, normalized.substr(verb.size() + 1))) {
        return found;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> site_url_for(std::string_view text) {
  static constexpr std::array<std::string_view, 18> kDomains = {
      "com", "org", "net", "io", "dev", "app", "ai", "co",     "edu",
      "gov", "me",  "us",  "uk", "ca",  "de",  "fr", "studio", "tv"};
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(start, end - start);
    if (!word.empty() && word != "dot") words.push_back(word);
    start = end + 1;
  }
  if (words.size() < 2) return std::nullopt;
  if (std::find(kDomains.begin(), kDomains.end(), words.back()) == kDomains.end()) {
    return std::nullopt;
  }
  std::string host;
  for (std::string_view word : words) {
    if (!host.empty()) host += '.';
    host += word;
  }
  for (std::size_t at = host.find("www."); at != std::string::npos; at = host.find("www.", at)) {
    host.erase(at, 4);
  }
  return "https://" + host;
}

}  // namespace sonvale
