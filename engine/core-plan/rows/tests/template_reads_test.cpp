#include "engine/core-plan/rows/template_reads.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

TEST(TemplateReads, DirectIdentitiesAndChildRanges) {
  // Arm 0 reads 5 and holds elements 1-2; element 2 reads 7 and holds
  // element 3, which reads 9; element 4 loops back to itself and to arm 0.
  TemplateReadTable table;
  table[{true, 0}] = {std::uint64_t{5}, TemplateChildRange{1, 2}};
  table[{false, 1}] = {};
  table[{false, 2}] = {std::uint64_t{7}, TemplateChildRange{3, 1}};
  table[{false, 3}] = {std::uint64_t{9}};
  table[{false, 4}] = {TemplateChildRange{4, 1}, TemplateChildRange{6, 3}};
  struct Case {
    TemplateKey node;
    std::uint64_t value;
    bool reads;
  };
  const Case cases[] = {
      {{true, 0}, 5, true},   {{true, 0}, 7, true},   {{true, 0}, 9, true},
      {{true, 0}, 8, false},  {{false, 3}, 7, false}, {{false, 2}, 9, true},
      {{false, 1}, 5, false}, {{true, 9}, 5, false},  {{false, 4}, 5, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(template_reads_slot(table, c.node, c.value), c.reads)
        << c.node.is_arm << ":" << c.node.id << " reads " << c.value;
  }
}

}  // namespace
}  // namespace telso
