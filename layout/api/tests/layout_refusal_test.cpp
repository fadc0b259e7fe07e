/*
 * Checks the two forms a layout refusal is turned into: a debug text that keeps the payload, and a
 * reason that groups refusals more coarsely. One table runs both conversions on the same refusal
 * value, and a second test carries a reason on into a core status.
 */
#include "layout/api/layout_refusal.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

using Tag = LayoutRefusal::Tag;
using R = LayoutRefusalReason;

struct Case {
  LayoutRefusal refusal;
  const char* debug;
  R reason;
};

TEST(LayoutRefusal, DebugTextAndReasonByte) {
  // The reason drops detail that the text keeps: inline and shaping both give UnlinkedInline,
  // UnsupportedSpace and Busy both give Space, and the maximum of 4096 shows only in the text. The
  // name with quotes, a backslash and a newline grows from 7 to 11 characters, as four of them are
  // written as two-character escapes.
  const Case cases[] = {
      {LayoutRefusal::unlinked_solver("flex"), "UnlinkedSolver(\"flex\")", R::UnlinkedFlex},
      {LayoutRefusal::unlinked_solver("grid"), "UnlinkedSolver(\"grid\")", R::UnlinkedGrid},
      {LayoutRefusal::unlinked_solver("inline"), "UnlinkedSolver(\"inline\")", R::UnlinkedInline},
      {LayoutRefusal::unlinked_solver("shaping"), "UnlinkedSolver(\"shaping\")", R::UnlinkedInline},
      {LayoutRefusal::unlinked_solver("columns"), "UnlinkedSolver(\"columns\")",
       R::UnlinkedColumns},
      {LayoutRefusal::unlinked_solver("block alignment"), "UnlinkedSolver(\"block alignment\")",
       R::PositionedBlockAlignment},
      {LayoutRefusal::unlinked_solver("positioned block alignment"),
       "UnlinkedSolver(\"positioned block alignment\")", R::PositionedBlockAlignment},
      // Names compare whole: a prefix or a longer name is "any other name".
      {LayoutRefusal::unlinked_solver("flexbox"), "UnlinkedSolver(\"flexbox\")", R::UnlinkedSolver},
      {LayoutRefusal::unlinked_solver("a \"b\"\\\n"), "UnlinkedSolver(\"a \\\"b\\\"\\\\\\n\")",
       R::UnlinkedSolver},
      {LayoutRefusal::of(Tag::UnsupportedSpace), "UnsupportedSpace", R::Space},
      {LayoutRefusal::of(Tag::Busy), "Busy", R::Space},
      {LayoutRefusal::unsupported_fragmentation("columns"), "UnsupportedFragmentation(\"columns\")",
       R::Fragmentation},
      {LayoutRefusal::of(Tag::UnknownNode), "UnknownNode", R::Node},
      {LayoutRefusal::of(Tag::UnsupportedWritingMode), "UnsupportedWritingMode", R::WritingMode},
      {LayoutRefusal::of(Tag::MisplacedFlexItemKeywords), "MisplacedFlexItemKeywords", R::Length},
      {LayoutRefusal::grid_track_limit(4096), "GridTrackLimit { maximum: 4096 }",
       R::GridTrackLimit},
      {LayoutRefusal::invalid_length(LengthFailure::NeedsIntrinsicSize),
       "InvalidLength(NeedsIntrinsicSize)", R::Length},
      {LayoutRefusal::leaf_failure(LeafFailure::InvalidReply), "Leaf(InvalidReply)", R::Leaf},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layout_refusal_debug(c.refusal), c.debug);
    // The debug text labels the row here, because a reason mismatch alone would not tell apart
    // rows that share a reason.
    EXPECT_EQ(refusal_reason(c.refusal), c.reason) << c.debug;
  }
}

TEST(LayoutRefusal, ReasonIsTheCoreStatusByte) {
  // The status is built from the reason alone, so its text shows UnlinkedGrid and not the
  // refusal's own form with the quoted name.
  const CoreStatus s = layout_refused(refusal_reason(LayoutRefusal::unlinked_solver("grid")));
  EXPECT_EQ(core_status_debug(s), "LayoutRefused(UnlinkedGrid)");
}

}  // namespace
}  // namespace telso
