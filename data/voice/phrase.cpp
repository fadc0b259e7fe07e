#include "data/voice/phrase.h"

#include <unordered_set>

#include "data/model/fold_unicode.h"
#include "support/unicode.h"

namespace sonvale {

bool is_word_character(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return support::is_alphabetic(c) || support::is_numeric(c);
}

namespace {

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_identifier(std::string_view name) {
  if (name.empty() || !(is_ascii_letter(name[0]) || name[0] == '_')) return false;
  for (char c : name) {
    if (!(is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

}  // namespace

std::string join_words(std::span<const std::string> words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += ' ';
    out += words[i];
  }
  return out;
}

std::vector<std::string> split_words(std::string_view normalized) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < normalized.size()) {
    size_t end = normalized.find(' ', i);
    if (end == std::string_view::npos) end = normalized.size();
    if (end > i) words.emplace_back(normalized.substr(i, end - i));
    i = end + 1;
  }
  return words;
}

std::string Phrase::normalize(std::string_view text) {
  const std::string folded = fold_unicode(text);
  std::string out;
  out.reserve(folded.size());
  bool pending_space = false;
  for (const support::Utf8Char& ch : support::Utf8Chars(folded)) {
    if (!is_word_character(ch.code_point)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out.append(folded, ch.offset, ch.length);
  }
  return out;
}

Phrase Phrase::parse(std::string_view text) {
  Phrase phrase;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(i, end - i);
    i = end + 1;
    if (piece.empty()) continue;
    if (piece.size() > 2 && piece.front() == '{' && piece.back() == '}') {
      phrase.tokens.push_back(
          PhraseToken::placeholder(std::string(piece.substr(1, piece.size() - 2))));
      continue;
    }
    for (std::string& word : split_words(normalize(piece))) {
      phrase.tokens.push_back(PhraseToken::word(std::move(word)));
    }
  }
  return phrase;
}

std::vector<std::string> Phrase::placeholders(std::string_view text) {
  std::vector<std::string> names;
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find('{', i);
    if (open == std::string_view::npos) break;
    const size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(open + 1, close - open - 1);
    if (is_identifier(name)) {
      names.emplace_back(name);
      i = close + 1;
    } else {
      i = open + 1;
    }
  }
  return names;
}

std::vector<std::string> Phrase::parameters() const {
  std::vector<std::string> names;
  for (const PhraseToken& t : tokens) {
    if (t.kind == PhraseToken::Kind::Placeholder) names.push_back(t.text);
  }
  return names;
}

std::vector<std::string> Phrase::literal() const {
  std::vector<std::string> words;
  for (const PhraseToken& t : tokens) {
    if (t.kind == PhraseToken::Kind::Word) words.push_back(t.text);
  }
  return words;
}

std::optional<Captures> Phrase::match_slice(std::span<const PhraseToken> tokens,
                                            std::span<const std::string> words, Captures captures) {
  // A depth-first search over placeholder lengths, shortest first, kept on
  // an explicit stack. Whether the rest of the phrase can match from a given
  // (placeholder, word) place does not depend on what was captured before
  // it, so a place that failed once is never searched again. Phrases come
  // from files and agents' proposals: this keeps a long or placeholder-heavy
  // phrase from exhausting the stack or taking exponential time, and gives
  // the same captures as trying every length in order.
  struct Choice {
    size_t token;  // the placeholder
    size_t word;   // its first word
    size_t count;  // words it takes
  };
  std::vector<Choice> choices;
  std::unordered_set<uint64_t> failed;
  const uint64_t stride = static_cast<uint64_t>(words.size()) + 1;
  auto place = [&](size_t token, size_t word) { return token * stride + word; };

  size_t t = 0, w = 0;
  while (true) {
    while (t < tokens.size() && tokens[t].kind == PhraseToken::Kind::Word && w < words.size() &&
           words[w] == tokens[t].text) {
      ++t;
      ++w;
    }
    if (t == tokens.size() && w == words.size()) break;
    if (t < tokens.size() && tokens[t].kind == PhraseToken::Kind::Placeholder && w < words.size() &&
        !failed.count(place(t, w))) {
      choices.push_back({t, w, 1});
      ++t;
      ++w;
      continue;
    }
    // A dead end: the latest placeholder takes one more word, or gives up
    // and its place is remembered as hopeless.
    while (!choices.empty() && choices.back().word + choices.back().count >= words.size()) {
      failed.insert(place(choices.back().token, choices.back().word));
      choices.pop_back();
    }
    if (choices.empty()) return std::nullopt;
    Choice& c = choices.back();
    ++c.count;
    t = c.token + 1;
    w = c.word + c.count;
  }
  for (const Choice& c : choices) {
    captures[tokens[c.token].text] = join_words(words.subspan(c.word, c.count));
  }
  return captures;
}

std::optional<Captures> Phrase::match_normalized(const Phrase& phrase,
                                                 std::string_view normalized) {
  const std::vector<std::string> words = split_words(normalized);
  return match_slice(phrase.tokens, words, Captures{});
}

}  // namespace sonvale
