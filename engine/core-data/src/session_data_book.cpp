/*
 * Holds a session's resource, mutation, poll and fact state and moves it forward in two phases.
 * prepare_resource_request decides what a resource needs; prepare_work turns those decisions and
 * the staged mutations into a PreparedWork with tickets; complete_work then installs it and fills
 * the outgoing lists, which the take methods drain. Answers come back by ticket through
 * settle_ticket, which queues outcomes in due_entries_. In a resource entry, `key` holds the
 * arguments last asked for and `shown` those the visible value belongs to, so the two differ while
 * an answer is awaited. Mutations that can run are found through a due tree.
 */
#include "engine/core-data/src/session_data_book.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "engine/core-data/src/data_values.h"
#include "engine/core-data/src/due_tree.h"
#include "engine/core-data/src/host_facts/samplers.h"
#include "engine/core-data/src/kept_rows.h"
#include "engine/core-data/src/polls.h"
#include "engine/core-data/src/read_only_request.h"
#include "engine/core/core_id.h"
#include "plan/value_codec.h"
#include "support/check.h"
#include "support/random.h"
#include "support/siphash.h"

namespace telso {

namespace {

// Whether the value an entry shows was obtained for these arguments, the
// last `trailing` of each side not compared.
bool same_request_arguments(const ResourceEntry& entry, std::span<const Value> arguments) {
  if (entry.inactive || !entry.shown) return false;
  const std::vector<Value>& shown = *entry.shown;
  std::size_t trailing = entry.trailing_ignored;
  // Clamped at zero because the sizes are unsigned. With three values on each side and one
  // trailing, two are compared; with one value and two trailing, none are.
  std::size_t a = shown.size() > trailing ? shown.size() - trailing : 0;
  std::size_t b = arguments.size() > trailing ? arguments.size() - trailing : 0;
  if (a != b) return false;
  for (std::size_t i = 0; i < a; ++i) {
    if (!value_eq(shown[i], arguments[i])) return false;
  }
  return true;
}

// Compares every argument, trailing ones included. prepare_resource_request uses it for keys and
// seeds, so a change in an ignored trailing argument still leads to a new look at the request.
bool values_eq(std::span<const Value> a, std::span<const Value> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!value_eq(a[i], b[i])) return false;
  return true;
}

const FetchRow* ticket_fetch(const Plan& plan, std::uint32_t fetch) {
  return fetch < plan.fetches.size() ? &plan.fetches[fetch] : nullptr;
}

// A due key's time: never negative, never not-a-number.
double due_time(double now) {
  return std::isnan(now) || now < 0 ? 0 : now;
}

// The staged entry of a mutation in prepared work, copied from the book's
// the first time the preparation changes it.
MutationEntry& staged_entry(PreparedWork& work, std::uint32_t m, const MutationEntry& current) {
  // Indexing creates an empty slot for a new m, hence the test below. Later changes to the same
  // mutation gather in this one copy.
  auto& slot = work.due_changes[m];
  if (!slot) slot = std::make_shared<MutationEntry>(current);
  return *slot;
}

void put_u8(std::vector<std::uint8_t>& out, std::uint8_t b) {
  out.push_back(b);
}
// Writes the low byte first and a fixed eight bytes, so the encoding does not depend on the host:
// 0x0102 becomes 02 01 and six zeros.
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The leading byte keeps absent and empty text apart: absent is a single 0, empty is a 1 followed
// by a length of zero.
void put_text(std::vector<std::uint8_t>& out, const std::optional<std::string>& text) {
  put_u8(out, text ? 1 : 0);
  if (!text) return;
  put_u64(out, text->size());
  out.insert(out.end(), text->begin(), text->end());
}
void put_values(std::vector<std::uint8_t>& out, const std::optional<std::vector<Value>>& values) {
  put_u8(out, values ? 1 : 0);
  if (values) encode_value(Value::list(*values), out);
}
void put_work(std::vector<std::uint8_t>& out, const WorkItem& w) {
  for (std::uint64_t word :
       {w.kind, w.word_a, w.word_b, std::uint64_t{w.has_value}, w.value, w.serial,
        std::uint64_t{w.record_index}, std::uint64_t{w.record_generation}, std::uint64_t{w.flag_a},
        std::uint64_t{w.flag_b}, w.ticket})
    put_u64(out, word);
}

}  // namespace

// The key is drawn once per process and shared by all hashers, so equal tickets hash alike within
// a run but differently between runs. The order of a table hashed this way must not reach any
// output; encode_state sorts its tickets for that reason.
std::size_t TicketHash::operator()(std::uint64_t ticket) const {
  static const auto key = [] {
    std::array<std::uint8_t, 16> k{};
    support::expect(support::secure_random_bytes(k).ok(), "random key for the ticket map");
    return k;
  }();
  std::array<std::uint8_t, 8> bytes{};
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(ticket >> (8 * i));
  return static_cast<std::size_t>(support::siphash(1, 3, key.data(), bytes));
}

SessionDataBook::SessionDataBook(DataBookParts parts)
    : plan_(std::move(parts.plan)),
      resources_(std::move(parts.resources)),
      error_slots_(std::move(parts.error_slots)),
      mutations_(std::move(parts.mutations)),
      viewport_(std::move(parts.viewport)),
      terminal_(std::move(parts.terminal)),
      host_(std::move(parts.host)),
      polls_(std::move(parts.polls)),
      member_slot_base_(parts.member_slot_base),
      result_slots_(std::move(parts.result_slots)),
      http_(std::move(parts.http)) {
  high_water_ = parts.sequence_high_water;
  if (plan_) fetches_ = build_fetch_index(*plan_);
  resource_view_.reserve(resources_.size());
  // These pointers lead into resources_, so that vector must not grow or shrink after
  // construction.
  for (const ResourceEntry& entry : resources_) resource_view_.push_back(&entry);
  resource_counters_.assign(resources_.size(), 0);
  // The tree stays empty when the parts ask for none, and write_due_leaf then does nothing.
  // Otherwise each leaf is filled from the due key the mutation entry came with.
  if (!mutations_.empty() && parts.due_tree) {
    due_tree_.assign(2 * mutations_.size(), DueEntry{});
    for (std::uint32_t m = 0; m < mutations_.size(); ++m) write_due_leaf(m);
  }
}

// The tag that prepare_work stamps on its result and complete_work checks. It identifies the
// class, not the single book.
TypeTag SessionDataBook::type_tag() const {
  return TypeTag::of<SessionDataBook>();
}

// Gives null for an index out of range, where mutation_at and the generation methods stop on a
// failed check instead.
const ResourceEntry* SessionDataBook::resource(std::uint64_t r) const {
  return r < resources_.size() ? &resources_[r] : nullptr;
}

MutationEntry& SessionDataBook::mutation_at(std::uint32_t m) {
  support::expect(m < mutations_.size(), "a mutation index of the book");
  return mutations_[m];
}

ResourcesView SessionDataBook::resources_view() const {
  return ResourcesView{resource_view_, member_slot_base_, 0};
}

std::vector<std::uint32_t> SessionDataBook::viewport_observers() const {
  return viewport_ ? viewport_->observers : std::vector<std::uint32_t>{};
}

const ViewportFacts* SessionDataBook::viewport_facts() const {
  return viewport_ ? &viewport_->facts : nullptr;
}

std::vector<std::uint32_t> SessionDataBook::terminal_observers() const {
  return terminal_ ? terminal_->observers : std::vector<std::uint32_t>{};
}

// Returns the facts that were replaced, or none when nothing observes them or nothing changed, so
// a caller can tell whether observers need a new value.
std::optional<TerminalFacts> SessionDataBook::update_terminal_facts(const TerminalFacts& facts) {
  if (!terminal_ || terminal_->facts == facts) return std::nullopt;
  return std::exchange(terminal_->facts, facts);
}

std::vector<std::uint32_t> SessionDataBook::host_fact_observers() const {
  return host_ ? host_->observers : std::vector<std::uint32_t>{};
}

// Unlike the update methods it does not compare: with host facts present, the old page facts come
// back even when the new ones are equal.
std::optional<PageFacts> SessionDataBook::swap_page_facts(const PageFacts& facts) {
  if (!host_) return std::nullopt;
  return std::exchange(host_->facts.page, facts);
}

const HostFacts* SessionDataBook::host_facts() const {
  return host_ ? &host_->facts : nullptr;
}

std::optional<HostFacts> SessionDataBook::update_host_facts(const HostFacts& facts) {
  if (!host_ || host_->facts == facts) return std::nullopt;
  return std::exchange(host_->facts, facts);
}

// The identity is drawn on the first call and stays the same for the life of the book. The sixteen
// random bytes become two 64-bit numbers, the first byte of each half being the most significant.
std::string SessionDataBook::account_identity() {
  if (!account_) {
    std::array<std::uint8_t, 16> bytes{};
    auto drawn = support::secure_random_bytes(bytes);
    support::expect(drawn.ok(), "account identity random bytes");
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    for (int i = 0; i < 8; ++i) {
      first = (first << 8) | bytes[i];
      second = (second << 8) | bytes[8 + i];
    }
    account_ = AccountRecord{account_identity_text(first, second), std::nullopt};
  }
  return account_->identity;
}

std::string SessionDataBook::account_identity_if_created() const {
  return account_ ? account_->identity : std::string();
}

// Remembers a value only once account_identity has created the record; earlier values are dropped.
// value_at_hand later answers from it.
void SessionDataBook::note_account_value(std::uint32_t r, const Value& value) {
  const ResourceEntry* entry = resource(r);
  if (account_ && entry != nullptr && entry->source == kAccountSource) account_->value = value;
}

// Takes the earlier of the mutation tree's root and the earliest poll. Polls are scanned in order
// with a strict comparison, so on equal times the lower index wins.
std::optional<DueEntry> SessionDataBook::next_due_data_work(double) {
  std::optional<DueEntry> poll;
  if (polls_) {
    for (std::uint32_t i = 0; i < polls_->size(); ++i) {
      double due = (*polls_)[i].next_due;
      // A poll that cannot advance has an infinite due time from next_periodic_due and must not be
      // offered as work.
      if (!std::isfinite(due)) continue;
      if (!poll || due_time_key(due) < due_time_key(poll->time)) poll = DueEntry{due, kDuePoll, i};
    }
  }
  return earlier_due(due_tree_root(due_tree_), poll);
}

// Fires poll i once and names the resource whose substitute changed. With start 0, interval 10,
// tick 10 and now 35, catching up sets the next due time to 40, skipping the missed ticks; without
// catching up it is 10, one interval after start.
PollFired SessionDataBook::run_poll(std::uint32_t i, const Plan& plan, bool catch_up, double tick,
                                    double start, double now) {
  if (!polls_ || i >= polls_->size()) return PollFired{};
  PollEntry& poll = (*polls_)[i];
  // Counted before the record is built, since the record carries the number. A refused tick
  // therefore still uses one up, while the substitute and due time stay as they were. At the
  // maximum the count stays put instead of wrapping to zero.
  poll.ticks = saturating_add<std::uint64_t>(poll.ticks, 1);
  auto record = tick_record(plan, poll.value_type, tick, poll.marker, poll.ticks);
  if (!record) return PollFired{};
  poll.substitute = std::move(*record);
  poll.next_due = catch_up ? next_periodic_due(start, poll.interval, std::max(tick, now))
                           : start + poll.interval;
  return PollFired{true, poll.resource};
}

// Moves the due time past the later of a and b without firing: start 0, interval 10, a 12 and b 27
// give 30.
void SessionDataBook::reschedule_poll(std::uint32_t i, double start, double a, double b) {
  if (!polls_ || i >= polls_->size()) return;
  PollEntry& poll = (*polls_)[i];
  poll.next_due = next_periodic_due(start, poll.interval, std::max(a, b));
}

void SessionDataBook::write_due_leaf(std::uint32_t m) {
  if (due_tree_.empty()) return;  // no mutation of the plan can become due
  const MutationEntry& entry = mutations_[m];
  // A held mutation looks empty in the tree while its entry keeps the real key, so releasing the
  // hold can put the key back.
  update_due_tree(due_tree_, m, entry.held ? DueEntry{} : entry.due);
}

// Kind 0 when ready; none while staged changes are out; kind 1 while items
// wait in the queue; else none.
void SessionDataBook::refresh_due_key(std::uint32_t m, double now) {
  MutationEntry& entry = mutations_[m];
  std::int64_t kind = kDueNone;
  if (entry.ready) {
    kind = kDueReady;
  } else if (entry.staged.empty() && !entry.queue.empty()) {
    kind = kDueQueued;
  }
  // An unchanged kind keeps its old time. An item queued at 5 and refreshed at 9 stays due at 5,
  // so repeated refreshes cannot push it behind other work. A change from queued to ready takes
  // the new time.
  bool same = kind == entry.due.kind && (kind == kDueNone || entry.due.id == m);
  if (same) return;
  entry.due = kind == kDueNone ? DueEntry{} : DueEntry{due_time(now), kind, m};
  // While held the leaf must stay empty; hold_due_item writes the new key on release.
  if (!entry.held) write_due_leaf(m);
}

void SessionDataBook::set_mutation_ready(std::uint32_t m, bool ready, double now) {
  mutation_at(m).ready = ready;
  refresh_due_key(m, now);
}

// Returns whether the hold changed. A mutation with no due key cannot be held, but a hold already
// in place can be lifted even if the key has gone meanwhile.
bool SessionDataBook::hold_due_item(std::uint32_t m, bool hold) {
  MutationEntry& entry = mutation_at(m);
  if (entry.held == hold) return false;
  if (hold && entry.due.empty()) return false;
  // Set before the leaf is written, because write_due_leaf reads this flag.
  entry.held = hold;
  write_due_leaf(m);
  return true;
}

std::uint64_t SessionDataBook::queued_count(std::uint32_t m) const {
  support::expect(m < mutations_.size(), "a mutation index of the book");
  return mutations_[m].queue.size();
}

std::uint64_t SessionDataBook::resource_generation(std::uint32_t r) const {
  support::expect(r < resources_.size(), "a resource index of the book");
  return resources_[r].generation;
}

void SessionDataBook::set_resource_generation(std::uint32_t r, std::uint64_t generation) {
  support::expect(r < resources_.size(), "a resource index of the book");
  resources_[r].generation = generation;
}

std::optional<std::uint32_t> SessionDataBook::member_slot(std::uint32_t r,
                                                          std::uint8_t member) const {
  return member_slot_of(member_slot_base_, r, member);
}

// True when the visible value belongs to the arguments last asked for, trailing ones aside. It
// turns false when a new request moves `key` ahead and true again when settle_ticket copies `key`
// to `shown`.
bool SessionDataBook::request_is_current(std::uint32_t r) const {
  const ResourceEntry* entry = resource(r);
  return entry != nullptr && entry->key && same_request_arguments(*entry, *entry->key);
}

// Some requests can answer by themselves; the others are served when the visible value was
// obtained for the same arguments.
bool SessionDataBook::request_is_served(std::uint32_t r, const PreparedRequest& request) const {
  if (auto alone = request.served_alone()) return *alone;
  const ResourceEntry* entry = resource(r);
  const std::vector<Value>* arguments = request.arguments();
  return entry != nullptr && arguments != nullptr && same_request_arguments(*entry, *arguments);
}

std::vector<std::uint32_t> SessionDataBook::error_slot_resources() const {
  return error_slots_;
}

std::optional<std::string> SessionDataBook::failure_message(std::uint32_t r) const {
  const ResourceEntry* entry = resource(r);
  return entry != nullptr ? entry->failure : std::nullopt;
}

std::optional<Value> SessionDataBook::request_failure(const PreparedRequest& request) const {
  if (const Value* failure = request.failure()) return *failure;
  return std::nullopt;
}

// The guard for using http_: request building, body decoding and the fallback dereference it only
// after this has returned true.
bool SessionDataBook::builds_requests() const {
  return plan_ != nullptr && http_ && http_->build_request;
}

const FetchRow* SessionDataBook::fetch_row(std::uint32_t fetch) const {
  return plan_ != nullptr && fetch < plan_->fetches.size() ? &plan_->fetches[fetch] : nullptr;
}

// Finds a value that needs no request. A given `current` wins, then come viewport facts, host
// facts, a poll's substitute and the account value. r must be in range, as it is not checked here.
// A sampler that yields nothing lets the search go on.
std::optional<Value> SessionDataBook::value_at_hand(std::uint32_t r,
                                                    std::optional<Value> current) const {
  if (current) return current;
  const ResourceEntry& entry = resources_[r];
  auto observes = [r](const auto& registry) {
    return registry &&
           std::binary_search(registry->observers.begin(), registry->observers.end(), r);
  };
  if (plan_ != nullptr && observes(viewport_)) {
    if (auto sampled = sample_viewport_facts(*plan_, entry.value_type, viewport_->facts))
      return sampled;
  }
  // The terminal surface sampler is not linked: its observers get nothing.
  if (plan_ != nullptr && observes(host_) && r < plan_->resources.size()) {
    if (auto sampled = sample_host_module(*plan_, plan_->resources[r], host_->facts))
      return sampled;
  }
  if (polls_) {
    for (const PollEntry& poll : *polls_)
      if (poll.resource == r) return poll.substitute;
  }
  if (account_ && account_->value && entry.source == "telsoAccount") return *account_->value;
  return std::nullopt;
}

// Decides what resource r needs without changing the book. The order is activity conditions,
// arguments, value at hand, unchanged key or seed, and last the building of a request. An empty
// PreparedRequest means there is nothing to do; the evaluator's errors and non-finite arguments
// come back as a RequestError.
PreparedRequest SessionDataBook::prepare_resource_request(std::uint32_t r,
                                                          RequestEvaluator& evaluator,
                                                          std::uint8_t mode,
                                                          std::optional<Value> current) {
  const ResourceEntry* found = resource(r);
  support::expect(found != nullptr, "a resource index of the book");
  const ResourceEntry& entry = *found;
  std::optional<Value> at_hand = value_at_hand(r, std::move(current));
  const Value* hand = at_hand ? &*at_hand : nullptr;

  if (entry.first_body) {
    auto active = evaluator.evaluate(*entry.first_body, hand);
    if (!active.ok()) return RequestError{active.error()};
    if (is_not_true(*active)) {
      bool idle = true;
      if (entry.second_body) {
        auto second = evaluator.evaluate(*entry.second_body, hand);
        if (!second.ok()) return RequestError{second.error()};
        idle = !is_not_true(*second);
      }
      if (idle) return entry.inactive ? PreparedRequest{} : PreparedRequest{IdleAnswer{}};
      return entry.stand_in ? PreparedRequest{}
                            : PreparedRequest{StandInAnswer{entry.stand_in_value}};
    }
  }

  std::vector<Value> arguments;
  arguments.reserve(entry.arguments.size());
  for (const auto& body : entry.arguments) {
    auto value = evaluator.evaluate(*body, hand);
    if (!value.ok()) return RequestError{value.error()};
    arguments.push_back(std::move(*value));
  }
  // Checked even when a value is at hand, so a bad argument is reported whatever the value's
  // source.
  FiniteCheck finite = check_values_finite(arguments, 0, r);
  if (!finite.passed())
    return RequestError{static_cast<CoreStatus>(finite.status), finite.index, finite.context_a,
                        finite.context_b};

  if (at_hand) {
    // A value at hand is delivered on refresh or when the entry has no key. complete_work then
    // stores an empty key, which makes later calls without refresh end in the line below.
    if (mode == kRefreshMode || !entry.key) return PreparedRequest{std::move(*at_hand)};
    return PreparedRequest{};
  }

  bool refresh = mode == kRefreshMode;
  if (!refresh) {
    // No key means a first request or one after idling. The seed is used just here, and only for
    // exactly its own arguments; a refresh passes it by.
    if (!entry.key) {
      if (entry.seed && values_eq(entry.seed->arguments, arguments))
        return SeededAnswer{std::move(arguments), entry.seed->value};
    } else if (values_eq(*entry.key, arguments)) {
      // These arguments were already asked for. That covers a failed build too, since it also
      // stores its key: it is not tried again until the arguments change or a refresh is asked
      // for.
      return PreparedRequest{};
    }
    refresh = entry.inactive;
  }

  const FetchRow* fetch = entry.fetch ? fetch_row(*entry.fetch) : nullptr;
  if (fetch != nullptr && builds_requests()) {
    std::optional<std::string_view> account;
    if (account_) account = account_->identity;
    auto built = http_->build_request(*plan_, *fetch, arguments, account);
    if (!built.ok()) return FailedBuild{std::move(arguments), std::move(built).error()};
    HttpRequest request = std::move(*built);
    // Different arguments can build the same HTTP request. The one in flight then goes on and just
    // the key changes, which saves a cancel and a second send. The is_http test must come first,
    // as std::get throws on an app call.
    if (!refresh && entry.in_flight && entry.in_flight->is_http() &&
        std::get<HttpRequest>(entry.in_flight->request) == request)
      return KeptRequest{std::move(arguments)};
    bool read_only = request_is_read_only(*plan_, *fetch, request, arguments);
    return NewRequest{std::move(arguments), entry.name, std::move(request), refresh, read_only};
  }
  // Built before the arguments are moved into the result on the next line.
  AppCallWork call = app_call_work(entry.name, entry.source, arguments);
  return NewRequest{std::move(arguments), entry.name, std::move(call), false, false};
}

// The whole work item must match the recorded one, not just its ticket number, or the ticket does
// not count as in flight.
TicketClass SessionDataBook::classify_ticket(const WorkItem& work) const {
  auto it = in_flight_.find(work.ticket);
  bool same = it != in_flight_.end() && it->second.work == work;
  return classify_ticket_state(same, held_->count(work.ticket) != 0, work.ticket, next_ticket_);
}

std::optional<TicketRecord> SessionDataBook::find_admitted_ticket(const WorkItem& work) const {
  auto it = in_flight_.find(work.ticket);
  if (it == in_flight_.end() || !(it->second.work == work)) return std::nullopt;
  return it->second.record;
}

// Tells tickets tied to a fetch from app calls. A resource ticket is judged by its entry, which
// may name a fetch or not.
bool SessionDataBook::is_kept_request(const TicketRecord& ticket) const {
  switch (ticket.kind) {
    case TicketRecord::Kind::Resource:
    case TicketRecord::Kind::ResourceRow: {
      const ResourceEntry* entry = resource(ticket.resource);
      return entry != nullptr && entry->fetch.has_value();
    }
    case TicketRecord::Kind::HttpMutation:
      return true;
    case TicketRecord::Kind::AppCallMutation:
      return false;
  }
  return false;
}

std::optional<std::vector<Value>> SessionDataBook::resource_key(std::uint32_t r) const {
  const ResourceEntry* entry = resource(r);
  return entry != nullptr ? entry->key : std::nullopt;
}

std::uint32_t SessionDataBook::answer_type_of(const Plan& plan, const TicketRecord& ticket) const {
  if (is_resource_ticket(ticket.kind)) {
    const ResourceEntry* entry = resource(ticket.resource);
    return entry != nullptr ? entry->value_type : 0;
  }
  return ticket.mutation < plan.mutations.size() ? plan.mutations[ticket.mutation].ty : 0;
}

// Success carries the decoded answer, an error the failure value to show in its place. If no
// decoder is present or it yields nothing, the body goes on to fallback_decode, whose result
// counts as a failure.
support::Result<Value, Value> SessionDataBook::decode_response_body(
    const Plan& plan, const TicketRecord& ticket, std::span<const std::uint8_t> body,
    const ResponseDecoder* decoder) {
  if (ticket.kind == TicketRecord::Kind::AppCallMutation)
    return support::Err{generic_failure_value()};
  const FetchRow* fetch = nullptr;
  if (is_resource_ticket(ticket.kind)) {
    const ResourceEntry* entry = resource(ticket.resource);
    if (entry == nullptr || !entry->fetch || !builds_requests())
      return support::Err{generic_failure_value()};
    fetch = ticket_fetch(plan, *entry->fetch);
  } else if (builds_requests()) {
    // For an HTTP mutation the `resource` field holds the fetch index, put there by prepare_work.
    // Reading it as a resource index would pick the wrong row.
    fetch = ticket_fetch(plan, ticket.resource);
  }
  if (fetch != nullptr && http_->decode_body) {
    if (auto value = http_->decode_body(plan, *fetch, answer_type_of(plan, ticket), body, decoder))
      return std::move(*value);
  }
  return support::Err{fallback_decode(plan, ticket, body, decoder)};
}

void SessionDataBook::deliver_selected_member() {
  support::fatal("selected member delivery");
}

Value SessionDataBook::fallback_decode(const Plan& plan, const TicketRecord& ticket,
                                       std::span<const std::uint8_t> body,
                                       const ResponseDecoder* decoder) {
  if (ticket.kind == TicketRecord::Kind::AppCallMutation || !builds_requests() || !http_->fallback)
    return generic_failure_value();
  // Right as it stands for an HTTP mutation; a resource ticket replaces it with the fetch of its
  // entry.
  std::optional<std::uint32_t> fetch_index = ticket.resource;
  if (is_resource_ticket(ticket.kind)) {
    const ResourceEntry* entry = resource(ticket.resource);
    fetch_index = entry != nullptr ? entry->fetch : std::nullopt;
  }
  const FetchRow* fetch = fetch_index ? ticket_fetch(plan, *fetch_index) : nullptr;
  if (fetch == nullptr) return generic_failure_value();
  return http_->fallback(plan, *fetch, answer_type_of(plan, ticket), body, decoder);
}

// Hands the list over and leaves an empty one, so each call is passed on once; the next three
// methods do the same. Taking a list also gives up its reserved room, so none should be taken
// between prepare_work and complete_work.
std::vector<OutgoingCall> SessionDataBook::take_outgoing_calls() {
  return std::exchange(outgoing_calls_, {});
}

std::vector<OutgoingFetch> SessionDataBook::take_outgoing_fetches() {
  return std::exchange(outgoing_fetches_, {});
}

std::vector<std::uint64_t> SessionDataBook::take_cancelled_tickets() {
  return std::exchange(cancelled_, {});
}

JournalNotes SessionDataBook::take_journal_notes() {
  return std::exchange(journal_, {});
}

// Makes room for the single entry that one settle_ticket call may append, so that the append need
// not allocate.
CoreStatus SessionDataBook::reserve_due_entry() {
  due_entries_.reserve(due_entries_.size() + 1);
  return CoreStatus::Success;
}

std::span<const SettledWork> SessionDataBook::due_entries() const {
  return due_entries_;
}

void SessionDataBook::clear_due_entries() {
  due_entries_.clear();
}

// Closes a ticket. An outcome is queued in due_entries_ for the caller to apply; without one, a
// resource entry is updated on the spot. Tickets not in flight, such as cancelled ones, are
// ignored, so a late or repeated answer changes nothing.
void SessionDataBook::settle_ticket(const WorkItem& work, std::optional<Value> outcome,
                                    std::optional<std::string> failure_message) {
  auto it = in_flight_.find(work.ticket);
  if (it == in_flight_.end()) return;
  // Copied, because erasing the map entry on the next line destroys the original.
  TicketRecord record = it->second.record;
  in_flight_.erase(it);
  drop_pending_kept(work.ticket);
  switch (record.kind) {
    case TicketRecord::Kind::Resource: {
      ResourceEntry& entry = resources_.at(record.resource);
      if (!outcome) {
        // A failure message leaves `shown` alone, so an older value still counts for its own
        // arguments. Without one, the visible value now belongs to the current key and any old
        // message goes.
        if (failure_message) {
          entry.failure = std::move(failure_message);
        } else {
          entry.shown = entry.key;
          entry.failure.reset();
        }
      } else {
        due_entries_.push_back(SettledWork{record, std::nullopt, std::move(outcome)});
      }
      // Cleared so that the next prepare_work does not release and cancel a work item that is
      // already finished.
      entry.work.reset();
      entry.in_flight.reset();
      return;
    }
    case TicketRecord::Kind::ResourceRow:
      if (outcome) due_entries_.push_back(SettledWork{record, std::nullopt, std::move(outcome)});
      return;
    case TicketRecord::Kind::AppCallMutation:
    case TicketRecord::Kind::HttpMutation: {
      if (!outcome) return;
      std::optional<std::uint64_t> sequence;
      if (record.mutation < mutations_.size()) {
        auto& staged = mutations_[record.mutation].staged;
        // The sequence must be read before the change is erased below. It travels with the outcome
        // because store_if_newer orders results by it.
        for (const MutationChange& change : staged) {
          if (change.work == work) {
            sequence = change.sequence;
            break;
          }
        }
        std::erase_if(staged, [&work](const MutationChange& c) { return c.work == work; });
      }
      due_entries_.push_back(SettledWork{record, sequence, std::move(outcome)});
      return;
    }
  }
}

// Turns a turn's requests and staged mutations into work that complete_work can install. Tickets
// and counters advance in copies inside the PreparedWork, so the book's own numbers stay as they
// were if the result is dropped. Any failed allocation, failed release or bad index ends the
// preparation with an error.
support::Result<std::unique_ptr<PreparedWork>, CoreStatus> SessionDataBook::prepare_work(
    const Plan& plan, WorkRecordPool& records, std::unique_ptr<StagedMutations> staged,
    TurnRequests requests) {
  StagedMutations no_staging;
  const StagedMutations& staging = staged ? *staged : no_staging;

  auto work = std::make_unique<PreparedWork>();
  work->book = type_tag();
  work->resources.reserve(requests.size());
  work->next_ticket = next_ticket_;
  work->second_counter = second_counter_;
  work->high_water = high_water_;
  work->held = held_;
  work->counters = staging.counters;

  auto issue = [&records, &work]() -> support::Result<WorkItem, CoreStatus> {
    auto allocated = records.allocate_work();
    if (!allocated.ok()) return allocated;
    return with_ticket(allocated.value(), work->next_ticket.issue());
  };

  for (auto& [r, request] : requests) {
    if (r >= resources_.size()) return support::Err{CoreStatus::InvalidPlan};
    PreparedRequest::Tag tag = request.tag();
    if (tag == PreparedRequest::Tag::ListChange || tag == PreparedRequest::Tag::ListChangeMore)
      return support::Err{CoreStatus::InvalidPlan};
    const ResourceEntry& entry = resources_[r];
    // Replacing a request, even by an idle or seeded answer, ends the old work item. A kept
    // request is the exception, since its work goes on.
    if (entry.work && tag != PreparedRequest::Tag::Kept) {
      CoreStatus released = records.release_work(*entry.work);
      if (!is_success(released)) return support::Err{released};
      work->cancelled.push_back(entry.work->ticket);
    }
    PreparedResourceRequest prepared{std::nullopt, r, {}, {}};
    if (request.needs_work()) {
      auto main = issue();
      if (!main.ok()) return support::Err{main.error()};
      prepared.work = main.value();
      auto refreshes =
          static_cast<std::size_t>(std::count(staging.refresh.begin(), staging.refresh.end(), r));
      // One work item per refresh asked for: three mentions of r give the main item and two more.
      // None or one gives just the main item.
      for (std::size_t i = 1; i < refreshes; ++i) {
        auto sub = issue();
        if (!sub.ok()) return support::Err{sub.error()};
        prepared.sub_work.push_back(sub.value());
      }
    }
    // Moved last, because the tag and needs_work are read from it above.
    prepared.request = std::move(request);
    work->resources.push_back(std::move(prepared));
  }

  // Whole staged entries go in first. The due keys and issued attempts below then edit these
  // copies; in the other order this assignment would overwrite them.
  for (const auto& [m, entry] : staging.entries) {
    if (entry) work->due_changes[m] = std::make_shared<MutationEntry>(*entry);
  }
  for (const auto& [m, key] : staging.due_keys) {
    if (m >= mutations_.size()) return support::Err{CoreStatus::InvalidPlan};
    staged_entry(*work, m, mutations_[m]).due = key;
  }
  for (const WorkItem& old : staging.works_to_release) {
    CoreStatus released = records.release_work(old);
    if (!is_success(released)) return support::Err{released};
    work->cancelled.push_back(old.ticket);
  }
  // Sequence numbers taken in the turn, issued or queued, stay taken.
  for (const StagedAttempt& staged_attempt : staging.attempts)
    work->high_water = std::max(work->high_water, staged_attempt.attempt.sequence);
  for (const auto& [m, entry] : staging.entries) {
    // Attempts, queues and last results are all searched. With a mark of 7, a staged attempt 8 and
    // a queued attempt 9, the mark becomes 9, so 8 and 9 are not given out again.
    if (!entry) continue;
    for (const MutationAttempt& queued : entry->queue)
      work->high_water = std::max(work->high_water, queued.sequence);
    work->high_water = std::max(work->high_water, entry->last.sequence);
  }
  for (const StagedAttempt& staged_attempt : staging.attempts) {
    std::uint32_t m = staged_attempt.mutation;
    const MutationAttempt& attempt = staged_attempt.attempt;
    if (attempt.build_failure() != nullptr) continue;  // never issued
    if (m >= mutations_.size() || m >= plan.mutations.size())
      return support::Err{CoreStatus::InvalidPlan};
    MutationEntry& entry = staged_entry(*work, m, mutations_[m]);
    auto issued = issue();
    if (!issued.ok()) return support::Err{issued.error()};
    // Recorded as staged so that settle_ticket can find the sequence by work item. While it is
    // there, refresh_due_key gives queued items no due key.
    entry.staged.push_back(MutationChange{issued.value(), attempt.sequence});
    PreparedAttempt prepared;
    prepared.work = issued.value();
    prepared.sequence = attempt.sequence;
    if (const auto* http = std::get_if<HttpRequest>(&attempt.request)) {
      prepared.request = *http;
      // The fetch index goes into the field that holds the resource index on resource tickets;
      // decode_response_body and fallback_decode rely on this.
      prepared.ticket =
          TicketRecord{TicketRecord::Kind::HttpMutation, attempt.fetch, m, plan.mutations[m].name};
    } else {
      prepared.request = std::get<AppCallWork>(attempt.request);
      prepared.ticket =
          TicketRecord{TicketRecord::Kind::AppCallMutation, 0, m, plan.mutations[m].name};
    }
    work->attempts.push_back(std::move(prepared));
  }

  // Every list installing the work appends to is reserved now, so that
  // completing it after the commit cannot fail.
  OutgoingCounts counts = count_outgoing(*work);
  outgoing_calls_.reserve(outgoing_calls_.size() + counts.calls);
  outgoing_fetches_.reserve(outgoing_fetches_.size() + counts.fetches);
  journal_.issued.reserve(journal_.issued.size() + counts.issued);
  in_flight_.reserve(in_flight_.size() + counts.issued);
  cancelled_.reserve(cancelled_.size() + counts.cancelled);
  journal_.cancelled.reserve(journal_.cancelled.size() + counts.cancelled);
  return work;
}

// Journal and outgoing list grow together, so every ticket sent is also noted as issued. The
// overload for app calls below does the same, and std::visit picks between them.
void SessionDataBook::send(const WorkItem& work, const HttpRequest& request) {
  journal_.issued.push_back(work.ticket);
  outgoing_fetches_.push_back(OutgoingFetch{work, request});
}

void SessionDataBook::send(const WorkItem& work, const AppCallWork& call) {
  journal_.issued.push_back(work.ticket);
  outgoing_calls_.push_back(OutgoingCall{work, call});
}

// Notes under which digest the answer to this ticket may be kept. Nothing is noted without a plan,
// for a resource that cannot be kept or when no digest results. The note lasts until the ticket is
// settled or cancelled.
void SessionDataBook::note_pending_kept(std::uint64_t ticket, std::uint32_t r,
                                        const std::vector<Value>& arguments) {
  if (!plan_) return;
  KeptPlan kp{*plan_, fetches_};
  if (!resource_keepable(kp, r)) return;
  std::optional<std::string> scope = kept_ ? kept_->scope : std::nullopt;
  auto digest = kept_digest(kp, r, arguments, scope);
  if (!digest) return;
  if (!kept_) kept_.emplace();
  kept_->pending.insert_or_assign(ticket, PendingKeptRequest{r, *digest});
}

void SessionDataBook::drop_pending_kept(std::uint64_t ticket) {
  if (kept_) kept_->pending.erase(ticket);
}

// Installs prepared work and queues its sends. The work must come from the book's latest state,
// since its counters replace the book's outright.
void SessionDataBook::complete_work(std::unique_ptr<PreparedWork> work, double now) {
  expect_same_book(*work, type_tag());
  next_ticket_ = work->next_ticket;
  second_counter_ = work->second_counter;
  high_water_ = work->high_water;
  // Never left null, because classify_ticket and the attempts loop below dereference it without a
  // test.
  held_ = work->held ? work->held : std::make_shared<const std::set<std::uint64_t>>();

  for (PreparedResourceRequest& prepared : work->resources) {
    ResourceEntry& entry = resources_.at(prepared.resource);
    PreparedRequest& request = prepared.request;
    PreparedRequest::Tag tag = request.tag();
    if (tag == PreparedRequest::Tag::Kept) {
      // Just the key changes: the work item, the request in flight and the visible value stay.
      entry.key = *request.arguments();
      continue;
    }
    support::expect(
        tag != PreparedRequest::Tag::ListChange && tag != PreparedRequest::Tag::ListChangeMore,
        "prepared list change");
    entry.work = prepared.work;
    entry.inactive = tag == PreparedRequest::Tag::Idle || tag == PreparedRequest::Tag::StandIn;
    entry.stand_in = tag == PreparedRequest::Tag::StandIn;
    // Cleared before the switch, which sets it again for a failed build.
    entry.failure.reset();
    switch (tag) {
      case PreparedRequest::Tag::Value:
        // An empty argument list, not an absent one: the key's presence tells
        // prepare_resource_request that the value was delivered.
        entry.key.emplace();
        entry.shown.emplace();
        break;
      case PreparedRequest::Tag::Seeded:
        entry.key = request.get_if<SeededAnswer>()->arguments;
        entry.shown = entry.key;
        break;
      case PreparedRequest::Tag::Idle:
      case PreparedRequest::Tag::StandIn:
        entry.key.reset();
        entry.shown.reset();
        break;
      case PreparedRequest::Tag::Failed: {
        const FailedBuild* failed = request.get_if<FailedBuild>();
        // `shown` is left alone, so a value obtained earlier still counts for its own arguments.
        entry.key = failed->arguments;
        entry.failure = failure_message_of(failed->failure);
        break;
      }
      case PreparedRequest::Tag::NewRequest:
        // From here `key` runs ahead of `shown` until settle_ticket brings them together.
        entry.key = *request.arguments();
        break;
      default:
        break;
    }
    auto* fresh = std::get_if<NewRequest>(&request.body());
    if (fresh == nullptr) {
      entry.in_flight.reset();
      continue;
    }
    // The extra items are sent before the main one and get no in_flight_ record; the main item's
    // answer is the one settle_ticket acts on.
    for (const WorkItem& sub : prepared.sub_work) {
      std::visit([&](const auto& r) { send(sub, r); }, fresh->request);
    }
    support::expect(prepared.work.has_value(), "prepared work recorded a ticket");
    const WorkItem& main = *prepared.work;
    std::visit([&](const auto& r) { send(main, r); }, fresh->request);
    in_flight_.insert_or_assign(
        main.ticket,
        InFlight{main, TicketRecord{TicketRecord::Kind::Resource, prepared.resource, 0, 0}});
    // Must precede the next line, which moves the request and its arguments away.
    if (fresh->is_http()) note_pending_kept(main.ticket, prepared.resource, fresh->arguments);
    entry.in_flight = std::move(*fresh);
  }

  for (std::uint64_t ticket : work->cancelled) {
    in_flight_.erase(ticket);
    drop_pending_kept(ticket);
    cancelled_.push_back(ticket);
    journal_.cancelled.push_back(ticket);
  }

  for (auto& [m, entry] : work->due_changes) {
    if (m >= mutations_.size() || !entry) continue;
    // The hold belongs to the live entry. It is carried over so that the staged copy cannot undo a
    // hold placed after the copy was made.
    bool held = mutations_[m].held;
    mutations_[m] = std::move(*entry);
    mutations_[m].held = held;
    // Needed besides the refresh below, which returns early when the key's kind is unchanged and
    // would leave the old leaf in the tree.
    write_due_leaf(m);
    refresh_due_key(m, now);
  }

  for (const auto& [r, value] : work->counters) {
    support::expect(r < resource_counters_.size(), "a resource counter of the book");
    // The staged counters are final values, not amounts to add.
    resource_counters_[r] = value;
  }

  for (PreparedAttempt& attempt : work->attempts) {
    // A ticket in the held set is still sent but gets no in_flight_ record. The set installed at
    // the top of this method is the one that counts.
    if (held_->count(attempt.work.ticket) == 0)
      in_flight_.insert_or_assign(attempt.work.ticket, InFlight{attempt.work, attempt.ticket});
    std::visit([&](const auto& r) { send(attempt.work, r); }, attempt.request);
  }
}

// Writes the state in a fixed order so that equal states give equal bytes. With structure_only
// each resource shrinks to its two flags, while mutations, tickets and due entries are written in
// full.
void SessionDataBook::encode_state(bool structure_only, std::vector<std::uint8_t>& out) const {
  for (const ResourceEntry& entry : resources_) {
    put_u8(out, entry.inactive ? 1 : 0);
    put_u8(out, entry.stand_in ? 1 : 0);
    if (structure_only) continue;
    put_values(out, entry.key);
    put_values(out, entry.shown);
    put_u8(out, entry.work ? 1 : 0);
    if (entry.work) put_work(out, *entry.work);
    put_text(out, entry.failure);
    put_u8(out, entry.in_flight ? 1 : 0);
    // The ticket stands for the request in flight; the request's content is not written.
    if (entry.in_flight && entry.work) put_u64(out, entry.work->ticket);
  }
  for (const MutationEntry& entry : mutations_) {
    put_u64(out, entry.staged.size());
    for (const MutationChange& change : entry.staged) {
      put_work(out, change.work);
      put_u64(out, change.sequence);
    }
    put_u64(out, entry.queue.size());
    for (const MutationAttempt& item : entry.queue) put_u64(out, item.sequence);
    // Two flags in one byte: ready adds 1 and held adds 2, so a mutation that is both gives 3.
    put_u8(out, static_cast<std::uint8_t>((entry.ready ? 1 : 0) | (entry.held ? 2 : 0)));
    put_u8(out, entry.last.value ? 1 : 0);
    if (entry.last.value) encode_value(*entry.last.value, out);
  }
  std::vector<std::uint64_t> tickets;
  tickets.reserve(in_flight_.size());
  for (const auto& [ticket, flight] : in_flight_) tickets.push_back(ticket);
  // Hash order varies between runs, so the tickets are sorted before they are written.
  std::sort(tickets.begin(), tickets.end());
  put_u64(out, tickets.size());
  for (std::uint64_t ticket : tickets) put_work(out, in_flight_.at(ticket).work);
  put_u64(out, due_entries_.size());
  for (const SettledWork& settled : due_entries_) {
    put_u8(out, static_cast<std::uint8_t>(settled.ticket.kind));
    put_u64(out, settled.ticket.resource);
    put_u64(out, settled.ticket.mutation);
    put_u8(out, settled.sequence ? 1 : 0);
    if (settled.sequence) put_u64(out, *settled.sequence);
    if (settled.outcome) {
      encode_value(*settled.outcome, out);
    } else {
      // Stands where the encoded outcome would begin, as no presence byte is written before it.
      put_u8(out, kNoOutcomeMarker);
    }
  }
}

}  // namespace telso
