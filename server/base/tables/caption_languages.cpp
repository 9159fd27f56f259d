/*
 * Holds the caption language names as one constant table of static text, ready to read with no
 * set-up call.
 */
#include "server/base/tables/caption_languages.hpp"

namespace Pavona::Tables {

const std::array<std::string_view, 131> CAPTION_LANGUAGE_NAMES = {
    "", "English", "English (auto-generated)", "English (United Kingdom)",
    "English (United States)", "Afrikaans", "Albanian", "Amharic", "Arabic", "Armenian",
    "Azerbaijani", "Bangla", "Basque", "Belarusian", "Bosnian", "Bulgarian", "Burmese",
    "Cantonese (Hong Kong)", "Catalan", "Cebuano", "Chinese", "Chinese (China)",
    "Chinese (Hong Kong)", "Chinese (Simplified)", "Chinese (Taiwan)",
    "Chinese (Traditional)", "Corsican", "Croatian", "Czech", "Danish", "Dutch",
    "Dutch (auto-generated)", "Esperanto", "Estonian", "Filipino",
    "Filipino (auto-generated)", "Finnish", "French", "French (auto-generated)", "Galician",
    "Georgian", "German", "German (auto-generated)", "Greek", "Gujarati", "Haitian Creole",
    "Hausa", "Hawaiian", "Hebrew", "Hindi", "Hmong", "Hungarian", "Icelandic", "Igbo",
    "Indonesian", "Indonesian (auto-generated)", "Interlingue", "Irish", "Italian",
    "Italian (auto-generated)", "Japanese", "Japanese (auto-generated)", "Javanese",
    "Kannada", "Kazakh", "Khmer", "Korean", "Korean (auto-generated)", "Kurdish", "Kyrgyz",
    "Lao", "Latin", "Latvian", "Lithuanian", "Luxembourgish", "Macedonian", "Malagasy",
    "Malay", "Malayalam", "Maltese", "Maori", "Marathi", "Mongolian", "Nepali",
    "Norwegian Bokmål", "Nyanja", "Pashto", "Persian", "Polish", "Portuguese",
    "Portuguese (auto-generated)", "Portuguese (Brazil)", "Punjabi", "Romanian", "Russian",
    "Russian (auto-generated)", "Samoan", "Scottish Gaelic", "Serbian", "Shona", "Sindhi",
    "Sinhala", "Slovak", "Slovenian", "Somali", "Southern Sotho", "Spanish",
    "Spanish (auto-generated)", "Spanish (Latin America)", "Spanish (Mexico)",
    "Spanish (Spain)", "Sundanese", "Swahili", "Swedish", "Tajik", "Tamil", "Telugu", "Thai",
    "Turkish", "Turkish (auto-generated)", "Ukrainian", "Urdu", "Uzbek", "Vietnamese",
    "Vietnamese (auto-generated)", "Welsh", "Western Frisian", "Xhosa", "Yiddish", "Yoruba",
    "Zulu"};

}  // namespace Pavona::Tables
