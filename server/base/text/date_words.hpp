#pragma once
// The words of the platform's date texts in the languages it answers in: month names and their
// abbreviations, the units of relative times, the words that mark a time as past and the words
// for today and yesterday. Latin letters are compared without regard to case, other scripts as
// the platform writes them.
#include <cstddef>
#include <optional>
#include <string_view>

namespace Pavona {

enum class TimeUnit { Second, Minute, Hour, Day, Week, Month, Year };

// The month (1 to 12) that `word` names, whole or cut to at least three bytes ("Sep", "Sept",
// "September", "März", "déc", "set", "сент", "wrz"); nothing for a word that names no month or
// could name two ("jui": juin or juillet).
std::optional<unsigned> month_of_word(std::string_view word);

// The unit of a relative time that `word` starts with ("Jahren", "jours", "semanas", "年前",
// "дня"), the longest known stem deciding; nothing for any other word. English units are not
// among them: the English form is read on its own.
std::optional<TimeUnit> unit_of_word(std::string_view word);

// Whether `text` holds a word that marks a time as past in another language than English
// ("vor", "il y a", "hace", "há", "fa", "geleden", "temu", "назад", "önce", "前", "전"). A
// word written in Latin letters counts only where no Latin letter touches it.
bool marks_past(std::string_view text);

// The bytes of the blank that `text` starts with (space, tab, U+00A0 or U+202F), 0 for none.
std::size_t blank_size(std::string_view text);

// `text` without the blanks at its ends.
std::string_view without_blanks(std::string_view text);

// Whether `text` starts with a byte of a word: a Latin letter, or a byte of another script's
// character that is no blank.
bool starts_word(std::string_view text);

// 0 when the whole text (blanks around it aside) is "today" in one of the languages, 1 when it
// is "yesterday"; nothing otherwise.
std::optional<int> days_back_of(std::string_view text);

}  // namespace Pavona
