#include "cmd/asset_upload.h"

#include "cli/completion.h"
#include "cli/validators.h"

namespace kestrovan::cmd {

cli::Command::Run makeRun([[maybe_unused]] const std::string& version) {
  // The upload pipeline is not built yet: the run accepts its directories and does nothing.
  return [](cli::Command&, const cli::Command::Args&) {};
}

std::unique_ptr<cli::Command> newAssetUploadCmd(const std::string& version) {
  auto command = std::make_unique<cli::Command>("asset_upload", "kestrovan-cli asset_upload");
  command->setValidator(cli::minimumNArgs(1));
  command->setSilenceUsage(true);
  command->setArgsCompletion(cli::directoryCompletions);
  command->setRun(makeRun(version));
  return command;
}

}  // namespace kestrovan::cmd
