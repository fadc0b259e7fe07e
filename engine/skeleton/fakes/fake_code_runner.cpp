/*
 * Logs each run's instruction count and derive depth, then answers Unit or the script's result
 * without executing the instructions.
 */
#include "engine/skeleton/fakes/fake_code_runner.h"

namespace telso::fakes {

support::Result<Value, EvalError> FakeCodeRunner::run(const LinkedCode& code, const Plan&,
                                                      EvalHost& host, std::uint64_t derive_depth) {
  runs.push_back(Run{code.instructions.size(), derive_depth});
  if (!script) return Value::unit();
  return script(host);
}

}  // namespace telso::fakes
