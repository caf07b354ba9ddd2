#pragma once
// Lowering the test process's soft descriptor limit for a while, to run out of descriptors on
// purpose. The sanitizers' runtime checks some calls through a pipe of its own and reports a
// false invalid vptr when none is free, so such tests skip that build (KESTROVAN_SANITIZED).

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace kestrovan::testing {

/// Lowers the soft RLIMIT_NOFILE to `soft` for its lifetime, or until restore().
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  ~DescriptorLimit() { restore(); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

  void restore() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

}  // namespace kestrovan::testing
