#pragma once
// A command of a command tree: its texts, flags, validator, run function and subcommands.
// The tree knows nothing of the program it serves; the program configures it.

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/completions.h"
#include "cli/flag_set.h"
#include "errors/result.h"

namespace kestrovan::cli {

class Command {
 public:
  using Args = std::vector<std::string>;
  /// A run function whose error ends execution.
  using ErrorRun = std::function<Status(Command&, const Args&)>;
  /// A run function that cannot make execution fail.
  using Run = std::function<void(Command&, const Args&)>;
  /// Checks the positional arguments before the run function is called.
  using Validator = std::function<Status(const Command&, const Args&)>;
  /// Offers candidates for the positional argument being typed.
  using ArgsCompletion = std::function<Completions(Command&, const Args&, std::string_view toComplete)>;

  /// A command whose name is the first word of `use`.
  Command(std::string use, std::string shortText);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  void setLong(std::string text) { long_ = std::move(text); }
  void setValidator(Validator validator) { validator_ = std::move(validator); }
  void setRun(Run run) { run_ = std::move(run); }
  void setErrorRun(ErrorRun run) { errorRun_ = std::move(run); }
  void setArgsCompletion(ArgsCompletion completion) { argsCompletion_ = std::move(completion); }
  void setSilenceUsage(bool silence) { silenceUsage_ = silence; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  void setAliases(std::vector<std::string> aliases) { aliases_ = std::move(aliases); }
  /// Keeps " [flags]" out of the use line.
  void setDisableFlagsInUseLine(bool disable) { disableFlagsInUseLine_ = disable; }
  /// Hands every word to the run function unparsed.
  void setDisableFlagParsing(bool disable) { disableFlagParsing_ = disable; }
  /// Records the word (name or alias) by which the command line named this command.
  void setCalledAs(std::string word) { calledAs_ = std::move(word); }
  /// Registers a function run before every runnable command, in registration order (root only).
  void addInitializer(std::function<void()> initializer) { initializers_.push_back(std::move(initializer)); }

  /// Adds a subcommand at the end of the list and returns it.
  Command& addCommand(std::unique_ptr<Command> command);
  /// Detaches a subcommand and hands it back.
  std::unique_ptr<Command> removeCommand(const Command& command);

  /// The first word of the use text.
  std::string name() const;
  const std::string& use() const { return use_; }
  const std::string& shortText() const { return short_; }
  const std::string& longText() const { return long_; }
  const std::vector<std::string>& aliases() const { return aliases_; }
  const std::string& calledAs() const { return calledAs_; }
  bool silenceUsage() const { return silenceUsage_; }
  bool hidden() const { return hidden_; }
  bool disableFlagsInUseLine() const { return disableFlagsInUseLine_; }
  bool disableFlagParsing() const { return disableFlagParsing_; }
  const Validator& validator() const { return validator_; }
  const ArgsCompletion& argsCompletion() const { return argsCompletion_; }
  const std::vector<std::function<void()>>& initializers() const { return initializers_; }

  Command* parent() const { return parent_; }
  /// The top of the tree this command belongs to.
  const Command& root() const;
  Command& root();
  /// The parent's command path, a blank and the name; the root's is its name.
  std::string commandPath() const;
  /// Subcommands in the order they were added.
  const std::vector<std::unique_ptr<Command>>& commands() const { return commands_; }
  /// Subcommands sorted by name, as help lists them.
  std::vector<const Command*> sortedCommands() const;
  /// The subcommand whose name or alias is exactly `word`, or nullptr.
  Command* findSubcommand(std::string_view word) const;

  /// True when a run function of either kind is set.
  bool isRunnable() const { return run_ || errorRun_; }
  /// Not hidden, not the help command, and runnable or with an available subcommand.
  bool isAvailable() const;
  /// True when at least one subcommand is available.
  bool hasAvailableSubcommands() const;
  /// Marks this command as the tree's help command, which listings treat specially.
  void markAsHelpCommand() { isHelpCommand_ = true; }
  bool isHelpCommand() const { return isHelpCommand_; }

  /// Flags defined for this command only.
  FlagSet& flags() { return flags_; }
  /// Flags defined here and inherited by every descendant.
  FlagSet& persistentFlags() { return persistentFlags_; }
  const FlagSet& persistentFlags() const { return persistentFlags_; }
  /// Every flag this command accepts: its own, its persistent ones and its ancestors' persistent ones.
  FlagSet allFlags() const;
  /// Its own flags plus its own persistent flags.
  FlagSet localFlags() const;
  /// Ancestors' persistent flags that no local flag shadows.
  FlagSet inheritedFlags() const;
  /// Adds the boolean flag --help/-h ("help for NAME") unless the command has a help flag.
  void addHelpFlag();

  /// Where help and run functions write; inherited from the parent unless set.
  std::ostream& out() const;
  /// Where errors and usage after errors go; inherited from the parent unless set.
  std::ostream& err() const;
  void setOut(std::ostream& stream) { out_ = &stream; }
  void setErr(std::ostream& stream) { err_ = &stream; }

  /// Calls the run function that is set (the error kind's error is returned).
  Status invokeRun(const Args& args);

  /// Executes the tree rooted here against `words` (the words after the program name): resolves
  /// the target, parses its flags, prints help or runs it, and reports failures on err().
  Status execute(const Args& words);

 private:
  std::string use_;
  std::string short_;
  std::string long_;
  Validator validator_;
  Run run_;
  ErrorRun errorRun_;
  ArgsCompletion argsCompletion_;
  bool silenceUsage_ = false;
  bool hidden_ = false;
  bool disableFlagsInUseLine_ = false;
  bool disableFlagParsing_ = false;
  bool isHelpCommand_ = false;
  std::vector<std::string> aliases_;
  std::string calledAs_;
  FlagSet flags_;
  FlagSet persistentFlags_;
  std::vector<std::unique_ptr<Command>> commands_;
  Command* parent_ = nullptr;
  std::vector<std::function<void()>> initializers_;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
};

}  // namespace kestrovan::cli
