// Writes the fuzz seed corpora from the test plan builder:
//   plan_fuzz_seeds PLAN_DIR VALUE_DIR
#include <cstdio>
#include <fstream>
#include <string>

#include "plan/testing/plan_builder.h"
#include "plan/testing/reader_plan.h"
#include "plan/testing/rich_plan.h"
#include "plan/value_codec.h"

namespace {

// Opening an ofstream for output truncates, so a rerun replaces each seed instead of appending to
// it. Binary mode keeps newline bytes from being translated on platforms that do so.
void write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace telso;
  if (argc != 3) {
    std::fprintf(stderr, "usage: plan_fuzz_seeds PLAN_DIR VALUE_DIR\n");
    return 2;
  }
  std::string plans = argv[1];
  std::string values = argv[2];
  write(plans + "/minimal.bin", testing::PlanBuilder().bytes());
  write(plans + "/bare.bin", testing::PlanBuilder::bare().bytes());
  write(plans + "/rich.bin", testing::rich_plan().bytes());
  write(plans + "/readers.bin", testing::reader_plan().bytes());
  // Builds the rich plan afresh and changes two header fields, so this seed differs from rich.bin
  // only in what those fields encode to.
  auto header = testing::rich_plan();
  header.surface = "gui";
  header.compiler_identity = 7;
  write(plans + "/rich_header.bin", header.bytes());

  write(values + "/number.bin", encode_value_bytes(Value::number(2.5)));
  // One text of 5 bytes beside one of 31, so both a short and a longer text reach the decoder.
  write(values + "/texts.bin",
        encode_value_bytes(
            Value::list({Value::text("short"), Value::text("a text long enough to be shared")})));
  write(values + "/nested.bin",
        encode_value_bytes(Value::record(
            {Value::some(Value::list({Value::none(), Value::unit(), Value::boolean(true)})),
             Value::list({})})));
  // 80 equal records in one list give the decoder the same text again and again.
  std::vector<Value> many;
  for (int i = 0; i < 80; ++i) many.push_back(Value::record({Value::text("repeated text 20b")}));
  write(values + "/repeated.bin", encode_value_bytes(Value::list(std::move(many))));
  return 0;
}
