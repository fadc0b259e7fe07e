// DeliveryRecords: what deliveries of work results leave in their session:
// the failure texts by ticket, the report list and the count of answers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace telso {

struct DeliveryReport {
  std::uint64_t position = 0;  // the journal's length when it was made
  std::uint8_t kind = 15;      // 15: a message; 3: a refusal
  std::string text;
};

// A later failure text for a ticket replaces an earlier one. Each answer to
// an application call counts once; the running total adds, while
// `accumulate` is set, the count as it was before.
struct DeliveryRecords {
  std::map<std::uint64_t, std::string> failure_texts;
  std::vector<DeliveryReport> reports;
  std::uint64_t answers = 0;
  std::uint64_t answer_total = 0;
  bool accumulate = false;
};

}  // namespace telso
