// Early return of a failed support::Result, for code that passes an error up
// unchanged:
//
//   SUPPORT_TRY(auto id, reader.read_u32());   // binds id or returns the error
//   SUPPORT_TRY_STATUS(write_header(out));     // returns the error of a failure
//
// The enclosing function answers a Result whose error type the failed
// result's error converts to.
#pragma once

#include <utility>

#include "support/result.h"

#define SUPPORT_CONCAT_INNER(a, b) a##b
#define SUPPORT_CONCAT(a, b) SUPPORT_CONCAT_INNER(a, b)

#define SUPPORT_TRY(decl, expr) SUPPORT_TRY_IMPL(SUPPORT_CONCAT(support_try_, __LINE__), decl, expr)
#define SUPPORT_TRY_IMPL(tmp, decl, expr)                       \
  auto tmp = (expr);                                            \
  if (!tmp.ok()) return ::support::Err{std::move(tmp).error()}; \
  decl = std::move(tmp).value()

#define SUPPORT_TRY_STATUS(expr) \
  SUPPORT_TRY_STATUS_IMPL(SUPPORT_CONCAT(support_try_status_, __LINE__), expr)
#define SUPPORT_TRY_STATUS_IMPL(tmp, expr)                        \
  do {                                                            \
    auto tmp = (expr);                                            \
    if (!tmp.ok()) return ::support::Err{std::move(tmp).error()}; \
  } while (0)
