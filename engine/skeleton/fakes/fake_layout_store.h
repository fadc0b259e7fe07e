// FakeLayoutStore: the layout store as solvers use it, over plain vectors:
// spaces and exclusion sets interned by equality (unmasked), fragments kept with their
// reference counts and placements, lengths resolved for points and shares.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "layout/api/solver.h"
#include "support/check.h"

namespace telso::fakes {

class FakeLayoutStore final : public LayoutStoreCell {
 public:
  struct Entry {
    std::shared_ptr<const Fragment> fragment;
    int references = 0;
    std::vector<ChildEntry> children;  // the placements, in place of the bound list
  };
  std::vector<Space> spaces;
  std::vector<std::vector<FloatArea>> exclusions;  // id i + 1 at index i
  std::vector<Entry> fragments;                    // id i + 1 at index i
  int commits = 0;
  // When set, each committed fragment carries its node's change stamp, as
  // the tree's store cell commits it.
  TreeView* stamps = nullptr;
  // What a test says the tree recorded of nodes' latest answers.
  std::vector<std::pair<NodeKey, ReuseFacts>> reuse;

  FragmentId commit_fragment(const Space& space, const StyleSummary&, Fragment fragment,
                             std::span<const ChildEntry> children) override {
    ++commits;
    fragment.space = intern(space);
    if (stamps) fragment.changed_turn = stamps->node_changed_turn(fragment.node);
    fragments.push_back({std::make_shared<const Fragment>(std::move(fragment)), 1,
                         std::vector<ChildEntry>(children.begin(), children.end())});
    return static_cast<FragmentId>(fragments.size());
  }
  std::shared_ptr<const Fragment> fragment_read(FragmentId id) override {
    return entry(id).fragment;
  }
  void release_fragment(FragmentId id) override {
    Entry& e = entry(id);
    support::expect(e.references > 0, "held fragment");
    --e.references;
  }
  void retain_fragment(FragmentId id) override {
    Entry& e = entry(id);
    support::expect(e.references > 0, "held fragment");
    ++e.references;
  }
  std::vector<ChildEntry> fragment_children(FragmentId id) override { return entry(id).children; }
  // By the stamps: the fragment belongs to the node, which has not changed
  // since, in its content or its style.
  bool node_unchanged_since(NodeKey node, FragmentId id) override {
    const Fragment& f = *entry(id).fragment;
    return stamps && f.node == node && f.changed_turn == stamps->node_changed_turn(node) &&
           stamps->node_style_turn(node) <= f.changed_turn;
  }
  bool fragment_in_space(FragmentId id, const Space& space, const StyleSummary&) override {
    const SpaceId made = entry(id).fragment->space;
    return made >= 1 && made <= spaces.size() && spaces[made - 1] == space;
  }
  std::optional<ReuseFacts> reuse_facts(NodeKey node) override {
    for (const auto& [key, facts] : reuse)
      if (key == node) return facts;
    return std::nullopt;
  }
  std::uint32_t intern_exclusions(std::span<const FloatArea> areas) override {
    const std::vector<FloatArea> set(areas.begin(), areas.end());
    for (std::size_t i = 0; i < exclusions.size(); ++i)
      if (exclusions[i] == set) return static_cast<std::uint32_t>(i + 1);
    exclusions.push_back(set);
    return static_cast<std::uint32_t>(exclusions.size());
  }
  std::vector<FloatArea> exclusions_read(std::uint32_t id) override {
    support::expect(id >= 1 && id <= exclusions.size(), "unknown exclusions");
    return exclusions[id - 1];
  }
  // Points x 64 and fractions and decimals of the basis, truncated; a share
  // of no basis is indefinite; calc lengths are not kept.
  LengthResolution resolve_length(const StyleLength& length,
                                  std::optional<std::int32_t> basis) override {
    switch (length.tag) {
      case StyleLength::Tag::Points: {
        const double v = static_cast<double>(length.value()) * 64.0;
        if (std::isnan(v)) return LengthResolution::invalid(LengthFailure::NanInput);
        return LengthResolution::of(clamp32(std::trunc(v)));
      }
      case StyleLength::Tag::Fraction: {
        if (!basis) return LengthResolution::indefinite();
        const double v = static_cast<double>(length.value()) * *basis;
        if (std::isnan(v)) return LengthResolution::invalid(LengthFailure::NanInput);
        return LengthResolution::of(clamp32(std::trunc(v)));
      }
      case StyleLength::Tag::Decimal: {
        if (!basis) return LengthResolution::indefinite();
        const auto mantissa = static_cast<std::int64_t>(
            static_cast<std::uint64_t>(length.words[1]) << 32 | length.words[0]);
        const double v = static_cast<double>(mantissa) *
                         std::pow(10.0, static_cast<std::int32_t>(length.words[2])) * *basis;
        return LengthResolution::of(clamp32(std::trunc(v)));
      }
      case StyleLength::Tag::Calc:
        return LengthResolution::invalid(LengthFailure::NanInput);
      default:
        return LengthResolution::indefinite();
    }
  }

  const Fragment& fragment(FragmentId id) { return *entry(id).fragment; }
  const std::vector<ChildEntry>& children(FragmentId id) { return entry(id).children; }

 private:
  static std::int32_t clamp32(double v) {
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(v);
  }
  SpaceId intern(const Space& space) {
    for (std::size_t i = 0; i < spaces.size(); ++i)
      if (spaces[i] == space) return static_cast<SpaceId>(i + 1);
    spaces.push_back(space);
    return static_cast<SpaceId>(spaces.size());
  }
  Entry& entry(FragmentId id) {
    support::expect(id >= 1 && id <= fragments.size(), "unknown fragment");
    return fragments[id - 1];
  }
};

}  // namespace telso::fakes
