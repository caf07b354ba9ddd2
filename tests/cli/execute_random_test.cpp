// Many command lines built from awkward words: execution must always end in a report that agrees
// with its result, never in a crash (the sanitizer build runs this too).

#include <gtest/gtest.h>

#include <random>

#include "test_tree.h"

namespace kestrovan::cli {
namespace {

// Each round runs 0 to 6 random words and holds the returned status against both streams: a
// failure must open stderr with its own text and leave stdout empty, a success may write only
// known notices to stderr.
TEST(ExecuteRandom, EveryLineEndsInAConsistentReport) {
  const std::vector<std::string> vocabulary = {
      "",
      "-",
      "--",
      "---x",
      "--=",
      "--=x",
      "-k",
      "-k=",
      "-kV",
      "--key",
      "--key=",
      "-v",
      "-vk",
      "-hv",
      "-h=",
      "--help",
      "-h",
      "--help=no",
      "--bogus",
      "-z",
      "\xff",
      "a\x01",
      "alpha",
      "one",
      "beta",
      "b2",
      "group",
      "inner",
      "secret",
      "empty",
      "help",
      "completion",
      "bash",
      "zsh",
      "fish",
      "powershell",
      "--no-descriptions",
      "__complete",
      "__completeNoDesc",
      "x",
      std::string(5000, 'y'),
  };
  // The fixed seed repeats the same engine sequence on each run, so a failing line can be
  // reproduced with the same standard library.
  std::mt19937 random(20261215);
  // Both bounds are inclusive, hence the minus one.
  std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size() - 1);
  std::uniform_int_distribution<int> length(0, 6);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> words;
    // The length is drawn once, in the loop's initialiser; drawing it in the condition would
    // change the limit on each pass.
    for (int i = length(random); i > 0; --i) words.push_back(vocabulary[pick(random)]);
    // A new tree per round keeps commands added and flags set by one line from leaking into the
    // next.
    testing::TestTree tree;
    const Status failed = tree.root->execute(words);
    const std::string err = tree.err.str();
    // Brackets make empty words visible in a failure message, and the cut at 20 bytes keeps the
    // 5000-byte word from flooding it.
    std::string line;
    for (const auto& w : words) {
      line += '[';
      line += w.substr(0, 20);
      line += ']';
    }
    // Only the start of stderr is compared, since usage text or a hint may follow the error line.
    if (!failed.ok()) {
      ASSERT_TRUE(err.starts_with("Error: " + failed.error().text() + "\n")) << line;
      ASSERT_EQ(tree.out.str(), "") << line;
    } else {
      ASSERT_TRUE(err.empty() || err.starts_with("Unknown help topic ") ||
                  err.starts_with("Completion ended with directive: "))
          << line << "\n"
          << err;
    }
  }
}

}  // namespace
}  // namespace kestrovan::cli
