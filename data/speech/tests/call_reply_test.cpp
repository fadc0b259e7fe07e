/*
 * Covers the replies sent back as lines of JSON: their written form, the reader's tolerance and
 * its error texts, and the writer shared by several threads. The first test sends each form
 * through reply_json and parse_reply, so the two must agree. The last runs a ReplyWriter over a
 * real pipe and examines the bytes that came out.
 */
#include "data/speech/call_reply.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace sonvale {
namespace {

TEST(ReplyJson, WritesTheFourForms) {
  struct Case {
    Reply reply;
    const char* json;
  };
  // Whole numbers are written with a fraction, so 3 becomes 3.0. A segment is built here as text,
  // start, end but written as start, end, text. Done has no content and is a bare string, not an
  // object.
  const Case cases[] = {
      {Reply::partial("hi \"you\"\n"), R"({"Partial":"hi \"you\"\n"})"},
      {Reply::timed({{"hi", 788000000.5, 788000001.0}, {"there", 3, 4}}),
       R"({"Words":[{"start":788000000.5,"end":788000001.0,"text":"hi"},{"start":3.0,"end":4.0,"text":"there"}]})"},
      {Reply::final_text("done", std::nullopt), R"({"Final":["done",null]})"},
      {Reply::final_text("", "No luck"), R"({"Final":["","No luck"]})"},
      {Reply::done(), R"("Done")"},
      {Reply::timed({}), R"({"Words":[]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reply_json(c.reply), c.json);
    auto back = parse_reply(c.json);
    ASSERT_TRUE(back.ok()) << c.json << ": " << back.error().to_string();
    EXPECT_EQ(*back, c.reply) << c.json;
  }
}

TEST(ParseReply, AcceptsTheOtherSpellingsOfTheSameValues) {
  // Fields may come in any order, and the unknown "x" is skipped together with its nested value.
  auto segment = parse_reply(R"({"Words":[{"text":"a","x":[1,{}],"end":2,"start":1}]})");
  ASSERT_TRUE(segment.ok());
  EXPECT_EQ(segment->words, (std::vector<TranscriptSegment>{{"a", 1, 2}}));
  // Without names the order decides: start, end, text.
  auto positional = parse_reply(R"({"Words":[[1,2,"a"]]})");
  ASSERT_TRUE(positional.ok());
  EXPECT_EQ(positional->words, segment->words);
  EXPECT_TRUE(parse_reply(R"({"Done":null})").ok());
}

TEST(ParseReply, RefusesWithTheReaderMessages) {
  struct Case {
    const char* line;
    const char* error;
  };
  // A missing field is noticed at the closing brace, so the column is that of the brace, and
  // `start` is named first when `end` is missing too. A duplicate is refused right after its key,
  // before the value is read. An object holds one variant, so a second key fails where the first
  // value ends.
  const Case cases[] = {
      {R"({"Words":[{"text":"a"}]})", "missing field `start` at line 1 column 22"},
      {R"({"Words":[{"start":1,"text":"a"}]})", "missing field `end` at line 1 column 32"},
      {R"({"Words":[{"start":1,"end":2}]})", "missing field `text` at line 1 column 29"},
      {R"({"Words":[{"start":1,"start":2}]})", "duplicate field `start` at line 1 column 28"},
      {R"({"Words":[[1,2]]})",
       "invalid length 2, expected struct TranscriptSegment with 3 elements at line 1 column 15"},
      {R"({"Words":[{"start":"1","end":2,"text":"a"}]})",
       "invalid type: string \"1\", expected f64 at line 1 column 22"},
      {R"({"Words":[5]})",
       "invalid type: integer `5`, expected struct TranscriptSegment at line 1 column 11"},
      {R"({"Final":["a"]})",
       "invalid length 1, expected tuple variant Reply::Final with 2 elements at line 1 column 14"},
      {R"({"Partial":null})", "invalid type: null, expected a string at line 1 column 15"},
      {R"("Partial")", "invalid type: unit variant, expected newtype variant at line 1 column 9"},
      {R"("Stop")",
       "unknown variant `Stop`, expected one of `Partial`, `Words`, `Final`, `Done` at line 1 "
       "column 6"},
      {R"({"Partial":"a","Done":null})", "expected value at line 1 column 14"},
      {R"("Done" "Done")", "trailing characters at line 1 column 8"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"7", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto r = parse_reply(c.line);
    ASSERT_FALSE(r.ok()) << c.line;
    EXPECT_EQ(r.error().to_string(), c.error) << c.line;
  }
}

TEST(ReplyWriter, LinesNeverInterleaveAndNothingFollowsDone) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string read_back;
  // Has to run while the writers do: 200 lines of 3015 bytes are about 600 kB, far more than a
  // pipe usually holds, and without a reader the writers would block.
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) read_back.append(buf, n);
  });
  {
    ReplyWriter w(fds[1]);
    std::string long_text(3000, 'x');
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
      writers.emplace_back([&] {
        for (int i = 0; i < 50; ++i) w.write_reply(Reply::partial(long_text));
      });
    }
    // All partial replies must be out before Done is written, as whatever comes after Done is
    // dropped and the count below would fall short of 200.
    for (auto& t : writers) t.join();
    w.write_reply(Reply::done());
    w.write_reply(Reply::partial("late"));
  }
  // With the write end closed, the reader's next read on the empty pipe returns 0 and its loop
  // ends, so this must come before the join.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  std::string expected_line = reply_json(Reply::partial(std::string(3000, 'x'))) + "\n";
  size_t lines = 0, at = 0;
  // Walks the output line by line. The final line must be Done, so "late" was not written, and the
  // others must equal the expected line exactly, which text mixed from two threads would not.
  while (at < read_back.size()) {
    size_t nl = read_back.find('\n', at);
    ASSERT_NE(nl, std::string::npos);
    std::string line = read_back.substr(at, nl - at + 1);
    at = nl + 1;
    if (at == read_back.size()) {
      EXPECT_EQ(line, "\"Done\"\n");
    } else {
      EXPECT_EQ(line, expected_line);
      ++lines;
    }
  }
  // Four threads with 50 replies each: none was lost.
  EXPECT_EQ(lines, 200u);
}

}  // namespace
}  // namespace sonvale
