// Early return of a failed support::Result inside plan code.
#pragma once

#include <utility>

#include "support/result.h"

#define TELSO_CONCAT_INNER(a, b) a##b
#define TELSO_CONCAT(a, b) TELSO_CONCAT_INNER(a, b)

// TELSO_TRY(auto x, reader.read_u32()); binds x or returns the error.
#define TELSO_TRY(decl, expr) TELSO_TRY_IMPL(TELSO_CONCAT(telso_try_, __LINE__), decl, expr)
#define TELSO_TRY_IMPL(tmp, decl, expr)                         \
  auto tmp = (expr);                                            \
  if (!tmp.ok()) return ::support::Err{std::move(tmp).error()}; \
  decl = std::move(tmp).value()

// TELSO_CHECK(status_expr); returns the error of a failed status.
#define TELSO_CHECK(expr) TELSO_CHECK_IMPL(TELSO_CONCAT(telso_check_, __LINE__), expr)
#define TELSO_CHECK_IMPL(tmp, expr)                               \
  do {                                                            \
    auto tmp = (expr);                                            \
    if (!tmp.ok()) return ::support::Err{std::move(tmp).error()}; \
  } while (0)
