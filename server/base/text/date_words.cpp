/*
 * Recognises months, time units, marks of the past and the words for today and yesterday in many
 * languages by searching fixed tables. Input is folded to small ASCII letters first, so the ASCII
 * letters in the tables must be small too. Lengths and positions are counted in bytes of UTF-8,
 * not in letters. The functions keep no state and can be called in any order.
 */
#include "server/base/text/date_words.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace Pavona {
namespace {

// Month names as the platform writes them in dates, in English, German, French, Spanish,
// Portuguese, Italian, Dutch, Swedish, Indonesian, Polish (genitive, as dates use it), Turkish
// and Russian (genitive); an abbreviation that is no beginning of its month's name is listed
// on its own ("mrt").
constexpr std::array<std::array<std::string_view, 16>, 12> kMonthNames = {{
    {"january", "januar", "janvier", "enero", "janeiro", "gennaio", "januari", "stycznia", "ocak", "января"},
    {"february", "februar", "février", "febrero", "fevereiro", "febbraio", "februari", "lutego", "şubat", "Şubat",
     "февраля"},
    {"march", "märz", "mars", "marzo", "março", "maart", "mrt", "maret", "marca", "mart", "марта"},
    {"april", "avril", "abril", "aprile", "kwietnia", "nisan", "апреля"},
    {"may", "mai", "mayo", "maio", "maggio", "mei", "maj", "maja", "mayıs", "мая", "май"},
    {"june", "juni", "juin", "junio", "junho", "giugno", "czerwca", "haziran", "июня"},
    {"july", "juli", "juillet", "julio", "julho", "luglio", "lipca", "temmuz", "июля"},
    {"august", "août", "agosto", "augustus", "augusti", "agustus", "sierpnia", "ağustos", "августа"},
    {"september", "septembre", "septiembre", "setiembre", "setembro", "settembre", "września", "eylül", "сентября"},
    {"october", "oktober", "octobre", "octubre", "outubro", "ottobre", "października", "ekim", "октября"},
    {"november", "novembre", "noviembre", "novembro", "listopada", "kasım", "ноября"},
    {"december", "dezember", "décembre", "diciembre", "dezembro", "dicembre", "desember", "grudnia", "aralık",
     "декабря"},
}};

// Stems of the units of relative times, separated by blanks: German, French, Spanish,
// Portuguese, Italian, Dutch, Polish, Swedish, Danish, Norwegian, Turkish, Indonesian,
// Vietnamese, Japanese, Chinese, Korean, Russian and Ukrainian.
constexpr std::pair<TimeUnit, std::string_view> kUnitStems[] = {
    {TimeUnit::Second, "sekund second segund saniye detik giây 秒 초 секунд"},
    {TimeUnit::Minute, "minut minuu dakika menit phút 分 분 минут хвилин"},
    {TimeUnit::Hour, "stund heure hora ora ore uur godzin saat tim jam giờ 時間 小时 小時 시간 час годин"},
    {TimeUnit::Day, "tag jour día dia giorn dag dzie dni gün hari ngày 日 天 일 ден дн"},
    {TimeUnit::Week,
     "woche semai seman settiman week weken tydz tygod veck uge uke hafta minggu tuần 週 周 주 недел тиж"},
    {TimeUnit::Month,
     "monat mois mes mês maand miesi månad måned ay bulan tháng か月 ヶ月 カ月 ヵ月 ケ月 个月 個月 개월 месяц місяц"},
    {TimeUnit::Year, "jahr an año ano ann jaar rok lat år yıl tahun năm 年 년 год лет рік рок"},
};

// Some marks stand before the amount ("vor 3 Tagen") and others after it ("2 giorni fa"), so
// marks_past searches the whole text.
constexpr std::string_view kPastMarks[] = {"vor",     "il y a", "hace",  "há",    "atrás", "fa",
                                           "geleden", "temu",   "sedan", "siden", "önce",  "lalu",
                                           "trước",   "назад",  "тому",  "前",    "전"};

constexpr std::string_view kToday[] = {"today", "heute", "aujourd'hui", "hoy",     "hoje", "oggi", "vandaag", "dzisiaj",
                                       "idag",  "i dag", "bugün",       "сегодня", "今日", "今天", "오늘"};
constexpr std::string_view kYesterday[] = {"yesterday", "gestern",  "hier",    "ayer", "ontem",
                                           "ieri",      "gisteren", "wczoraj", "igår", "i går",
                                           "dün",       "вчера",    "昨日",    "昨天", "어제"};

// U+00A0 and U+202F stand between a number and its word in several languages.
constexpr std::string_view kBlanks[] = {" ", "\t", "\xC2\xA0", "\xE2\x80\xAF"};

bool is_latin_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Letters outside ASCII keep their case, so a table word that begins with one needs an entry for
// each case to be matched, as "şubat" and "Şubat" have.
std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// The size is 1 for a space or tab, 2 for U+00A0 and 3 for U+202F; 0 means that `text` does not
// begin with a blank.
std::size_t blank_size(std::string_view text) {
  for (std::string_view blank : kBlanks)
    if (text.starts_with(blank)) return blank.size();
  return 0;
}

std::string_view without_blanks(std::string_view text) {
  while (const std::size_t n = blank_size(text)) text.remove_prefix(n);
  // Passes repeat until one removes nothing, since cutting one kind of blank can uncover another:
  // after "9", a space and a tab, the first pass takes the tab and the second the space.
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (std::string_view blank : kBlanks) {
      if (text.ends_with(blank)) {
        text.remove_suffix(blank.size());
        trimmed = true;
      }
    }
  }
  return text;
}

bool starts_word(std::string_view text) {
  if (text.empty()) return false;
  const char c = text.front();
  if (is_latin_letter(c)) return true;
  // The cast matters where char is signed, as bytes from 0x80 up would be negative there. The
  // blank test keeps a no-break space from starting a word.
  return static_cast<unsigned char>(c) >= 0x80 && blank_size(text) == 0;
}

std::optional<unsigned> month_of_word(std::string_view word) {
  // The limit is in bytes. A beginning as short as "ma" would fit names of both March and May.
  if (word.size() < 3) return std::nullopt;
  const std::string key = folded(word);
  std::optional<unsigned> found;
  for (unsigned month = 0; month < kMonthNames.size(); ++month) {
    for (std::string_view name : kMonthNames[month]) {
      if (name.empty() || !name.starts_with(key)) continue;
      // "jui" begins both "juin" and "juillet", so it is refused; "mar" begins several names, but
      // all of them are March.
      if (found && *found != month + 1) return std::nullopt;
      found = month + 1;
    }
  }
  return found;
}

std::optional<TimeUnit> unit_of_word(std::string_view word) {
  const std::string key = folded(word);
  std::optional<TimeUnit> found;
  std::size_t longest = 0;
  for (const auto& [unit, stems] : kUnitStems) {
    for (std::size_t at = 0; at < stems.size();) {
      // After the last stem, find gives npos, which min turns into the end of the list.
      const std::size_t end = std::min(stems.find(' ', at), stems.size());
      const std::string_view stem = stems.substr(at, end - at);
      // The longest stem wins, whatever the table order: "годин" (hours) also begins with "год"
      // (year), but its ten bytes beat six. On equal length the first one listed stays.
      if (stem.size() > longest && std::string_view(key).starts_with(stem)) {
        found = unit;
        longest = stem.size();
      }
      at = end + 1;
    }
  }
  return found;
}

bool marks_past(std::string_view text) {
  const std::string key = folded(text);
  for (std::string_view mark : kPastMarks) {
    for (std::size_t at = key.find(mark); at != std::string::npos; at = key.find(mark, at + 1)) {
      const std::size_t end = at + mark.size();
      // A Latin mark must not touch another Latin letter, so "fa" is found in "2 giorni fa" but
      // not in "fabula". "前" needs no such border and is found in "3時間前".
      const bool open_before = at == 0 || !is_latin_letter(mark.front()) || !is_latin_letter(key[at - 1]);
      const bool open_after = end == key.size() || !is_latin_letter(mark.back()) || !is_latin_letter(key[end]);
      if (open_before && open_after) return true;
    }
  }
  return false;
}

std::optional<int> days_back_of(std::string_view text) {
  // The whole trimmed text must equal a listed word: "Gestern" gives 1, but "gestern 12:00" gives
  // nothing.
  const std::string key = folded(without_blanks(text));
  for (std::string_view word : kToday)
    if (key == word) return 0;
  for (std::string_view word : kYesterday)
    if (key == word) return 1;
  return std::nullopt;
}

}  // namespace Pavona
