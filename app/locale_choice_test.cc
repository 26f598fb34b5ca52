#include "app/locale_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace client {
namespace {

TEST(LocaleChoiceTest, FollowsTheProcessLocale) {
  struct Case {
    const char* locale;
    const wchar_t* expected;
  } cases[] = {
      {"pt_BR.UTF-8", L"pt-BR"}, {"pt_PT.UTF-8", L"pt-PT"}, {"zh_TW.UTF-8", L"zh-TW"},
      {"zh_CN.UTF-8", L"zh-CN"}, {"en_GB.UTF-8", L"en-GB"}, {"en_US.UTF-8", L"en-US"},
      // Not in the table: English with Australia, and Afrikaans.
      {"en_AU.UTF-8", L"en-US"}, {"af_ZA.UTF-8", L"en-US"},
      // Languages other than en, pt and zh are never combined with a country,
      // so Spanish is "es" and never "es-419".
      {"de_AT.UTF-8", L"de"},    {"de_DE.UTF-8", L"de"},    {"es_MX.UTF-8", L"es"},
      {"ja_JP.UTF-8", L"ja"},    {"C", L"en-US"},
  };
  const char* saved = getenv("LC_ALL");
  std::string saved_value = saved ? saved : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    setenv("LC_ALL", c.locale, 1);
    EXPECT_EQ(ChooseLocale(), c.expected);
  }
  if (saved)
    setenv("LC_ALL", saved_value.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

TEST(LocaleChoiceTest, TableHasTheEnginesPacksInOrder) {
  EXPECT_STREQ(SupportedLocales[0], L"am");
  EXPECT_STREQ(SupportedLocales[12], L"es-419");
  EXPECT_STREQ(SupportedLocales[36], L"pt-BR");
  EXPECT_STREQ(SupportedLocales[52], L"zh-TW");
}

}  // namespace
}  // namespace client
