#include "engine/core-data/src/link_data_book.h"

#include <algorithm>
#include <string>

#include "engine/core-data/src/data_values.h"
#include "engine/core-data/src/host_facts/host_json.h"
#include "engine/core-data/src/host_facts/samplers.h"
#include "engine/core-data/src/polls.h"
#include "engine/core-data/src/session_data_book.h"
#include "plan/value_codec.h"
#include "plan/value_type.h"

namespace telso {

namespace {

constexpr std::string_view kViewportSource = "telsoViewport";
constexpr std::string_view kGeometrySource = "telsoGeometry";
constexpr std::string_view kNativeChainSource = "telsoNativeChain";

using Refusal = support::Err<std::string>;

// A fix text with the one name it mentions.
Refusal refusal(std::string_view before, std::string_view name, std::string_view after = "") {
  std::string text(before);
  text.append(name);
  text.append(after);
  return Refusal{std::move(text)};
}

std::optional<std::span<const std::uint8_t>> data_bytes(const Plan& plan, DataRange range) {
  // The offset is tested first so that the subtraction cannot go below zero. With 100 bytes of
  // data, offset 90 and length 20, the length is compared with the 10 bytes left and refused.
  if (range.offset > plan.data.size() || range.length > plan.data.size() - range.offset)
    return std::nullopt;
  return std::span<const std::uint8_t>(plan.data.data() + range.offset, range.length);
}

std::optional<Value> decode_data(const Plan& plan, DataRange range) {
  auto bytes = data_bytes(plan, range);
  if (!bytes) return std::nullopt;
  auto value = decode_value_whole(*bytes);
  if (!value.ok()) return std::nullopt;
  return std::move(value).value();
}

bool rows_inside(RowRange range, std::size_t rows) {
  // Compares with the rows left after `start` instead of adding, so no sum can overflow.
  return range.start <= rows && range.count <= rows - range.start;
}

// The first module that declares a polled live substitute for the source:
// live, not sending, and with a "poll" key in its declaration.
const ModuleRow* poll_module(const Plan& plan, std::string_view source) {
  for (const ModuleRow& module : plan.modules) {
    if (!module.live || module.send) continue;
    if (module.source >= plan.sources.size()) continue;
    if (plan_string(plan, plan.sources[module.source].name) != source) continue;
    if (plan_string(plan, module.declared).find(R"("poll")") == std::string_view::npos) continue;
    return &module;
  }
  return nullptr;
}

// The poll a declaration describes, or none when it is incomplete or its
// first tick does not fit the resource's type.
std::optional<PollEntry> poll_of(const Plan& plan, std::string_view declaration,
                                 std::uint32_t resource, std::uint32_t type) {
  auto poll = find_object_after_key(declaration, R"("poll")");
  if (!poll) return std::nullopt;
  auto interval = find_number_after_key(*poll, R"("default")");
  // Written as a negation so that a NaN is refused along with zero and negative intervals.
  if (!interval || !(*interval > 0)) return std::nullopt;
  double timestamp = 0;
  std::optional<double> marker;
  // Stays 0 when the defaults have no marker and becomes 1 when they hold a number.
  std::uint64_t marker_state = 0;
  if (auto defaults = find_object_after_key(declaration, R"("default")")) {
    timestamp = find_number_after_key(*defaults, R"("timestamp")").value_or(0);
    if (defaults->find(R"("marker")") != std::string_view::npos) {
      marker = find_number_after_key(*defaults, R"("marker")");
      if (!marker) return std::nullopt;  // a marker that is not a number
      marker_state = 1;
    }
  }
  // Building the first tick is also the test that the resource's type can take one.
  auto tick = tick_record(plan, type, timestamp, marker, 0);
  if (!tick) return std::nullopt;
  return PollEntry{marker_state, marker, std::move(*tick), resource, *interval, *interval, 0, type};
}

}  // namespace

LinkedDataBook link_data_book(SharedPlan shared, DataBookLinkInput input) {
  support::expect(shared != nullptr, "a plan to link");
  const Plan& plan = *shared;
  if (!plan.resource_pages.empty()) return Refusal{"link paginated resources"};

  DataBookParts parts;
  // Equals the plan's slot count, so numbering from it starts past the plan's own slots: with 12
  // of them, numbered 0 to 11, the base is 12.
  parts.member_slot_base = static_cast<std::uint32_t>(plan.slots.size());
  FetchIndex fetches = build_fetch_index(plan);

  for (std::uint32_t r = 0; r < plan.resources.size(); ++r) {
    const ResourceRow& row = plan.resources[r];
    std::string_view name = plan_string(plan, row.name);
    std::string_view source_text = plan_string(plan, row.source);
    // If two sources share a name, the first one declared is used.
    auto source = std::find_if(plan.sources.begin(), plan.sources.end(), [&](const SourceRow& s) {
      return plan_string(plan, s.name) == source_text;
    });
    if (source == plan.sources.end())
      return refusal("declare the source signature for ", source_text);
    if (row.each.count != 0) return Refusal{"link resource members"};

    bool viewport = source_text == kViewportSource;
    // The terminal surface sampler is not linked here, so a surface resource
    // is one of the sampled host modules.
    bool host = !viewport && input.host_facts && is_sampled_host_module(source_text);
    bool sampled = viewport || host;
    bool polled = false;
    if (viewport) {
      if (!input.viewport) return Refusal{"link viewport sampling"};
      // A trial sampling: its record is thrown away, and only whether the resource's fields can be
      // filled matters here.
      if (row.args.count != 0 || !sample_viewport_facts(plan, row.ty, *input.viewport))
        return refusal("declare the viewport fields observed by ", name);
      // The registry is created by the first viewport resource; later ones just add their index.
      // With no such resource it stays empty.
      if (!parts.viewport)
        parts.viewport.emplace(FactsRegistry<ViewportFacts>{{}, *input.viewport});
      parts.viewport->observers.push_back(r);
    } else if (host) {
      // Tried against the default environment, the same facts the registry starts with below, so
      // the first sampling is known to fit the declared record.
      if (!sample_host_module(plan, row, default_environment()))
        return refusal("declare the host fact fields observed by ", name);
      if (!parts.host) parts.host.emplace(FactsRegistry<HostFacts>{{}, default_environment()});
      parts.host->observers.push_back(r);
    } else if (const ModuleRow* module = poll_module(plan, source_text)) {
      auto poll = poll_of(plan, plan_string(plan, module->declared), r, row.ty);
      if (!poll) return refusal("declare a polled live substitute for ", name);
      if (!parts.polls) parts.polls.emplace();
      parts.polls->push_back(std::move(*poll));
      polled = true;
    }
    // These resources declare their own record shape, so the type comparison below is skipped and
    // a seed in the plan is ignored. Their argument count must still match the source's
    // parameters.
    bool unseeded =
        sampled || polled || source_text == kGeometrySource || source_text == kNativeChainSource;

    if ((!unseeded && !types_equal(plan, source->ty, row.ty)) ||
        source->params.count != row.args.count)
      return refusal("declare ", name, " with its source's signature");
    if (!type_within_limits(plan, row.ty))
      return refusal("bound the depth and size of ", name, "'s type");

    // A placeholder that is present but does not decode leads to the refusal below; the type's
    // default is used only when the plan gives no placeholder.
    std::optional<Value> stand_in = row.placeholder_value.length != 0
                                        ? decode_data(plan, row.placeholder_value)
                                        : std::optional<Value>(default_value_of_type(plan, row.ty));
    if (!stand_in || !value_has_type_loose(*stand_in, plan, row.ty))
      return refusal("declare a stand-in of the resource's type for ", name);

    ResourceEntry entry;
    entry.name = std::string(name);
    entry.source = std::string(source_text);
    entry.stand_in_value = std::move(*stand_in);
    entry.value_type = row.ty;

    // A seed that does not fit is dropped: the resource starts without it.
    if (!unseeded && row.initial.length != 0 && row.initial_args.length != 0) {
      auto value = decode_data(plan, row.initial);
      auto arguments = decode_data(plan, row.initial_args);
      // The seed needs both halves: a value that fits the type and a list with one argument per
      // source parameter. With two parameters, a list of one drops the seed.
      if (value && value_has_type_loose(*value, plan, row.ty) && arguments &&
          arguments->is_list() && arguments->items().size() == source->params.count) {
        std::span<const Value> items = arguments->items();
        entry.seed = SeededAnswer{std::vector<Value>(items.begin(), items.end()), *value};
      }
    }

    // The linker is demanded only when there is code to link; a plan without arguments or gates
    // can do without it.
    auto link = [&](std::uint32_t arg) {
      support::expect(static_cast<bool>(input.link_code), "a code linker for the book");
      return input.link_code(plan.args[arg].expr);
    };
    // Must precede the loops below, since `link` indexes the argument table unchecked.
    if (!rows_inside(row.args, plan.args.size()) || !rows_inside(row.gate, plan.args.size()))
      return refusal("declare ", name, " with its source's signature");
    for (std::uint32_t i = 0; i < row.args.count; ++i) {
      auto body = link(row.args.start + i);
      if (!body.ok()) return Refusal{std::move(body).error()};
      entry.arguments.push_back(std::move(body).value());
    }
    // The first gate row fills first_body and the second second_body; rows beyond two are not
    // linked.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(row.gate.count, 2); ++i) {
      auto body = link(row.gate.start + i);
      if (!body.ok()) return Refusal{std::move(body).error()};
      (i == 0 ? entry.first_body : entry.second_body) = std::move(body).value();
    }

    // The index is keyed by source name, so resources that share a source share its fetch. The
    // HTTP part is required only once such a resource turns up.
    if (auto fetch = fetches.find(source_text); fetch != fetches.end()) {
      if (!input.http || !input.http->build_request)
        return Refusal{"link the declared HTTP sources"};
      entry.fetch = fetch->second;
    }
    parts.resources.push_back(std::move(entry));
  }

  bool can_fall_due = false;
  for (std::uint32_t m = 0; m < plan.mutations.size(); ++m) {
    const MutationRow& row = plan.mutations[m];
    parts.result_slots.insert_or_assign(row.slot, m);  // the last of a slot counts
    can_fall_due = can_fall_due || row.then.has_value() || row.mode == 1;
  }
  // One entry per mutation, at the same index that result_slots holds.
  parts.mutations.resize(plan.mutations.size());
  parts.due_tree = can_fall_due;
  parts.error_slots = std::move(input.error_slots);
  parts.http = std::move(input.http);
  // `plan` refers into this pointer's target, which the parts now keep alive. The inputs are moved
  // this late because the loop above still reads them.
  parts.plan = std::move(shared);
  return std::unique_ptr<DataBook>(std::make_unique<SessionDataBook>(std::move(parts)));
}

}  // namespace telso
