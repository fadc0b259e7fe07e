/*
 * Checks the default leaf record and the comparison leaf_record_eq(). The main test drives a table
 * of single changes: both records start as copies of one base, one of them is changed, and the
 * result is compared with the row's expectation in both argument orders. The base carries a
 * measurement and a leaf class, so rows can drop or replace either pointer.
 */
#include "layout/api/leaf_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

namespace telso {
namespace {

// It has no state, so two instances differ by their address alone. The row with another object's
// leaf class relies on this: it shows that classes compare by identity, while measurements compare
// by content.
class NamingClass final : public LeafClass {
 public:
  std::optional<std::string_view> required_solver(std::uint8_t, std::uint8_t,
                                                  std::uint8_t) const override {
    return "inline";
  }
};

TEST(LeafRecord, DefaultIsTheSharedTextStyleOfUnstyledLeaves) {
  const LeafRecord r = default_leaf_record();
  EXPECT_EQ(r.line_height_absolute, 0u);
  EXPECT_EQ(r.line_height, 0);
  EXPECT_FALSE(r.length);
  EXPECT_EQ(r.measurement, nullptr);
  EXPECT_EQ(r.leaf_class, nullptr);
  EXPECT_EQ(r.font_family, 0);
  EXPECT_EQ(r.em_size, 16.0f);
  EXPECT_EQ(r.font_size, 16.0f);
  EXPECT_EQ(r.font_weight, 400);
  EXPECT_EQ(r.number_length, 0);
  EXPECT_EQ(r.text_mode, 0);
  EXPECT_EQ(r.closing[0], 2);
  EXPECT_EQ(r.closing[1], 2);
  EXPECT_TRUE(leaf_record_eq(r, default_leaf_record()));
}

// One row: `equal` is the result expected after `change` has been applied to one of two equal
// records, and `what` names the row when it fails.
struct Change {
  const char* what;
  std::function<void(LeafRecord&)> change;
  bool equal;
};

TEST(LeafRecord, EqualityComparesEveryField) {
  // The row of equal content copies this into a new object, so a comparison by pointer would fail
  // there.
  const auto measured =
      std::make_shared<const LeafMeasurement>(LeafMeasurement{StyleLength::decimal(5000, -4)});
  const auto naming = std::make_shared<const NamingClass>();
  const Change changes[] = {
      {"line height mode", [](LeafRecord& r) { r.line_height_absolute = 1; }, false},
      {"line height", [](LeafRecord& r) { r.line_height = 4; }, false},
      {"own length present", [](LeafRecord& r) { r.length = StyleLength{}; }, false},
      {"measurement present", [&](LeafRecord& r) { r.measurement = nullptr; }, false},
      {"measurement of equal content",
       [&](LeafRecord& r) { r.measurement = std::make_shared<const LeafMeasurement>(*measured); },
       true},
      {"measurement of other content",
       [](LeafRecord& r) {
         r.measurement = std::make_shared<const LeafMeasurement>(
             LeafMeasurement{StyleLength::decimal(5000, -3)});
       },
       false},
      {"leaf class of another object",
       [](LeafRecord& r) { r.leaf_class = std::make_shared<const NamingClass>(); }, false},
      {"font family", [](LeafRecord& r) { r.font_family = -255; }, false},
      {"em size", [](LeafRecord& r) { r.em_size = 12; }, false},
      {"font size", [](LeafRecord& r) { r.font_size = 12; }, false},
      {"-0 first reserved float", [](LeafRecord& r) { r.reserved_a = -0.0f; }, true},
      {"second reserved float", [](LeafRecord& r) { r.reserved_b = 1; }, false},
      {"font weight", [](LeafRecord& r) { r.font_weight = 700; }, false},
      {"number length", [](LeafRecord& r) { r.number_length = 64; }, false},
      {"reserved word", [](LeafRecord& r) { r.reserved_c = 1; }, false},
      {"hyphens", [](LeafRecord& r) { r.hyphens = 2; }, false},
      {"wrap mode", [](LeafRecord& r) { r.wrap_mode = 1; }, false},
      {"text mode", [](LeafRecord& r) { r.text_mode = 4; }, false},
      {"text keyword", [](LeafRecord& r) { r.text_keyword = 5; }, false},
      {"closing byte", [](LeafRecord& r) { r.closing[1] = 0; }, false},
  };
  for (const Change& c : changes) {
    // Both records are rebuilt for each row, so a change cannot carry over into the next one.
    LeafRecord a = default_leaf_record();
    a.measurement = measured;
    a.leaf_class = naming;
    LeafRecord b = a;
    c.change(b);
    EXPECT_EQ(leaf_record_eq(a, b), c.equal) << c.what;
    EXPECT_EQ(leaf_record_eq(b, a), c.equal) << c.what;
  }
}

TEST(LeafRecord, NanSizesNeverCompareEqual) {
  LeafRecord a = default_leaf_record();
  a.font_size = std::numeric_limits<float>::quiet_NaN();
  // The record is compared with itself, so a shortcut that answers true for the same address would
  // fail here.
  EXPECT_FALSE(leaf_record_eq(a, a));
}

}  // namespace
}  // namespace telso
