// The meetings themselves: listing, one meeting in detail, and Markdown.
#include "data/model/meeting_text.h"
#include "data/notes/notes_library.h"
#include "support/try.h"

namespace sonvale {

namespace {

// Answers the tools that show meetings as such, by turning cached or copied documents into
// records. Listing works on pointers into the library's caches, so each summary is built before
// the call returns and before another refresh can invalidate them. Detail and Markdown look up one
// meeting by id and work on their own copy. Errors from the refresh or the lookup go back to the
// caller unchanged.
constexpr uint64_t kListDefault = 20;
constexpr uint64_t kListLargest = 100;
constexpr uint64_t kTranscriptDefault = 200;
constexpr uint64_t kTranscriptLargest = 1000;

}  // namespace

support::Result<Page<MeetingSummary>, std::string> NotesLibrary::list(const ToolArguments& args) {
  SUPPORT_TRY(auto documents, filtered_documents(args));
  PageWindow window =
      PageWindow::of(documents.size(), args.offset, args.limit, kListDefault, kListLargest);
  Page<MeetingSummary> page;
  page.total = documents.size();
  page.offset = window.offset;
  page.next_offset = window.next_offset;
  // Taken after the filtering, whose refresh has just brought the list of unreadable files up to
  // date.
  page.unreadable_files = unreadable_files();
  // Only the documents inside the window are summarised, while `total` counts all that passed the
  // filters.
  for (uint64_t at = window.offset; at < window.end; ++at) {
    page.items.push_back(MeetingSummary::from_doc(*documents[at]));
  }
  return page;
}

support::Result<std::vector<MeetingSummary>, std::string> NotesLibrary::summaries() {
  // Empty arguments set no filter, so the whole library comes back in its order, newest first.
  SUPPORT_TRY(auto documents, filtered_documents(ToolArguments{}));
  std::vector<MeetingSummary> out;
  out.reserve(documents.size());
  for (const NotesDocument* doc : documents) out.push_back(MeetingSummary::from_doc(*doc));
  return out;
}

support::Result<MeetingDetail, std::string> NotesLibrary::meeting(const ToolArguments& args) {
  SUPPORT_TRY(auto document, this->document(args.id));
  const Meeting& m = document.meeting;
  MeetingDetail detail;
  // Without the flag `detail.transcript` is left as constructed, and no line is formatted.
  if (args.include_transcript.value_or(false)) {
    PageWindow window =
        PageWindow::of(document.transcript.size(), args.transcript_offset,
                       args.transcript_limit, kTranscriptDefault, kTranscriptLargest);
    TranscriptPage page{{}, window.offset, document.transcript.size(), window.next_offset};
    for (uint64_t at = window.offset; at < window.end; ++at) {
      page.lines.push_back(formatted(document.transcript.line(at)));
    }
    detail.transcript = std::move(page);
  }
  detail.meeting = MeetingSummary::from_doc(document);
  if (m.ended_at) detail.ended_at = m.ended_at->format_iso8601_local();
  detail.notes = m.summary;
  detail.notes_error = m.summary_error;
  return detail;
}

support::Result<std::string, std::string> NotesLibrary::markdown(std::string_view reference) {
  SUPPORT_TRY(auto document, this->document(std::string(reference)));
  // Qualified because the plain name would find this member function instead of the free one.
  return sonvale::markdown(document.whole_meeting());
}

}  // namespace sonvale
