// The short date texts of the screens and the date filters of the queries.
#pragma once

#include <string>
#include <string_view>

#include "data/model/cf_date.h"
#include "support/result.h"

namespace sonvale {

// True when both instants fall on the same local calendar date.
bool same_local_day(CfDate a, CfDate b);
// "Mar 14", "Mar 7".
std::string month_day_text(CfDate date);
// "9:05 AM", "12:00 PM".
std::string clock_text(CfDate date);
// "Mar 14, 9:05 AM".
std::string date_time_text(CfDate date);
// "just now", "3 min ago", "2 hr ago", "yesterday", "5 days ago", "Mar 7".
std::string relative_age_text(CfDate date, CfDate now);
// "9:05 AM" today, "Tue 9:05 AM" within the week, else "Mar 7, 9:05 AM".
std::string recent_time_text(CfDate date, CfDate now);

// The `after` and `before` arguments of the queries: an RFC 3339 date-time,
// or a plain date meaning local midnight at its start (with `end_of_day`,
// at the start of the following day). The error is the message for the
// caller.
support::Result<CfDate, std::string> parse_filter_date(std::string_view text, std::string_view name,
                                                       bool end_of_day);

}  // namespace sonvale
