/*
 * Holds a tree in which each parent owns its subcommands and each child keeps a plain pointer back
 * to its parent. Questions about the root, the path, the streams and inherited flags climb those
 * pointers, while lookup and availability go down through the owned list. Flag sets are built anew
 * on each call, so a set fetched earlier lacks flags defined later.
 */
#include "cli/command.h"

#include <algorithm>
#include <iostream>

namespace kestrovan::cli {

Command::Command(std::string use, std::string shortText) : use_(std::move(use)), short_(std::move(shortText)) {}

Command& Command::addCommand(std::unique_ptr<Command> command) {
  // Must precede the move, which leaves `command` null. The returned reference survives growth of
  // the list, since the vector holds pointers.
  command->parent_ = this;
  commands_.push_back(std::move(command));
  return *commands_.back();
}

std::unique_ptr<Command> Command::removeCommand(const Command& command) {
  // Matches by address among direct children only; a deeper descendant yields nullptr.
  auto it = std::find_if(commands_.begin(), commands_.end(), [&](const auto& c) { return c.get() == &command; });
  if (it == commands_.end()) return nullptr;
  // Ownership leaves the slot before erase, which would otherwise destroy the command.
  std::unique_ptr<Command> removed = std::move(*it);
  commands_.erase(it);
  removed->parent_ = nullptr;
  return removed;
}

std::string Command::name() const { return use_.substr(0, use_.find(' ')); }

const Command& Command::root() const { return parent_ ? parent_->root() : *this; }
Command& Command::root() { return parent_ ? parent_->root() : *this; }

std::string Command::commandPath() const { return parent_ ? parent_->commandPath() + " " + name() : name(); }

std::vector<const Command*> Command::sortedCommands() const {
  std::vector<const Command*> out;
  out.reserve(commands_.size());
  for (const auto& c : commands_) out.push_back(c.get());
  std::stable_sort(out.begin(), out.end(), [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return out;
}

Command* Command::findSubcommand(std::string_view word) const {
  for (const auto& c : commands_) {
    // Name and aliases are tested command by command, so an earlier command's alias wins over a
    // later one's name.
    if (c->name() == word) return c.get();
    if (std::find(c->aliases_.begin(), c->aliases_.end(), word) != c->aliases_.end()) return c.get();
  }
  return nullptr;
}

bool Command::isAvailable() const {
  // Hiding a command also hides its subtree from the parent's availability check.
  if (hidden_ || isHelpCommand_) return false;
  return isRunnable() || hasAvailableSubcommands();
}

bool Command::hasAvailableSubcommands() const {
  return std::any_of(commands_.begin(), commands_.end(), [](const auto& c) { return c->isAvailable(); });
}

FlagSet Command::allFlags() const {
  FlagSet all = localFlags();
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    for (const auto& flag : c->persistentFlags_.all()) all.add(flag);
  }
  return all;
}

FlagSet Command::localFlags() const {
  FlagSet local;
  for (const auto& flag : flags_.all()) local.add(flag);
  for (const auto& flag : persistentFlags_.all()) local.add(flag);
  return local;
}

FlagSet Command::inheritedFlags() const {
  const FlagSet local = localFlags();
  FlagSet inherited;
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    for (const auto& flag : c->persistentFlags_.all()) {
      if (!local.lookup(flag->name())) inherited.add(flag);
    }
  }
  return inherited;
}

void Command::addHelpFlag() {
  if (allFlags().lookup("help")) return;
  // With -h already taken, '\0' leaves the flag without a shorthand.
  flags_.addBool("help", allFlags().lookupShorthand('h') ? '\0' : 'h', "help for " + name());
}

std::ostream& Command::out() const {
  if (out_) return *out_;
  return parent_ ? parent_->out() : std::cout;
}

std::ostream& Command::err() const {
  if (err_) return *err_;
  return parent_ ? parent_->err() : std::cerr;
}

Status Command::invokeRun(const Args& args) {
  // The error kind wins when both are set; with neither, the call succeeds.
  if (errorRun_) return errorRun_(*this, args);
  if (run_) run_(*this, args);
  return Status::success();
}

}  // namespace kestrovan::cli
