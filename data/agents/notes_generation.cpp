/*
 * Has a command-line program write notes from a transcript. `generate_notes` finds the program,
 * builds instructions and material, and takes one of two routes: a fixed Claude command whose JSON
 * reply is read, or a general run whose plain output is the notes. Both routes trim the result and
 * refuse an empty one. Failures come back as text. The general route works in a folder of its own,
 * which must exist before the run and is removed after it.
 */
#include "data/agents/notes_generation.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "data/agents/agent_replies.h"
#include "data/agents/program_lookup.h"
#include "data/agents/subprocess.h"
#include "data/model/utf8_text.h"
#include "support/try.h"
#include "support/unicode.h"
#include "support/uuid.h"

namespace sonvale {
namespace {

constexpr int kNotesTimeLimitSeconds = 300;
// Start times count from 1 January 2001 UTC. This is the distance from 1970: 11323 days of 86400
// seconds.
constexpr double kUnixSecondsAt2001 = 978307200;

using Notes = support::Result<std::string, std::string>;

std::string trimmed(std::string_view text) {
  return std::string(support::trim_white_space(text));
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
  // again. `from` must not be empty, as an empty one matches everywhere and the loop would not
  // end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The start time in UTC as 2026-03-14T09:30:00Z; a time too far out to be a
// calendar date is written as the Unix epoch.
std::string start_time_text(double started_at) {
  // Rounds to milliseconds first, then down to the second: a start of 0.9996 becomes 1000 ms and
  // reads 00:00:01, while 0.9994 becomes 999 ms and reads 00:00:00.
  double millis = std::round((started_at + kUnixSecondsAt2001) * 1000);
  std::tm tm{};
  // Tested before the cast, since converting NaN or a number too large for `time_t` is undefined.
  bool in_range = std::isfinite(millis) && std::fabs(millis) < 8.0e15;
  time_t seconds = in_range ? static_cast<time_t>(std::floor(millis / 1000)) : 0;
  if (!gmtime_r(&seconds, &tm)) {
    seconds = 0;
    gmtime_r(&seconds, &tm);
  }
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

std::string no_notes(std::string_view name) {
  return std::string(name) + " returned no notes. Check the model and CLI settings.";
}

std::string named(std::string_view name, std::string_view text) {
  return std::string(name) + ": " + std::string(text);
}

// Callers trim first, so output of nothing but white space is an error too, and a success holds
// some text.
Notes finish(std::string_view name, std::string notes) {
  if (notes.empty()) return support::Err{no_notes(name)};
  return notes;
}

Notes run_claude_code(const std::string& program, const std::string& model,
                      const std::string& instructions, const std::string& material) {
  // The instructions travel as the system prompt and the material on standard input, where a long
  // transcript does not count against the system's limit on arguments. The switches keep the
  // user's hooks, slash commands and MCP servers out of the run.
  std::vector<std::string> args = {"-p",
                                   "--model",
                                   model.empty() ? std::string(kDefaultClaudeModel) : model,
                                   "--effort",
                                   "medium",
                                   "--output-format",
                                   "json",
                                   "--system-prompt",
                                   instructions,
                                   "--tools",
                                   "",
                                   "--strict-mcp-config",
                                   "--disable-slash-commands",
                                   "--no-session-persistence",
                                   "--settings",
                                   "{\"disableAllHooks\":true}"};
  std::string temp = child_temp_dir();
  ChildEnvironment env = child_environment(program, temp);
  env.emplace_back("CLAUDE_CODE_DISABLE_CLAUDE_MDS", "1");
  env.emplace_back("CLAUDE_CODE_DISABLE_AUTO_MEMORY", "1");
  SUPPORT_TRY(auto run, run_subprocess(program, args, env, temp, material, kNotesTimeLimitSeconds));
  const CliOutput& out = run;

  // The reply is read before the exit code is looked at, because a failed run may still give its
  // reason in the JSON. With exit code 1 and the result "X" the error is "Claude: X"; with no
  // result it is "Claude: exit 1".
  auto reply = read_claude_reply(out.stdout_bytes);
  if (!reply) return support::Err{"Claude: " + failure_text(out)};
  if (out.exit_code != 0 || reply->is_error) {
    if (reply->result) return support::Err{"Claude: " + *reply->result};
    return support::Err{"Claude: exit " + std::to_string(out.exit_code)};
  }
  if (!reply->result) return support::Err{"Claude: exit " + std::to_string(out.exit_code)};
  return finish("claude", trimmed(*reply->result));
}

// Arguments from the user's template: one per non-empty line, "{prompt}" and
// "{model}" filled in. A "{model}" inside the prompt itself stays as it is.
std::vector<std::string> template_arguments(const std::string& summary_args,
                                            const std::string& model, const std::string& prompt) {
  std::vector<std::string> args;
  size_t start = 0;
  while (start <= summary_args.size()) {
    size_t end = summary_args.find('\n', start);
    if (end == std::string::npos) end = summary_args.size();
    std::string_view line(summary_args.data() + start, end - start);
    line = support::trim_white_space(line);  // also drops the '\r' of a "\r\n" line end
    // Each line is one argument, inner spaces included: "--model x" on a single line is not split
    // in two.
    if (!line.empty()) {
      std::string arg;
      size_t piece_start = 0;
      // The model goes into the pieces around "{prompt}" and the prompt is added afterwards,
      // unsearched. With model "x" and prompt "P {model}", the line "m={model} {prompt}" becomes
      // "m=x P {model}".
      for (;;) {
        size_t at = line.find("{prompt}", piece_start);
        std::string piece(line.substr(
            piece_start, at == std::string_view::npos ? std::string_view::npos : at - piece_start));
        replace_all(piece, "{model}", model);
        arg += piece;
        if (at == std::string_view::npos) break;
        arg += prompt;
        // 8 is the length of "{prompt}".
        piece_start = at + 8;
      }
      args.push_back(std::move(arg));
    }
    start = end + 1;
  }
  return args;
}

// Settles arguments and input first, so that a bad setting returns before there is a folder to
// clean up. From `mkdir` on, each way out has to call `remove_work`.
Notes run_other_program(const SummarizeJob& job, const std::string& program,
                        const std::string& name, const std::string& model,
                        const std::string& instructions, const std::string& material) {
  std::string prompt = instructions + std::string(kSourceMaterialGuard) + material;
  std::vector<std::string> args;
  std::string input;
  bool has_template = !support::trim_white_space(job.summary_args).empty();
  if (has_template) {
    // Template and model setting must agree, so that a chosen model is not silently ignored and
    // "{model}" is not filled with nothing.
    bool wants_model = job.summary_args.find("{model}") != std::string::npos;
    if (wants_model && model.empty()) {
      return support::Err{std::string("Enter a model for {model} in Settings \u203A Summaries.")};
    }
    if (!wants_model && !model.empty()) {
      return support::Err{std::string("Include {model} in the CLI arguments or clear the model.")};
    }
    args = template_arguments(job.summary_args, model, prompt);
    // The prompt is sent once: on standard input only when the template does not place it in an
    // argument.
    if (job.summary_args.find("{prompt}") == std::string::npos) input = prompt;
  } else {
    input = prompt;
    if (name == "codex") {
      args = {"exec",        "--skip-git-repo-check",
              "--ephemeral", "--ignore-user-config",
              "--sandbox",   "read-only",
              "--disable",   "shell_tool",
              "--disable",   "hooks",
              "-c",          "web_search=\"disabled\"",
              "--color",     "never"};
      if (!model.empty()) args.insert(args.end(), {"--model", model});
      // "-" tells Codex to read the prompt from standard input.
      args.push_back("-");
    } else if (name == "gemini") {
      // The real prompt comes on standard input; the text here only goes with it. The policy is a
      // relative path, which works because the file is written into the run's working folder
      // below.
      args = {"--prompt",        "Return the requested notes only.",
              "--output-format", "text",
              "--policy",        "no-tools.toml"};
      if (!model.empty()) args.insert(args.end(), {"--model", model});
    } else if (name == "ollama") {
      // `ollama run` takes the model as its first argument, so there is no default to fall back
      // on.
      if (model.empty()) {
        return support::Err{std::string("Enter an Ollama model in Settings \u203A Summaries.")};
      }
      args = {"run", model, "--hidethinking", "--nowordwrap"};
    } else if (!model.empty()) {
      args = {"--model", model};
    }
  }

  // A private folder per run: the program's working and temporary folder,
  // readable by the user only, gone when the run is over.
  std::filesystem::path work = std::filesystem::path(child_temp_dir()) /
                               ("sonvale-summary-" + support::Uuid::new_v4().to_lower_string());
  // `mkdir` fails when the path already exists, so the run starts in a new, empty folder.
  if (::mkdir(work.c_str(), 0700) != 0) return support::Err{named(name, strerror(errno))};
  auto remove_work = [&] {
    // With an error code the removal does not throw, and a failed cleanup leaves the result of the
    // run as it is.
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
  };

  if (name == "gemini" && !has_template) {
    // "x" makes the open fail if the file is already there.
    std::FILE* policy = std::fopen((work / "no-tools.toml").c_str(), "wx");
    bool ok = policy && std::fwrite(kGeminiNoToolsPolicy.data(), 1, kGeminiNoToolsPolicy.size(),
                                    policy) == kGeminiNoToolsPolicy.size();
    // Kept now because `fclose` may change `errno`. Closing can also fail, as it writes out
    // buffered bytes; its error counts only when the write had gone well.
    int error = errno;
    if (policy && std::fclose(policy) != 0 && ok) {
      ok = false;
      error = errno;
    }
    if (!ok) {
      remove_work();
      return support::Err{named(name, strerror(error ? error : EIO))};
    }
  }

  auto run = run_subprocess(program, args, child_environment(program, work.string()), work.string(),
                            input, kNotesTimeLimitSeconds);
  // The output is already in memory, so the folder can go before any of the checks below returns.
  remove_work();
  if (!run.ok()) return support::Err{named(name, run.error())};
  const CliOutput& out = *run;
  if (out.exit_code != 0) {
    std::string failure = failure_text(out);
    // Cut to 500 characters, as a program may print far more than fits in a message.
    return support::Err{named(name, first_characters(failure, 500))};
  }
  if (!support::is_valid_utf8(out.stdout_bytes)) {
    return support::Err{named(name, "Expected UTF-8 notes on stdout.")};
  }
  return finish(name, trimmed(out.stdout_bytes));
}

}  // namespace

std::string notes_instructions(const SummarizeJob& job) {
  // A prompt of only white space counts as none. A custom one replaces both built-in texts, for
  // meetings and voice notes alike, but still gets the fixed suffix.
  std::string custom = trimmed(job.summary_prompt);
  if (!custom.empty()) return custom + std::string(kCustomInstructionsSuffix);
  return std::string(job.is_voice_note ? kVoiceNoteInstructions : kMeetingInstructions);
}

// Parts without content are left out whole, heading included. With the word "Sonvale" and one
// correction the vocabulary line reads: Vocabulary: Sonvale (often misheard: "son veil" →
// Sonvale).
std::string notes_material(const SummarizeJob& job) {
  std::string m = "Meeting: " + job.title;
  if (!job.platform.empty()) m += " (" + job.platform + ")";
  m += "\nStarted: " + start_time_text(job.started_at);
  if (job.participants && !job.participants->empty()) {
    m += "\nParticipants: " + join(*job.participants, ", ");
  }
  if (!job.vocabulary.empty()) {
    m += "\nVocabulary: " + join(job.vocabulary, ", ");
    if (!job.corrections.empty()) {
      std::vector<std::string> items;
      for (const auto& [heard, correct] : job.corrections) {
        items.push_back("\"" + heard + "\" \u2192 " + correct);
      }
      m += " (often misheard: " + join(items, ", ") + ")";
    }
  }
  m += "\n<transcript>\n" + join(job.lines, "\n") + "\n</transcript>";
  return m;
}

Notes generate_notes(const SummarizeJob& job) {
  if (job.lines.empty()) return support::Err{std::string("Nothing was transcribed.")};
  auto program = find_executable(job.summary_cli);
  if (!program) {
    return support::Err{"Could not find an executable for \u201C" + job.summary_cli +
                        "\u201D. Check Settings \u203A Summaries."};
  }
  // The route goes by the file name of the program found, not by the setting, so a full path
  // ending in "claude" is treated like the bare name.
  std::string name = std::filesystem::path(*program).filename().string();
  if (!support::is_valid_utf8(name)) name = "CLI";

  std::string model = trimmed(job.summary_model);
  std::string instructions = notes_instructions(job);
  std::string material = notes_material(job);
  // With arguments of the user's own, Claude too takes the general route, since only the fixed
  // command is sure to ask for the JSON that `run_claude_code` reads.
  if (name == "claude" && support::trim_white_space(job.summary_args).empty()) {
    return run_claude_code(*program, model, instructions, material);
  }
  return run_other_program(job, *program, name, model, instructions, material);
}

}  // namespace sonvale
