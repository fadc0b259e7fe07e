/*
 * Drives the clipboard exports over a fake sanitizer and a fake binder that logs what reaches it.
 * Sanitising goes from argument checks to the installed filter and ends in a buffer the caller
 * must free. Writing goes through a writer opened for a session: begin admits a text and gives out
 * an id, finish resolves that id, and close cancels what is still pending. The services are
 * process-wide, so the fixture installs them before a test and clears them after it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/api/clipboard_services.h"
#include "engine/api/telso.h"
#include "engine/skeleton/fakes/fake_clipboard.h"

namespace telso {
namespace {

const uint8_t* bytes(const char* s) {
  return reinterpret_cast<const uint8_t*>(s);
}

class ClipboardTest : public ::testing::Test {
 protected:
  // Both fakes are shared with the installed services, so changing a field such as refusal or
  // refuse_binding in a test takes effect on the next call.
  void SetUp() override {
    sanitizer = std::make_shared<fakes::FakeClipboardSanitizer>();
    log = std::make_shared<fakes::FakeClipboardLog>();
    install_clipboard_services({sanitizer, fakes::fake_clipboard_binder(log)});
  }
  void TearDown() override { install_clipboard_services({}); }

  std::shared_ptr<fakes::FakeClipboardSanitizer> sanitizer;
  std::shared_ptr<fakes::FakeClipboardLog> log;
};

TEST(ClipboardStatus, NamesEveryCodeAndNothingElse) {
  // The position in this array is the status code, so the order matters. A new status needs a name
  // here and a change to the bounds of both loops below.
  const char* names[] = {"OK",
                         "PAYLOAD_TOO_LARGE",
                         "INVALID_PNG_SIGNATURE",
                         "TRUNCATED_CHUNK",
                         "INVALID_CHUNK_TYPE",
                         "BAD_CHUNK_CRC",
                         "MISSING_IHDR",
                         "MISSING_IEND",
                         "UNKNOWN_CRITICAL_CHUNK",
                         "INVALID_UTF8",
                         "NULL_ARGUMENT"};
  for (int32_t code = 0; code <= 10; ++code)
    EXPECT_STREQ(telso_clipboard_status_code(code), names[code]) << code;
  for (int32_t code : {11, -1, INT32_MIN, INT32_MAX})
    EXPECT_STREQ(telso_clipboard_status_code(code), "UNKNOWN_STATUS") << code;
}

using Sanitize = TelsoClipboardStatus (*)(const uint8_t*, uint64_t, TelsoClipboardBuffer*);

// Runs the same checks on both sanitisers through a function pointer. The label also serves as the
// prefix the fake writes in its log, as in "png 0" for an empty PNG input.
TEST_F(ClipboardTest, SanitisersCheckTheirArgumentsBeforeTheFilterRuns) {
  struct Case {
    const char* what;
    Sanitize sanitize;
  };
  for (const Case c :
       {Case{"png", telso_clipboard_sanitize_png}, Case{"html", telso_clipboard_sanitize_html}}) {
    // The fake is shared by both rounds, so the log of the first must not leak into the second.
    sanitizer->calls.clear();
    EXPECT_EQ(c.sanitize(bytes("abc"), 3, nullptr), TELSO_CLIPBOARD_NULL_ARGUMENT) << c.what;
    // Starts with a non-null pointer and length 99, so the checks below prove that a refusal
    // clears the buffer and not merely that it was empty before.
    TelsoClipboardBuffer out{reinterpret_cast<uint8_t*>(&out), 99};
    EXPECT_EQ(c.sanitize(nullptr, 5, &out), TELSO_CLIPBOARD_NULL_ARGUMENT) << c.what;
    EXPECT_EQ(out.data, nullptr) << c.what;
    EXPECT_EQ(out.len, 0u) << c.what;
    EXPECT_TRUE(sanitizer->calls.empty()) << c.what;
    // No bytes is an empty input, whatever the pointer.
    EXPECT_EQ(c.sanitize(nullptr, 0, &out), TELSO_CLIPBOARD_OK) << c.what;
    EXPECT_EQ(c.sanitize(bytes("x"), 0, &out), TELSO_CLIPBOARD_OK) << c.what;
    EXPECT_EQ(sanitizer->calls,
              (std::vector<std::string>{std::string(c.what) + " 0", std::string(c.what) + " 0"}));
    EXPECT_EQ(out.len, 0u) << c.what;
    telso_clipboard_buffer_free(&out);
    // Freeing leaves a null pointer and length 0, which makes a second free of the same buffer
    // harmless.
    telso_clipboard_buffer_free(&out);
  }
}

TEST_F(ClipboardTest, ASanitisedPayloadIsTheCallersUntilFreed) {
  // The fake returns these bytes whatever the input is, so the 13 bytes passed below come back as
  // 9. The test covers the handover of the buffer, not the filtering.
  sanitizer->output = std::vector<uint8_t>{'<', 'p', '>', 'h', 'i', '<', '/', 'p', '>'};
  TelsoClipboardBuffer out{};
  ASSERT_EQ(telso_clipboard_sanitize_html(bytes("<P CLASS=x>hi"), 13, &out), TELSO_CLIPBOARD_OK);
  ASSERT_EQ(out.len, 9u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data), out.len), "<p>hi</p>");
  telso_clipboard_buffer_free(&out);
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(out.len, 0u);
  telso_clipboard_buffer_free(&out);
  telso_clipboard_buffer_free(nullptr);
}

TEST_F(ClipboardTest, AFilterRefusalLeavesTheBufferEmpty) {
  for (TelsoClipboardStatus status :
       {TELSO_CLIPBOARD_INVALID_PNG_SIGNATURE, TELSO_CLIPBOARD_PAYLOAD_TOO_LARGE,
        TELSO_CLIPBOARD_UNKNOWN_CRITICAL_CHUNK}) {
    // The refusal is set in the fake, so even an empty input is turned down, and the export must
    // pass the status through unchanged.
    sanitizer->refusal = status;
    TelsoClipboardBuffer out{};
    EXPECT_EQ(telso_clipboard_sanitize_png(nullptr, 0, &out), status);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.len, 0u);
  }
}

TEST_F(ClipboardTest, WritersBindTheirSessionOrAreNotMade) {
  TelsoClipboardWriter* w = telso_clipboard_writer_open(7, 3, 1);
  ASSERT_NE(w, nullptr);
  telso_clipboard_writer_close(w);
  // The binder sees the three arguments of open in order, and closing the writer destroys its
  // binding.
  EXPECT_EQ(log->bindings, (std::vector<std::string>{"7 3 1"}));
  EXPECT_EQ(log->destroyed, (std::vector<uint64_t>{7}));
  log->refuse_binding = true;
  EXPECT_EQ(telso_clipboard_writer_open(7, 3, 1), nullptr);
  // The earlier null came from a binder that refused; this one comes from having no binder at all.
  install_clipboard_services({sanitizer, nullptr});
  EXPECT_EQ(telso_clipboard_writer_open(7, 3, 1), nullptr);
  telso_clipboard_writer_close(nullptr);
  telso_clipboard_writer_finish(nullptr, 1, 1);
}

TEST_F(ClipboardTest, BeginRefusesWhatTheWriterCannotAdmit) {
  TelsoClipboardWriter* w = telso_clipboard_writer_open(7, 3, 1);
  ASSERT_NE(w, nullptr);
  // A zero third argument still gives a writer; the missing grant shows only when begin refuses.
  TelsoClipboardWriter* no_grant = telso_clipboard_writer_open(8, 3, 0);
  ASSERT_NE(no_grant, nullptr);
  struct Case {
    const char* what;
    TelsoClipboardWriter* writer;
    const uint8_t* text;
    uint64_t length;
    uint8_t foreground;
    bool with_out;
  };
  // Each row has one reason for refusal. The too long row claims one byte over the limit on a
  // two-byte string, so the length has to be checked before the text is read.
  const Case cases[] = {
      {"no writer", nullptr, bytes("hi"), 2, 1, true},
      {"no place for the id", w, bytes("hi"), 2, 1, false},
      {"missing text", w, nullptr, 2, 1, true},
      {"not UTF-8", w, bytes("\xff"), 1, 1, true},
      {"cut UTF-8", w, bytes("\xe2\x82"), 2, 1, true},
      {"too long", w, bytes("hi"), uint64_t{TELSO_CLIPBOARD_MAX_BYTES} + 1, 1, true},
      {"in the background", w, bytes("hi"), 2, 0, true},
      {"without the grant", no_grant, bytes("hi"), 2, 1, true},
  };
  for (const Case& c : cases) {
    // A recognisable value, so a refused call that wrote an id would be noticed.
    uint64_t id = 12345;
    EXPECT_EQ(telso_clipboard_writer_begin(c.writer, c.text, c.length, c.foreground,
                                           c.with_out ? &id : nullptr),
              0)
        << c.what;
    EXPECT_EQ(id, 12345u) << c.what;
  }
  EXPECT_TRUE(log->admitted.empty());
  uint64_t id = 0;
  // Null text with length 0 is an empty string, not a missing one, and is admitted as such.
  EXPECT_EQ(telso_clipboard_writer_begin(w, nullptr, 0, 1, &id), 1);
  EXPECT_EQ(log->admitted, (std::vector<std::string>{""}));
  telso_clipboard_writer_close(no_grant);
  telso_clipboard_writer_close(w);
}

// Follows the pending slot of one writer: a second begin is refused until the first id is
// finished, whether it finished well or badly.
TEST_F(ClipboardTest, OneCallIsPendingAtATime) {
  TelsoClipboardWriter* w = telso_clipboard_writer_open(7, 3, 1);
  ASSERT_NE(w, nullptr);
  uint64_t first = 0, second = 0;
  ASSERT_EQ(telso_clipboard_writer_begin(w, bytes("one"), 3, 1, &first), 1);
  EXPECT_EQ(telso_clipboard_writer_begin(w, bytes("two"), 3, 1, &second), 0);
  // Finishing another id leaves the pending call in place.
  telso_clipboard_writer_finish(w, first + 100, 1);
  EXPECT_EQ(telso_clipboard_writer_begin(w, bytes("two"), 3, 1, &second), 0);
  // A zero result resolves the call as PASTEBOARD_WRITE_FAILED and frees the slot just as success
  // does.
  telso_clipboard_writer_finish(w, first, 0);
  ASSERT_EQ(telso_clipboard_writer_begin(w, bytes("two"), 3, 1, &second), 1);
  // Ids must differ, or the late finish of the first call below would resolve the second one.
  EXPECT_NE(second, first);
  telso_clipboard_writer_finish(w, first, 1);  // already resolved: no effect
  telso_clipboard_writer_finish(w, second, 1);
  EXPECT_EQ(log->admitted, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(log->replies,
            (std::vector<std::string>{std::to_string(first) + " PASTEBOARD_WRITE_FAILED",
                                      std::to_string(second) + " unit"}));
  uint64_t third = 0;
  ASSERT_EQ(telso_clipboard_writer_begin(w, bytes("three"), 5, 1, &third), 1);
  telso_clipboard_writer_close(w);
  // Closing with a call still pending cancels it by id and does not leave it unanswered.
  EXPECT_EQ(log->cancelled, (std::vector<uint64_t>{third}));
}

TEST_F(ClipboardTest, TheLargestPayloadIsAdmitted) {
  TelsoClipboardWriter* w = telso_clipboard_writer_open(7, 3, 1);
  ASSERT_NE(w, nullptr);
  // Exactly at the limit, the counterpart of the row above that is one byte over it.
  const std::string text(TELSO_CLIPBOARD_MAX_BYTES, 'a');
  uint64_t id = 0;
  EXPECT_EQ(telso_clipboard_writer_begin(w, bytes(text.c_str()), text.size(), 1, &id), 1);
  ASSERT_EQ(log->admitted.size(), 1u);
  EXPECT_EQ(log->admitted[0].size(), text.size());
  telso_clipboard_writer_close(w);
}

TEST(ClipboardDeathTest, SanitisingWithoutAnInstalledSanitizerStops) {
  // Clears the services itself, since the plain TEST has no fixture to do so. The expected stop
  // happens in a child process, and the constant is matched against what it prints.
  install_clipboard_services({});
  TelsoClipboardBuffer out{};
  EXPECT_DEATH(telso_clipboard_sanitize_png(bytes("x"), 1, &out), kNoClipboardSanitizer);
}

}  // namespace
}  // namespace telso
