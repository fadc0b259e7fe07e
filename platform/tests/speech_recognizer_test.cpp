/*
 * Runs speech recognition against a script in place of a real engine. A text script is parsed into
 * a list of events for each task, a backend plays them while audio is appended to the request, and
 * the handler gets partial results followed by one ending, either a final result or an error.
 * Handler calls come on a queue's thread, so Reports gathers them as lines under a mutex and the
 * tests wait for a number of lines.
 */
#include "platform/speech_recognizer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/scripted_speech.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(SpeechScript, RefusesWhatItDoesNotKnow) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"1 partial hi", "line 1: event before the first `task`"},
      {"task\n\nfoo bar", "line 3: unknown directive `foo`"},
      {"task\n1 shout hi", "line 2: unknown event `shout`"},
      {"task\n1 words 0.5:hi", "line 2: words are START:DURATION:WORD"},
      {"authorization maybe", "line 1: unknown authorization `maybe`"},
  };
  for (const auto& c : cases) {
    auto s = parse_speech_script(c.text);
    ASSERT_FALSE(s.ok()) << c.text;
    EXPECT_EQ(s.error(), c.error);
  }
  auto s = parse_speech_script(
      "# a comment\nauthorization denied\nlocales en-US de-DE\nunavailable\ntask\n"
      "0 partial a b\nend final-words 0.5:0.25:a 1:1:b\n");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->authorization, SpeechAuthorizationStatus::Denied);
  EXPECT_FALSE(s->available);
  EXPECT_EQ(s->locales, (std::vector<std::string>{"en-US", "de-DE"}));
  ASSERT_EQ(s->tasks.size(), 1u);
  ASSERT_EQ(s->tasks[0].size(), 2u);
  // An `end` event isn't tied to a number as the `0` event before it is, so `after` tests false.
  EXPECT_FALSE(s->tasks[0][1].after);
  const auto& words = *s->tasks[0][1].event.result;
  EXPECT_TRUE(words.is_final);
  // The full text is put together from the words, joined by a space; in 1:1:b the first number is
  // the timestamp and the second the duration.
  EXPECT_EQ(words.formatted_string, "a b");
  ASSERT_EQ(words.segments.size(), 2u);
  EXPECT_EQ(words.segments[1].timestamp, 1.0);
}

// The reports of one task, as lines, in the order the queue ran them.
struct Reports {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
  std::vector<std::thread::id> threads;

  // The handler keeps a pointer to this object, so a Reports must outlive the task that reports to
  // it. A null result means an error, and `e` then holds its message.
  RecognitionHandler handler() {
    return [this](const RecognitionResult* r, const std::optional<std::string>& e) {
      std::string line = r ? (r->is_final ? "final:" : "result:") + r->formatted_string
                           : "error:" + e.value_or("?");
      {
        std::lock_guard lock(mutex);
        lines.push_back(line);
        threads.push_back(std::this_thread::get_id());
      }
      changed.notify_all();
    };
  }
  // Returns a copy of the lines after at most five seconds, even if fewer than `n` came. With 0 it
  // doesn't wait and serves as a locked snapshot.
  std::vector<std::string> wait_for(size_t n) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 5s, [&] { return lines.size() >= n; });
    return lines;
  }
};

// Ten frames whose content doesn't matter, since the script decides what is recognised.
AudioPcmBuffer buffer() {
  auto b = *AudioPcmBuffer::make(16000, 1, 10);
  b.set_frame_length(10);
  return b;
}

// Dereferences the parsed script unchecked, so `script` must be valid. Without a `locales` line,
// "en-US" is accepted.
std::shared_ptr<SpeechRecognizer> recognizer(const char* script) {
  return SpeechRecognizer::create(
      std::make_shared<ScriptedSpeechBackend>(std::move(*parse_speech_script(script))), "en-US");
}

TEST(RecognitionTask, ReportsInOrderOnTheQueueAndEndsWithTheFinal) {
  auto rec = recognizer("task\n0 partial ready\n2 partial one two\nend final one two three\n");
  auto queue = std::make_shared<SerialQueue>("test-queue");
  rec->set_queue(queue);
  auto request = std::make_shared<RecognitionRequest>();
  Reports reports;
  auto task = rec->recognition_task(request, reports.handler());
  request->append_audio_pcm_buffer(buffer());
  request->append_audio_pcm_buffer(buffer());
  request->end_audio();
  // Sent after the end to show that late audio adds no report; the count after the pause below
  // would give it away.
  request->append_audio_pcm_buffer(buffer());  // after the end: ignored
  auto lines = reports.wait_for(3);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"result:ready", "result:one two", "final:one two three"}));
  // Waiting for lines can't prove that no more will come, so a short pause gives a stray fourth
  // report time to show up.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(reports.wait_for(3).size(), 3u);
  EXPECT_TRUE(task->is_done());
  std::lock_guard lock(reports.mutex);
  for (auto id : reports.threads) EXPECT_EQ(id, reports.threads[0]);
}

TEST(RecognitionTask, EndsAsThePlatformDoesWithoutAScriptedEnd) {
  struct Case {
    const char* script;
    bool cancel;
    const char* last;
  };
  // With no scripted end, finishing turns the last partial into the final result, or gives an
  // error if nothing was heard. Cancelling gives an error even after a partial, and a scripted
  // error ends the task, so the partial behind it isn't reported.
  const Case cases[] = {
      {"task\n", false, "error:No speech detected"},
      {"task\n1 partial so far\n", false, "final:so far"},
      {"task\n1 partial so far\n", true, "error:Recognition request was canceled"},
      {"task\n0 error Broken\n1 partial never\n", false, "error:Broken"},
  };
  for (const auto& c : cases) {
    auto rec = recognizer(c.script);
    auto request = std::make_shared<RecognitionRequest>();
    Reports reports;
    auto task = rec->recognition_task(request, reports.handler());
    request->append_audio_pcm_buffer(buffer());
    if (c.cancel) {
      // The partial must be in before the cancel, or the two would race and the second line waited
      // for below might not come.
      reports.wait_for(1);
      task->cancel();
    } else {
      task->finish();
    }
    auto lines = reports.wait_for(c.cancel ? 2 : 1);
    std::this_thread::sleep_for(20ms);
    // Taken again after the pause, because the first wait may have returned with only the partial.
    lines = reports.wait_for(0);
    ASSERT_FALSE(lines.empty()) << c.script;
    EXPECT_EQ(lines.back(), c.last) << c.script;
    // Whatever the path, a task ends exactly once, by a final result or by an error.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                              return l.rfind("final:", 0) == 0 || l.rfind("error:", 0) == 0;
                            }),
              1)
        << c.script;
  }
}

TEST(RecognitionTask, ADroppedTaskFinishesInsteadOfWaitingForever) {
  auto rec = recognizer("task\n1 partial kept\n");
  auto request = std::make_shared<RecognitionRequest>();
  Reports reports;
  // Lets go of the returned task at once. The audio appended afterwards comes too late to bring
  // out "kept", so the task ends as one that heard nothing.
  rec->recognition_task(request, reports.handler()).reset();
  request->append_audio_pcm_buffer(buffer());
  EXPECT_EQ(reports.wait_for(1), (std::vector<std::string>{"error:No speech detected"}));
}

TEST(SpeechRecognizer, ExistsOnlyForTheScriptedLocales) {
  auto backend =
      std::make_shared<ScriptedSpeechBackend>(std::move(*parse_speech_script("locales en-US")));
  EXPECT_TRUE(SpeechRecognizer::create(backend, "en-US"));
  EXPECT_FALSE(SpeechRecognizer::create(backend, "fr-FR"));
  EXPECT_FALSE(SpeechRecognizer::create(nullptr, "en-US"));
}

}  // namespace
}  // namespace platform
