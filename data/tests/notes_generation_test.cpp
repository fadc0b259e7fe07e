/*
 * Checks how meeting notes are made: first the prompt texts built from a SummarizeJob, then whole
 * runs of generate_notes against fake command-line programs. The text tests are pure and compare
 * strings byte by byte. The run tests use a fixture that points PATH, HOME and TMPDIR into a
 * temporary folder and installs shell scripts there. A script records its arguments, input,
 * environment and folder under rec/, and the test reads those records after generate_notes
 * returns. A program's fake must therefore be installed before the run and its records read after
 * it.
 */
#include "data/notes_generation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <thread>

#include "data/program_lookup.h"
#include "data/tests/fake_programs.h"

namespace sonvale {
namespace {

using testing::read_file;
using testing::read_records;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
using testing::write_script;

// Fills every part that the material can show, so a test can take one part away and see what
// disappears. The start time counts seconds from 2001-01-01 UTC: 794000000 is
// 2026-02-28T19:33:20Z.
SummarizeJob sample_job() {
  SummarizeJob job;
  job.title = "Weekly sync";
  job.platform = "Zoom";
  job.lines = {"[00:05] Me: hello", "[1:02:03] Ana: bye"};
  job.participants = std::vector<std::string>{"Ana", "Bo"};
  job.started_at = 794000000;
  job.vocabulary = {"Sonvale", "Kubernetes"};
  job.corrections = {{"son vale", "Sonvale"}, {"cube", "Kubernetes"}};
  return job;
}

// The exact material for sample_job. Corrections have no line of their own; they share the
// Vocabulary line, as quoted misheard forms with arrows to the right spelling.
const std::string kSampleMaterial =
    "Meeting: Weekly sync (Zoom)\n"
    "Started: 2026-02-28T19:33:20Z\n"
    "Participants: Ana, Bo\n"
    "Vocabulary: Sonvale, Kubernetes (often misheard: \"son vale\" \u2192 Sonvale, \"cube\" "
    "\u2192 Kubernetes)\n"
    "<transcript>\n[00:05] Me: hello\n[1:02:03] Ana: bye\n</transcript>";

// Sizes are in bytes, so a dropped or added space or line break in a fixed text fails here even
// where the other tests compare a text only with itself.
TEST(NotesTexts, FixedTextsAreWhole) {
  EXPECT_EQ(kMeetingInstructions.size(), 1201u);
  EXPECT_EQ(kVoiceNoteInstructions.size(), 675u);
  EXPECT_EQ(kCustomInstructionsSuffix.size(), 498u);
  EXPECT_EQ(kSourceMaterialGuard.size(), 126u);
  EXPECT_EQ(kGeminiNoToolsPolicy.size(), 57u);
}

TEST(NotesTexts, InstructionsFollowTheSettings) {
  SummarizeJob job = sample_job();
  EXPECT_EQ(notes_instructions(job), kMeetingInstructions);
  job.is_voice_note = true;
  EXPECT_EQ(notes_instructions(job), kVoiceNoteInstructions);
  // The job is still a voice note at this point, so this also shows that a custom prompt replaces
  // the voice-note text. The prompt is trimmed before the suffix is joined on.
  job.summary_prompt = "  Bullet points only.\n";
  EXPECT_EQ(notes_instructions(job),
            "Bullet points only." + std::string(kCustomInstructionsSuffix));
}

TEST(NotesTexts, MaterialLeavesOutWhatIsEmpty) {
  EXPECT_EQ(notes_material(sample_job()), kSampleMaterial);

  // Each case changes a fresh sample job, so cases don't build on each other. An absent
  // participants list and an empty one both drop the line.
  struct Case {
    void (*change)(SummarizeJob&);
    std::string head;  // the material up to "<transcript>"
  };
  const Case cases[] = {
      {[](SummarizeJob& j) {
         j.platform.clear();
         j.participants.reset();
         j.vocabulary.clear();
       },
       "Meeting: Weekly sync\nStarted: 2026-02-28T19:33:20Z\n"},
      {[](SummarizeJob& j) {
         j.participants = std::vector<std::string>{};
         j.vocabulary.clear();  // corrections alone give no Vocabulary line
       },
       "Meeting: Weekly sync (Zoom)\nStarted: 2026-02-28T19:33:20Z\n"},
      {[](SummarizeJob& j) { j.corrections.clear(); },
       "Meeting: Weekly sync (Zoom)\nStarted: 2026-02-28T19:33:20Z\nParticipants: Ana, "
       "Bo\nVocabulary: Sonvale, Kubernetes\n"},
  };
  for (const auto& c : cases) {
    SummarizeJob job = sample_job();
    c.change(job);
    std::string material = notes_material(job);
    EXPECT_EQ(material.substr(0, material.find("<transcript>")), c.head);
  }
}

// The time is rounded to whole milliseconds first and then cut down to the second below. So
// 794000000.9996 becomes 1000 ms past :20 and shows :21, while -1 ms before 1970 shows 23:59:59.
// Values that are not finite or are far out of range fall back to the start of 1970.
TEST(NotesTexts, StartTimeInUtc) {
  struct Case {
    double started_at;
    const char* text;
  };
  const Case cases[] = {
      {0, "2001-01-01T00:00:00Z"},
      {-978307200.0004, "1970-01-01T00:00:00Z"},  // rounds to 0 ms
      {-978307200.0006, "1969-12-31T23:59:59Z"},  // rounds to -1 ms
      {794000000.9996, "2026-02-28T19:33:21Z"},
      {1e300, "1970-01-01T00:00:00Z"},
      {std::numeric_limits<double>::quiet_NaN(), "1970-01-01T00:00:00Z"},
      {-std::numeric_limits<double>::infinity(), "1970-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    SummarizeJob job = sample_job();
    job.started_at = c.started_at;
    // The line breaks on both sides make the whole line match, so extra digits or fractions after
    // the time would fail.
    EXPECT_NE(notes_material(job).find(std::string("\nStarted: ") + c.text + "\n"),
              std::string::npos)
        << c.started_at;
  }
}

// Fake programs on a temporary PATH, a temporary HOME and TMPDIR. Each fake
// records how it was run into rec/<name> and answers from files there.
class NotesTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so root must stay first: the paths
  // below are built from it, and the environment values from those paths.
  TempDir root;
  std::string home = root / "home";
  std::string bin = root / "bin";
  std::string tmp = root / "tmp";
  ScopedEnv home_env{"HOME", home};
  // The fakes' folder comes first, so a fake wins over an installed program of the same name. The
  // system folders stay because the scripts themselves call tools such as stat and cp.
  ScopedEnv path_env{"PATH", bin + ":/usr/bin:/bin"};
  ScopedEnv tmp_env{"TMPDIR", tmp};
  ScopedEnv agent_env{"TELSO_AGENT", std::nullopt};

  void SetUp() override {
    reset_claude_lookup();
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(tmp);
  }

  std::string rec(const std::string& name) { return root / ("rec/" + name); }

  // Installs a fake program at `path` that answers with `reply` and `code`.
  void fake_at(const std::string& path, const std::string& name, const std::string& reply,
               int code = 0, const std::string& reply_err = "") {
    // The answer lives in files beside the records. An empty reply_err writes no file and leaves
    // an older one in place, so a test that installs the same name again must clear the folder if
    // it had set one.
    std::string r = rec(name);
    std::filesystem::create_directories(r);
    write_file(r + "/reply", reply);
    write_file(r + "/code", std::to_string(code));
    if (!reply_err.empty()) write_file(r + "/reply_err", reply_err);
    // The script notes the mode of its current folder and copies the policy file while it runs,
    // because the folder is gone by the time the test can look. The copy is made only if the
    // policy file exists, so an earlier copy outlives a run without one.
    write_script(path, "stat -c %a . > '" + r +
                           "/mode'\n[ -f no-tools.toml ] && cp no-tools.toml '" + r + "/policy'\n" +
                           testing::recording_body(r));
  }
  void fake(const std::string& name, const std::string& reply, int code = 0,
            const std::string& reply_err = "") {
    fake_at(bin + "/" + name, name, reply, code, reply_err);
  }

  std::vector<std::string> args(const std::string& name) {
    return read_records(rec(name) + "/args");
  }
  std::string input(const std::string& name) { return read_file(rec(name) + "/stdin"); }
  std::string cwd(const std::string& name) {
    std::string text = read_file(rec(name) + "/cwd");
    // Drops the line break that ends the recorded path; with it the regex and the exists check
    // would both be given a wrong name.
    return text.substr(0, text.size() - 1);
  }
  bool ran(const std::string& name) { return std::filesystem::exists(rec(name) + "/args"); }

  SummarizeJob job_for(const std::string& cli, const std::string& model = "") {
    SummarizeJob job = sample_job();
    job.summary_cli = cli;
    job.summary_model = model;
    return job;
  }

  // The full text a program should receive: instructions, guard, then material, joined with
  // nothing between them.
  std::string prompt(const SummarizeJob& job) {
    return notes_instructions(job) + std::string(kSourceMaterialGuard) + notes_material(job);
  }

  // The private work folder: fresh, owner-only, and gone afterwards.
  void expect_private_work_dir(const std::string& name) {
    std::string dir = cwd(name);
    // The name must end in a lower-case random UUID: the third group starts with 4 and the fourth
    // with 8, 9, a or b. The mode was recorded during the run, while the last check looks at the
    // disk now.
    EXPECT_TRUE(std::regex_match(
        dir,
        std::regex(tmp + "/sonvale-summary-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                         "[0-9a-f]{12}")))
        << dir;
    EXPECT_EQ(read_file(rec(name) + "/mode"), "700\n");
    EXPECT_FALSE(std::filesystem::exists(dir));
  }
};

TEST_F(NotesTest, NothingTranscribedNeedsNoProgram) {
  SummarizeJob job = job_for("codex");
  // The program is installed on purpose: it could have run, so the absence of its records shows
  // that the empty transcript stopped the job earlier.
  fake("codex", "notes");
  job.lines.clear();
  auto notes = generate_notes(job);
  ASSERT_FALSE(notes.ok());
  EXPECT_EQ(notes.error(), "Nothing was transcribed.");
  EXPECT_FALSE(ran("codex"));
}

TEST_F(NotesTest, MissingProgramNamesTheUntrimmedSetting) {
  auto notes = generate_notes(job_for("  nowhere "));
  ASSERT_FALSE(notes.ok());
  EXPECT_EQ(notes.error(),
            "Could not find an executable for \u201C  nowhere \u201D. Check Settings \u203A "
            "Summaries.");
}

TEST_F(NotesTest, CodexGetsItsSandboxedCommandLine) {
  fake("codex", "\n# Notes\n\n- point\n\n");
  // Both settings carry spaces and still find the program and give a clean model name. The reply
  // loses its outer blank lines but keeps the one inside.
  auto notes = generate_notes(job_for(" codex ", " gpt-5 "));
  ASSERT_TRUE(notes.ok()) << notes.error();
  EXPECT_EQ(*notes, "# Notes\n\n- point");
  EXPECT_EQ(args("codex"),
            (std::vector<std::string>{
                "exec", "--skip-git-repo-check", "--ephemeral", "--ignore-user-config", "--sandbox",
                "read-only", "--disable", "shell_tool", "--disable", "hooks", "-c",
                "web_search=\"disabled\"", "--color", "never", "--model", "gpt-5", "-"}));
  EXPECT_EQ(input("codex"), prompt(job_for("codex")));
  expect_private_work_dir("codex");

  // The child's environment: PATH widened with the program's own folder.
  auto env = read_records(rec("codex") + "/env");
  // Expected value: each search directory followed by a colon, then the program's own folder at
  // the end.
  std::string path;
  for (const auto& d : search_directories(home)) path += d + ":";
  EXPECT_NE(std::find(env.begin(), env.end(), "PATH=" + path + bin), env.end());

  // Without a model the --model pair goes away as a whole, so "never" stands right before the
  // final "-".
  ASSERT_TRUE(generate_notes(job_for("codex")).ok());
  EXPECT_EQ(args("codex").back(), "-");
  EXPECT_EQ(args("codex")[args("codex").size() - 2], "never");
}

TEST_F(NotesTest, GeminiFindsItsDenyAllPolicy) {
  fake("gemini", "notes");
  ASSERT_TRUE(generate_notes(job_for("gemini", "flash")).ok());
  // The policy is passed by bare file name, which works only because the program is started inside
  // the work folder where the file was written.
  EXPECT_EQ(args("gemini"), (std::vector<std::string>{
                                "--prompt", "Return the requested notes only.", "--output-format",
                                "text", "--policy", "no-tools.toml", "--model", "flash"}));
  EXPECT_EQ(read_file(rec("gemini") + "/policy"), kGeminiNoToolsPolicy);
  EXPECT_EQ(input("gemini"), prompt(job_for("gemini")));
  expect_private_work_dir("gemini");

  // With a template the template decides, and no policy is written.
  std::filesystem::remove(rec("gemini") + "/policy");
  SummarizeJob job = job_for("gemini");
  job.summary_args = "-p\n{prompt}";
  ASSERT_TRUE(generate_notes(job).ok());
  EXPECT_FALSE(std::filesystem::exists(rec("gemini") + "/policy"));
}

TEST_F(NotesTest, OllamaNeedsAModel) {
  fake("ollama", "notes");
  // A model of blanks counts as no model, and the check comes before the program is started.
  auto missing = generate_notes(job_for("ollama", "  "));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Enter an Ollama model in Settings \u203A Summaries.");
  EXPECT_FALSE(ran("ollama"));

  ASSERT_TRUE(generate_notes(job_for("ollama", "llama3")).ok());
  EXPECT_EQ(args("ollama"),
            (std::vector<std::string>{"run", "llama3", "--hidethinking", "--nowordwrap"}));
  EXPECT_EQ(input("ollama"), prompt(job_for("ollama")));
}

TEST_F(NotesTest, AnyOtherProgramGetsOnlyTheModel) {
  fake("summarizer", "notes");
  // The setting may be a full path or a bare name looked up on PATH. An unknown program gets no
  // flags at all unless a model is set, and the prompt goes to its standard input.
  ASSERT_TRUE(generate_notes(job_for(bin + "/summarizer")).ok());
  EXPECT_EQ(args("summarizer"), std::vector<std::string>{});
  ASSERT_TRUE(generate_notes(job_for("summarizer", "big")).ok());
  EXPECT_EQ(args("summarizer"), (std::vector<std::string>{"--model", "big"}));
  EXPECT_EQ(input("summarizer"), prompt(job_for("summarizer")));
}

TEST_F(NotesTest, TemplateLinesBecomeArguments) {
  fake("tool", "notes");
  SummarizeJob job = job_for("tool", " m1 ");
  job.title = "Plan {model} rollout";  // the prompt's own "{model}" stays
  // Each line is trimmed, carriage return included, and blank lines are dropped, so seven lines
  // give four arguments. A line is one argument even with spaces or the prompt's own line breaks
  // in it, and {model} is replaced each time it occurs: "--x={model}{model}" becomes "--x=m1m1".
  job.summary_args = "  --model={model}\r\n\n  \n-p\n{prompt} tail\n--x={model}{model}\n";
  ASSERT_TRUE(generate_notes(job).ok());
  std::string p = prompt(job);
  ASSERT_NE(p.find("Plan {model} rollout"), std::string::npos);
  EXPECT_EQ(args("tool"), (std::vector<std::string>{"--model=m1", "-p", p + " tail", "--x=m1m1"}));
  // The prompt travels one way only: a template with {prompt} leaves standard input empty, and one
  // without it, as below, sends the prompt there.
  EXPECT_EQ(input("tool"), "");

  job.summary_args = "--model\n{model}\n";
  ASSERT_TRUE(generate_notes(job).ok());
  EXPECT_EQ(args("tool"), (std::vector<std::string>{"--model", "m1"}));
  EXPECT_EQ(input("tool"), p);
}

// Checks both directions: a {model} with nothing to fill it, and a model that the template would
// silently ignore. Neither starts the program.
TEST_F(NotesTest, TemplateAndModelMustAgree) {
  fake("tool", "notes");
  SummarizeJob job = job_for("tool");
  job.summary_args = "--model\n{model}";
  auto no_model = generate_notes(job);
  ASSERT_FALSE(no_model.ok());
  EXPECT_EQ(no_model.error(), "Enter a model for {model} in Settings \u203A Summaries.");

  job = job_for("tool", "m1");
  job.summary_args = "--fast";
  auto stray_model = generate_notes(job);
  ASSERT_FALSE(stray_model.ok());
  EXPECT_EQ(stray_model.error(), "Include {model} in the CLI arguments or clear the model.");
  EXPECT_FALSE(ran("tool"));
}

TEST_F(NotesTest, OutcomesOfOtherPrograms) {
  std::string long_error;
  // 600 two-byte characters make 1200 bytes. The error is cut to 1000 bytes, which here is exactly
  // 500 whole characters.
  for (int i = 0; i < 600; ++i) long_error += "\xC3\xA9";
  struct Case {
    std::string reply;
    int code;
    std::string reply_err;
    bool ok;
    std::string text;
  };
  // On exit 0 the trimmed output decides, and blank or non-UTF-8 output is an error. On any other
  // code the output is ignored, even "partial", and the trimmed error text is used, or the exit
  // code if there is none.
  const Case cases[] = {
      {"  # Notes  \n", 0, "", true, "# Notes"},
      {" \n\t ", 0, "", false, "tool returned no notes. Check the model and CLI settings."},
      {"bad \xFF", 0, "", false, "tool: Expected UTF-8 notes on stdout."},
      {"partial", 2, " quota exceeded \n", false, "tool: quota exceeded"},
      {"", 1, "", false, "tool: exit 1"},
      {"", 1, long_error, false, "tool: " + long_error.substr(0, 1000)},
  };
  for (const auto& c : cases) {
    fake("tool", c.reply, c.code, c.reply_err);
    auto notes = generate_notes(job_for("tool"));
    EXPECT_EQ(notes.ok(), c.ok) << c.reply;
    EXPECT_EQ(notes.ok() ? *notes : notes.error(), c.text);
    expect_private_work_dir("tool");
    // Clears the error text written for this case, which the next call of fake would otherwise
    // leave in place.
    std::filesystem::remove_all(rec("tool"));
  }
}

TEST_F(NotesTest, ConcurrentRunsUseTheirOwnFolders) {
  std::string log = root / "dirs";
  // The pause keeps both runs alive at the same time, so a shared folder name would show. Each run
  // appends one line to the log.
  write_script(bin + "/slow", "pwd >> '" + log + "'\nsleep 0.3\necho notes\n");
  std::string first, second;
  std::thread a([&] { first = generate_notes(job_for("slow")).ok() ? "ok" : "failed"; });
  std::thread b([&] { second = generate_notes(job_for("slow")).ok() ? "ok" : "failed"; });
  a.join();
  b.join();
  EXPECT_EQ(first, "ok");
  EXPECT_EQ(second, "ok");
  std::string dirs = read_file(log);
  auto newline = dirs.find('\n');
  // The log holds two lines. The first ends at the first line break, and the second still carries
  // its own, which is removed next.
  std::string d1 = dirs.substr(0, newline), d2 = dirs.substr(newline + 1);
  d2.pop_back();
  EXPECT_NE(d1, d2);
  EXPECT_FALSE(std::filesystem::exists(d1));
  EXPECT_FALSE(std::filesystem::exists(d2));
}

}  // namespace
}  // namespace sonvale
