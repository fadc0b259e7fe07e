/* The clipboard exports: the PNG and HTML sanitisers with their result
 * buffer, the status names, and the text writer that admits each clipboard
 * write through the clipboard package's door before the host performs it. */
#ifndef TELSO_CLIPBOARD_H
#define TELSO_CLIPBOARD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t TelsoClipboardStatus;
#define TELSO_CLIPBOARD_OK 0
#define TELSO_CLIPBOARD_PAYLOAD_TOO_LARGE 1
#define TELSO_CLIPBOARD_INVALID_PNG_SIGNATURE 2
#define TELSO_CLIPBOARD_TRUNCATED_CHUNK 3
#define TELSO_CLIPBOARD_INVALID_CHUNK_TYPE 4
#define TELSO_CLIPBOARD_BAD_CHUNK_CRC 5
#define TELSO_CLIPBOARD_MISSING_IHDR 6
#define TELSO_CLIPBOARD_MISSING_IEND 7
#define TELSO_CLIPBOARD_UNKNOWN_CRITICAL_CHUNK 8
#define TELSO_CLIPBOARD_INVALID_UTF8 9
#define TELSO_CLIPBOARD_NULL_ARGUMENT 10

/* Every clipboard payload is at most this many bytes. */
#define TELSO_CLIPBOARD_MAX_BYTES 67108864u

/* Filled by a sanitiser; the bytes belong to the caller until
 * telso_clipboard_buffer_free. With `len` 0 `data` must not be read. */
typedef struct TelsoClipboardBuffer {
  uint8_t* data;
  uint64_t len;
} TelsoClipboardBuffer;

typedef struct TelsoClipboardWriter TelsoClipboardWriter;

TelsoClipboardStatus telso_clipboard_sanitize_html(const uint8_t* data, uint64_t len,
                                                   TelsoClipboardBuffer* out);
TelsoClipboardStatus telso_clipboard_sanitize_png(const uint8_t* data, uint64_t len,
                                                  TelsoClipboardBuffer* out);
/* Null is allowed, and so is freeing one record twice. */
void telso_clipboard_buffer_free(TelsoClipboardBuffer* buffer);
/* A static name, never null; "UNKNOWN_STATUS" outside the table. */
const char* telso_clipboard_status_code(TelsoClipboardStatus code);

/* Null when the session cannot be bound. */
TelsoClipboardWriter* telso_clipboard_writer_open(uint64_t session_id, uint64_t generation,
                                                  uint8_t grant_write);
/* 1 with the admitted call's id in `out_request_id`; 0 when the write is
 * refused, leaving it untouched. One call may be pending at a time. */
int telso_clipboard_writer_begin(TelsoClipboardWriter* writer, const uint8_t* text,
                                 uint64_t text_len, uint8_t foreground, uint64_t* out_request_id);
/* Reports the outcome of the host's pasteboard write; null is allowed. */
void telso_clipboard_writer_finish(TelsoClipboardWriter* writer, uint64_t request_id, uint8_t ok);
/* Ends the session's calls and frees the writer; null is allowed. */
void telso_clipboard_writer_close(TelsoClipboardWriter* writer);

#ifdef __cplusplus
}
#endif

#endif
