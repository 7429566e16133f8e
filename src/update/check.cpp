/*
 * Looks for the latest release. find_latest_release reads the update_url setting and passes it to
 * find_latest_release_from. A non-empty own source is the only one asked. Otherwise GitHub is
 * asked first and the backup only after GitHub fails. One AnswerCache is shared by every fetch of
 * a check. Each failure becomes one sentence for the player, and its details go to the launcher
 * log.
 */
#include "update/check.hpp"

#include "common/address.hpp"
#include "settings/ini.hpp"
#include "update/answer_cache.hpp"
#include "update/launcher_log.hpp"

namespace vkt::update {

namespace {

std::string tail() {
  return "You can still play " + std::string(build::version) + ".";
}

std::string failure_in_log(const FetchFailure& failure) {
  return net::kind_name(failure.kind, failure.status) + ": " + failure.detail;
}

}  // namespace

// Offline and RateLimited get their own sentences; every other kind is named in words inside the
// general one.
std::string one_source_sentence(const FetchFailure& failure) {
  switch (failure.kind) {
    case net::Kind::Offline:
      return "No internet connection. " + tail();
    case net::Kind::RateLimited:
      return "Your update source is limiting checks; try again later. " + tail();
    default:
      return "Couldn't reach your update source (" +
             net::kind_words(failure.kind, failure.status, false) + "). " + tail();
  }
}

std::string two_source_sentence(const FetchFailure& github, const FetchFailure& backup) {
  if (github.kind == net::Kind::Offline && backup.kind == net::Kind::Offline) {
    return "No internet connection. " + tail();
  }
  // GitHub's limit is blamed only when the backup failed for another reason. For example, GitHub
  // RateLimited with backup Http(404) gives the hour sentence, but with backup TimedOut it falls
  // through to the general one.
  if (github.kind == net::Kind::RateLimited && backup.kind != net::Kind::Offline &&
      backup.kind != net::Kind::TimedOut) {
    return "GitHub is limiting update checks from your connection; try again in an hour. " + tail();
  }
  // A lower rank is the more basic failure, and a tie names GitHub. For example, GitHub Tls (rank
  // 2) and backup Refused (rank 3) give GitHub's words.
  const FetchFailure& basic = net::rank(backup.kind) < net::rank(github.kind) ? backup : github;
  return "Couldn't reach GitHub or the backup server (" +
         net::kind_words(basic.kind, basic.status, true) + "). " + tail();
}

Found find_latest_release(const std::filesystem::path& data_dir, std::string_view platform,
                          const Sources& sources) {
  return find_latest_release_from(settings::launcher_setting(data_dir, "update_url"), data_dir,
                                  platform, sources);
}

Found find_latest_release_from(std::string_view own_source, const std::filesystem::path& data_dir,
                               std::string_view platform, const Sources& sources) {
  // Each source's last good answer, reused when the source says it has not changed.
  AnswerCache kept(data_dir);
  // With an own source, GitHub and the backup are never asked, even when the own source fails.
  if (!own_source.empty()) {
    Fetched own = fetch_release(std::string(own_source), platform, sources, &kept);
    if (own) return *own;
    append_log(data_dir, "update check: " + own.error().detail);
    return std::unexpected(one_source_sentence(own.error()));
  }

  Fetched github = fetch_release(sources.github_endpoint(), platform, sources, &kept);
  if (github) return *github;

  std::string backup_address = sources.backup_endpoint();
  Fetched backup = fetch_release(backup_address, platform, sources, &kept);
  // An empty optional means the backup has no build for this platform, and it skips the address
  // checks.
  if (backup && *backup) {
    Release& release = **backup;
    // The answer kept for the backup address is removed, so the next check asks the backup with a
    // plain GET.
    if (!address_lies_under(release.url, sources.project() + "/releases/download/")) {
      forget_answer(data_dir, backup_address);  // kept only when good
      backup = std::unexpected(
          FetchFailure{net::Kind::BadAnswer, 0,
                       "the backup " + backup_address +
                           " named a download outside the releases: " + release.url});
    } else if (!address_lies_under(release.page, sources.project() + "/")) {
      // A page outside the project does not fail the check; the project's latest page is named
      // instead.
      release.page = sources.latest_page();
    }
  }
  if (!backup) {
    append_log(data_dir, "update check: GitHub failed (" + failure_in_log(github.error()) +
                             "); the backup failed too (" + failure_in_log(backup.error()) + ")");
    return std::unexpected(two_source_sentence(github.error(), backup.error()));
  }
  // GitHub's failure is logged even when the backup answered.
  append_log(data_dir, "update check: GitHub failed (" + failure_in_log(github.error()) +
                           "); the backup " + backup_address + " answered " +
                           (*backup ? (*backup)->version : "no build for this platform"));
  return *backup;
}

}  // namespace vkt::update
