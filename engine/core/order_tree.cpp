/*
 * Keeps an ordered list of weighted children in a counted tree, so that a child's position and the
 * weight before it are summed along one path. Nodes name each other by key, and a binary index
 * over key bits turns a key into a record id. Tree copies share the records; a writer first copies
 * the shared ones on its index path, so other copies keep their content. While one node suffices,
 * it is itself the index root; the first split gives each child a link leaf. order_tree_normalize
 * repairs node sizes and sums up to the top.
 */
#include "engine/core/order_tree.h"

#include <bit>
#include <limits>
#include <new>

#include "support/check.h"
#include "support/try.h"

namespace telso {
namespace {

// Stands for the place above the index root, where set_link writes root_ instead of a branch.
constexpr std::uint64_t kNoParent = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t kMaxTotal = std::numeric_limits<std::uint32_t>::max();

[[noreturn]] void unreachable() {
  support::fatal("internal error: entered unreachable code");
}

struct Sums {
  std::uint32_t count = 0;
  std::uint32_t weight = 0;
};

// Totals stay within 32 bits: insertion refuses to pass 2^32 - 1.
Sums sums_of(const std::vector<OrderEntry>& entries, std::size_t end) {
  std::uint64_t c = 0;
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < end; ++i) {
    c += entries[i].count;
    w += entries[i].weight;
  }
  return {static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(w)};
}
Sums sums_of(const OrderNode& n) {
  return sums_of(n.entries, n.entries.size());
}

}  // namespace

// Only the top flag separates 0 from 1, so a node's tag changes when a split or collapse changes
// its place.
std::uint8_t OrderRecord::tag() const {
  if (const OrderNode* n = node()) return n->top ? 0 : 1;
  if (std::holds_alternative<OrderVacant>(body)) return 2;
  if (branch() != nullptr) return 3;
  return 5;
}

// Record 0 starts as an empty top node with key 0, already held once, which is why the default
// constructor of OrderTree retains nothing.
OrderTreeStorage::OrderTreeStorage() {
  records_.push_back(OrderRecord{OrderNode{true, 0, {}, 0}, 1});
}

const OrderRecord& OrderTreeStorage::record(std::uint64_t id) const {
  support::expect(id < records_.size(), "index out of bounds");
  return records_[id];
}

// Vacated records stay in records_ with no holders, so its size can exceed this count.
std::size_t OrderTreeStorage::live_records() const {
  std::size_t n = 0;
  for (const OrderRecord& r : records_) n += r.holders > 0 ? 1 : 0;
  return n;
}

// Reads take the storage's borrow shared, writes exclusively; a conflict is
// re-entrant misuse.
class OrderBorrow {
 public:
  // borrow_ counts the current readers, or is -1 during a write. Two overlapping reads bring it to
  // 2, and a write started then fails its check. The cast is needed because reading a const
  // storage still changes the counter.
  OrderBorrow(const OrderTreeStorage& s, bool write)
      : s_(const_cast<OrderTreeStorage&>(s)), write_(write) {
    if (write) {
      support::expect(s_.borrow_ == 0, "already borrowed");
      s_.borrow_ = -1;
    } else {
      support::expect(s_.borrow_ >= 0, "already mutably borrowed");
      ++s_.borrow_;
    }
  }
  ~OrderBorrow() {
    if (write_) {
      s_.borrow_ = 0;
    } else {
      --s_.borrow_;
    }
  }
  OrderBorrow(const OrderBorrow&) = delete;
  OrderBorrow& operator=(const OrderBorrow&) = delete;

 private:
  OrderTreeStorage& s_;
  bool write_;
};

// The storage and index operations behind the public ones. Record
// references do not survive an allocation, so every step looks records up
// by id again.
struct OrderTreeOps {
  OrderTree& t;
  OrderTreeStorage& s;

  explicit OrderTreeOps(OrderTree& tree) : t(tree), s(*tree.storage_) {}

  OrderRecord& rec(std::uint64_t id) {
    support::expect(id < s.records_.size(), "index out of bounds");
    return s.records_[id];
  }
  bool is_branch(std::uint64_t id) { return rec(id).branch() != nullptr; }
  OrderBranch& branch(std::uint64_t id) {
    auto* b = std::get_if<OrderBranch>(&rec(id).body);
    if (b == nullptr) unreachable();
    return *b;
  }
  OrderNode& node(std::uint64_t id) {
    auto* n = std::get_if<OrderNode>(&rec(id).body);
    if (n == nullptr) unreachable();
    return *n;
  }

  // Nodes and child links share one index. The extra bit keeps them apart, so node key 7 and child
  // index 7 are different leaves.
  static std::uint64_t leaf_key(const OrderRecord& r) {
    if (const OrderNode* n = r.node()) return n->key;
    if (const OrderChildLink* l = r.link()) return kChildLinkBit | l->child_index;
    unreachable();
  }

  std::uint64_t locate(std::uint64_t key) { return order_tree_locate(s, t.root_, key); }

  const OrderNode& node_at(std::uint64_t key) {
    const OrderNode& n = node(locate(key));
    if (n.key != key) unreachable();
    return n;
  }

  // The new record starts with one holder, whatever the given record said; the caller must link it
  // or release it.
  support::Result<std::uint64_t, CoreStatus> alloc(OrderRecord r) {
    r.holders = 1;
    // Release keeps id 0 off free_ids_, so record 0 is recognised as reusable by its holder count.
    if (s.records_[0].holders == 0) {
      s.records_[0] = std::move(r);
      return std::uint64_t{0};
    }
    try {
      if (!s.free_ids_.empty()) {
        const std::uint64_t id = s.free_ids_.back();
        s.free_ids_.pop_back();
        s.records_[id] = std::move(r);
        return id;
      }
      s.records_.push_back(std::move(r));
    } catch (const std::bad_alloc&) {
      return support::Err{CoreStatus::AllocationRefused};
    }
    return static_cast<std::uint64_t>(s.records_.size() - 1);
  }

  // Each link to a record, from a branch or from a tree's root_, counts as one holder.
  void order_storage_retain(std::uint64_t id) {
    OrderRecord& r = rec(id);
    support::expect(r.holders != std::numeric_limits<std::uint64_t>::max(),
                    "live directory references");
    ++r.holders;
  }

  // Frees a record on its last holder; a branch releases its left record
  // (recursively) and then its right one (iteratively).
  void order_storage_release(std::uint64_t id) {
    while (true) {
      OrderRecord& r = rec(id);
      support::expect(r.holders > 0, "internal error: entered unreachable code");
      if (--r.holders > 0) return;
      // Copied out before the body is vacated, since both ids are still needed to release what the
      // branch held.
      std::optional<OrderBranch> b;
      if (const OrderBranch* br = r.branch()) b = *br;
      r.body = OrderVacant{};
      if (id != 0) s.free_ids_.push_back(id);
      if (!b) return;
      order_storage_release(b->left);
      id = b->right;
    }
  }

  // Answers the record itself when it has one holder, else the id of a copy. The records above it
  // must be unshared already, since a single holder may be a branch that several trees reach. The
  // caller must store the answered id in the link it came from.
  support::Result<std::uint64_t, CoreStatus> make_unshared(std::uint64_t id) {
    if (rec(id).holders == 1) return id;
    OrderRecord copy = rec(id);
    // The copied branch points at the same two records, so each gains a holder. A walk downwards
    // then finds the next record shared and copies it as well.
    if (const OrderBranch* b = copy.branch()) {
      order_storage_retain(b->left);
      order_storage_retain(b->right);
    }
    auto fresh = alloc(std::move(copy));
    if (!fresh.ok()) {
      // No copy was stored, so the holders added for it are taken back.
      if (const OrderBranch* b = rec(id).branch()) {
        order_storage_release(b->left);
        order_storage_release(b->right);
      }
      return fresh;
    }
    // There were at least two holders, so the count stays above zero and nothing has to be freed.
    --rec(id).holders;
    return fresh;
  }

  void set_link(std::uint64_t parent, int side, std::uint64_t id) {
    if (parent == kNoParent) {
      t.root_ = id;
    } else if (side != 0) {
      branch(parent).right = id;
    } else {
      branch(parent).left = id;
    }
  }

  // Makes every record on the path of `key` unshared; answers the leaf's id.
  support::Result<std::uint64_t, CoreStatus> unshare_path(std::uint64_t key) {
    std::uint64_t parent = kNoParent;
    int side = 0;
    std::uint64_t cur = t.root_;
    while (true) {
      SUPPORT_TRY(auto u, make_unshared(cur));
      // Going down from the root means that the new id is written into a branch that is already
      // unshared; a write into a shared one would show in other trees.
      set_link(parent, side, u);
      if (!is_branch(u)) return u;
      const OrderBranch& b = branch(u);
      side = (key & b.mask) != 0 ? 1 : 0;
      parent = u;
      cur = side != 0 ? b.right : b.left;
    }
  }

  // A copied node keeps its key, so its parent and its entries, which refer to it by key, need no
  // update.
  support::Result<OrderNode*, CoreStatus> order_tree_node_mut(std::uint64_t key) {
    SUPPORT_TRY(auto id, unshare_path(key));
    OrderNode& n = node(id);
    if (n.key != key) unreachable();
    return &n;
  }

  // Puts a node or child link into the index; false when its key is already
  // there and `replace` is off.
  support::Result<bool, CoreStatus> order_storage_put(OrderRecord record, bool replace) {
    const std::uint64_t c = leaf_key(record);
    // c need not be present: the leaf reached is enough to tell the highest bit in which c departs
    // from the index.
    const std::uint64_t h = leaf_key(rec(locate(c)));
    if (c == h) {
      if (!replace) return false;
      // The leaf is overwritten in place once it is unshared, so its single holder, the link above
      // it, stays right.
      SUPPORT_TRY(auto id, unshare_path(c));
      record.holders = 1;
      rec(id) = std::move(record);
      return true;
    }
    // The mask is the highest bit in which the keys differ. For keys 6 and 3 the difference is 5,
    // so the mask is 4, and 6, which has that bit set, goes to the right.
    const std::uint64_t mask = kChildLinkBit >> std::countl_zero(c ^ h);
    std::uint64_t parent = kNoParent;
    int side = 0;
    std::uint64_t cur = t.root_;
    // Masks shrink from the root down, so the new branch goes above the first branch with a
    // smaller mask, or above a leaf.
    while (is_branch(cur) && branch(cur).mask > mask) {
      SUPPORT_TRY(auto u, make_unshared(cur));
      set_link(parent, side, u);
      const OrderBranch& b = branch(u);
      side = (c & b.mask) != 0 ? 1 : 0;
      parent = u;
      cur = side != 0 ? b.right : b.left;
    }
    SUPPORT_TRY(auto leaf, alloc(std::move(record)));
    // cur is not retained: its holder passes from the link that set_link overwrites to the new
    // branch.
    OrderBranch b{0, 0, mask};
    if ((c & mask) != 0) {
      b.left = cur;
      b.right = leaf;
    } else {
      b.left = leaf;
      b.right = cur;
    }
    auto bid = alloc(OrderRecord{b, 1});
    if (!bid.ok()) {
      // Nothing links the leaf yet, so without this its record would stay held.
      order_storage_release(leaf);
      return support::Err{bid.error()};
    }
    set_link(parent, side, *bid);
    return true;
  }

  // Drops the index leaf of a key known to be present.
  CoreStatus order_storage_remove_key(std::uint64_t key) {
    // A lone leaf as root has no branch above it to take out, and removing it would leave the tree
    // without a root.
    if (!is_branch(t.root_)) unreachable();
    std::uint64_t parent = kNoParent;
    int side = 0;
    std::uint64_t cur = t.root_;
    while (true) {
      const OrderBranch b = branch(cur);
      const int s_side = (key & b.mask) != 0 ? 1 : 0;
      const std::uint64_t child = s_side != 0 ? b.right : b.left;
      if (!is_branch(child)) {
        const std::uint64_t sibling = s_side != 0 ? b.left : b.right;
        // The sibling takes the branch's place, and the leaf goes with the branch. The sibling is
        // retained first, because releasing the branch could otherwise free it. If another tree
        // shares the branch, it just loses one holder.
        order_storage_retain(sibling);
        set_link(parent, side, sibling);
        order_storage_release(cur);
        return CoreStatus::Success;
      }
      auto u = make_unshared(cur);
      if (!u.ok()) return u.error();
      set_link(parent, side, *u);
      auto cu = make_unshared(child);
      if (!cu.ok()) return cu.error();
      set_link(*u, s_side, *cu);
      parent = *u;
      side = s_side;
      cur = *cu;
    }
  }

  // Makes the leaf of `key` the whole index. It is retained before the old root is released, so it
  // survives while branches and links that no other tree holds are freed.
  void order_storage_collapse_root(std::uint64_t key) {
    const std::uint64_t id = locate(key);
    order_storage_retain(id);
    const std::uint64_t old = t.root_;
    t.root_ = id;
    order_storage_release(old);
  }

  // A child is tied to its node by a link leaf, a subtree by its node's parent field. Replacing is
  // on, so an existing link is overwritten and a missing one, as at the first split, is created.
  CoreStatus relink(const OrderEntry& e, std::uint64_t node_key) {
    if (e.is_child()) {
      auto r = order_storage_put(OrderRecord{OrderChildLink{node_key, e.child.index}, 1}, true);
      return r.ok() ? CoreStatus::Success : r.error();
    }
    auto n = order_tree_node_mut(e.node_key);
    if (!n.ok()) return n.error();
    (*n)->parent = node_key;
    return CoreStatus::Success;
  }

  // Changes the direct parent only; order_tree_normalize carries the sums further up.
  CoreStatus set_parent_entry(std::uint64_t parent, std::uint64_t child_key, Sums sums) {
    auto p = order_tree_node_mut(parent);
    if (!p.ok()) return p.error();
    for (OrderEntry& e : (*p)->entries) {
      if (!e.is_child() && e.node_key == child_key) {
        e.count = sums.count;
        e.weight = sums.weight;
        return CoreStatus::Success;
      }
    }
    support::fatal("parent link");
  }

  std::size_t entry_in_parent(const OrderNode& p, std::uint64_t child_key) {
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
      if (!p.entries[i].is_child() && p.entries[i].node_key == child_key) return i;
    }
    support::fatal("parent link");
  }

  // Keys only go up within a tree, so a removed node's key is not given out again. Two copies of a
  // tree may hand out the same key without a clash, as each looks keys up from its own root.
  support::Result<std::uint64_t, CoreStatus> take_next_key() {
    if (t.next_key_ < 0 || t.next_key_ == std::numeric_limits<std::int64_t>::max()) {
      return support::Err{CoreStatus::IntegerOverflow};
    }
    return static_cast<std::uint64_t>(t.next_key_++);
  }

  void grow_totals(std::uint32_t w) {
    t.count_ += 1;
    t.weight_ += w;
  }
  void shrink_totals(std::uint32_t w) {
    t.count_ -= 1;
    t.weight_ -= w;
  }

  void recompute_totals(std::uint64_t top_key) {
    const Sums s = sums_of(node_at(top_key));
    t.count_ = s.count;
    t.weight_ = s.weight;
  }

// Leaves the enclosing function on the first failing status, so it fits only functions that return
// CoreStatus.
#define ORDER_TRY(expr)                       \
  do {                                        \
    const CoreStatus status_ = (expr);        \
    if (!is_success(status_)) return status_; \
  } while (false)

  // Keeps the first kOrderNodeMin entries in node k and moves the rest to a new node right after
  // it. Below the top, the parent gains an entry; at the top, a new top is made over both halves.
  // On success k names the node to check next, since the added entry can overfill the parent.
  CoreStatus split(std::uint64_t& k) {
    auto nk = take_next_key();
    if (!nk.ok()) return nk.error();
    auto n = order_tree_node_mut(k);
    if (!n.ok()) return n.error();
    std::vector<OrderEntry> moved((*n)->entries.begin() + kOrderNodeMin, (*n)->entries.end());
    (*n)->entries.resize(kOrderNodeMin);
    const bool top = (*n)->top;
    const std::uint64_t parent = (*n)->parent;
    const bool holds_children = (*n)->holds_children();
    auto put_new = order_storage_put(OrderRecord{OrderNode{false, parent, moved, *nk}, 1}, false);
    if (!put_new.ok()) return put_new.error();
    // A moved child whose link still named k would no longer be found by rank.
    for (const OrderEntry& e : moved) ORDER_TRY(relink(e, *nk));
    if (!top) {
      const Sums left = sums_of(node_at(k));
      const Sums right = sums_of(node_at(*nk));
      ORDER_TRY(set_parent_entry(parent, k, left));
      auto p = order_tree_node_mut(parent);
      if (!p.ok()) return p.error();
      auto& entries = (*p)->entries;
      const std::size_t at = entry_in_parent(**p, k);
      entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at + 1),
                     OrderEntry::of_subtree(*nk, right.count, right.weight));
      k = parent;
      return CoreStatus::Success;
    }
    if (holds_children) {
      // The first split: from now on every child is found through its link.
      const std::vector<OrderEntry> kept = node_at(k).entries;
      for (const OrderEntry& e : kept) ORDER_TRY(relink(e, k));
    }
    // The old top keeps its key as the left half, so the new top needs a fresh one and top_key_
    // has to follow.
    auto tk = take_next_key();
    if (!tk.ok()) return tk.error();
    const Sums left = sums_of(node_at(k));
    const Sums right = sums_of(node_at(*nk));
    auto put_top = order_storage_put(
        OrderRecord{OrderNode{true,
                              0,
                              {OrderEntry::of_subtree(k, left.count, left.weight),
                               OrderEntry::of_subtree(*nk, right.count, right.weight)},
                              *tk},
                    1},
        false);
    if (!put_top.ok()) return put_top.error();
    auto old_top = order_tree_node_mut(k);
    if (!old_top.ok()) return old_top.error();
    (*old_top)->top = false;
    (*old_top)->parent = *tk;
    auto half = order_tree_node_mut(*nk);
    if (!half.ok()) return half.error();
    (*half)->parent = *tk;
    t.top_key_ = *tk;
    k = *tk;
    return CoreStatus::Success;
  }

  // Joins a node that is too small with its left neighbour, or with the right one when it comes
  // first: entry 3 gives the pair 2 and 3, entry 0 the pair 0 and 1.
  CoreStatus merge_or_share(std::uint64_t& k) {
    const std::uint64_t parent = node_at(k).parent;
    const OrderNode& p = node_at(parent);
    const std::size_t i = entry_in_parent(p, k);
    if (p.entries.size() < 2) unreachable();
    const std::size_t li = i > 0 ? i - 1 : 0;
    const std::size_t ri = li + 1;
    // The keys are copied because p may not outlive the changes below, which can allocate records.
    const std::uint64_t lk = p.entries[li].node_key;
    const std::uint64_t rk = p.entries[ri].node_key;
    std::vector<OrderEntry> all = node_at(lk).entries;
    const std::size_t left_size = all.size();
    const std::vector<OrderEntry>& right_entries = node_at(rk).entries;
    all.insert(all.end(), right_entries.begin(), right_entries.end());

    if (all.size() > kOrderNodeMax) {
      // Too many entries for one node are shared out evenly. With 8 on the left and 3 on the
      // right, half is 5: entries 5 to 7 move to the right node and are relinked there, while the
      // loop for the other direction does not run.
      const std::size_t half = all.size() / 2;
      std::vector<OrderEntry> left(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(half));
      std::vector<OrderEntry> right(all.begin() + static_cast<std::ptrdiff_t>(half), all.end());
      auto ln = order_tree_node_mut(lk);
      if (!ln.ok()) return ln.error();
      (*ln)->entries = left;
      auto rn = order_tree_node_mut(rk);
      if (!rn.ok()) return rn.error();
      (*rn)->entries = right;
      // Only entries that changed node need their link or parent set again.
      for (std::size_t j = left_size; j < half; ++j) ORDER_TRY(relink(all[j], lk));
      for (std::size_t j = half; j < left_size; ++j) ORDER_TRY(relink(all[j], rk));
      ORDER_TRY(set_parent_entry(parent, lk, sums_of(left, left.size())));
      ORDER_TRY(set_parent_entry(parent, rk, sums_of(right, right.size())));
    } else {
      auto ln = order_tree_node_mut(lk);
      if (!ln.ok()) return ln.error();
      (*ln)->entries = all;
      for (std::size_t j = left_size; j < all.size(); ++j) ORDER_TRY(relink(all[j], lk));
      // By now lk owns all the entries, so the right node can leave the index, and then its entry
      // the parent.
      ORDER_TRY(order_storage_remove_key(rk));
      auto pn = order_tree_node_mut(parent);
      if (!pn.ok()) return pn.error();
      auto& entries = (*pn)->entries;
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(entry_in_parent(**pn, rk)));
      ORDER_TRY(set_parent_entry(parent, lk, sums_of(all, all.size())));
    }
    // The parent may now be too small itself, or be a top with a single subtree, so it is checked
    // next.
    k = parent;
    return CoreStatus::Success;
  }

  // Restores the node-size invariants from node `k` up to the top.
  CoreStatus order_tree_normalize(std::uint64_t k) {
    while (true) {
      const OrderNode& n = node_at(k);
      const std::size_t size = n.entries.size();
      if (size > kOrderNodeMax) {
        ORDER_TRY(split(k));
        continue;
      }
      // The top may hold fewer than kOrderNodeMin entries; it is given up only when its single
      // entry is a subtree, which then becomes the top.
      if (n.top) {
        if (size == 1 && !n.entries[0].is_child()) {
          const std::uint64_t c = n.entries[0].node_key;
          auto cn = order_tree_node_mut(c);
          if (!cn.ok()) return cn.error();
          (*cn)->top = true;
          (*cn)->parent = 0;
          const bool children = (*cn)->holds_children();
          t.top_key_ = c;
          if (children) {
            // The only node left: back to the one-node form, which drops
            // every branch and child link.
            order_storage_collapse_root(c);
          } else {
            ORDER_TRY(order_storage_remove_key(k));
          }
          recompute_totals(c);
          return CoreStatus::Success;
        }
        recompute_totals(k);
        return CoreStatus::Success;
      }
      if (size >= kOrderNodeMin) {
        // parent is copied first, since set_parent_entry can allocate and leave n dangling. The
        // step is needed even when the size is fine, or the ancestors would keep the old sums.
        const std::uint64_t parent = n.parent;
        ORDER_TRY(set_parent_entry(parent, k, sums_of(n)));
        k = parent;
        continue;
      }
      ORDER_TRY(merge_or_share(k));
    }
  }

#undef ORDER_TRY

  // Sums what stands before the child in its leaf, then at each ancestor the entries before the
  // subtree it came from. A child after weights 2 and 3, in a leaf preceded by a subtree of weight
  // 10, gets a weight before it of 15.
  support::Result<OrderRank, CoreStatus> rank(CoreId child) {
    std::uint64_t leaf_key = t.top_key_;
    if (is_branch(t.root_)) {
      const OrderFound f = order_tree_find_child(s, t.root_, child.index);
      if (!f.found) return support::Err{CoreStatus::StaleBase};
      leaf_key = f.node_key;
    }
    const OrderNode& leaf = node_at(leaf_key);
    std::size_t i = 0;
    while (i < leaf.entries.size() &&
           !(leaf.entries[i].is_child() && leaf.entries[i].child == child)) {
      ++i;
    }
    // The link is found by child index alone, but the entry must match the whole id, so another
    // generation of the same index ends here.
    if (i == leaf.entries.size()) return support::Err{CoreStatus::StaleBase};
    Sums before = sums_of(leaf.entries, i);
    std::uint64_t count = before.count;
    std::uint64_t weight = before.weight;
    const OrderNode* cur = &leaf;
    for (std::size_t depth = 1; !cur->top; ++depth) {
      // Bounds the climb, so that parent keys forming a loop end in a failure.
      if (depth > kOrderDepthMax) support::fatal("parent link");
      const OrderNode& p = node_at(cur->parent);
      const Sums up = sums_of(p.entries, entry_in_parent(p, cur->key));
      count += up.count;
      weight += up.weight;
      cur = &p;
    }
    return OrderRank{leaf_key, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(count),
                     static_cast<std::uint32_t>(weight)};
  }
};

OrderTree::OrderTree() : storage_(Rc<OrderTreeStorage>::make()) {}

// A copy costs one more holder on the index root; both trees then share the records until one of
// them writes.
OrderTree::OrderTree(const OrderTree& other)
    : storage_(other.storage_),
      root_(other.root_),
      top_key_(other.top_key_),
      next_key_(other.next_key_),
      count_(other.count_),
      weight_(other.weight_) {
  OrderBorrow borrow(*storage_, true);
  OrderTreeOps(*this).order_storage_retain(root_);
}

OrderTree::OrderTree(OrderTree&& other) noexcept
    : storage_(std::move(other.storage_)),
      root_(other.root_),
      top_key_(other.top_key_),
      next_key_(other.next_key_),
      count_(other.count_),
      weight_(other.weight_) {}

OrderTree& OrderTree::operator=(const OrderTree& other) {
  if (this != &other) {
    OrderTree copy(other);
    *this = std::move(copy);
  }
  return *this;
}

OrderTree& OrderTree::operator=(OrderTree&& other) noexcept {
  if (this != &other) {
    // old takes over this tree's root and releases it at the end of the block; overwriting root_
    // alone would leave that record held.
    OrderTree old(std::move(*this));
    storage_ = std::move(other.storage_);
    root_ = other.root_;
    top_key_ = other.top_key_;
    next_key_ = other.next_key_;
    count_ = other.count_;
    weight_ = other.weight_;
  }
  return *this;
}

OrderTree::~OrderTree() {
  if (!storage_) return;
  // The borrow ends with the body, before the member storage_ is destroyed, so the counter it
  // resets still exists.
  OrderBorrow borrow(*storage_, true);
  OrderTreeOps(*this).order_storage_release(root_);
}

// Follows the mask bits down to a leaf without comparing keys. For an absent key that is some
// other leaf, so callers must compare the key themselves.
std::uint64_t order_tree_locate(const OrderTreeStorage& storage, std::uint64_t root,
                                std::uint64_t key) {
  std::uint64_t id = root;
  while (const OrderBranch* b = storage.record(id).branch())
    id = (key & b->mask) != 0 ? b->right : b->left;
  return id;
}

const OrderNode& order_tree_node(const OrderTreeStorage& storage, std::uint64_t id) {
  const OrderNode* n = storage.record(id).node();
  if (n == nullptr) unreachable();
  return *n;
}

OrderFound order_tree_find_child(const OrderTreeStorage& storage, std::uint64_t start,
                                 std::uint32_t child_index) {
  // A node here is the one-node form, which has no link leaves, so its entries are scanned.
  // Generations are not compared in either form.
  if (const OrderNode* n = storage.record(start).node()) {
    for (const OrderEntry& e : n->entries) {
      if (e.is_child() && e.child.index == child_index) return {true, n->key};
    }
    return {};
  }
  const std::uint64_t id = order_tree_locate(storage, start, kChildLinkBit | child_index);
  if (const OrderChildLink* l = storage.record(id).link();
      l != nullptr && l->child_index == child_index) {
    return {true, l->node_key};
  }
  return {};
}

support::Result<std::uint32_t, CoreStatus> order_tree_insert(OrderTree& tree, std::uint32_t p,
                                                             CoreId child, std::uint32_t w) {
  OrderBorrow borrow(tree.storage(), true);
  OrderTreeOps ops(tree);
  const bool fits =
      tree.count() < kMaxTotal && static_cast<std::uint64_t>(tree.weight()) + w <= kMaxTotal;
  const bool one_node = !ops.is_branch(tree.root());
  // Looking for a duplicate first gives StaleBase precedence over the overflow and range errors. A
  // tree of several nodes with valid arguments skips this, as order_storage_put finds the
  // duplicate below.
  if (!fits || p > tree.count() || one_node) {
    if (order_tree_find_child(tree.storage(), tree.root(), child.index).found) {
      return support::Err{CoreStatus::StaleBase};
    }
    if (!fits) return support::Err{CoreStatus::IntegerOverflow};
    if (p > tree.count()) return support::Err{CoreStatus::OutOfBounds};
  }

  struct Step {
    std::uint64_t key;
    std::size_t entry;
  };
  std::vector<Step> path;
  std::uint64_t leaf_key = tree.top_key();
  std::size_t at = p;
  std::uint64_t weight_sum = 0;
  const bool appending = p == tree.count();
  if (!one_node) {
    // Appending descends to the last child and inserts after it. Over leaves with counts 3 and 4,
    // p = 5 becomes entry 2 of the second leaf, while p = 7 descends with 6, reaches entry 3 and
    // inserts at 4.
    std::uint32_t target = appending ? p - 1 : p;
    std::uint64_t key = tree.top_key();
    for (std::size_t depth = 1;; ++depth) {
      if (depth > kOrderDepthMax) return support::Err{CoreStatus::OutOfBounds};
      const OrderNode& n = ops.node_at(key);
      std::size_t i = 0;
      while (i < n.entries.size() && target >= n.entries[i].count) {
        target -= n.entries[i].count;
        weight_sum += n.entries[i].weight;
        ++i;
      }
      if (i == n.entries.size()) return support::Err{CoreStatus::OutOfBounds};
      if (n.entries[i].is_child()) {
        leaf_key = key;
        at = i + (appending ? 1 : 0);
        break;
      }
      path.push_back({key, i});
      key = n.entries[i].node_key;
    }
    // A child index that is already linked is refused here, before any entry or sum has changed.
    SUPPORT_TRY(auto linked, ops.order_storage_put(
                                 OrderRecord{OrderChildLink{leaf_key, child.index}, 1}, false));
    if (!linked) return support::Err{CoreStatus::StaleBase};
  }

  SUPPORT_TRY(auto leaf, ops.order_tree_node_mut(leaf_key));
  auto& entries = leaf->entries;
  const std::size_t old_size = entries.size();
  try {
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at),
                   OrderEntry::of_child(child, w));
  } catch (const std::bad_alloc&) {
    return support::Err{CoreStatus::AllocationRefused};
  }
  // With room in the leaf no node changes shape, so it is enough to raise the sums of the entries
  // passed on the way down.
  if (old_size < kOrderNodeMax) {
    std::uint32_t before = static_cast<std::uint32_t>(weight_sum);
    // weight_sum is unset for one node and lacks the last child when appending, so the weight
    // after the new entry is taken from the old total. Putting weight 2 at position 1 among 4, 6
    // and 5 gives 15 - 11 = 4.
    if (one_node || appending) {
      const Sums all = sums_of(entries, entries.size());
      const Sums upto = sums_of(entries, at + 1);
      before = tree.weight() - (all.weight - upto.weight);
    }
    for (auto step = path.rbegin(); step != path.rend(); ++step) {
      SUPPORT_TRY(auto n, ops.order_tree_node_mut(step->key));
      n->entries[step->entry].count += 1;
      n->entries[step->entry].weight += w;
    }
    ops.grow_totals(w);
    return before;
  }
  const CoreStatus status = ops.order_tree_normalize(leaf_key);
  if (!is_success(status)) return support::Err{status};
  // A split may have moved the child to another node, so its place is looked up anew.
  SUPPORT_TRY(auto ranked, ops.rank(child));
  return ranked.weight_before;
}

support::Result<OrderRemoval, CoreStatus> order_tree_remove(OrderTree& tree, CoreId child) {
  OrderBorrow borrow(tree.storage(), true);
  OrderTreeOps ops(tree);
  // An absent or stale child is refused before anything changes, and the weight before it is read
  // while it is still in place.
  SUPPORT_TRY(auto ranked, ops.rank(child));
  const bool one_node = !ops.is_branch(tree.root());
  SUPPORT_TRY(auto leaf, ops.order_tree_node_mut(ranked.node_key));
  auto& entries = leaf->entries;
  const std::uint32_t w = entries[ranked.entry_index].weight;
  entries.erase(entries.begin() + ranked.entry_index);
  // The one-node form has no link to drop and may shrink to zero entries, so adjusting the totals
  // is enough.
  if (one_node) {
    ops.shrink_totals(w);
  } else {
    // The link must go before normalizing: a collapse to one node drops the whole index above it,
    // and there would be no branch left to remove the link from.
    CoreStatus status = ops.order_storage_remove_key(kChildLinkBit | child.index);
    if (is_success(status)) status = ops.order_tree_normalize(ranked.node_key);
    if (!is_success(status)) return support::Err{status};
  }
  return OrderRemoval{ranked.weight_before, w};
}

// Finds the child at position p, or the one covering weight offset p, and answers what is left of
// p inside it. Among weights 4, 0 and 6, offset 7 gives the third child with 3 left.
support::Result<OrderSelection, CoreStatus> order_tree_select(const OrderTree& tree,
                                                              std::uint32_t p, OrderCount which) {
  OrderBorrow borrow(tree.storage(), false);
  const bool by_weight = which == OrderCount::Weight;
  if (p >= (by_weight ? tree.weight() : tree.count())) return support::Err{CoreStatus::OutOfBounds};
  const OrderTreeStorage& s = tree.storage();
  std::uint64_t key = tree.top_key();
  for (std::size_t depth = 1; depth <= kOrderDepthMax; ++depth) {
    const OrderNode& n = order_tree_node(s, order_tree_locate(s, tree.root(), key));
    bool descended = false;
    for (const OrderEntry& e : n.entries) {
      const std::uint32_t c = by_weight ? e.weight : e.count;
      // An offset equal to an entry's weight belongs to what follows, so a child of weight 0 is
      // never selected by weight.
      if (p >= c) {
        p -= c;
        continue;
      }
      if (e.is_child()) return OrderSelection{e.child, p};
      key = e.node_key;
      descended = true;
      break;
    }
    if (!descended) return support::Err{CoreStatus::OutOfBounds};
  }
  return support::Err{CoreStatus::OutOfBounds};
}

support::Result<OrderRank, CoreStatus> order_tree_rank(const OrderTree& tree, CoreId child) {
  OrderBorrow borrow(tree.storage(), false);
  // Ranking only reads; the operations object is shared with the writers.
  return OrderTreeOps(const_cast<OrderTree&>(tree)).rank(child);
}

support::Result<std::uint32_t, CoreStatus> order_tree_weight_before(const OrderTree& tree,
                                                                    CoreId child) {
  SUPPORT_TRY(auto ranked, order_tree_rank(tree, child));
  return ranked.weight_before;
}

// Record ids are resolved once, on entering a node, so the walk relies on those records staying in
// place.
OrderTreeIterator::OrderTreeIterator(const OrderTree& tree) : tree_(tree) {
  path_[0] = order_tree_locate(tree_.storage(), tree_.root(), tree_.top_key());
  depth_ = 1;
  remaining_ = tree_.count();
}

std::optional<CoreId> OrderTreeIterator::next() {
  // Held for one call only, so between two calls the storage is not marked as borrowed.
  OrderBorrow borrow(tree_.storage(), false);
  const OrderTreeStorage& s = tree_.storage();
  while (depth_ > 0) {
    const OrderNode& n = order_tree_node(s, path_[depth_ - 1]);
    std::uint8_t& pos = position_[depth_ - 1];
    if (pos >= n.entries.size()) {
      --depth_;
      continue;
    }
    // The position moves on before the entry is used, so that returning from a subtree continues
    // with the entry after it.
    const OrderEntry& e = n.entries[pos++];
    if (e.is_child()) {
      --remaining_;
      return e.child;
    }
    support::expect(depth_ < kOrderDepthMax, "internal error: entered unreachable code");
    path_[depth_] = order_tree_locate(s, tree_.root(), e.node_key);
    position_[depth_] = 0;
    ++depth_;
  }
  return std::nullopt;
}

}  // namespace telso
