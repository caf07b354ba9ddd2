#include "cmd/root.h"

#include <cstdlib>
#include <iostream>

#include "cli/help.h"
#include "cmd/asset_upload.h"
#include "cmd/version.h"
#include "config/settings.h"

namespace kestrovan::cmd {
namespace {

// A binding fails only for a flag that was never defined, a programming error: stop before any command runs.
void bindFlagOrExit(const cli::FlagSet& flags, const std::string& key, const std::string& flagName,
                    config::EnvLookup envLookup = config::EnvLookup::kAutomatic) {
  if (Status failed = config::globalSettings().bindFlag(key, flags.lookup(flagName), envLookup)) {
    std::cerr << "Failed to bind config for " << key << ": " << failed->text() << "\n";
    std::exit(1);
  }
}

}  // namespace

void initConfig() {
  config::Settings& settings = config::globalSettings();
  settings.setEnvPrefix("kestrovan");
  settings.setEnvKeyReplacer("-", "_");
  settings.automaticEnv();
}

std::unique_ptr<cli::Command> newRootCmd(const std::string& version) {
  auto root = std::make_unique<cli::Command>("kestrovan-cli", "CLI for managing static assets in Kestrovan");
  root->addInitializer(initConfig);
  root->setErrorRun([](cli::Command& self, const cli::Command::Args&) -> Status {
    self.out() << cli::helpText(self);
    return std::nullopt;
  });

  root->persistentFlags().addString("apiKey", 'k', "", "Kestrovan API key");
  bindFlagOrExit(root->persistentFlags(), "api-key", "apiKey");
  root->persistentFlags().addString("apiHost", '\0', kDefaultApiHost, "Kestrovan API host");
  bindFlagOrExit(root->persistentFlags(), "api-host", "apiHost");

  root->addCommand(newVersionCmd(version));
  std::unique_ptr<cli::Command> assetUpload = newAssetUploadCmd(version);
  // A stray KESTROVAN_DRY_RUN in a pipeline's environment must not silently stop the uploads.
  bindFlagOrExit(assetUpload->flags(), "dry-run", "dry-run", config::EnvLookup::kNever);
  bindFlagOrExit(assetUpload->flags(), "timeout", "timeout");
  root->addCommand(std::move(assetUpload));
  return root;
}

Status Execute(const std::string& version, const std::vector<std::string>& args) {
  return executeTree(*newRootCmd(version), args);
}

Status executeTree(cli::Command& root, const std::vector<std::string>& args) {
  if (Status failed = root.execute(args)) {
    return Error::wrap("error executing root command: " + failed->text(), *failed);
  }
  return std::nullopt;
}

}  // namespace kestrovan::cmd
