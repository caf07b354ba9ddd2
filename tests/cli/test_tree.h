#pragma once
// A small command tree that knows nothing of the program, shared by the library's tests.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/validators.h"

namespace kestrovan::cli::testing {

/// app [--key/-k string, --verbose/-v bool, persistent]
///   alpha            runnable, no validator; child `one` (runnable, no arguments)
///   beta             runnable, alias b2, at least 1 argument
///   group            not runnable; child `inner`
///   secret           hidden, runnable
///   empty            not runnable, no subcommands (so not available)
struct TestTree {
  std::unique_ptr<Command> root = std::make_unique<Command>("app", "The test application");
  std::ostringstream out;
  std::ostringstream err;
  std::vector<std::string> calls;  ///< "init", "validate", "run NAME ARG..." in order

  TestTree() {
    root->setOut(out);
    root->setErr(err);
    root->persistentFlags().addString("key", 'k', "", "The key");
    root->persistentFlags().addBool("verbose", 'v', "More output");
    root->addInitializer([this] { calls.push_back("init"); });

    Command& alpha = root->addCommand(runnable("alpha", "First command"));
    alpha.addCommand(runnable("one", "The one")).setValidator(noArgs());
    Command& beta = root->addCommand(runnable("beta", "Second command"));
    beta.setAliases({"b2"});
    const Command::Validator atLeastOne = minimumNArgs(1);
    beta.setValidator([this, atLeastOne](const Command& c, const Command::Args& args) {
      calls.push_back("validate");
      return atLeastOne(c, args);
    });
    Command& group = root->addCommand(std::make_unique<Command>("group", "A group"));
    group.addCommand(runnable("inner", "Inner command"));
    root->addCommand(runnable("secret", "Hidden command")).setHidden(true);
    root->addCommand(std::make_unique<Command>("empty", "Nothing to do"));
  }

  std::unique_ptr<Command> runnable(const std::string& use, const std::string& text) {
    auto command = std::make_unique<Command>(use, text);
    command->setRun([this](Command& self, const Command::Args& args) {
      std::string call = "run " + self.name();
      for (const auto& a : args) call += " " + a;
      calls.push_back(call);
    });
    return command;
  }

  Command& find(const std::string& path) {
    Command* current = root.get();
    std::istringstream words(path);
    for (std::string word; words >> word;) current = current->findSubcommand(word);
    return *current;
  }
};

}  // namespace kestrovan::cli::testing
