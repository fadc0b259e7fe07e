/*
 * Pins what the JSON reader, value tree and writer accept and print, down to the wording and
 * column of errors. Reader tests mostly send a small record through read_line, and line_error
 * turns a text into its error or "ok". Tree tests parse into a JsonValue and dump it back. A
 * reading error is kept in the reader while calls go on, so a result counts only after failed()
 * has been asked.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/json_reader.h"
#include "support/json_value.h"
#include "support/json_writer.h"

namespace support {
namespace {

// A small record with the shapes stored files use: an enumeration, a
// number, a required text and an optional text.
struct Line {
  // Index into kSpeakers, so 0 is "me" and 1 is "others".
  size_t speaker = 0;
  double start = 0;
  std::string text;
  // Stays empty both when the member is absent and when it is null.
  std::optional<std::string> name;
};

// The order matters twice: the positions are the case numbers in read_line, and they are the
// element order of the array form.
constexpr std::array<std::string_view, 4> kLineFields = {"speaker", "start", "text", "name"};
constexpr std::array<std::string_view, 2> kSpeakers = {"me", "others"};

// Reads one Line from an object or from an array, as JsonStructReader hides which of the two it
// is. Members may come in any order, so flags record which required ones were met. After an error
// the function runs on to its end, and the expected messages show that the first error is the one
// kept.
Line read_line(JsonReader& r) {
  Line line;
  bool has_speaker = false, has_start = false, has_text = false;
  JsonStructReader s(r, "Line", kLineFields);
  while (auto f = s.next()) {
    switch (*f) {
      case 0:
        if (auto v = r.read_variant(kSpeakers)) line.speaker = *v;
        // Set even when the variant was refused; the flag means the member was present, not that
        // it was good.
        has_speaker = true;
        break;
      case 1:
        line.start = r.read_f64();
        has_start = true;
        break;
      case 2:
        line.text = r.read_string();
        has_text = true;
        break;
      case 3:
        // A null is consumed by read_null itself, so read_string runs just for the other values.
        if (!r.read_null()) line.name = r.read_string();
        break;
    }
  }
  // Asked in field order, so with several members gone the earliest in kLineFields is named. There
  // is no check for name, which is optional.
  if (!has_speaker) s.missing(0);
  if (!has_start) s.missing(1);
  if (!has_text) s.missing(2);
  s.end();
  return line;
}

// Gives the error text for one whole document. finish() is what catches text left over after the
// record, such as a second object.
std::string line_error(std::string_view text) {
  JsonReader r(text);
  read_line(r);
  r.finish();
  return r.failed() ? r.error().to_string() : "ok";
}

TEST(JsonReader, ReadsRecordsLeniently) {
  // Covers several liberties at once: space around the value, an unknown nested member, members
  // out of order, an integer for a double, and a variant written as an object with a null value.
  JsonReader r(R"( {"text":"hé \"q\" \u00e9\ud83d\ude00","extra":{"a":[1,{"b":null}]},
    "start":3,"speaker":{"others":null},"name":null} )");
  Line line = read_line(r);
  r.finish();
  ASSERT_FALSE(r.failed()) << r.error().to_string();
  EXPECT_EQ(line.speaker, 1u);
  EXPECT_EQ(line.start, 3.0);
  EXPECT_EQ(line.text, "hé \"q\" é\xF0\x9F\x98\x80");
  EXPECT_FALSE(line.name.has_value());
}

TEST(JsonReader, PositionalForm) {
  // Elements are matched to kLineFields by place, so "me" is the speaker and "Ann" the name.
  JsonReader r(R"(["me", 1.5, "x", "Ann"])");
  Line line = read_line(r);
  r.finish();
  ASSERT_FALSE(r.failed()) << r.error().to_string();
  EXPECT_EQ(line.start, 1.5);
  EXPECT_EQ(line.name, "Ann");
}

struct ErrorCase {
  const char* text;
  const char* error;
};

class JsonReaderErrors : public testing::TestWithParam<ErrorCase> {};

// Both the wording and the place are compared, so a change to either breaks a case; the input is
// printed to tell which one.
TEST_P(JsonReaderErrors, GiveExactMessageAndPlace) {
  EXPECT_EQ(line_error(GetParam().text), GetParam().error) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, JsonReaderErrors,
    testing::Values(
        ErrorCase{R"({"start":1,"text":"hi"})", "missing field `speaker` at line 1 column 23"},
        ErrorCase{"{\"start\":1,\n\"text\":\"hi\"}\n",
                  "missing field `speaker` at line 2 column 12"},
        ErrorCase{R"({"speaker":"me","text":"hi"})", "missing field `start` at line 1 column 28"},
        ErrorCase{R"({"speaker":"me","speaker":"me"})",
                  "duplicate field `speaker` at line 1 column 25"},
        ErrorCase{R"({"speaker":"them"})",
                  "unknown variant `them`, expected `me` or `others` at line 1 column 17"},
        ErrorCase{R"({"speaker":{"them":null}})",
                  "unknown variant `them`, expected `me` or `others` at line 1 column 18"},
        ErrorCase{R"({"speaker":5})", "expected value at line 1 column 12"},
        ErrorCase{R"({"speaker":"me","start":"1"})",
                  "invalid type: string \"1\", expected f64 at line 1 column 27"},
        ErrorCase{R"({"speaker":"me","start":1,"text":null})",
                  "invalid type: null, expected a string at line 1 column 37"},
        ErrorCase{R"({"speaker":"me","start":1,"text":true})",
                  "invalid type: boolean `true`, expected a string at line 1 column 37"},
        ErrorCase{R"({"speaker":"me","start":1,"text":1.5})",
                  "invalid type: floating point `1.5`, expected a string at line 1 column 36"},
        ErrorCase{R"({"speaker":"me","start":1,"text":-7})",
                  "invalid type: integer `-7`, expected a string at line 1 column 35"},
        ErrorCase{R"({"speaker":"me","start":1,"text":[]})",
                  "invalid type: sequence, expected a string at line 1 column 33"},
        ErrorCase{R"("x")", "invalid type: string \"x\", expected struct Line at line 1 column 3"},
        ErrorCase{R"(["me",1])",
                  "invalid length 2, expected struct Line with 4 elements at line 1 column 8"},
        ErrorCase{R"(["me",1,"t",null,5])", "trailing characters at line 1 column 18"},
        ErrorCase{R"({"speaker":"me","start":1,"text":"t"}{})",
                  "trailing characters at line 1 column 38"},
        ErrorCase{R"({"speaker":"me","start":1,"text":"t")",
                  "EOF while parsing an object at line 1 column 36"},
        ErrorCase{R"({"speaker":"me","start":1,"text":"t)",
                  "EOF while parsing a string at line 1 column 35"},
        ErrorCase{R"({"speaker":"me","start":1,})", "trailing comma at line 1 column 27"},
        ErrorCase{R"({"speaker":"me" "start":1})", "expected `,` or `}` at line 1 column 17"},
        ErrorCase{R"({"speaker" "me"})", "expected `:` at line 1 column 12"},
        ErrorCase{R"({speaker:"me"})", "key must be a string at line 1 column 2"},
        ErrorCase{R"({"x":[1,2 3]})", "expected `,` or `]` at line 1 column 11"},
        ErrorCase{R"({"x":tru})", "expected ident at line 1 column 9"},
        ErrorCase{R"({"speaker":"me","start":01})", "invalid number at line 1 column 26"},
        ErrorCase{R"({"speaker":"me","start":1e999})", "number out of range at line 1 column 29"},
        ErrorCase{
            "{\"speaker\":\"m\te\"}",
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 14"},
        ErrorCase{R"({"speaker":"\q"})", "invalid escape at line 1 column 14"},
        ErrorCase{R"({"speaker":"\uD83D\uDE00"})",
                  "unknown variant `\U0001F600`, expected `me` or `others` at line 1 column 25"},
        ErrorCase{R"({"speaker":"\uDC00"})",
                  "lone leading surrogate in hex escape at line 1 column 18"},
        ErrorCase{R"({"speaker":"\uD800\uD800"})",
                  "lone leading surrogate in hex escape at line 1 column 24"},
        ErrorCase{R"({"speaker":"\uD800x"})", "unexpected end of hex escape at line 1 column 19"},
        ErrorCase{R"({"speaker":"\uD800\x"})", "unexpected end of hex escape at line 1 column 20"},
        ErrorCase{R"({"speaker":"\uD800)", "EOF while parsing a string at line 1 column 18"},
        ErrorCase{R"({"speaker":"\uD800\)", "EOF while parsing a string at line 1 column 19"},
        ErrorCase{"", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{"{\"speaker\":\"\xff\"}", "invalid unicode code point at line 1 column 14"}));

// An integer outside the range is an invalid value, while a number written with a point or an
// exponent is an invalid type, even when it is whole like 7.0.
TEST(JsonReader, NumbersKeepTheirKinds) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: accepted as u32 7
  };
  // 4294967296 is UINT32_MAX + 1, the smallest integer above the limit.
  for (auto c :
       {Case{"7", nullptr},
        Case{"-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"},
        Case{"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
        Case{"7.0", "invalid type: floating point `7.0`, expected u32 at line 1 column 3"},
        Case{"1e21", "invalid type: floating point `1e21`, expected u32 at line 1 column 4"}}) {
    JsonReader r(c.text);
    // The limit and the type name are separate arguments; the name serves the message and the
    // limit decides.
    uint64_t v = r.read_unsigned(UINT32_MAX, "u32");
    r.finish();
    if (c.error) {
      ASSERT_TRUE(r.failed()) << c.text;
      EXPECT_EQ(r.error().to_string(), c.error);
    } else {
      ASSERT_FALSE(r.failed()) << r.error().to_string();
      EXPECT_EQ(v, 7u);
    }
  }
}

TEST(JsonReader, OptionalStringIsNullOrAString) {
  JsonReader r(R"([null, "", "x", 1])");
  // The loop below calls next() before it looks at the size. Its fourth next() therefore steps
  // onto the 1 and the loop ends without reading it, which leaves that element for the call after
  // the loop.
  JsonArrayReader a(r);
  std::vector<std::optional<std::string>> read;
  while (a.next() && read.size() < 3) read.push_back(r.read_optional_string());
  EXPECT_EQ(read, (std::vector<std::optional<std::string>>{std::nullopt, "", "x"}));
  // A refused value gives an empty string, not an empty optional, so the result alone can't be
  // told from a real "". The argument replaces "a string" in the message.
  EXPECT_EQ(r.read_optional_string("a folder"), "");
  ASSERT_TRUE(r.failed());
  EXPECT_EQ(r.error().to_string(),
            "invalid type: integer `1`, expected a folder at line 1 column 17");
}

TEST(JsonReader, NumberOrStringRefusesOtherValues) {
  constexpr const char* kExpected = "a date";
  struct Case {
    const char* text;
    const char* error;
  };
  // Empty containers are placed at their closing bracket, column 2, but [1] at its opening one,
  // column 1.
  for (auto c :
       {Case{"null", "invalid type: null, expected a date at line 1 column 4"},
        Case{"[]", "invalid type: sequence, expected a date at line 1 column 2"},
        Case{"[1]", "invalid type: sequence, expected a date at line 1 column 1"},
        Case{"{}", "invalid type: map, expected a date at line 1 column 2"},
        Case{"false", "invalid type: boolean `false`, expected a date at line 1 column 5"}}) {
    JsonReader r(c.text);
    r.read_number_or_string(kExpected);
    ASSERT_TRUE(r.failed()) << c.text;
    EXPECT_EQ(r.error().to_string(), c.error);
  }
  JsonReader r(R"("2026")");
  auto v = r.read_number_or_string(kExpected);
  // A string that looks like a number is still reported as a string, with its quotes taken off.
  EXPECT_FALSE(v.is_number);
  EXPECT_EQ(v.text, "2026");
}

TEST(JsonReader, DeepNestingIsRefusedNotOverflowed) {
  // The brackets are left unclosed, so the expected message also shows that the limit stops the
  // parser before it reaches the end of the text.
  std::string deep(200000, '[');
  auto parsed = JsonValue::parse(deep);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().message, "recursion limit exceeded");
  // An unknown member is skipped without a depth limit and without recursion.
  std::string skipped =
      "{\"speaker\":\"me\",\"start\":0,\"text\":\"\",\"x\":" + std::string(100000, '[') +
      std::string(100000, ']') + "}";
  // The record around the deep member is complete, so "ok" means the skip ended at the right
  // bracket and reading went on.
  EXPECT_EQ(line_error(skipped), "ok");
}

TEST(JsonWriter, FloatForms) {
  struct Case {
    double v;
    const char* text;
  };
  // The cases sit on the borders between forms. Sixteen digits before the point are still written
  // out, while 1e16 would need seventeen and takes an exponent. On the small side 0.00001 is
  // written out and 0.000001 becomes 1e-6. Negative zero keeps its sign, and infinity, which JSON
  // can't express, becomes null.
  for (auto c :
       {Case{3, "3.0"}, Case{0.1, "0.1"}, Case{-0.0, "-0.0"}, Case{600.125, "600.125"},
        Case{1e21, "1e21"}, Case{1e16, "1e16"}, Case{1234567890123456.0, "1234567890123456.0"},
        Case{1.5e-7, "1.5e-7"}, Case{0.00001, "0.00001"}, Case{0.000001, "1e-6"},
        Case{123456789012345680.0, "1.2345678901234568e17"}, Case{5e-324, "5e-324"},
        Case{std::numeric_limits<double>::infinity(), "null"}}) {
    EXPECT_EQ(format_json_f64(c.v), c.text);
  }
  // The plain form writes these without an exponent, however many zeros that takes.
  EXPECT_EQ(format_plain_f64(1e21), "1000000000000000000000.0");
  EXPECT_EQ(format_plain_f64(1.5e-3), "0.0015");
}

TEST(JsonWriter, CompactAndPretty) {
  auto v = JsonValue::parse(R"({"b":[1,{"c":"x\u0001\n"}],"a":{},"e":[],"d":-2.5})");
  ASSERT_TRUE(v.ok());
  // A plain dump keeps the members in the order they were parsed, b before a.
  EXPECT_EQ(v->dump(), R"({"b":[1,{"c":"x\u0001\n"}],"a":{},"e":[],"d":-2.5})");
  // Sorting is a separate step before the dump. Empty containers stay on one line even in the
  // pretty style.
  EXPECT_EQ(
      sort_json_keys(*v).dump(JsonWriter::Style::Pretty),
      "{\n  \"a\": {},\n  \"b\": [\n    1,\n    {\n      \"c\": \"x\\u0001\\n\"\n    }\n  ],\n"
      "  \"d\": -2.5,\n  \"e\": []\n}");
}

TEST(JsonValue, RoundTripsAndKeepsIntegers) {
  // The two integers are the limits of uint64_t and int64_t. A double has 53 bits of precision and
  // would round the larger one, so an equal dump shows that integers are kept as integers. 1.0
  // must likewise not turn into 1.
  const char* text = R"({"big":18446744073709551615,"neg":-9223372036854775808,"f":1.0,"s":"é"})";
  auto v = JsonValue::parse(text);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->dump(), text);
  EXPECT_EQ(v->find("big")->as_number()->as_u64(), UINT64_MAX);
  EXPECT_EQ(v->find("missing"), nullptr);
}

TEST(JsonValue, RepeatedKeyKeepsLaterValue) {
  auto v = JsonValue::parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v.ok());
  // The later value takes the place of the first one, so a stays ahead of b.
  EXPECT_EQ(v->dump(), R"({"a":3,"b":2})");
}

}  // namespace
}  // namespace support
