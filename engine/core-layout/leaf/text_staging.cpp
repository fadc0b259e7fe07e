/*
 * Decides in bounded steps whether a mount's text changed and, if so, builds its new record.
 * TextStaging carries the state between calls: first a compare position, then a scanner, whose
 * presence means that comparing is over. The caller repeats the call with the same text and record
 * while the answer is More.
 */
#include "engine/core-layout/leaf/text_staging.h"

#include <algorithm>

#include "support/check.h"

namespace telso {

namespace {

StagedText finish(TextStaging& progress, std::string_view text) {
  StagedText done{StagedText::Kind::Done, nullptr};
  // The empty text has a null record, so the scanner's result is taken only for a text with bytes.
  if (!text.empty()) done.text = progress.scanner->finish();
  progress = TextStaging{};
  return done;
}

}  // namespace

StagedText stage_text(TextStaging& progress, std::string_view text,
                      const std::shared_ptr<const TextStats>& current, bool statistics) {
  const std::string_view old = current ? std::string_view(current->text) : std::string_view();
  if (!progress.active && text.size() <= TextScanner::kChunk) {
    if (current && old == text) return {};
    if (text.empty()) return {StagedText::Kind::Done, nullptr};
    // A short text is stored without statistics, whatever `statistics` says.
    auto made = std::make_shared<TextStats>();
    made->text.assign(text);
    return {StagedText::Kind::Done, std::move(made)};
  }
  if (!progress.active) {
    progress.active = true;
    progress.position = 0;
  }
  if (!progress.scanner) {
    // Comparing: while the lengths agree, one window of bytes per step.
    if (current && old.size() == text.size()) {
      // For equal texts of 10,000 bytes the windows end at 4,096, 8,192 and 10,000, and the third
      // step answers Unchanged.
      const std::size_t end = std::min(text.size(), progress.position + TextScanner::kChunk);
      const std::size_t n = end - progress.position;
      if (old.substr(progress.position, n) == text.substr(progress.position, n)) {
        progress.position = end;
        if (end < text.size()) return {StagedText::Kind::More, nullptr};
        progress = TextStaging{};
        return {};
      }
      // The scanner copies from byte 0 again, since the compared windows were not kept.
      progress.scanner.emplace(statistics);
      progress.scanner->reserve(text.size());
      return {StagedText::Kind::More, nullptr};
    }
    progress.scanner.emplace(statistics);
    progress.scanner->reserve(text.size());
  }
  if (progress.scanner->scan(text)) return finish(progress, text);
  return {StagedText::Kind::More, nullptr};
}

StagedText stage_new_mount_text(TextStaging& progress, std::string_view text, bool statistics) {
  const StagedText staged = stage_text(progress, text, nullptr, statistics);
  support::expect(staged.kind != StagedText::Kind::Unchanged, "a mount has no previous text");
  return staged;
}

}  // namespace telso
