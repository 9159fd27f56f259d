/*
 * Translates texts with a variable part, such as a count, a name or a size, by recognising the
 * fixed phrase around it and putting the target language's wording in its place. The functions for
 * English, Traditional Chinese and Japanese share one plan: counted suffixes, then a prefix table,
 * then the remaining shapes one by one, the first match returning. A reverse function turns
 * English failure messages back into Chinese. The wording arrays are paired by index with the
 * Chinese phrases, so a row moved in one must move in the others.
 */
#include "app/translations/dynamic_translation.hpp"

#include "app/translations/l10n.hpp"
#include "app/translations/text_edits.hpp"

#include <charconv>

namespace Nimbrel::L10n {

namespace {

using namespace Phrases;
using Text::replaceAll;
using Text::replaceFirstPrefix;

struct Counted {
  std::string_view singular;
  std::string_view plural;
};

// The English forms of Phrases::countedSuffixes, row by row.
constexpr std::array<Counted, 7> kEnglishCounted{{
    {" latest video", " latest videos"},
    {" cached video", " cached videos"},
    {" folder", " folders"},
    {" channel", " channels"},
    {" video", " videos"},
    {" subscriber", " subscribers"},
    {" view", " views"},
}};
// One form for each unit is enough here and in the Japanese list, as neither language changes the
// unit for a count of 1.
constexpr std::array<std::string_view, 7> kTraditionalCounted{" 個最新影片", " 個已快取影片", " 個收藏夾", " 個頻道",
                                                              " 個影片",     " 位訂閱者",     " 次觀看"};
constexpr std::array<std::string_view, 7> kJapaneseCounted{
    " 件の最新動画", " 件のキャッシュ済み動画", " 個のフォルダ", " 件のチャンネル", " 件の動画", " 人の登録者",
    " 回再生"};

// The trailing space or colon is part of the key: it keeps "播放 " from matching a text that starts
// with "播放收藏 ".
struct Prefix {
  std::string_view chinese;
  std::string_view translated;
};

// English prefixes of step 2, in the table's order; "取消订阅 " has a step of its own.
constexpr std::array<Prefix, 15> kEnglishPrefixes{{
    {"打开收藏夹 ", "Open folder "},
    {"打开频道 ", "Open channel "},
    {"播放收藏 ", "Play saved video "},
    {"播放 ", "Play "},
    {"从此收藏夹移除 ", "Remove from this folder: "},
    {"订阅 ", "Subscribe to "},
    {"图标：", "Icon: "},
    {"颜色：", "Color: "},
    {"外观：", "Appearance: "},
    {"画中画启动失败：", "Picture in Picture failed to start: "},
    {"画中画视频加载失败：", "Picture in Picture video failed to load: "},
    {"本地端口 ", "Local port "},
    {"本地占用 ", "Local storage used: "},
    {"已使用 ", "Used "},
    {"已缓存 ", "Cached "},
}};

// Shorter than the English table: a text with another prefix goes on to the later steps of
// translateDynamicToTraditional and, at the end, to traditionalize.
constexpr std::array<Prefix, 10> kTraditionalPrefixes{{
    {"打开收藏夹 ", "開啟收藏夾 "},
    {"打开频道 ", "開啟頻道 "},
    {"播放收藏 ", "播放收藏的影片 "},
    {"播放 ", "播放 "},
    {"从此收藏夹移除 ", "從此收藏夾移除 "},
    {"取消订阅 ", "取消訂閱 "},
    {"订阅 ", "訂閱 "},
    {"图标：", "圖示："},
    {"颜色：", "顏色："},
    {"外观：", "外觀："},
}};

// "本地端口 ", "已使用 " and "已缓存 " are left out because more Chinese wording follows their value;
// translateDynamicToJapanese has a step for each.
constexpr std::array<Prefix, 13> kJapanesePrefixes{{
    {"打开收藏夹 ", "フォルダを開く: "},
    {"打开频道 ", "チャンネルを開く: "},
    {"播放收藏 ", "保存済み動画を再生: "},
    {"播放 ", "再生: "},
    {"从此收藏夹移除 ", "このフォルダから削除: "},
    {"取消订阅 ", "登録解除: "},
    {"订阅 ", "登録: "},
    {"图标：", "アイコン: "},
    {"颜色：", "色: "},
    {"外观：", "外観: "},
    {"画中画启动失败：", "ピクチャ・イン・ピクチャを開始できません: "},
    {"画中画视频加载失败：", "ピクチャ・イン・ピクチャの動画を読み込めません: "},
    {"本地占用 ", "ローカル使用量: "},
}};

// Besides being output, these are what translateDynamicToChinese searches for, so each ending has
// to stay distinct from the others.
constexpr std::array<std::string_view, 3> kEnglishLaunch{
    " exited immediately after launch. Check the log folder in Settings.",
    " timed out while starting. Check the log folder in Settings.",
    " stopped unexpectedly. Check the log folder in Settings."};
constexpr std::array<std::string_view, 3> kJapaneseLaunch{
    " は起動直後に終了しました。設定のログフォルダを確認してください。",
    " の起動がタイムアウトしました。設定のログフォルダを確認してください。",
    " が予期せず終了しました。設定のログフォルダを確認してください。"};

// Also read in both directions. The line break after the sentence is not part of it;
// replaceLeadingLine tests for that.
constexpr std::array<std::string_view, 2> kEnglishUnreadable{
    "The local folders could not be read. The original file was preserved. Check it, then "
    "reload.",
    "The local subscriptions could not be read. The original file was preserved. Check it, "
    "then reload."};
constexpr std::array<std::string_view, 2> kJapaneseUnreadable{
    "ローカルフォルダを読み込めませんでした。元のファイルは保持されています。確認後に再読み込み"
    "してください。",
    "ローカルの登録チャンネルを読み込めませんでした。元のファイルは保持されています。確認後に再"
    "読み込みしてください。"};

constexpr std::string_view unsubscribe = "取消订阅 ";
// Has to stay equal to the wording in kEnglishPrefixes, or translateDynamicToChinese no longer
// recognises the message. The same goes for the next constant.
constexpr std::string_view kPipStartEnglish = "Picture in Picture failed to start: ";
constexpr std::string_view kPipLoadEnglish = "Picture in Picture video failed to load: ";

// A text that is not a number counts as plural; "+1" counts as one.
bool isOne(std::string_view count) { return numericValue(count) == 1; }

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

// The count of "将删除 <count> 个已缓存视频…": the first space-separated piece after the prefix.
std::string_view deletedCount(std::string_view text) {
  // Callers have already checked the prefix. If nothing but spaces follows it, the result is
  // empty, which isOne takes as plural.
  std::string_view rest = text.substr(deleteCachedPrefix.size());
  const std::size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  rest.remove_prefix(start);
  return rest.substr(0, rest.find(' '));
}

// `phrase` + "\n" at the start of `text` replaced by `replacement` + "\n"; nothing when
// `text` does not start so.
std::optional<std::string> replaceLeadingLine(std::string_view text, std::string_view phrase,
                                              std::string_view replacement) {
  // A text that ends right after the phrase gives an empty piece here, which differs from "\n", so
  // it is not taken as a match.
  if (!text.starts_with(phrase) || text.substr(phrase.size()).substr(0, 1) != "\n") return std::nullopt;
  // The tail starts at the line break, so the break and all lines below it are kept.
  return concat({replacement, text.substr(phrase.size())});
}

}  // namespace

// Reads a displayed count: "1,234" gives 1234 and "+5" gives 5. Commas are dropped wherever they
// stand. An empty text, a sign alone, any other character or a number beyond int64 gives nothing.
std::optional<std::int64_t> numericValue(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c != ',') digits += c;
  std::string_view body = digits;
  bool negative = false;
  // The sign is taken off so that the digit check below sees digits only. A plus is not put back,
  // because from_chars does not accept one.
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;
  for (char c : body)
    if (c < '0' || c > '9') return std::nullopt;
  // Read with the sign so that the most negative int64 is in range.
  const std::string signedText = (negative ? "-" : "") + std::string(body);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
  // This is where a number out of range is refused: 9223372036854775808 gives nothing, while the
  // same digits with a minus are the smallest int64.
  if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
  return value;
}

// Chinese to English. Counted suffixes are tried before prefixes, so a text that has both is
// treated as a count and its beginning is left as it is.
std::string translateDynamic(std::string_view text) {
  for (std::size_t i = 0; i < countedSuffixes.size(); ++i) {
    if (!text.ends_with(countedSuffixes[i])) continue;
    const std::string_view head = text.substr(0, text.size() - countedSuffixes[i].size());
    // The count is copied as written and only selects the form: in the fifth row "1" gives "1
    // video" and "1,200" gives "1,200 videos".
    return concat({head, isOne(head) ? kEnglishCounted[i].singular : kEnglishCounted[i].plural});
  }
  for (const Prefix& prefix : kEnglishPrefixes) {
    if (!text.starts_with(prefix.chinese)) continue;
    std::string rest(text.substr(prefix.chinese.size()));
    // Three prefixes are followed by a value and then more Chinese wording, so that inner part is
    // replaced as well; for the others the rest is copied unchanged.
    if (prefix.chinese == portPrefix) {
      rest = replaceAll(rest, portSuffix, " is already in use. Close the process using it and try again.");
    } else if (prefix.chinese == used) {
      rest = replaceAll(rest, limit, ", limit ");
    } else if (prefix.chinese == cached) {
      rest = replaceAll(rest, changeQuality, "; choose another quality or remove the local copy");
      // The count is read before the phrase after it is replaced, since it decides between "
      // video, " and " videos, ". It is a view into `rest`, so it must not be used once the next
      // statement has assigned a new string.
      const std::string_view count = std::string_view(rest).substr(0, rest.find(' '));
      rest = replaceAll(rest, videosInTotal, isOne(count) ? " video, " : " videos, ");
    }
    return concat({prefix.translated, rest});
  }
  if (text.starts_with(imageCacheUsed))
    return concat({"Thumbnails, avatars, and banners · ", text.substr(imageCacheUsed.size())});
  if (text.find(videosAndSize) != std::string_view::npos) {
    // The count is the piece up to the first white space, or the whole text when there is none; it
    // is used only to choose singular or plural.
    const std::size_t space = text.find_first_of(" \t\n\r\f\v");
    const std::string_view run = text.substr(0, space);
    return replaceAll(text, videosAndSize, isOne(run) ? " video · " : " videos · ");
  }
  // The size test keeps prefix and suffix from overlapping, which would make the length of the
  // name wrap around.
  if (text.starts_with(channelOfPrefix) && text.ends_with(channelOfSuffix) &&
      text.size() >= channelOfPrefix.size() + channelOfSuffix.size()) {
    const std::string_view name =
        text.substr(channelOfPrefix.size(), text.size() - channelOfPrefix.size() - channelOfSuffix.size());
    return concat({"Open ", name, "'s channel"});
  }
  if (text.starts_with(deleteFolderPrefix)) {
    // The search begins behind the prefix, so the name is what lies between the two. From the
    // suffix on, the text gives way to the fixed English ending. Without the suffix the text goes
    // on to the later steps.
    const std::size_t at = text.find(deleteFolderSuffix, deleteFolderPrefix.size());
    if (at != std::string_view::npos)
      return concat({"Delete “", text.substr(deleteFolderPrefix.size(), at - deleteFolderPrefix.size()),
                     "” and its saved videos. Videos in other folders will not be affected."});
  }
  if (text.starts_with(unsubscribe)) return concat({"Unsubscribe from ", text.substr(unsubscribe.size())});
  // Only the count is taken over from the source; the sentence around it is written anew, because
  // English orders it differently.
  if (text.starts_with(deleteCachedPrefix) && text.find(deleteCachedMarker) != std::string_view::npos)
    return concat({"This will delete ", deletedCount(text),
                   isOne(deletedCount(text)) ? " cached video" : " cached videos",
                   ". Folders, subscriptions, and watch history will not be affected."});
  // The test includes the "p" of a picture height such as "1080p", so a title that merely ends in
  // the same bracketed words is not matched. This line and the next two rely on the order of
  // qualitySuffixes.
  if (text.ends_with("p（高清，有声音）")) return replaceAll(text, qualitySuffixes[0], " (HD, with audio)");
  if (text.ends_with("p（有声音）")) return replaceAll(text, qualitySuffixes[1], " (with audio)");
  if (text.ends_with("p（本地缓存）")) return replaceAll(text, qualitySuffixes[2], " (local cache)");
  // What stands before the suffix, the name of the service, is kept as it is.
  for (std::size_t i = 0; i < launchSuffixes.size(); ++i)
    if (text.ends_with(launchSuffixes[i]))
      return concat({text.substr(0, text.size() - launchSuffixes[i].size()), kEnglishLaunch[i]});
  // The phrase may stand anywhere: the text before it and the details after it are both copied
  // unchanged.
  if (const std::size_t at = text.find(startFailed); at != std::string_view::npos)
    return concat({text.substr(0, at), " failed to start: ", text.substr(at + startFailed.size())});
  for (std::size_t i = 0; i < unreadableStores.size(); ++i)
    if (auto replaced = replaceLeadingLine(text, unreadableStores[i], kEnglishUnreadable[i])) return *replaced;
  return std::string(text);
}

// Reverses translateDynamic for failure messages only: launch failures, Picture in Picture
// failures, start failures and unreadable stores. Counts, names and sizes are not turned back, and
// any other text is returned as it came.
std::string translateDynamicToChinese(std::string_view text) {
  for (std::size_t i = 0; i < launchSuffixes.size(); ++i)
    if (text.ends_with(kEnglishLaunch[i]))
      return concat({text.substr(0, text.size() - kEnglishLaunch[i].size()), launchSuffixes[i]});
  // Has to come before the general start failure below, whose phrase this prefix also contains:
  // "Picture in Picture failed to start: X" would otherwise keep its English subject.
  if (auto replaced = replaceFirstPrefix(text, kPipStartEnglish, "画中画启动失败：")) return *replaced;
  if (auto replaced = replaceFirstPrefix(text, kPipLoadEnglish, "画中画视频加载失败：")) return *replaced;
  // Must match the wording that translateDynamic writes for startFailed, spaces included.
  constexpr std::string_view failed = " failed to start: ";
  if (const std::size_t at = text.find(failed); at != std::string_view::npos)
    return concat({text.substr(0, at), startFailed, text.substr(at + failed.size())});
  for (std::size_t i = 0; i < unreadableStores.size(); ++i)
    if (auto replaced = replaceLeadingLine(text, kEnglishUnreadable[i], unreadableStores[i])) return *replaced;
  return std::string(text);
}

// Mainland Chinese wording to Traditional. The steps here are for texts whose wording changes or
// whose variable part must be kept; the others are converted as a whole at the end.
std::string translateDynamicToTraditional(std::string_view text) {
  for (std::size_t i = 0; i < countedSuffixes.size(); ++i)
    if (text.ends_with(countedSuffixes[i]))
      return concat({text.substr(0, text.size() - countedSuffixes[i].size()), kTraditionalCounted[i]});
  for (const Prefix& prefix : kTraditionalPrefixes) {
    if (!text.starts_with(prefix.chinese)) continue;
    const std::string_view rest = text.substr(prefix.chinese.size());
    // The rest is replaced only if the table has it as a complete entry, such as a fixed name. Any
    // other rest, for example a title, is kept character for character instead of being converted.
    return concat({prefix.translated, lookup(traditional(), rest).value_or(std::string(rest))});
  }
  if (text.starts_with(channelOfPrefix) && text.ends_with(channelOfSuffix) &&
      text.size() >= channelOfPrefix.size() + channelOfSuffix.size())
    return concat({"開啟 ",
                   text.substr(channelOfPrefix.size(), text.size() - channelOfPrefix.size() - channelOfSuffix.size()),
                   " 的頻道"});
  if (text.starts_with(deleteFolderPrefix)) {
    // As in translateDynamic, the folder's name is copied as it is, so a name written in
    // Simplified characters stays so inside the Traditional sentence.
    const std::size_t at = text.find(deleteFolderSuffix, deleteFolderPrefix.size());
    if (at != std::string_view::npos)
      return concat({"將刪除「", text.substr(deleteFolderPrefix.size(), at - deleteFolderPrefix.size()),
                     "」及其中收藏的影片。其他收藏夾中的影片不受影響。"});
  }
  // Reached by texts that no step above has taken, which includes prefixes missing from
  // kTraditionalPrefixes.
  return traditionalize(text);
}

// Chinese to Japanese, in the order of translateDynamic's first steps. No count is examined for
// singular or plural, so plain replacement does where English has to read the number.
std::string translateDynamicToJapanese(std::string_view text) {
  for (std::size_t i = 0; i < countedSuffixes.size(); ++i)
    if (text.ends_with(countedSuffixes[i]))
      return concat({text.substr(0, text.size() - countedSuffixes[i].size()), kJapaneseCounted[i]});
  for (const Prefix& prefix : kJapanesePrefixes) {
    if (!text.starts_with(prefix.chinese)) continue;
    const std::string_view rest = text.substr(prefix.chinese.size());
    // A rest that is itself a table entry is translated too; a name or title without an entry is
    // kept.
    return concat({prefix.translated, lookup(JapaneseTranslations::strings(), rest).value_or(std::string(rest))});
  }
  if (text.starts_with(channelOfPrefix) && text.ends_with(channelOfSuffix) &&
      text.size() >= channelOfPrefix.size() + channelOfSuffix.size())
    return concat({"チャンネルを開く: ",
                   text.substr(channelOfPrefix.size(), text.size() - channelOfPrefix.size() - channelOfSuffix.size())});
  if (text.starts_with(imageCacheUsed))
    return concat({"サムネイル、アバター、バナー · 使用量 ", text.substr(imageCacheUsed.size())});
  if (text.find(videosAndSize) != std::string_view::npos) return replaceAll(text, videosAndSize, " 件の動画 · ");
  if (text.starts_with(used)) return concat({"使用量 ", replaceAll(text.substr(used.size()), limit, "、上限 ")});
  if (text.starts_with(cached)) {
    // Both inner phrases are replaced in turn, and one that does not occur changes nothing, so
    // this single step covers the line with a total and the line with the quality hint.
    std::string rest =
        replaceAll(text.substr(cached.size()), changeQuality, "。画質の変更やローカルキャッシュの削除ができます");
    return concat({"キャッシュ済み: ", replaceAll(rest, videosInTotal, " 件の動画、合計 ")});
  }
  // The prefix alone decides here. If the suffix does not follow the port, only the beginning is
  // translated.
  if (text.starts_with(portPrefix))
    return concat(
        {"ローカルポート ", replaceAll(text.substr(portPrefix.size()), portSuffix,
                                       " は他のプロセスで使用中です。そのプロセスを終了してから再試行してください。")});
  if (text.starts_with(deleteFolderPrefix)) {
    const std::size_t at = text.find(deleteFolderSuffix, deleteFolderPrefix.size());
    if (at != std::string_view::npos)
      return concat({"「", text.substr(deleteFolderPrefix.size(), at - deleteFolderPrefix.size()),
                     "」とその保存済み動画を削除します。他のフォルダの動画には影響しません。"});
  }
  // The count moves to the middle of the Japanese sentence, so it is cut out with deletedCount
  // instead of being left in place.
  if (text.starts_with(deleteCachedPrefix) && text.find(deleteCachedMarker) != std::string_view::npos)
    return concat({"キャッシュ済み動画を", deletedCount(text),
                   "件削除します。フォルダ、登録チャンネル、視聴履歴には影響しません。"});
  // Paired by index with qualitySuffixes, like the three English replacements in translateDynamic.
  constexpr std::array<std::string_view, 3> quality{"（高画質・音声あり）", "（音声あり）", "（ローカルキャッシュ）"};
  for (std::size_t i = 0; i < qualitySuffixes.size(); ++i)
    if (text.ends_with(qualitySuffixes[i]))
      return concat({text.substr(0, text.size() - qualitySuffixes[i].size()), quality[i]});
  for (std::size_t i = 0; i < launchSuffixes.size(); ++i)
    if (text.ends_with(launchSuffixes[i]))
      return concat({text.substr(0, text.size() - launchSuffixes[i].size()), kJapaneseLaunch[i]});
  // The name before the phrase becomes the subject of the Japanese sentence, and the details
  // follow after the colon unchanged.
  if (const std::size_t at = text.find(startFailed); at != std::string_view::npos)
    return concat({text.substr(0, at), " を起動できませんでした: ", text.substr(at + startFailed.size())});
  for (std::size_t i = 0; i < unreadableStores.size(); ++i)
    if (auto replaced = replaceLeadingLine(text, unreadableStores[i], kJapaneseUnreadable[i])) return *replaced;
  return std::string(text);
}

}  // namespace Nimbrel::L10n
