/*
 * Maps the process's POSIX locale to Windows language ids and back. The locale string comes from
 * LC_ALL, LC_MESSAGES or LANG and is parsed into a lower-case language and an upper-case country.
 * The pair is looked up in a fixed table of Windows ids. A pair not in the table is given a new id
 * from the user-defined ranges and recorded in a process-wide list guarded by one mutex.
 * GetLocaleInfoW goes the other way, from an id to the name pieces. Allocated ids last only for
 * the process.
 */
#include "locale_table.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "win32/text.h"

namespace win32 {
namespace {

struct KnownLocale {
  const char* language;
  const char* country;
  LANGID id;
};

// Windows language ids. For a language given without a country, the entry
// with sub-language 1 (Windows' default for the language) wins, else the
// first one.
constexpr KnownLocale kKnownLocales[] = {
    {"af", "ZA", 0x0436},  {"am", "ET", 0x045E}, {"ar", "SA", 0x0401},
    {"ar", "EG", 0x0C01},  {"ar", "AE", 0x3801}, {"bg", "BG", 0x0402},
    {"bn", "BD", 0x0845},  {"bn", "IN", 0x0445}, {"ca", "ES", 0x0403},
    {"cs", "CZ", 0x0405},  {"da", "DK", 0x0406}, {"de", "DE", 0x0407},
    {"de", "CH", 0x0807},  {"de", "AT", 0x0C07}, {"de", "LU", 0x1007},
    {"el", "GR", 0x0408},  {"en", "US", 0x0409}, {"en", "GB", 0x0809},
    {"en", "AU", 0x0C09},  {"en", "CA", 0x1009}, {"en", "NZ", 0x1409},
    {"en", "IE", 0x1809},  {"en", "ZA", 0x1C09}, {"en", "IN", 0x4009},
    {"en", "SG", 0x4809},  {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A},
    {"es", "AR", 0x2C0A},  {"es", "CL", 0x340A}, {"es", "CO", 0x240A},
    {"es", "PE", 0x280A},  {"es", "VE", 0x200A}, {"es", "US", 0x540A},
    {"et", "EE", 0x0425},  {"fa", "IR", 0x0429}, {"fi", "FI", 0x040B},
    {"fil", "PH", 0x0464}, {"fr", "FR", 0x040C}, {"fr", "BE", 0x080C},
    {"fr", "CA", 0x0C0C},  {"fr", "CH", 0x100C}, {"fr", "LU", 0x140C},
    {"gu", "IN", 0x0447},  {"he", "IL", 0x040D}, {"hi", "IN", 0x0439},
    {"hr", "HR", 0x041A},  {"hu", "HU", 0x040E}, {"id", "ID", 0x0421},
    {"it", "IT", 0x0410},  {"it", "CH", 0x0810}, {"ja", "JP", 0x0411},
    {"kn", "IN", 0x044B},  {"ko", "KR", 0x0412}, {"lt", "LT", 0x0427},
    {"lv", "LV", 0x0426},  {"ml", "IN", 0x044C}, {"mr", "IN", 0x044E},
    {"ms", "MY", 0x043E},  {"nb", "NO", 0x0414}, {"nl", "NL", 0x0413},
    {"nl", "BE", 0x0813},  {"nn", "NO", 0x0814}, {"pl", "PL", 0x0415},
    {"pt", "BR", 0x0416},  {"pt", "PT", 0x0816}, {"ro", "RO", 0x0418},
    {"ru", "RU", 0x0419},  {"sk", "SK", 0x041B}, {"sl", "SI", 0x0424},
    {"sv", "SE", 0x041D},  {"sv", "FI", 0x081D}, {"sw", "KE", 0x0441},
    {"ta", "IN", 0x0449},  {"te", "IN", 0x044A}, {"th", "TH", 0x041E},
    {"tr", "TR", 0x041F},  {"uk", "UA", 0x0422}, {"vi", "VN", 0x042A},
    {"zh", "CN", 0x0804},  {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04},
    {"zh", "SG", 0x1004},
};

// Older or other codes that glibc locales use for the same languages.
constexpr struct {
  // Applied after lower-casing, so "NO_no" becomes "nb".
  const char* from;
  const char* to;
} kLanguageAliases[] = {{"no", "nb"},
                        {"iw", "he"},
                        {"in", "id"},
                        {"tl", "fil"}};

// User-defined ranges of the two parts of a language id.
constexpr WORD kFirstCustomSubLanguage = 0x20;
// MAKELANGID puts the sub-language in the top 6 bits and the primary language in the low 10 bits.
// These ranges hold 32 sub-languages and 512 primary languages.
constexpr WORD kLastCustomSubLanguage = 0x3F;
constexpr WORD kFirstCustomLanguage = 0x200;
constexpr WORD kLastCustomLanguage = 0x3FF;
constexpr LANGID kEnglishUnitedStates = 0x0409;

// A language and country pair given an id at run time.
struct AllocatedLocale {
  LocaleName name;
  LANGID id;
};

std::mutex& AllocationMutex() {
  // These objects are never destroyed, so lookups still work during static destruction.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
std::vector<AllocatedLocale>& Allocated() {
  static std::vector<AllocatedLocale>* allocated =
      new std::vector<AllocatedLocale>;
  return *allocated;
}

// "en" gives en-US (0x0409, sub-language 1). The "es" entries have no sub-language 1, so the first
// one, es-ES, is used.
const KnownLocale* DefaultForLanguage(const std::string& language) {
  const KnownLocale* first = nullptr;
  for (const KnownLocale& known : kKnownLocales) {
    if (language != known.language)
      continue;
    if (SUBLANGID(known.id) == SUBLANG_DEFAULT)
      return &known;
    if (!first)
      first = &known;
  }
  return first;
}

// Reads the allocated list, so the caller must hold the allocation lock.
bool IdTaken(LANGID id) {
  for (const KnownLocale& known : kKnownLocales) {
    if (known.id == id)
      return true;
  }
  for (const AllocatedLocale& allocated : Allocated()) {
    if (allocated.id == id)
      return true;
  }
  return false;
}

// Allocation lock held. 0 when the user-defined ranges are used up.
LANGID NewId(const std::string& language) {
  // A known language with a new country keeps its primary id and takes a free user-defined
  // sub-language. "de-BE" would get MAKELANGID(0x07, 0x20) = 0x8007.
  if (const KnownLocale* known = DefaultForLanguage(language)) {
    WORD primary = PRIMARYLANGID(known->id);
    for (WORD sub = kFirstCustomSubLanguage; sub <= kLastCustomSubLanguage;
         ++sub) {
      if (!IdTaken(MAKELANGID(primary, sub)))
        return MAKELANGID(primary, sub);
    }
    return 0;
  }
  // For a language outside the table that already has a user-defined primary id, sub-languages are
  // searched upward from 1.
  for (const AllocatedLocale& allocated : Allocated()) {
    // Another country of a language already given a user-defined primary id.
    if (allocated.name.language == language &&
        PRIMARYLANGID(allocated.id) >= kFirstCustomLanguage) {
      WORD primary = PRIMARYLANGID(allocated.id);
      for (WORD sub = SUBLANG_DEFAULT; sub <= kLastCustomSubLanguage; ++sub) {
        if (!IdTaken(MAKELANGID(primary, sub)))
          return MAKELANGID(primary, sub);
      }
      return 0;
    }
  }
  // A wholly new language takes the first free user-defined primary with sub-language 1; the first
  // one is MAKELANGID(0x200, 1) = 0x0600.
  for (WORD primary = kFirstCustomLanguage; primary <= kLastCustomLanguage;
       ++primary) {
    if (!IdTaken(MAKELANGID(primary, SUBLANG_DEFAULT)))
      return MAKELANGID(primary, SUBLANG_DEFAULT);
  }
  return 0;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string ProcessLocaleString() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(variable);
    if (value && *value)
      return value;
  }
  return std::string();
}

LocaleName ParsePosixLocale(const std::string& value) {
  // Drops the codeset and modifier: "de_AT.UTF-8@euro" becomes "de_AT".
  std::string base = value.substr(0, value.find_first_of(".@"));
  LocaleName name;
  if (base.empty() || base == "C" || base == "POSIX")
    return {"en", "US"};
  // Accepts '_' or '-' as the separator, so "pt-br" gives "pt" and "BR".
  size_t separator = base.find_first_of("_-");
  for (char c : base.substr(0, separator))
    name.language.push_back(Lower(c));
  if (separator != std::string::npos) {
    for (char c : base.substr(separator + 1))
      name.country.push_back(Upper(c));
  }
  for (const auto& alias : kLanguageAliases) {
    if (name.language == alias.from)
      name.language = alias.to;
  }
  // When no country is given, the language's default country is used; "fr" gets "FR". A language
  // not in the table keeps an empty country.
  if (name.country.empty()) {
    if (const KnownLocale* known = DefaultForLanguage(name.language))
      name.country = known->country;
  }
  return name;
}

LANGID LangIdForLocale(const LocaleName& name) {
  // The fixed table is searched before locking, because it never changes.
  for (const KnownLocale& known : kKnownLocales) {
    if (name.language == known.language && name.country == known.country)
      return known.id;
  }
  std::lock_guard<std::mutex> lock(AllocationMutex());
  for (const AllocatedLocale& allocated : Allocated()) {
    if (allocated.name.language == name.language &&
        allocated.name.country == name.country)
      return allocated.id;
  }
  // The id is chosen and recorded under the same lock, so concurrent callers with the same name
  // get the same id and no id is handed out twice.
  LANGID id = NewId(name.language);
  if (id == 0) {
    fprintf(stderr, "kernel: no language id left for %s-%s; using en-US\n",
            name.language.c_str(), name.country.c_str());
    // Nothing is recorded on exhaustion, so each later call for this name searches again and
    // prints again.
    return kEnglishUnitedStates;
  }
  Allocated().push_back({name, id});
  return id;
}

bool LocaleForLangId(LANGID id, LocaleName* name) {
  for (const KnownLocale& known : kKnownLocales) {
    if (known.id == id) {
      *name = {known.language, known.country};
      return true;
    }
  }
  std::lock_guard<std::mutex> lock(AllocationMutex());
  for (const AllocatedLocale& allocated : Allocated()) {
    if (allocated.id == id) {
      *name = allocated.name;
      return true;
    }
  }
  return false;
}

}  // namespace win32

LANGID WINAPI GetUserDefaultLangID() {
  // Reads the environment on every call, so changes to LANG are picked up.
  return win32::LangIdForLocale(
      win32::ParsePosixLocale(win32::ProcessLocaleString()));
}

LCID WINAPI GetUserDefaultLCID() {
  return MAKELCID(GetUserDefaultLangID(), SORT_DEFAULT);
}

int WINAPI GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size) {
  // A size of 0 with null data is allowed; it asks only for the needed length.
  if (size < 0 || (size > 0 && !data)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  LANGID id = LANGIDFROMLCID(locale);
  // The default-locale values and LANG_NEUTRAL all resolve to the user's current language id.
  if (id == LOCALE_USER_DEFAULT || id == LOCALE_SYSTEM_DEFAULT ||
      id == LANG_NEUTRAL)
    id = GetUserDefaultLangID();
  win32::LocaleName name;
  if (!win32::LocaleForLangId(id, &name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }

  std::string value;
  // LOCALE_NOUSEROVERRIDE is masked off and changes nothing here.
  switch (type & ~static_cast<LCTYPE>(LOCALE_NOUSEROVERRIDE)) {
    case LOCALE_SISO639LANGNAME:
      value = name.language;
      break;
    case LOCALE_SISO3166CTRYNAME:
      value = name.country;
      break;
    case LOCALE_SNAME:
      value = name.country.empty() ? name.language
                                   : name.language + "-" + name.country;
      break;
    default:
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
  }

  std::wstring wide = win32::Utf8ToWide(value);
  // The count includes the terminator: "en-US" needs 6.
  const int needed = static_cast<int>(wide.size()) + 1;
  if (size == 0)
    return needed;
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(wide.begin(), wide.end(), data);
  data[wide.size()] = L'\0';
  return needed;
}
