/*
 * Builds the command tree, ties its flags to the global settings and runs it. Flags are defined
 * before they are bound, because a binding looks its flag up by name. The upload command then
 * reads its options from the settings by key rather than from the flags. initConfig is registered
 * as an initializer and sets how environment names are formed. Execute turns the outcome of
 * executeTree into an ExitStatus.
 */
#include "cmd/root.h"

#include <ostream>

#include "cli/help.h"
#include "cmd/asset_upload.h"
#include "cmd/version.h"
#include "config/settings.h"

namespace kestrovan::cmd {
namespace {

// A binding fails only for a flag that was never defined, a programming error: no command runs.
// The text ends its own line, since main writes an error's text as it is.
Status bindFlag(const cli::FlagSet& flags, const std::string& key, const std::string& flagName,
                config::EnvLookup envLookup = config::EnvLookup::kAutomatic) {
  if (Status failed = config::globalSettings().bindFlag(key, flags.lookup(flagName), envLookup); !failed.ok()) {
    return Error::wrap("Failed to bind config for " + key + ": " + failed.error().text() + "\n", failed.error());
  }
  return Status::success();
}

}  // namespace

void initConfig() {
  config::Settings& settings = config::globalSettings();
  settings.setEnvPrefix("kestrovan");
  // Together with the prefix, this makes the key "api-key" read from KESTROVAN_API_KEY; shells do
  // not accept a dash in a variable's name.
  settings.setEnvKeyReplacer("-", "_");
  settings.automaticEnv();
}

Result<std::unique_ptr<cli::Command>> newRootCmd(const std::string& version) {
  auto root = std::make_unique<cli::Command>("kestrovan-cli", "CLI for managing static assets in Kestrovan");
  root->addInitializer(initConfig);
  root->setErrorRun([](cli::Command& self, const cli::Command::Args&) -> Status {
    self.out() << cli::helpText(self);
    return Status::success();
  });

  root->persistentFlags().addString("apiKey", 'k', "", "Kestrovan API key");
  // The settings key is dashed while the flag is not: the upload command asks for "api-key", users
  // type --apiKey.
  if (Status failed = bindFlag(root->persistentFlags(), "api-key", "apiKey"); !failed.ok()) return failed.error();
  root->persistentFlags().addString("apiHost", '\0', kDefaultApiHost, "Kestrovan API host");
  if (Status failed = bindFlag(root->persistentFlags(), "api-host", "apiHost"); !failed.ok()) return failed.error();

  root->addCommand(newVersionCmd(version));
  std::unique_ptr<cli::Command> assetUpload = newAssetUploadCmd(version);
  // Taken, and the bindings below made, before the command is handed to root, since assetUpload is
  // null after that move.
  const cli::FlagSet& uploadFlags = assetUpload->flags();
  // A stray KESTROVAN_DRY_RUN in a pipeline's environment must not silently stop the uploads.
  if (Status failed = bindFlag(uploadFlags, "dry-run", "dry-run", config::EnvLookup::kNever); !failed.ok()) {
    return failed.error();
  }
  if (Status failed = bindFlag(uploadFlags, "timeout", "timeout"); !failed.ok()) return failed.error();
  if (Status failed = bindFlag(uploadFlags, "tls-handshake-timeout", "tls-handshake-timeout"); !failed.ok()) {
    return failed.error();
  }
  if (Status failed = bindFlag(uploadFlags, "concurrency", "concurrency"); !failed.ok()) return failed.error();
  if (Status failed = bindFlag(uploadFlags, "verbose", "verbose"); !failed.ok()) return failed.error();
  if (Status failed = bindFlag(uploadFlags, "strict", "strict"); !failed.ok()) return failed.error();
  if (Status failed = bindFlag(uploadFlags, "no-progress", "no-progress"); !failed.ok()) return failed.error();
  root->addCommand(std::move(assetUpload));
  return root;
}

ExitStatus Execute(const std::string& version, const std::vector<std::string>& args) {
  Result<std::unique_ptr<cli::Command>> root = newRootCmd(version);
  // A tree that could not be built ends here as a failure, before args are looked at.
  if (!root) return ExitStatus::failure(root.error());
  return exitStatusOf(executeTree(**root, args));
}

Status executeTree(cli::Command& root, const std::vector<std::string>& args) {
  if (Status failed = root.execute(args); !failed.ok()) {
    // The original error is wrapped, not just quoted, so exitStatusOf can still find a stop
    // signal's mark in it.
    return Error::wrap("error executing root command: " + failed.error().text(), failed.error());
  }
  return Status::success();
}

}  // namespace kestrovan::cmd
