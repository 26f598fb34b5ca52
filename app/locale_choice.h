// The engine's user-interface locale, chosen from the user's default language.
#pragma once

#include <string>

namespace client {

// The engine's locale packs, in table order.
extern const wchar_t* const SupportedLocales[53];

// One entry of SupportedLocales: the user's language, with the country for
// English, Portuguese and Chinese; "en-US" when the table has no match.
std::wstring ChooseLocale();

}  // namespace client
