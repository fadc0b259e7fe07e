/*
 * Evaluates a region's list, then works out which items the host already shows and which need a
 * new entry. With a pure key and a changed, non-zero count it first tries an incremental update,
 * looking for one unbroken run of shown items at either end. When there is no such run, or a new
 * key text is already taken, a full pass goes position by position instead. Both paths evaluate
 * keys through a tracked host and charge measured sizes and key costs to a byte budget, failing
 * with ValueTooLarge past it.
 */
#include "engine/core-regions/region_list_items.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core-eval/eval_messages.h"
#include "engine/core-regions/region_host.h"
#include "engine/core-regions/region_templates.h"
#include "engine/core-regions/render.h"
#include "plan/builtin_names.h"
#include "plan/opcode.h"
#include "plan/template_readers.h"

namespace telso {
namespace {

using ItemsResult = support::Result<ListItemsUpdate, EvalError>;

constexpr std::uint64_t kKeyOverhead = 24;
constexpr std::uint64_t kReturnOp = static_cast<std::uint64_t>(Opcode::Return);

// An opcode not accepted here counts as impure, so a gap in this list costs a full pass rather
// than a wrong kept key. LoadItem passes for level 0 alone, the row's own item. The range check on
// Call must precede the cast, since 256 would narrow to 0 and be judged as builtin 0.
bool pure_instruction(const Instruction& in) {
  if (computes_from_stack(in.op)) return true;
  switch (in.op) {
    case Opcode::Unit:
    case Opcode::Return:
      return true;
    case Opcode::LoadItem:
      return in.operands[0] == 0;
    case Opcode::Call:
      return in.operands[0] < kBuiltinCount &&
             builtin_is_pure(static_cast<std::uint8_t>(in.operands[0]));
    default:
      return false;
  }
}

EvalError wrap(EvalError error, std::uint32_t region) {
  return attach_error_context(std::move(error), {ReaderSite::Tag::Region, region});
}

// A running total of measured sizes and key costs.
struct Total {
  std::uint64_t bytes = 0;
  // Saturates instead of wrapping. With a limit of 67108864 and 67108860 bytes used, 4 are left,
  // so adding 5 sets the total to 67108865 and answers false. From there the total stays at that
  // value, and later calls answer false too, even for 0 bytes.
  bool add(std::uint64_t more) {
    bytes = more > kListItemsBudget - std::min(bytes, kListItemsBudget) ? kListItemsBudget + 1
                                                                        : bytes + more;
    return bytes <= kListItemsBudget;
  }
};

// fresh is 1 when the run left the tracked host untouched, 0 when the key read wider state.
struct KeyRun {
  Value key;
  std::uint8_t fresh = 0;
};

class ItemStep {
 public:
  ItemStep(const RegionEntry& entry, const Plan& plan, std::uint32_t region, EvalHost& state,
           ListItemsHost& host, CodeRunner& runner)
      : entry_(entry),
        plan_(plan),
        region_(region),
        state_(state),
        host_(host),
        runner_(runner),
        key_pc_(last_pc(*entry.key)) {}

  ItemsResult run(const Value& list) {
    const std::span<const Value> items = list.items();
    const std::uint64_t count = items.size();
    const std::optional<std::uint64_t> known = host_.known_count(list);
    // A kept run can move items to other positions without running their keys again, so the key
    // has to depend on the item alone. An unknown, zero or unchanged count goes straight to the
    // full pass.
    if (known && *known != 0 && *known != count && key_body_is_pure(entry_.key_code)) {
      auto incremental = try_incremental(items, *known);
      if (!incremental) return support::Err{std::move(incremental).error()};
      if (*incremental) return std::move(**incremental);
    }
    return full_pass(items);
  }

 private:
  support::Result<KeyRun, EvalError> evaluate_key(std::uint64_t position, const Value& item) {
    RegionHostParts parts;
    parts.index = position;
    parts.own_id = region_;
    // Bound by address, so the item must stay in place until the run ends.
    parts.value = &item;
    TrackedRegionHost scope(state_, std::move(parts));
    auto key = runner_.run(*entry_.key, plan_, scope, 0);
    if (!key) return support::Err{std::move(key).error()};
    return KeyRun{std::move(*key), static_cast<std::uint8_t>(scope.touched() ? 0 : 1)};
  }

  // Rebuilds the conversion's error at the key body's last pc, adding the Return opcode for a type
  // mismatch alone.
  support::Result<std::string, EvalError> display_text(const Value& key) {
    auto text = value_key_text(key, static_cast<std::uint32_t>(key_pc_));
    if (text) return std::move(*text);
    const auto kind = static_cast<EvalErrorKind>(text.error().kind);
    return support::Err{
        eval_error_at(kind, key_pc_, kind == EvalErrorKind::TypeMismatch ? kReturnOp : 0)};
  }

  static std::uint64_t cost(const Value& key) {
    return kKeyOverhead + (key.is_text() ? key.as_text().size() : 0);
  }

  EvalError too_large() const { return eval_error_at(EvalErrorKind::ValueTooLarge, key_pc_); }

  // Whether measure_item answers for every i < n with (host_at(i), item_at(i)).
  support::Result<bool, EvalError> measured(std::span<const Value> items, std::uint64_t n,
                                            std::uint64_t host_shift, std::uint64_t item_shift) {
    Total total;
    for (std::uint64_t i = 0; i < n; ++i) {
      auto size = host_.measure_item(host_shift + i, items[item_shift + i]);
      if (!size) return false;
      if (!total.add(*size)) return support::Err{too_large()};
    }
    // Stored on full success only, so a failed attempt leaves nothing behind for the new keys'
    // costs to be added to.
    total_ = total;
    return true;
  }

  // No answer inside: the incremental path gave up.
  support::Result<std::optional<ListItemsUpdate>, EvalError> try_incremental(
      std::span<const Value> items, std::uint64_t known) {
    const std::uint64_t count = items.size();
    ListItemsUpdate update;
    update.item_count = count;
    if (count < known) {
      const std::uint64_t d = known - count;
      // Tries items removed from the end, then from the start. With 5 shown and 3 left, shift 0
      // compares against shown positions 0 to 2 and shift 2 against 2 to 4. An empty list matches
      // at once with a run of length 0.
      for (std::uint64_t shift : {std::uint64_t{0}, d}) {
        auto all = measured(items, count, shift, 0);
        if (!all) return support::Err{std::move(all).error()};
        if (*all) {
          update.kept_runs = std::vector<KeptItemRun>{{shift, 0, count}};
          return std::optional<ListItemsUpdate>(std::move(update));
        }
      }
      return std::optional<ListItemsUpdate>();
    }
    const std::uint64_t d = count - known;
    std::uint64_t first_new = 0;
    std::uint64_t new_start = 0;
    // Tries items added at the end, then at the start. Going from 3 to 5 items, the first match
    // keeps items 0 to 2 and makes 3 and 4 new; the second keeps items 2 to 4 and makes 0 and 1
    // new.
    auto tail = measured(items, known, 0, 0);
    if (!tail) return support::Err{std::move(tail).error()};
    if (*tail) {
      first_new = known;
    } else {
      auto head = measured(items, known, 0, d);
      if (!head) return support::Err{std::move(head).error()};
      if (!*head) return std::optional<ListItemsUpdate>();
      first_new = 0;
      new_start = d;
    }
    std::set<std::string> texts;
    for (std::uint64_t i = first_new; i < first_new + d; ++i) {
      auto key = evaluate_key(i, items[i]);
      if (!key) return support::Err{std::move(key).error()};
      if (!total_.add(cost(key->key))) return support::Err{too_large()};
      auto text = display_text(key->key);
      if (!text) return support::Err{std::move(text).error()};
      // A text already in use, or repeated among the new items, needs numbering, which the full
      // pass does; the partly built update is dropped.
      if (host_.knows_key(*text) || !texts.insert(*text).second)
        return std::optional<ListItemsUpdate>();
      const std::uint64_t c = cost(key->key);
      update.new_items.push_back(
          {i, std::move(*text), std::move(key->key), items[i], c, key->fresh});
    }
    update.kept_runs = std::vector<KeptItemRun>{{0, new_start, known}};
    return std::optional<ListItemsUpdate>(std::move(update));
  }

  // The next counter of each key text in use.
  using KeyMap = std::map<std::string, std::uint64_t, std::less<>>;

  // Rebuilds the counters from the texts at the positions before `upto`. A plain text gets a
  // counter of at least 1; one split into n and a rest lifts the rest's counter to at least n + 1,
  // so n = 1 with rest "a" makes the next "a" come out as "d2:a".
  KeyMap host_keys(std::uint64_t upto) {
    KeyMap map;
    for (std::uint64_t p = 0; p < upto; ++p) {
      const std::string text = host_.key_text_at(p);
      std::vector<std::pair<std::uint64_t, std::string>> numbered;
      TextSource one{0, 1, [&](std::size_t) { return std::string_view(text); }};
      if (next_unnumbered_text(one, numbered)) {
        std::uint64_t& next = map[text];
        next = std::max<std::uint64_t>(next, 1);
      } else if (!numbered.empty()) {
        const auto& [n, rest] = numbered.front();
        std::uint64_t& next = map[rest];
        // The largest number is held as it is, because wrapping to 0 would mark the text as
        // unused.
        next = std::max(next, n == UINT64_MAX ? n : n + 1);
      }
    }
    return map;
  }

  // The first use of a text keeps it and later ones are numbered: three keys "a" become "a",
  // "d1:a" and "d2:a".
  static std::string made_unique(std::string text, KeyMap& map) {
    std::uint64_t& next = map[text];
    if (next == 0) {
      next = 1;
      return text;
    }
    std::string out = "d";
    append_decimal(out, next);
    out += ':';
    out += text;
    ++next;
    return out;
  }

  ItemsResult full_pass(std::span<const Value> items) {
    ListItemsUpdate update;
    update.item_count = items.size();
    Total total;
    std::optional<KeyMap> keys;
    for (std::uint64_t i = 0; i < items.size(); ++i) {
      // While `keys` is unset, each earlier item was either measured or given its text by the
      // host. The first item with neither sets `keys`, and from then on every item is evaluated
      // and named through the counters, even if the host shows it already.
      if (!keys) {
        if (auto size = host_.measure_item(i, items[i])) {
          if (!total.add(*size)) return support::Err{too_large()};
          continue;
        }
      }
      auto key = evaluate_key(i, items[i]);
      if (!key) return support::Err{std::move(key).error()};
      const std::uint64_t c = cost(key->key);
      if (!total.add(c)) return support::Err{too_large()};
      std::string text;
      std::optional<std::string> given;
      if (!keys) given = host_.key_for_item(i, key->key);
      if (given) {
        text = std::move(*given);
      } else {
        if (!keys) keys = host_keys(i);
        auto shown = display_text(key->key);
        if (!shown) return support::Err{std::move(shown).error()};
        text = made_unique(std::move(*shown), *keys);
      }
      update.new_items.push_back(
          {i, std::move(text), std::move(key->key), items[i], c, key->fresh});
    }
    return update;
  }

  const RegionEntry& entry_;
  const Plan& plan_;
  std::uint32_t region_;
  EvalHost& state_;
  ListItemsHost& host_;
  CodeRunner& runner_;
  std::uint64_t key_pc_;
  Total total_;  // the measured sizes of the kept run that the incremental path found
};

}  // namespace

// Walks instruction by instruction; one that does not decode makes the body impure, and an empty
// body is pure.
bool key_body_is_pure(std::span<const std::uint8_t> key_code) {
  std::size_t pos = 0;
  while (pos < key_code.size()) {
    const DecodedInstruction d = decode_instruction(key_code, pos);
    if (!d.ok || !pure_instruction(d.instruction)) return false;
    pos = d.instruction.next;
  }
  return true;
}

support::Result<ListItemsUpdate, EvalError> region_list_items(const RegionEntry& entry,
                                                              const Plan& plan,
                                                              std::uint32_t region, EvalHost& state,
                                                              ListItemsHost& host,
                                                              CodeRunner& runner) {
  auto first = runner.run(entry.first, plan, state, 0);
  if (!first) return support::Err{wrap(std::move(first).error(), region)};
  Value value = std::move(*first);
  if (entry.unwrap_options) {
    while (value.is_optional() && value.option_value() != nullptr) {
      // Copied out first, because the pointer comes from the value about to be overwritten. An
      // empty optional ends the loop and is left for the list check.
      Value inner = *value.option_value();
      value = std::move(inner);
    }
  }
  // The key is checked here because ItemStep's constructor dereferences it.
  if (!value.is_list() || !entry.key) {
    return support::Err{
        wrap(eval_error_at(EvalErrorKind::TypeMismatch, last_pc(entry.first), kReturnOp), region)};
  }
  auto update = ItemStep(entry, plan, region, state, host, runner).run(value);
  if (!update) return support::Err{wrap(std::move(update).error(), region)};
  return update;
}

}  // namespace telso
