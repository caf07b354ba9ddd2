#pragma once
// Timestamps of log lines.

#include <ctime>
#include <string>

namespace kestrovan::logging {

/// Appends `when` as RFC 3339 to the second in the process's local zone (TZ as read by
/// the last tzset): "2024-05-01T14:03:07+02:00", or "...Z" when the offset is zero.
void appendRfc3339LocalTime(std::string& out, std::time_t when);

}  // namespace kestrovan::logging
