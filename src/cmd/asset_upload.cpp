#include "cmd/asset_upload.h"

#include <algorithm>

#include "cli/completion.h"
#include "cli/validators.h"
#include "config/settings.h"
#include "discovery/font_check.h"
#include "discovery/walk.h"
#include "logging/logger.h"
#include "logging/verbose.h"
#include "posix/descriptors.h"
#include "posix/stop_signals.h"
#include "upload/descriptions.h"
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
// no longer be opened or read is logged as the walk logs it. Returns how many were.
std::size_t logPlannedUploads(const std::vector<std::string>& filePaths) {
  std::size_t unreadable = 0;
  for (const std::string& filePath : filePaths) {
    const discovery::Inspection inspection = discovery::inspectFont(filePath);
    if (inspection.unreadable) ++unreadable;
    if (!inspection.font) continue;
    logging::Get()
        .info()
        .str("filepath", filePath)
        .str("content_type", inspection.font->contentType)
        .number("size", inspection.font->size)
        .send("Would upload asset");
  }
  return unreadable;
}

// More side by side than descriptors allow would only make uploads wait for them.
long concurrencyWithinDescriptors(long wanted) {
  const std::uint64_t free = posix::freeDescriptors();
  const long allowed = static_cast<long>(std::min<std::size_t>(upload::uploadsWithin(free),
                                                               static_cast<std::size_t>(kConcurrencyRange.max)));
  if (allowed >= wanted) return wanted;
  logging::describe("--concurrency " + std::to_string(wanted) + " lowered to " + std::to_string(allowed) + ": " +
                    std::to_string(free) + " free file descriptors leave room for no more uploads at once");
  return allowed;
}

void addPart(std::string& summary, const std::string& part) {
  if (!summary.empty()) summary += "; ";
  summary += part;
}

// Every file the run logged an error for fails it, and so does a stop signal; the summary
// names each kind.
Status runOutcome(const upload::UploadTally& tally, std::size_t uploads, std::size_t unreadableFiles) {
  std::string summary;
  if (const std::optional<int> signal = posix::stopSignal()) {
    summary = "stopped by " + posix::stopSignalName(*signal);
    if (tally.unfinished > 0) {
      addPart(summary, std::to_string(tally.unfinished) + " of " + std::to_string(uploads) +
                           " asset uploads not finished");
    }
  }
  if (tally.failed > 0) {
    addPart(summary, std::to_string(tally.failed) + " of " + std::to_string(uploads) + " asset uploads failed");
  }
  if (unreadableFiles > 0) {
    addPart(summary, std::to_string(unreadableFiles) + (unreadableFiles == 1 ? " file" : " files") +
                         " could not be read");
  }
  if (summary.empty()) return Status::success();
  return Error(summary);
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
    const Result<bool> verbose = settings.getBool("verbose");
    if (!verbose) {
      log.err(verbose.error()).send("invalid setting");
      return verbose.error();
    }
    if (*verbose) logging::enableVerbose();
    // A boolean flag keeps "true" or "false"; a dry run needs no key and sends nothing.
    const bool dryRun = settings.getString("dry-run") == "true";

    std::string uploadEndpoint;
    if (!dryRun) {
      const std::vector<std::string> apiKeyParts = splitAtColons(settings.getString("api-key"));
      if (apiKeyParts.size() != 3) {
        log.error().send("invalid apiKey");
        // Says what to do, and never echoes the key, which may be a secret with a typo in it.
        return Error("invalid apiKey: set KESTROVAN_API_KEY (or --apiKey) to ORG:APP:SECRET");
      }
      uploadEndpoint = buildUploadEndpoint(settings.getString("api-host"), apiKeyParts[0], apiKeyParts[1]);
    }

    const Result<discovery::FoundFonts> found = discovery::collectFilePaths(assetDirs);
    if (!found) {
      log.err(found.error()).send("Error occurred while collecting asset file paths");
      return found.error();
    }
    const std::vector<std::string>& filePaths = found->filePaths;
    if (dryRun) return runOutcome({}, 0, found->unreadableFiles + logPlannedUploads(filePaths));

    const upload::UploadRun run{.apiKey = settings.getString("api-key"),
                                .uploadEndpoint = uploadEndpoint,
                                .version = version,
                                .attemptTimeout = *timeout};
    // Read from the environment and formatted only when it will be shown.
    if (logging::verbose()) {
      logging::describe(upload::endpointDescription(uploadEndpoint));
      if (std::string resendsOff = upload::resendsOffDescription(); !resendsOff.empty()) logging::describe(resendsOff);
    }
    const upload::UploadTally tally =
        upload::uploadFiles(filePaths, found->fileIds, run, concurrencyWithinDescriptors(*concurrency));
    return runOutcome(tally, filePaths.size(), found->unreadableFiles);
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
  command->flags().addBool("verbose", '\0', "describe each attempt, answer and wait on standard error");
  command->flags().addDuration("timeout", '\0', std::chrono::nanoseconds(0),
                               "give up on an upload attempt that takes longer than this (0 means no limit)");
  return command;
}

}  // namespace kestrovan::cmd
