// Private to the platform layer: locale names and Windows language ids.
#pragma once

#include <string>

#include "windows.h"

namespace win32 {

struct LocaleName {
  std::string language;  // ISO 639, lower case: "pt"
  std::string country;   // ISO 3166, upper case: "BR"; may be empty
};

// The locale setting that decides messages: LC_ALL, then LC_MESSAGES, then
// LANG, the first one set and not empty.
std::string ProcessLocaleString();

// "pt_BR.UTF-8", "de_DE@euro", "en-GB" -> language and country. "C",
// "POSIX", "C.UTF-8" and "" are en-US. A language alone gets the country
// Windows gives it by default ("de" is de-DE) when the table knows one.
LocaleName ParsePosixLocale(const std::string& value);

// The Windows language id of a language and country. Pairs Windows knows
// have their Windows ids; others get an id made up for this process (a
// user-defined sub-language of a known language, or a user-defined
// language), the same one each time. Thread-safe.
LANGID LangIdForLocale(const LocaleName& name);

// The language and country of an id from LangIdForLocale (or any id of the
// table); false for others.
bool LocaleForLangId(LANGID id, LocaleName* name);

}  // namespace win32
