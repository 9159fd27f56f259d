/*
 * Checks a signed update feed against the running version, on request or on a repeating schedule,
 * and reports the outcome through `finished`. canCheckForUpdates_ is the gate between the two: it
 * is closed before a check starts and opened again once the result is known, so a manual and an
 * automatic check do not overlap. The scheduled path sleeps, runs a check if the gate and the
 * setting allow it, then schedules its successor. The time of the last conclusive check is kept in
 * the defaults, so the interval also holds across launches.
 */
#include "app/updates/app_updater.hpp"

#include "app/platform/http_session.hpp"
#include "app/platform/settings_table.hpp"
#include "app/platform/strict_json.hpp"
#include "app/supervisor/runtime_layout.hpp"
#include "lib/files/bounded_read.hpp"

#include <array>

namespace Nimbrel {

using Platform::Cancellation;
using Platform::Task;

namespace {

// The shortest wait before an automatic check after launch or after the setting is turned on; the
// stored time of the last check can make it longer.
constexpr std::chrono::seconds kFirstAutomaticCheck{60};
constexpr std::chrono::seconds kFetchTimeout{20};

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

AppUpdater::Configuration AppUpdater::Configuration::fromBundle(const std::filesystem::path& resources) {
  Configuration configuration;
  // A file that is missing or cannot be read within 64 KiB gives the empty configuration.
  const std::optional<std::string> bytes = Files::try_read_bounded(resources / "Info.json", 64 * 1024);
  if (!bytes) return configuration;
  try {
    const boost::json::value document = Platform::decodeJson(*bytes, {64 * 1024, 1});
    const boost::json::object* object = document.if_object();
    if (!object) return configuration;
    // A missing key and a value that is not a string both read as empty text, so one bad field
    // does not discard the others.
    auto text = [&](std::string_view key) {
      const boost::json::value* value = object->if_contains(key);
      return value && value->is_string() ? std::string(value->get_string()) : std::string();
    };
    configuration.currentVersion = text("version");
    configuration.feedURL = text("updateFeedURL");
    configuration.publicKey = text("updatePublicKey");
  } catch (const Platform::JsonDecodeError&) {
  }
  // Without a valid own version no feed item can be compared, so the feed address and key are
  // dropped as well.
  if (!UpdateFeed::isValidVersion(configuration.currentVersion)) configuration = {};
  return configuration;
}

AppUpdater::Configuration AppUpdater::Configuration::fromBundle() {
  const std::optional<std::filesystem::path> resources = applicationResourceFolder();
  return resources ? fromBundle(*resources) : Configuration{};
}

AppUpdater& AppUpdater::shared() {
  static AppUpdater updater(Configuration::fromBundle(), Platform::UserDefaults::standard());
  return updater;
}

AppUpdater::AppUpdater(Configuration configuration, Platform::UserDefaults& defaults)
    : configuration_(std::move(configuration)), defaults_(defaults) {
  automaticallyChecksForUpdates_ = Platform::read(defaults_, Platform::Settings::updaterAutomaticChecks);
  // The updater reports on the next turn of the main loop that it can check.
  tasks_.spawn([this](std::shared_ptr<Cancellation>) { return reportStarted(); });
}

Task<void> AppUpdater::reportStarted() {
  // Runs after the constructor has returned, so a listener connected right after construction
  // still hears the `changed` this may emit.
  setCanCheck(configuration_.canCheck());
  if (automaticallyChecksForUpdates_) scheduleAutomaticCheck(kFirstAutomaticCheck);
  co_return;
}

AppUpdater::~AppUpdater() = default;

void AppUpdater::setCanCheck(bool value) {
  if (value == canCheckForUpdates_) return;
  canCheckForUpdates_ = value;
  changed.emit();
}

void AppUpdater::setAutomaticallyChecksForUpdates(bool on) {
  try {
    defaults_.set(Platform::Settings::updaterAutomaticChecks.key, on);
  } catch (const std::exception&) {
  }
  // The stored value is read back rather than assuming `on` took effect: if the write failed and
  // the old value still stands, the next line returns without touching the schedule or emitting.
  const bool reported = Platform::read(defaults_, Platform::Settings::updaterAutomaticChecks);
  if (reported == automaticallyChecksForUpdates_) return;
  automaticallyChecksForUpdates_ = reported;
  // The pending wait is cancelled before a new one is made; otherwise switching off and on again
  // would leave two schedules running.
  if (schedule_) schedule_->cancel();
  schedule_.reset();
  if (reported) scheduleAutomaticCheck(kFirstAutomaticCheck);
  changed.emit();
}

void AppUpdater::checkForUpdates() {
  if (!canCheckForUpdates_) return;
  // Closed here rather than inside the task, so a second call made before the task first runs is
  // already refused.
  setCanCheck(false);
  tasks_.spawn([this](std::shared_ptr<Cancellation> cancellation) { return runCheck(std::move(cancellation), true); });
}

void AppUpdater::scheduleAutomaticCheck(std::chrono::milliseconds delay) {
  if (!configuration_.canCheck()) return;
  // Not before a day has passed since the last check.
  const std::int64_t last = Platform::read(defaults_, Platform::Settings::updaterLastCheck);
  const std::int64_t due = last + std::chrono::duration_cast<std::chrono::seconds>(kCheckInterval).count();
  // An overdue check gives a negative difference, which is raised to 0 so that `delay` decides.
  // With a one-day interval and a delay of 60 s, a last check 23 hours ago waits 3600 s and one
  // two days ago waits 60 s.
  const std::chrono::milliseconds untilDue = std::chrono::seconds(std::max<std::int64_t>(0, due - nowSeconds()));
  schedule_ = tasks_.spawn([this, wait = std::max(delay, untilDue)](std::shared_ptr<Cancellation> c) {
    return runSchedule(std::move(c), wait);
  });
}

Task<void> AppUpdater::runSchedule(std::shared_ptr<Cancellation> cancellation, std::chrono::milliseconds delay) {
  co_await Platform::sleepFor(delay, *cancellation);
  // Both are tested after the sleep, since a manual check may have started or the setting may have
  // changed in the meantime.
  if (canCheckForUpdates_ && automaticallyChecksForUpdates_) {
    setCanCheck(false);
    // Awaited, so that the next schedule is worked out after this check has stored its time.
    co_await runCheck(cancellation, false);
  }
  // Also reached when the check was skipped because the gate was closed; the next attempt then
  // comes a full interval later.
  scheduleAutomaticCheck(kCheckInterval);
}

Task<void> AppUpdater::runCheck(std::shared_ptr<Cancellation> cancellation, bool userInitiated) {
  static Platform::HttpSession session(Platform::HttpSession::Proxy::system);
  // No response and any status other than 200 both become nullopt, so evaluate() has one form of
  // failure to handle. The lambda captures by reference, which holds because each call is awaited
  // while this frame is alive.
  auto fetch = [&](std::string url, std::size_t limit) -> Task<std::optional<std::string>> {
    Platform::HttpRequest request;
    request.url = std::move(url);
    request.timeout = kFetchTimeout;
    request.maxBodyBytes = limit;
    const std::optional<Platform::HttpResponse> response = co_await session.send(std::move(request), *cancellation);
    if (!response || response->status != 200) co_return std::nullopt;
    co_return response->body;
  };
  std::optional<std::string> feed, signature;
  try {
    feed = co_await fetch(configuration_.feedURL, UpdateFeed::kMaxFeedBytes);
    // The signature is requested only once the feed has arrived, from the feed's address with
    // ".sig" appended.
    if (feed) signature = co_await fetch(configuration_.feedURL + ".sig", UpdateFeed::kMaxSignatureBytes);
  } catch (const Platform::CancelledError&) {
    co_return;
  }
  const Result result = evaluate(feed, signature);
  // A failed check leaves the stored time alone, so it does not push back the first automatic
  // check of the next launch. If storing the time fails, the result is still reported.
  if (result.kind != Result::Kind::failed) {
    try {
      defaults_.set(Platform::Settings::updaterLastCheck.key, nowSeconds());
    } catch (const std::exception&) {
    }
  }
  // Opened before `finished` is emitted, so a listener may start another check from its handler.
  setCanCheck(true);
  finished.emit(result, userInitiated);
}

AppUpdater::Result AppUpdater::evaluate(const std::optional<std::string>& feed,
                                        const std::optional<std::string>& signature) const {
  Result result;
  // The signature is verified over the feed's exact bytes before they are parsed, so a feed that
  // does not match the key never reaches the parser.
  if (!feed || !signature || !UpdateFeed::verifySignature(*feed, *signature, configuration_.publicKey)) return result;
  const std::optional<UpdateFeed::Item> item = UpdateFeed::parse(*feed);
  if (!item || !UpdateFeed::isValidVersion(configuration_.currentVersion)) return result;
  // Only a strictly newer version is offered; an equal or older one in the feed counts as up to
  // date, so no downgrade is proposed.
  if (UpdateFeed::compareVersions(item->version, configuration_.currentVersion) > 0) {
    result.kind = Result::Kind::available;
    result.item = *item;
  } else {
    result.kind = Result::Kind::upToDate;
  }
  return result;
}

namespace UpdateTexts {

namespace {

using Row = std::array<std::string_view, 8>;

// By message, then in the order of AppLanguage.
constexpr std::array<Row, 6> kTexts{{
    {"Nimbrel 已是最新版本。", "Nimbrel 已是最新版本。", "Nimbrel is up to date.", "Nimbrel は最新です。",
     "Nimbrel이 최신 버전입니다.", "Nimbrel ist auf dem neuesten Stand.", "Nimbrel está actualizado.",
     "Nimbrel เป็นเวอร์ชันล่าสุดแล้ว"},
    {"Nimbrel {value} 已发布，可以前往下载。", "Nimbrel {value} 已發布，可以前往下載。",
     "Nimbrel {value} is available to download.", "Nimbrel {value} をダウンロードできます。",
     "Nimbrel {value}을(를) 다운로드할 수 있습니다.", "Nimbrel {value} kann heruntergeladen werden.",
     "Nimbrel {value} está disponible para descargar.", "Nimbrel {value} พร้อมให้ดาวน์โหลดแล้ว"},
    {"暂时无法检查更新，请稍后重试。", "暫時無法檢查更新，請稍後重試。",
     "Could not check for updates. Try again later.",
     "アップデートを確認できませんでした。しばらくしてから再試行してください。",
     "업데이트를 확인할 수 없습니다. 잠시 후 다시 시도하세요.",
     "Es konnte nicht nach Updates gesucht werden. Versuche es später erneut.",
     "No se pudieron buscar actualizaciones. Inténtalo más tarde.", "ตรวจหาอัปเดตไม่ได้ โปรดลองอีกครั้งภายหลัง"},
    {"前往下载", "前往下載", "Download", "ダウンロード", "다운로드", "Herunterladen", "Descargar", "ดาวน์โหลด"},
    {"稍后", "稍後", "Later", "後で", "나중에", "Später", "Más tarde", "ภายหลัง"},
    {"此版本没有配置更新源，无法检查更新。", "此版本沒有設定更新來源，無法檢查更新。",
     "This build has no update feed, so it cannot check for updates.",
     "このビルドには更新フィードがないため、アップデートを確認できません。",
     "이 빌드에는 업데이트 피드가 없어 업데이트를 확인할 수 없습니다.",
     "Dieser Build hat keinen Update-Feed und kann daher nicht nach Updates suchen.",
     "Esta compilación no tiene fuente de actualizaciones, así que no puede buscarlas.",
     "บิลด์นี้ไม่มีฟีดอัปเดต จึงตรวจหาอัปเดตไม่ได้"},
}};

}  // namespace

// Both enum values index the table directly, without a range check, so a new message or language
// needs its row or column at the matching position. "{value}" is returned as written, for the
// caller to fill in.
std::string_view text(Message message, AppLanguage language) {
  return kTexts[static_cast<std::size_t>(message)][static_cast<std::size_t>(language)];
}

}  // namespace UpdateTexts

}  // namespace Nimbrel
