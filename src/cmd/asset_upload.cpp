#include "cmd/asset_upload.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "cli/completion.h"
#include "cli/validators.h"
#include "cmd/exit_status.h"
#include "cmd/strict.h"
#include "config/settings.h"
#include "discovery/font_check.h"
#include "discovery/walk.h"
#include "logging/logger.h"
#include "logging/verbose.h"
#include "posix/descriptors.h"
#include "posix/stop_signals.h"
#include "progress/terminal_progress.h"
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
// no longer be opened or read is logged as the walk logs it. Returns how many were. A stop
// signal ends it before the next file: a long listing need not be written to the end.
std::size_t logPlannedUploads(const std::vector<std::string>& filePaths) {
  std::size_t unreadable = 0;
  for (const std::string& filePath : filePaths) {
    if (posix::stopSignal()) break;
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
  const long allowed = static_cast<long>(
      std::min<std::size_t>(upload::uploadsWithin(free), static_cast<std::size_t>(kConcurrencyRange.max)));
  if (allowed >= wanted) return wanted;
  logging::describe("--concurrency " + std::to_string(wanted) + " lowered to " + std::to_string(allowed) + ": " +
                    std::to_string(free) + " free file descriptors leave room for no more uploads at once");
  return allowed;
}

void addPart(std::string& summary, const std::string& part) {
  if (!summary.empty()) summary += "; ";
  summary += part;
}

// Every file the run logged an error for fails it, and so do a stop signal (the upload run's
// own, else the walk's) and, under --strict, a walk that found no font (`summary` then says so
// already); the summary names each kind.
Status runOutcome(const upload::UploadTally& tally, std::size_t uploads, std::size_t unreadableFiles,
                  std::string summary) {
  if (const std::optional<int> signal = tally.stoppedBy) {
    addPart(summary, "stopped by " + posix::stopSignalName(*signal));
    if (tally.unfinished > 0) {
      addPart(summary,
              std::to_string(tally.unfinished) + " of " + std::to_string(uploads) + " asset uploads not finished");
    }
  }
  if (tally.failed > 0) {
    addPart(summary, std::to_string(tally.failed) + " of " + std::to_string(uploads) + " asset uploads failed");
  }
  if (unreadableFiles > 0) {
    addPart(summary,
            std::to_string(unreadableFiles) + (unreadableFiles == 1 ? " file" : " files") + " could not be read");
  }
  if (summary.empty()) return Status::success();
  if (tally.stoppedBy) return stoppedBy(*tally.stoppedBy, summary);
  return Error(summary);
}

// Before any upload starts (a walk cut short, a dry run) the stop signal is the process's.
upload::UploadTally stoppedOutsideTheRun() {
  upload::UploadTally tally;
  tally.stoppedBy = posix::stopSignal();
  return tally;
}

// A run that fails once a stop signal has come was stopped, whatever else went wrong on the way:
// its report keeps its text and carries the signal, which main turns into the exit status.
Status markIfStopped(Status ended) {
  if (ended.ok() || exitStatusOf(ended).stopSignal()) return ended;
  const std::optional<int> signal = posix::stopSignal();
  if (!signal) return ended;
  return stoppedBy(*signal, ended.error().text());
}

// A setting's value; one that cannot be used is logged as "invalid setting" on the way.
template <typename T>
Result<T> logIfInvalid(Result<T> setting) {
  if (!setting) logging::Get().err(setting.error()).send("invalid setting");
  return setting;
}

}  // namespace

cli::Command::ErrorRun makeRun(const std::string& version) {
  cli::Command::ErrorRun uploadRun = [version](cli::Command&, const cli::Command::Args& assetDirs) -> Status {
    const auto& log = logging::Get();
    const config::Settings& settings = config::globalSettings();

    const Result<std::chrono::nanoseconds> timeout = logIfInvalid(settings.getDuration("timeout"));
    if (!timeout) return timeout.error();
    const Result<std::chrono::nanoseconds> handshakeLimit = logIfInvalid(settings.getDuration("tls-handshake-timeout"));
    if (!handshakeLimit) return handshakeLimit.error();
    const Result<long> concurrency = logIfInvalid(settings.getInt("concurrency", kConcurrencyRange));
    if (!concurrency) return concurrency.error();
    const Result<bool> verbose = logIfInvalid(settings.getBool("verbose"));
    if (!verbose) return verbose.error();
    const Result<bool> strict = logIfInvalid(settings.getBool("strict"));
    if (!strict) return strict.error();
    const Result<bool> noProgress = logIfInvalid(settings.getBool("no-progress"));
    if (!noProgress) return noProgress.error();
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

    if (*strict) {
      if (Status missing = requireExistingDirectories(assetDirs); !missing.ok()) {
        log.err(missing.error()).send("Error occurred while collecting asset file paths");
        return missing.error();
      }
    }
    const Result<discovery::FoundFonts> found = discovery::collectFilePaths(assetDirs);
    if (!found) {
      log.err(found.error()).send("Error occurred while collecting asset file paths");
      return found.error();
    }
    // Cut short, the walk has not found every font: nothing starts, and the summary counts no
    // uploads of a number it does not know.
    if (found->stopped) return runOutcome(stoppedOutsideTheRun(), 0, found->unreadableFiles, "");
    const std::vector<std::string>& filePaths = found->filePaths;
    const std::string noFonts = *strict && filePaths.empty() ? noFontFoundPart(assetDirs) : "";
    if (dryRun) {
      const std::size_t unreadable = found->unreadableFiles + logPlannedUploads(filePaths);
      return runOutcome(stoppedOutsideTheRun(), 0, unreadable, noFonts);
    }

    upload::UploadRun run{.apiKey = settings.getString("api-key"),
                          .uploadEndpoint = uploadEndpoint,
                          .version = version,
                          .attemptTimeout = *timeout,
                          .tlsHandshakeTimeout = std::chrono::ceil<std::chrono::milliseconds>(*handshakeLimit),
                          .onResult = {},
                          .onTurn = {}};
    // Read from the environment and formatted only when it will be shown.
    if (logging::verbose()) {
      logging::describe(upload::endpointDescription(uploadEndpoint));
      if (std::string resendsOff = upload::resendsOffDescription(); !resendsOff.empty()) logging::describe(resendsOff);
    }
    std::optional<progress::TerminalProgress> progress;
    if (!filePaths.empty() && progress::progressWanted(*verbose, *noProgress)) {
      progress.emplace(filePaths.size());
      run.onResult = [&progress](const std::string& filePath, bool uploaded) {
        progress->fileDone(filePath, uploaded);
      };
      run.onTurn = [&progress](const upload::RunWaits& waits) {
        progress->waiting(waits.retrying, waits.retryIn, waits.heldFor);
      };
    }
    const upload::UploadTally tally =
        upload::uploadFiles(filePaths, found->fileIds, run, concurrencyWithinDescriptors(*concurrency));
    progress.reset();  // erased before the summary that may follow on standard error
    return runOutcome(tally, filePaths.size(), found->unreadableFiles, noFonts);
  };
  return [uploadRun = std::move(uploadRun)](cli::Command& self, const cli::Command::Args& assetDirs) {
    return markIfStopped(uploadRun(self, assetDirs));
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
  command->flags().addBool("no-progress", '\0', "show no progress line on a terminal's standard error");
  command->flags().addBool("strict", '\0', "fail when a directory is missing or no font file is found");
  command->flags().addBool("verbose", '\0', "describe each attempt, answer and wait on standard error");
  command->flags().addDuration("timeout", '\0', std::chrono::nanoseconds(0),
                               "give up on an upload attempt that takes longer than this (0 means no limit)");
  // Hidden: the tests lower it (KESTROVAN_TLS_HANDSHAKE_TIMEOUT) so that a stalled handshake
  // costs them two seconds rather than ten; no one else has a reason to change it.
  command->flags()
      .addDuration("tls-handshake-timeout", '\0', std::chrono::nanoseconds(0),
                   "how long a TLS handshake may take (0 means the client's own limit)")
      ->setHidden(true);
  return command;
}

}  // namespace kestrovan::cmd
