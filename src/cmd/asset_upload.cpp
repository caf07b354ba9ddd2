#include "cmd/asset_upload.h"

#include "cli/completion.h"
#include "cli/validators.h"
#include "config/settings.h"
#include "discovery/font_check.h"
#include "discovery/walk.h"
#include "logging/logger.h"
#include "upload/upload_files.h"

namespace kestrovan::cmd {
namespace {

constexpr text::IntRange kConcurrencyRange{.min = 1, .max = 64};

std::vector<std::string> splitAtColons(const std::string& text) {
  std::vector<std::string> fields(1);
  for (char c : text) {
    if (c == ':') {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

// Plain text on purpose: the host is used as given and the slugs are not escaped.
std::string buildUploadEndpoint(const std::string& apiHost, const std::string& orgSlug, const std::string& appSlug) {
  return apiHost + "/v1/orgs/" + orgSlug + "/apps/" + appSlug + "/replay-assets/";
}

// A dry run's report: each font as the upload would send it, in upload order. A file that can
// no longer be opened or read is logged as the walk logs it, and does not fail the run.
void logPlannedUploads(const std::vector<std::string>& filePaths) {
  for (const std::string& filePath : filePaths) {
    const std::optional<discovery::FontFile> font = discovery::inspectFont(filePath);
    if (!font) continue;
    logging::Get()
        .info()
        .str("filepath", filePath)
        .str("content_type", font->contentType)
        .number("size", font->size)
        .send("Would upload asset");
  }
}

}  // namespace

cli::Command::ErrorRun makeRun(const std::string& version) {
  return [version](cli::Command&, const cli::Command::Args& assetDirs) -> Status {
    const auto& log = logging::Get();
    const config::Settings& settings = config::globalSettings();

    const Result<std::chrono::nanoseconds> timeout = settings.getDuration("timeout");
    if (!timeout) {
      log.err(timeout.error()).send("invalid setting");
      return timeout.error();
    }
    const Result<long> concurrency = settings.getInt("concurrency", kConcurrencyRange);
    if (!concurrency) {
      log.err(concurrency.error()).send("invalid setting");
      return concurrency.error();
    }
    // A boolean flag keeps "true" or "false"; a dry run needs no key and sends nothing.
    const bool dryRun = settings.getString("dry-run") == "true";

    std::string uploadEndpoint;
    if (!dryRun) {
      const std::vector<std::string> apiKeyParts = splitAtColons(settings.getString("api-key"));
      if (apiKeyParts.size() != 3) {
        log.error().send("invalid apiKey");
        return Error("invalid apiKey");
      }
      uploadEndpoint = buildUploadEndpoint(settings.getString("api-host"), apiKeyParts[0], apiKeyParts[1]);
    }

    Result<std::vector<std::string>> filePaths = discovery::collectFilePaths(assetDirs);
    if (!filePaths) {
      log.err(filePaths.error()).send("Error occurred while collecting asset file paths");
      return filePaths.error();
    }
    if (dryRun) {
      logPlannedUploads(*filePaths);
      return Status::success();
    }

    const upload::UploadRun run{.apiKey = settings.getString("api-key"),
                                .uploadEndpoint = uploadEndpoint,
                                .version = version,
                                .attemptTimeout = *timeout};
    const std::size_t failed = upload::uploadFiles(*filePaths, run, *concurrency);
    if (failed > 0) {
      return Error(std::to_string(failed) + " of " + std::to_string(filePaths->size()) + " asset uploads failed");
    }
    return Status::success();
  };
}

std::unique_ptr<cli::Command> newAssetUploadCmd(const std::string& version) {
  auto command = std::make_unique<cli::Command>("asset_upload", "kestrovan-cli asset_upload");
  command->setValidator(cli::minimumNArgs(1));
  command->setSilenceUsage(true);
  command->setArgsCompletion(cli::directoryCompletions);
  command->setErrorRun(makeRun(version));
  command->flags().addInt("concurrency", '\0', 1, kConcurrencyRange, "how many uploads may be in flight at once");
  command->flags().addBool("dry-run", '\0', "list the font files that would be uploaded, and upload nothing");
  command->flags().addDuration("timeout", '\0', std::chrono::nanoseconds(0),
                               "give up on an upload attempt that takes longer than this (0 means no limit)");
  return command;
}

}  // namespace kestrovan::cmd
