#include "progress/progress_text.h"

#include <array>
#include <cstdio>

namespace kestrovan::progress {
namespace {

using std::chrono::duration;
using std::chrono::duration_cast;
using std::chrono::nanoseconds;

std::string rateText(std::uint64_t bytes, nanoseconds elapsed) {
  const double seconds = duration<double>(elapsed).count();
  double rate = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
  if (rate < 1024) return std::to_string(static_cast<std::uint64_t>(rate)) + " B/s";
  constexpr std::array<const char*, 3> kUnits{"KiB/s", "MiB/s", "GiB/s"};
  std::size_t unit = 0;
  rate /= 1024;
  while (rate >= 1024 && unit + 1 < kUnits.size()) {
    rate /= 1024;
    ++unit;
  }
  std::array<char, 32> text{};
  (void)std::snprintf(text.data(), text.size(), "%.1f %s", rate, kUnits[unit]);
  return text.data();
}

// Whole seconds, minutes and hours, as a person reads a countdown: "42s", "3m05s", "2h07m".
std::string timeText(long long seconds) {
  std::array<char, 32> text{};
  if (seconds < 60) {
    (void)std::snprintf(text.data(), text.size(), "%llds", seconds);
  } else if (seconds < 3600) {
    (void)std::snprintf(text.data(), text.size(), "%lldm%02llds", seconds / 60, seconds % 60);
  } else {
    (void)std::snprintf(text.data(), text.size(), "%lldh%02lldm", seconds / 3600, seconds / 60 % 60);
  }
  return text.data();
}

std::string timeLeftText(const ProgressCounts& counts) {
  if (counts.done == 0) return "time left unknown";
  const std::size_t left = counts.total > counts.done ? counts.total - counts.done : 0;
  const double perFile = duration<double>(counts.elapsed).count() / static_cast<double>(counts.done);
  const nanoseconds estimate = duration_cast<nanoseconds>(duration<double>(perFile * static_cast<double>(left)));
  return timeText(duration_cast<std::chrono::seconds>(estimate + std::chrono::milliseconds(500)).count()) + " left";
}

// A wait counts down in whole seconds rounded up: it never reads "0s" while it lasts.
std::string waitText(nanoseconds left) { return timeText(std::chrono::ceil<std::chrono::seconds>(left).count()); }

// What the run waits for, if anything: the server's hold stops every new upload, so it comes first.
std::string waitingText(const ProgressCounts& counts) {
  if (counts.heldFor > nanoseconds::zero()) return "held by the server for " + waitText(counts.heldFor);
  if (counts.retrying == 0) return {};
  return "retrying " + std::to_string(counts.retrying) + (counts.retrying == 1 ? " file in " : " files in ") +
         waitText(counts.retryIn);
}

}  // namespace

std::string progressText(const ProgressCounts& counts, std::size_t width) {
  std::string text = std::to_string(counts.done) + " of " + std::to_string(counts.total) + " files, " +
                     std::to_string(counts.failed) + " failed, " + rateText(counts.bytesSent, counts.elapsed) + ", ";
  // While the run waits, a time left from the files per second so far would only grow.
  const std::string waiting = waitingText(counts);
  text += waiting.empty() ? timeLeftText(counts) : waiting;
  if (width > 0 && text.size() >= width) text.resize(width - 1);
  return text;
}

}  // namespace kestrovan::progress
