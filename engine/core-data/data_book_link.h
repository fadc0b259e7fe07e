// What linking a session's data book takes beside the plan, and what it
// answers: the book, or a fix instruction for the plan's author.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core-data/data_book.h"
#include "engine/core-data/facts.h"
#include "engine/core-data/http_source_link.h"
#include "plan/plan.h"
#include "support/result.h"

namespace telso {

struct LinkedCode;

struct DataBookLinkInput {
  // Links one code body of the plan's code pool, or fails with a text that
  // becomes the refusal.
  std::function<support::Result<std::shared_ptr<const LinkedCode>, std::string>(CodeRange)>
      link_code;
  // Absent: HTTP sources are not linked.
  std::optional<HttpSourceLink> http;
  // The resources whose failure some code body reads, sorted.
  std::vector<std::uint32_t> error_slots;
  // The initial viewport facts; absent: viewport sampling is not linked.
  std::optional<ViewportFacts> viewport;
  // Whether the host facts sampler is linked.
  bool host_facts = false;
};

// The book, or the first refusal's fix text ("link ...", "declare ...").
using LinkedDataBook = support::Result<std::unique_ptr<DataBook>, std::string>;

}  // namespace telso
