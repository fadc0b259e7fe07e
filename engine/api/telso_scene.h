/* The scene rows the host reads field by field from a revision. Little-endian,
 * no padding except where a field says so. Colours are RGBA, red in the high
 * byte. */
#ifndef TELSO_SCENE_H
#define TELSO_SCENE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TelsoSceneNode { /* table 0 */
  uint32_t node;
  uint32_t generation;
  uint32_t kind;
  uint32_t flags;
  float x;
  float y;
  float width;
  float height;
  uint32_t children_offset;
  uint32_t children_count;
} TelsoSceneNode;

/* Twelve bytes with no size check of its own; the paint row's checks cover it. With red in the
   high byte, 0xFF000080 is red at alpha 0x80. */
typedef struct TelsoSceneEdge {
  float width;
  uint32_t light;
  uint32_t dark;
} TelsoSceneEdge;

/* Node and two backgrounds take 12 bytes and the four edges 48, so the corners start at 60; eight
   floats bring the row to 92. */
typedef struct TelsoScenePaint { /* table 8 */
  uint32_t node;
  uint32_t background_light;
  uint32_t background_dark;
  TelsoSceneEdge top;
  TelsoSceneEdge right;
  TelsoSceneEdge bottom;
  TelsoSceneEdge left;
  float top_left_x;
  float top_left_y;
  float top_right_x;
  float top_right_y;
  float bottom_right_x;
  float bottom_right_y;
  float bottom_left_x;
  float bottom_left_y;
} TelsoScenePaint;

typedef struct TelsoSceneTextColour { /* table 10 */
  uint32_t node;
  uint32_t light;
  uint32_t dark;
} TelsoSceneTextColour;

typedef struct TelsoSceneVectorPaint { /* table 44 */
  uint32_t node;
  uint32_t site;
  uint32_t current;
  uint32_t light;
  uint32_t dark;
  uint32_t fill;
  uint32_t fill_light;
  uint32_t fill_dark;
  uint32_t stroke;
  uint32_t stroke_light;
  uint32_t stroke_dark;
  float radius;
  float stroke_width;
  float stroke_opacity;
  uint32_t path_offset;
  uint32_t path_count;
} TelsoSceneVectorPaint;

/* The 8-byte visit comes first, so the ten 4-byte fields follow without a gap: 8 + 40 = 48. */
typedef struct TelsoSceneEntry { /* table 6 */
  uint64_t visit;
  uint32_t node;
  uint32_t outlet;
  uint32_t order;
  uint32_t presentation;
  uint32_t url_offset;
  uint32_t url_count;
  uint32_t route;
  uint32_t modal_group;
  uint32_t column;
  uint32_t presented_stack;
} TelsoSceneEntry;

typedef struct TelsoSceneRemoval { /* table 65 */
  /* Node 5 of generation 2 packs to 0x0000000200000005. */
  uint64_t key;                    /* node in the low 32 bits, generation in the high 32 bits */
  uint32_t table;
  /* Fills the row to 16 bytes, the size that the 8-byte alignment of key would force anyway. */
  uint32_t padding;
} TelsoSceneRemoval;

/* Two 8-byte fields, then six 4-byte ones: 16 + 24 = 40, with no gap. */
typedef struct TelsoSceneNaturalImageSize {
  uint64_t session;
  uint64_t revision;
  uint32_t node;
  uint32_t generation;
  float width;
  float height;
  uint32_t source_offset;
  uint32_t source_count;
} TelsoSceneNaturalImageSize;

#ifdef __cplusplus
}
/* The host reads rows field by field, so a changed size must stop the build. These checks run only
   in C++. A size alone misses swapped fields of equal width, which the offset checks catch just
   for the two fields they name. */
static_assert(sizeof(TelsoSceneNode) == 40);
static_assert(sizeof(TelsoScenePaint) == 92);
static_assert(offsetof(TelsoScenePaint, top_left_x) == 60);
static_assert(sizeof(TelsoSceneTextColour) == 12);
static_assert(sizeof(TelsoSceneVectorPaint) == 64);
static_assert(sizeof(TelsoSceneEntry) == 48);
static_assert(offsetof(TelsoSceneEntry, presented_stack) == 44);
static_assert(sizeof(TelsoSceneRemoval) == 16);
static_assert(sizeof(TelsoSceneNaturalImageSize) == 40);
#endif

#endif
