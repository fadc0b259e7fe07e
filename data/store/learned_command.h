// Saving a command taught by voice: the phrase goes to the command with the
// same steps and scope (or a new one), and the candidate lessons are kept up
// to date.
#pragma once

#include <optional>
#include <string>

#include "data/model/cf_date.h"
#include "data/store/notice.h"
#include "data/store/store.h"
#include "data/voice/teach.h"
#include "support/result.h"

namespace sonvale {

// Candidate lessons this old or older are dropped (30 days).
inline constexpr double kCandidateLifetimeSeconds = 2'592'000;

// Nothing when an approved command with the same steps and scope already
// answers the phrase; otherwise the phrase joins the `learned` phrases of the
// command with the same steps and scope in "Actions", or a new command file
// holding it is made. Candidate lessons older than 30 days, and those equal
// to the learned command, leave "Actions/.candidates.json". The answer is
// what undoing needs; an error is the file error's text. Without a data
// directory the phrase is learned in memory only.
support::Result<std::optional<LearnedUndo>, std::string> save_learned_command(
    SonvaleStore& store, const LearnedCommand& learned, CfDate now);

}  // namespace sonvale
