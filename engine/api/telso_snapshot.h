/* The host's copy of a session's scene: revisions are applied to it and it
 * answers questions about its nodes. Every pointer it hands out stays valid
 * until the next apply or free, except the accessible name, which lasts until
 * the next name call. */
#ifndef TELSO_SNAPSHOT_H
#define TELSO_SNAPSHOT_H

#include <stddef.h>
#include <stdint.h>

#include "engine/api/telso_scene.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TelsoSnapshot TelsoSnapshot;
struct TelsoRevision;
struct TelsoRevisionHeader;

TelsoSnapshot* telso_snapshot_create(void);
/* 1 when the revision now stands in the snapshot; 0 leaves the snapshot as
 * it was, with the reason in telso_snapshot_error. */
int telso_snapshot_apply(TelsoSnapshot* snapshot, const struct TelsoRevision* revision);
/* The reason of the last failed apply; empty before any. */
const uint8_t* telso_snapshot_error(const TelsoSnapshot* snapshot, size_t* length);
/* Null is allowed. */
void telso_snapshot_free(TelsoSnapshot* snapshot);
/* The header of the last applied revision; all zero before the first. */
const struct TelsoRevisionHeader* telso_snapshot_header(const TelsoSnapshot* snapshot);

/* Every node in document order, and a node's index there (-1 when absent). */
const uint32_t* telso_snapshot_all(TelsoSnapshot* snapshot, size_t* count);
int64_t telso_snapshot_place(TelsoSnapshot* snapshot, uint32_t node);
const TelsoSceneEntry* telso_snapshot_entries(const TelsoSnapshot* snapshot, size_t* count);
/* Never null; count 0 for a leaf or a node the snapshot does not hold. */
const uint32_t* telso_snapshot_children(const TelsoSnapshot* snapshot, uint32_t node,
                                        size_t* count);
const TelsoSceneNode* telso_snapshot_node(const TelsoSnapshot* snapshot, uint32_t node);
/* All ones for a root or a node the snapshot does not hold. */
uint64_t telso_snapshot_parent(const TelsoSnapshot* snapshot, uint32_t node);
/* The key-view order. */
const uint32_t* telso_snapshot_order(TelsoSnapshot* snapshot, size_t* count);
uint32_t telso_snapshot_role(const TelsoSnapshot* snapshot, uint32_t node);
/* Null for a node the snapshot does not hold. */
const uint8_t* telso_snapshot_name(TelsoSnapshot* snapshot, uint32_t node, size_t* length);
/* Null with length 0 when no title is shown. */
const uint8_t* telso_snapshot_title(TelsoSnapshot* snapshot, size_t* length);
/* The node's Text row text; never null. */
const uint8_t* telso_snapshot_text(const TelsoSnapshot* snapshot, uint32_t node, size_t* length);
/* The text of a text-bearing side table's row (for table 6 `node` is the
 * visit); length 0 for any other table or a missing row. */
const uint8_t* telso_snapshot_side_text(const TelsoSnapshot* snapshot, uint32_t table,
                                        uint32_t node, size_t* length);
/* The held record of table 1 to 5 or 7 to 63; null otherwise. */
const uint8_t* telso_snapshot_row(const TelsoSnapshot* snapshot, uint32_t table, uint32_t node);
const uint8_t* telso_snapshot_font(const TelsoSnapshot* snapshot, uint32_t node);
/* Writes the node's content width and height; answers the content box's
 * height (0 when a row gives both or the node is absent). */
float telso_snapshot_scroll_extent(const TelsoSnapshot* snapshot, uint32_t node, float* width,
                                   float* height);
int telso_snapshot_accepts_target(const TelsoSnapshot* snapshot, uint32_t node,
                                  uint32_t generation);
int telso_snapshot_inert(const TelsoSnapshot* snapshot, uint32_t node);

#ifdef __cplusplus
}
#endif

#endif
