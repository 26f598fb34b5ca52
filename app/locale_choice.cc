#include "app/locale_choice.h"

#include "windows.h"

namespace client {

const wchar_t* const SupportedLocales[53] = {
    L"am",    L"ar",    L"bg",    L"bn",    L"ca",    L"cs",     L"da",    L"de",    L"el",
    L"en-GB", L"en-US", L"es",    L"es-419", L"et",   L"fa",     L"fi",    L"fil",   L"fr",
    L"gu",    L"he",    L"hi",    L"hr",    L"hu",    L"id",     L"it",    L"ja",    L"kn",
    L"ko",    L"lt",    L"lv",    L"ml",    L"mr",    L"ms",     L"nb",    L"nl",    L"pl",
    L"pt-BR", L"pt-PT", L"ro",    L"ru",    L"sk",    L"sl",     L"sr",    L"sv",    L"sw",
    L"ta",    L"te",    L"th",    L"tr",    L"uk",    L"vi",     L"zh-CN", L"zh-TW"};

std::wstring ChooseLocale() {
  LCID locale = GetUserDefaultLangID();
  wchar_t language[100] = {0};
  wchar_t country[100] = {0};
  GetLocaleInfoW(locale, LOCALE_SISO639LANGNAME, language, 100);
  GetLocaleInfoW(locale, LOCALE_SISO3166CTRYNAME, country, 100);
  std::wstring result = language;
  if (result == L"en" || result == L"pt" || result == L"zh") {
    result += L"-";
    result += country;
  }
  for (const wchar_t* supported : SupportedLocales) {
    if (result == supported)
      return result;
  }
  return L"en-US";
}

}  // namespace client
