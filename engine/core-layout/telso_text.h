/* The records the engine hands the host's text-measure callback: run and
 * paragraph styles, the runs, and the three result floats. Little-endian,
 * every field four bytes wide; texts live in an arena that is valid only
 * during the call. */
#ifndef TELSO_TEXT_H
#define TELSO_TEXT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TelsoTextStyle {
  float font_size;
  uint32_t weight; /* 0 default, else 1 to 1000 */
  uint32_t slant;  /* 1 italic */
  float second_metric;
  uint32_t b1;
  uint32_t family; /* 0 to 7 generic, 8 and up registered with the host */
  uint32_t line_height_set;
  float line_height; /* 0 whenever line_height_set is 0 */
  float letter_spacing;
  uint32_t numeric; /* 1: tabular figures */
  uint32_t b4;
  uint32_t b2;
  uint32_t variations_offset;
  uint32_t variations_length;
  uint32_t features_offset;
  uint32_t features_length;
} TelsoTextStyle;

typedef struct TelsoTextRun {
  TelsoTextStyle style;
  uint32_t text_offset;
  uint32_t text_length;
} TelsoTextRun;

typedef struct TelsoTextParagraph {
  TelsoTextStyle style;
  uint32_t p0;
  uint32_t p1;
  uint32_t p8;
  uint32_t line_limit;
  uint32_t p2;
  uint32_t p4;
  uint32_t white_space; /* p7, 0 to 4 */
  uint32_t p3;
  float metric;
  uint32_t p5;
  uint32_t p6;
  uint32_t p9;
  uint32_t variant;
} TelsoTextParagraph;

typedef struct TelsoTextMetrics {
  float width;
  float height;
  float baseline; /* from the top of the box to the first baseline */
} TelsoTextMetrics;

/* Called once per measurement; writes the three result floats. It takes no
 * context pointer. */
typedef void (*TelsoMeasureCallback)(const TelsoTextRun* runs, size_t run_count,
                                     const TelsoTextParagraph* paragraph, const uint8_t* arena,
                                     size_t arena_length, float* out_metrics, float width);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(TelsoTextStyle) == 64);
static_assert(offsetof(TelsoTextStyle, line_height) == 28);
static_assert(offsetof(TelsoTextStyle, features_length) == 60);
static_assert(sizeof(TelsoTextRun) == 72);
static_assert(offsetof(TelsoTextRun, text_offset) == 64);
static_assert(sizeof(TelsoTextParagraph) == 116);
static_assert(offsetof(TelsoTextParagraph, white_space) == 88);
static_assert(offsetof(TelsoTextParagraph, metric) == 96);
static_assert(offsetof(TelsoTextParagraph, variant) == 112);
#endif

#endif
