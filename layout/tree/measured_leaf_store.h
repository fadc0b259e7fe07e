// MeasuredLeafStore: the host measurers of leaf nodes, by node slot, with
// the stack of measurers saved for the undo log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "layout/api/tree_view.h"
#include "layout/tree/paged_map.h"

namespace telso {

class MeasuredLeafStore {
 public:
  std::shared_ptr<MeasuredLeaf> get(std::uint32_t slot, std::uint32_t generation) const;
  // Answers the previous measurer; none removes the entry (and frees its page
  // when it was the page's last).
  std::shared_ptr<MeasuredLeaf> set(std::uint32_t slot, std::uint32_t generation,
                                    std::shared_ptr<MeasuredLeaf> measurer);
  // Pushes the node's measurer onto the saved stack when it has one.
  bool save(std::uint32_t slot, std::uint32_t generation);
  // With `saved`, pops the saved stack back into the node; else removes the
  // node's measurer.
  void restore(std::uint32_t slot, std::uint32_t generation, bool saved);
  void truncate_saved(std::size_t limit);
  bool discard_saved();

  std::uint64_t live() const { return map_.live(); }
  std::uint64_t page_count() const { return map_.page_count(); }
  std::size_t saved_count() const { return saved_.size(); }

 private:
  struct Entry {
    std::uint32_t generation = 0;
    std::shared_ptr<MeasuredLeaf> measurer;
  };
  PagedMap<Entry> map_;
  std::vector<std::shared_ptr<MeasuredLeaf>> saved_;
};

}  // namespace telso
