// The notes job: a finished recording's notes written by the agent program
// on a worker thread, then stored on the meeting.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "data/agents/notes_generation.h"
#include "data/model/dictionary_text.h"
#include "data/model/meeting.h"
#include "data/model/settings.h"
#include "data/store/store_slot.h"
#include "support/result.h"

namespace sonvale {

// Writes the notes of a job: the agent program in the application,
// something quicker in tests.
using NotesGenerator =
    std::function<support::Result<std::string, std::string>(const SummarizeJob&)>;

// The job for a meeting as it is now: its copy, its transcript in prompt
// form, the dictionary and the four summary settings.
SummarizeJob summarize_job_for(const Meeting& meeting, const DictionaryText& dictionary,
                               const AppSettingsState& settings);

// The title the notes give: their first "# " heading without the quotes,
// emphasis and end punctuation around it, cut to 80 characters with "…".
std::optional<std::string> title_from_notes(std::string_view notes);

// The worker's body: generates the notes without the store lock, then takes
// the lock once to store them (or the error) on the meeting, end the
// writing-notes phase of that meeting and publish the HUD; adds 1 to the
// revision counter in every case.
void run_notes_job(const SummarizeJob& job, const StoreHandles& handles,
                   const NotesGenerator& generate);

// Takes the queued job out of the store and runs it on the thread
// "studio.quenlit.sonvale.summarize". A thread that cannot start leaves the
// reason on the meeting as its summary error.
void drain_summarize_job(const StoreHandles& handles, NotesGenerator generate = generate_notes);

}  // namespace sonvale
