#pragma once
// Number formatting for log lines: the fewest digits that read back as the same double,
// laid out as the top level and the nested levels of a log object each expect.

#include <string>

namespace kestrovan::logging {

/// Appends `value` in plain decimal notation, never in exponent form
/// (1e21 gives 1000000000000000000000, 1e-7 gives 0.0000001).
void appendPlainNumber(std::string& out, double value);

/// Appends `value` as a standard JSON encoder does: plain decimal for 0 and for
/// magnitudes in [1e-6, 1e21), otherwise exponent form without leading exponent
/// zeros (1e+21, 1.5e-7).
void appendStandardNumber(std::string& out, double value);

}  // namespace kestrovan::logging
