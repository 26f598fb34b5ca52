/*
 * Exercises the platform layer's locale support through the Windows calls a program would make.
 * Each case sets LC_ALL, LC_MESSAGES and LANG, then checks what GetUserDefaultLangID,
 * GetUserDefaultLCID and GetLocaleInfoW report. Further tests check that table pairs map to their
 * Windows ids and back, that pairs outside the table get ids that stay the same, and that
 * GetLocaleInfoW keeps its buffer and error rules. A last test covers how ParsePosixLocale splits
 * POSIX names. The fixture saves the three variables before each test and restores them
 * afterwards, so cases can change them freely; the expected results change with them, so the layer
 * must see each new setting.
 */
#include "locale_table.h"

#include <stdlib.h>

#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "win32/text.h"
#include "windows.h"

namespace win32 {
namespace {

// Sets the three locale variables for one test and puts them back after.
class LocaleTest : public ::testing::Test {
 protected:
  // The order is the precedence ProcessLocaleString uses; saved_, SetLocale and the case tables
  // all index the variables by these same positions.
  static constexpr const char* kVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

  // Keeps nullopt for an unset variable, not an empty string, so TearDown can tell "unset" from
  // "set to empty" and put back exactly what was there.
  void SetUp() override {
    for (size_t i = 0; i < 3; ++i) {
      const char* value = getenv(kVariables[i]);
      saved_[i] = value ? std::optional<std::string>(value) : std::nullopt;
    }
  }
  // Without this the last case's LANG and friends would leak into later tests and into the rest of
  // the test binary.
  void TearDown() override {
    for (size_t i = 0; i < 3; ++i) {
      if (saved_[i])
        setenv(kVariables[i], saved_[i]->c_str(), 1);
      else
        unsetenv(kVariables[i]);
    }
  }

  // A nullptr unsets the variable while any string, including "", sets it; the cases use "" to
  // check that an empty higher-priority variable is skipped over.
  void SetLocale(const char* lc_all,
                 const char* lc_messages,
                 const char* lang) {
    const char* values[] = {lc_all, lc_messages, lang};
    for (size_t i = 0; i < 3; ++i) {
      if (values[i])
        setenv(kVariables[i], values[i], 1);
      else
        unsetenv(kVariables[i]);
    }
  }

  // The count GetLocaleInfoW returns includes the terminating NUL, so "pt" comes back as written
  // == 3 with buffer "pt\0" and a result of length 2. A failed call yields "?", so the comparison
  // after it fails with a visible value instead of reading an unset buffer.
  static std::wstring Info(LCID lcid, LCTYPE type) {
    WCHAR buffer[100];
    int written = GetLocaleInfoW(lcid, type, buffer, 100);
    EXPECT_GT(written, 0) << "error " << GetLastError();
    if (written <= 0)
      return L"?";
    EXPECT_EQ(buffer[written - 1], L'\0');
    return std::wstring(buffer, static_cast<size_t>(written - 1));
  }

  std::optional<std::string> saved_[3];
};

TEST_F(LocaleTest, UserDefaultFromEnvironment) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const wchar_t* language;
    const wchar_t* country;
    LANGID id;
  };
  // Each row is LC_ALL, LC_MESSAGES, LANG, then the expected answers. Row 3: LC_ALL zh_TW wins
  // over LANG de_DE. Row 4: an empty LC_ALL is passed over, so LANG zh_CN decides. "no" is
  // reported as "nb", and "C", "POSIX" or nothing set all give en-US.
  const Case cases[] = {
      {nullptr, nullptr, "pt_BR.UTF-8", L"pt", L"BR", 0x0416},
      {nullptr, nullptr, "pt_PT.UTF-8", L"pt", L"PT", 0x0816},
      {"zh_TW.UTF-8", nullptr, "de_DE.UTF-8", L"zh", L"TW", 0x0404},
      {"", nullptr, "zh_CN.GB18030", L"zh", L"CN", 0x0804},
      {nullptr, "en_AU.UTF-8", "fr_FR.UTF-8", L"en", L"AU", 0x0C09},
      {nullptr, "", "en_GB", L"en", L"GB", 0x0809},
      {nullptr, nullptr, "de_AT@euro", L"de", L"AT", 0x0C07},
      {nullptr, nullptr, "af_ZA.UTF-8", L"af", L"ZA", 0x0436},
      {nullptr, nullptr, "es_MX.UTF-8", L"es", L"MX", 0x080A},
      {nullptr, nullptr, "es_ES.UTF-8", L"es", L"ES", 0x0C0A},
      {nullptr, nullptr, "de", L"de", L"DE", 0x0407},
      {nullptr, nullptr, "no_NO.UTF-8", L"nb", L"NO", 0x0414},
      {nullptr, nullptr, "C", L"en", L"US", 0x0409},
      {nullptr, nullptr, "C.UTF-8", L"en", L"US", 0x0409},
      {"POSIX", nullptr, "ja_JP.UTF-8", L"en", L"US", 0x0409},
      {nullptr, nullptr, nullptr, L"en", L"US", 0x0409},
  };
  for (const Case& c : cases) {
    // Labels any failure with the three variable values, "-" standing for unset, since the loop
    // otherwise gives no hint which row failed.
    SCOPED_TRACE(std::string(c.lc_all ? c.lc_all : "-") + " " +
                 (c.lc_messages ? c.lc_messages : "-") + " " +
                 (c.lang ? c.lang : "-"));
    SetLocale(c.lc_all, c.lc_messages, c.lang);
    LANGID id = GetUserDefaultLangID();
    EXPECT_EQ(id, c.id);
    // The expected LCID is the bare LANGID, which means a sort id of SORT_DEFAULT (zero).
    EXPECT_EQ(GetUserDefaultLCID(), static_cast<LCID>(c.id));
    EXPECT_EQ(Info(id, LOCALE_SISO639LANGNAME), c.language);
    EXPECT_EQ(Info(id, LOCALE_SISO3166CTRYNAME), c.country);
    EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME), c.language);
    // LOCALE_NOUSEROVERRIDE is ORed into the type; the country must still come back, so the flag
    // must be accepted and not change the answer.
    EXPECT_EQ(Info(LOCALE_USER_DEFAULT,
                   LOCALE_SISO3166CTRYNAME | LOCALE_NOUSEROVERRIDE),
              c.country);
    // LOCALE_SNAME joins the two codes with a hyphen, for example "pt" and "BR" give "pt-BR".
    EXPECT_EQ(Info(id, LOCALE_SNAME),
              std::wstring(c.language) + L"-" + c.country);
  }
}

// Goes in both directions for each pair: LangIdForLocale must give the listed id, and
// GetLocaleInfoW on that id must give the same two codes back. "fil" checks a three-letter
// language code.
TEST_F(LocaleTest, TableIdsRoundTrip) {
  const struct {
    const char* language;
    const char* country;
    LANGID id;
  } cases[] = {
      {"en", "US", 0x0409}, {"en", "GB", 0x0809}, {"en", "AU", 0x0C09},
      {"pt", "BR", 0x0416}, {"pt", "PT", 0x0816}, {"zh", "CN", 0x0804},
      {"zh", "TW", 0x0404}, {"de", "DE", 0x0407}, {"fr", "FR", 0x040C},
      {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A}, {"ja", "JP", 0x0411},
      {"ko", "KR", 0x0412}, {"af", "ZA", 0x0436}, {"ru", "RU", 0x0419},
      {"it", "IT", 0x0410}, {"nl", "NL", 0x0413}, {"fil", "PH", 0x0464},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + "-" + c.country);
    EXPECT_EQ(LangIdForLocale({c.language, c.country}), c.id);
    // MAKELCID with SORT_DEFAULT gives the same value as the bare id, so the language check goes
    // through the LCID form while the country check passes the id directly.
    EXPECT_EQ(Info(MAKELCID(c.id, SORT_DEFAULT), LOCALE_SISO639LANGNAME),
              Utf8ToWide(c.language));
    EXPECT_EQ(Info(c.id, LOCALE_SISO3166CTRYNAME), Utf8ToWide(c.country));
  }
}

// Ids made up for pairs outside the table must be stable between calls, distinct between
// countries, and still answer GetLocaleInfoW with the codes they stand for.
TEST_F(LocaleTest, PairsMissingFromTheTableGetStableIds) {
  // A known language in another country: a user-defined sub-language of it.
  SetLocale(nullptr, nullptr, "pt_AO.UTF-8");
  LANGID angola = GetUserDefaultLangID();
  EXPECT_EQ(PRIMARYLANGID(angola), PRIMARYLANGID(0x0416));
  // A sub-language of 0x20 or above keeps Portuguese as the primary language while staying apart
  // from the sub-language ids Windows itself defines.
  EXPECT_GE(SUBLANGID(angola), 0x20);
  EXPECT_EQ(GetUserDefaultLangID(), angola);
  EXPECT_EQ(Info(angola, LOCALE_SISO639LANGNAME), L"pt");
  EXPECT_EQ(Info(angola, LOCALE_SISO3166CTRYNAME), L"AO");

  SetLocale(nullptr, nullptr, "pt_MZ.UTF-8");
  LANGID mozambique = GetUserDefaultLangID();
  EXPECT_NE(mozambique, angola);
  EXPECT_EQ(Info(mozambique, LOCALE_SISO3166CTRYNAME), L"MZ");
  // Angola is asked again after Mozambique got its id, to show that assigning a second made-up id
  // does not overwrite the first.
  EXPECT_EQ(Info(angola, LOCALE_SISO3166CTRYNAME), L"AO");

  // An unknown language: a user-defined language id, shared by its countries.
  SetLocale(nullptr, nullptr, "qq_XX.UTF-8");
  LANGID qq_xx = GetUserDefaultLangID();
  // An unknown language gets a primary id of 0x200 or above; qq-YY then has to share that primary
  // id with qq-XX under a different id, and asking for qq-XX again must return the first id.
  EXPECT_GE(PRIMARYLANGID(qq_xx), 0x200);
  EXPECT_EQ(Info(qq_xx, LOCALE_SISO639LANGNAME), L"qq");
  EXPECT_EQ(Info(qq_xx, LOCALE_SISO3166CTRYNAME), L"XX");
  LANGID qq_yy = LangIdForLocale({"qq", "YY"});
  EXPECT_NE(qq_yy, qq_xx);
  EXPECT_EQ(PRIMARYLANGID(qq_yy), PRIMARYLANGID(qq_xx));
  EXPECT_EQ(Info(qq_yy, LOCALE_SISO3166CTRYNAME), L"YY");
  EXPECT_EQ(LangIdForLocale({"qq", "XX"}), qq_xx);

  // A language alone that the table does not know keeps an empty country.
  LANGID qq = LangIdForLocale(ParsePosixLocale("qq"));
  EXPECT_EQ(Info(qq, LOCALE_SISO639LANGNAME), L"qq");
  EXPECT_EQ(Info(qq, LOCALE_SISO3166CTRYNAME), L"");
  EXPECT_EQ(Info(qq, LOCALE_SNAME), L"qq");
}

// With pt_BR set, the language is "pt": a size of 0 returns the needed 3 (two characters and the
// NUL) whether or not a buffer is passed, and writes nothing into it.
TEST_F(LocaleTest, BufferContract) {
  SetLocale(nullptr, nullptr, "pt_BR.UTF-8");
  WCHAR buffer[8] = {L'x', L'x', L'x', L'x'};
  EXPECT_EQ(
      GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, nullptr, 0),
      3);
  EXPECT_EQ(
      GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, buffer, 0),
      3);
  EXPECT_EQ(buffer[0], L'x');  // Size 0 writes nothing.

  // Error codes are cleared before each failing call, so each check sees the code that call set. A
  // buffer of 2 cannot hold the 3 needed, so the call returns 0.
  SetLastError(0);
  EXPECT_EQ(
      GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, buffer, 2),
      0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  // Exactly 3 characters are enough for "BR" and its NUL, and the call returns the count written.
  EXPECT_EQ(
      GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO3166CTRYNAME, buffer, 3),
      3);
  EXPECT_EQ(std::wstring(buffer), L"BR");

  SetLastError(0);
  // LOCALE_SLANGUAGE is a type the layer does not answer, reported as invalid flags, not as a bad
  // parameter.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, 0x0002 /* LOCALE_SLANGUAGE */,
                           buffer, 8),
            0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  SetLastError(0);
  // An id the table holds no locale for is reported as ERROR_INVALID_PARAMETER. So is a null
  // buffer with a nonzero size, in the call after it.
  EXPECT_EQ(GetLocaleInfoW(0x7777, LOCALE_SISO639LANGNAME, buffer, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_EQ(
      GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, nullptr, 8),
      0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Case is normalised (language lower case, country upper case), "_" and "-" are both accepted, and
// anything after "." or "@" is dropped. A bare "zh" or "es" gets the table's default country, and
// the old code "iw" comes back as "he".
TEST(LocaleParseTest, PosixNames) {
  struct Case {
    const char* value;
    const char* language;
    const char* country;
  };
  const Case cases[] = {
      {"pt_BR.UTF-8", "pt", "BR"}, {"sr_RS@latin", "sr", "RS"},
      {"en-gb", "en", "GB"},       {"EN_us.ISO-8859-1", "en", "US"},
      {"POSIX", "en", "US"},       {"", "en", "US"},
      {"zh", "zh", "TW"},          {"es", "es", "ES"},
      {"iw_IL", "he", "IL"},
  };
  for (const Case& c : cases) {
    LocaleName name = ParsePosixLocale(c.value);
    EXPECT_EQ(name.language, c.language) << c.value;
    EXPECT_EQ(name.country, c.country) << c.value;
  }
}

}  // namespace
}  // namespace win32
