/*
 * Builds the `completion` command: a parent without a run function of its own and one child per
 * entry of a fixed shell table. A child's long help explains how to load its script, and running
 * the child writes that script to the command's output. The tree is attached when the root is
 * executed, so the application's own commands must be in place by then; a root without any gets no
 * `completion`.
 */
#include <array>
#include <ostream>

#include "cli/command.h"
#include "cli/completion.h"
#include "cli/completion_scripts.h"
#include "cli/default_commands.h"
#include "cli/validators.h"
#include "text/replace.h"

namespace kestrovan::cli {
namespace {

struct ShellInfo {
  Shell shell;
  const char* name;
  // How to load the script; @PROG@ stands for the program's name.
  const char* loading;
};

// The children are added in this order. An entry needs its own Shell value, and its text must
// write @PROG@ wherever the program's name belongs, since that marker is the only thing replaced.
constexpr std::array<ShellInfo, 4> kShells = {{
    {Shell::kBash, "bash",
     "To load completions into the current shell:\n\n"
     "\tsource <(@PROG@ completion bash)\n\n"
     "To load completions into every new shell, add that line to your ~/.bashrc, or, where the\n"
     "bash-completion package is installed, save the script once:\n\n"
     "\t@PROG@ completion bash > ~/.local/share/bash-completion/completions/@PROG@\n"},
    {Shell::kZsh, "zsh",
     "The script needs the zsh completion system; if it is not enabled yet, add this line to your ~/.zshrc:\n\n"
     "\tautoload -U compinit; compinit\n\n"
     "To load completions into the current shell:\n\n"
     "\tsource <(@PROG@ completion zsh)\n\n"
     "To load completions into every new shell, save the script once as _@PROG@ in a directory of your $fpath:\n\n"
     "\t@PROG@ completion zsh > \"${fpath[1]}/_@PROG@\"\n"},
    {Shell::kFish, "fish",
     "To load completions into the current shell:\n\n"
     "\t@PROG@ completion fish | source\n\n"
     "To load completions into every new shell, save the script once:\n\n"
     "\t@PROG@ completion fish > ~/.config/fish/completions/@PROG@.fish\n"},
    {Shell::kPowerShell, "powershell",
     "To load completions into the current shell:\n\n"
     "\t@PROG@ completion powershell | Out-String | Invoke-Expression\n\n"
     "To load completions into every new shell, add the line above to your PowerShell profile ($PROFILE).\n"},
}};

std::string withProgram(std::string_view text, std::string_view program) {
  return text::replaceAll(text, "@PROG@", program);
}

// The program's name is fixed into the help text here, while the run function asks the root for
// its name each time it runs.
std::unique_ptr<Command> newShellCommand(const ShellInfo& info, std::string_view program) {
  auto command =
      std::make_unique<Command>(info.name, std::string("Generate the autocompletion script for ") + info.name);
  command->setLong(std::string("Generate the autocompletion script for ") + info.name + ".\n\n" +
                   withProgram(info.loading, program) +
                   "\nYou will need to start a new shell for this setup to take effect.\n");
  command->setValidator(noArgs());
  command->setDisableFlagsInUseLine(true);
  command->setArgsCompletion(noFileCompletions);
  // The command's flag set and the run function share this one flag object, so the value stored by
  // the parser is the value the function reads.
  const std::shared_ptr<Flag> noDescriptions =
      command->flags().addBool("no-descriptions", '\0', "disable completion descriptions");
  const Shell shell = info.shell;
  command->setErrorRun([shell, noDescriptions](Command& self, const Command::Args&) -> Status {
    // The flag is negative and the parameter positive, hence the `!`: with --no-descriptions
    // given, boolValue() is true and the script is requested with `withDescriptions` false.
    self.out() << completionScript(shell, self.root().name(), !noDescriptions->boolValue());
    return Status::success();
  });
  return command;
}

}  // namespace

void addCompletionCommand(Command& root) {
  // An application that defines its own `completion` keeps it, and this one is not added beside
  // it.
  if (root.commands().empty() || root.findSubcommand("completion")) return;
  const std::string program = root.name();
  auto completion =
      std::make_unique<Command>("completion", "Generate the autocompletion script for the specified shell");
  completion->setLong("Generate the autocompletion script for " + program +
                      " for the specified shell.\nSee each sub-command's help for details on how to use the "
                      "generated script.\n");
  completion->setValidator(noArgs());
  for (const ShellInfo& info : kShells) completion->addCommand(newShellCommand(info, program));
  root.addCommand(std::move(completion));
}

}  // namespace kestrovan::cli
