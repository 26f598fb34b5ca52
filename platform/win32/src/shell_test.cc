/*
 * Tests SHGetFolderPathW, _getcwd and MessageBoxW against a real filesystem and environment.
 * FolderTest gives each test a fresh home from mkdtemp, points HOME at it and unsets
 * XDG_CONFIG_HOME, then restores both and deletes the folder afterwards. Tests write
 * user-dirs.dirs contents through WriteUserDirs and read the documents folder through Documents,
 * which always asks for the folder to be created. The message box test captures the debug output
 * to check both the chosen button and the logged line.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "direct.h"
#include "gtest/gtest.h"
#include "shlobj.h"
#include "win32/text.h"
#include "win32/testing.h"
#include "windows.h"

namespace {

// A path that exists but is a file counts as false here.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A temporary home folder; HOME and XDG_CONFIG_HOME are put back after.
class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Save("HOME", &home_saved_);
    Save("XDG_CONFIG_HOME", &config_saved_);
    // mkdtemp rewrites the XXXXXX in place, so pattern holds the created path afterwards.
    char pattern[] = "/tmp/quillon-home-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    setenv("HOME", home_.c_str(), 1);
    // With the variable unset, the config home falls back to home_ + "/.config", where most tests
    // write user-dirs.dirs.
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    Restore("HOME", home_saved_);
    Restore("XDG_CONFIG_HOME", config_saved_);
    std::string command = "rm -rf '" + home_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  // std::nullopt records an unset variable, so Restore unsets it instead of setting it to an empty
  // string.
  static void Save(const char* name, std::optional<std::string>* slot) {
    const char* value = getenv(name);
    *slot = value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void Restore(const char* name,
                      const std::optional<std::string>& value) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }

  void WriteUserDirs(const std::string& config_dir,
                     const std::string& content) {
    std::string command = "mkdir -p '" + config_dir + "'";
    ASSERT_EQ(system(command.c_str()), 0);
    // The temporary ofstream is flushed and closed at the end of this statement, before any lookup
    // reads the file.
    std::ofstream(config_dir + "/user-dirs.dirs") << content;
  }

  // The documents folder as SHGetFolderPathW gives it, created.
  std::string Documents(HRESULT* result = nullptr) {
    WCHAR path[MAX_PATH];
    // CSIDL_FLAG_CREATE makes a missing folder be created, and SHGFP_TYPE_CURRENT lets
    // user-dirs.dirs be consulted.
    HRESULT hr = SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE,
                                  nullptr, SHGFP_TYPE_CURRENT, path);
    if (result)
      *result = hr;
    return hr == S_OK ? win32::WideToUtf8(path) : std::string();
  }

  std::string home_;
  std::optional<std::string> home_saved_;
  std::optional<std::string> config_saved_;
};

TEST_F(FolderTest, DefaultDocumentsFolderIsCreatedOnRequest) {
  WCHAR path[MAX_PATH];
  // Without CSIDL_FLAG_CREATE a missing folder makes the call fail, and nothing is created.
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr,
                             SHGFP_TYPE_CURRENT, path),
            E_FAIL);
  EXPECT_FALSE(IsDirectory(home_ + "/Documents"));
  EXPECT_EQ(Documents(), home_ + "/Documents");
  EXPECT_TRUE(IsDirectory(home_ + "/Documents"));
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr,
                             SHGFP_TYPE_CURRENT, path),
            S_OK);
  EXPECT_EQ(win32::WideToUtf8(path), home_ + "/Documents");
}

TEST_F(FolderTest, UserDirsFile) {
  // The file exercises a comment line, leading blanks, escaped quotes, a trailing slash that is
  // stripped, and a longer key that merely begins with XDG_DOCUMENTS_DIR and must not match.
  WriteUserDirs(home_ + "/.config",
                "# written by xdg-user-dirs-update\n"
                "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n"
                "  XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"/deep/\"\n"
                "XDG_DOCUMENTS_DIRX=\"$HOME/wrong\"\n");
  EXPECT_EQ(Documents(), home_ + "/My \"Docs\"/deep");
  EXPECT_TRUE(IsDirectory(home_ + "/My \"Docs\"/deep"));

  // The default location ignores the file.
  WCHAR path[MAX_PATH];
  // SHGFP_TYPE_DEFAULT skips user-dirs.dirs, so the plain Documents folder under home is returned.
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE,
                             nullptr, SHGFP_TYPE_DEFAULT, path),
            S_OK);
  EXPECT_EQ(win32::WideToUtf8(path), home_ + "/Documents");
}

TEST_F(FolderTest, ConfigHomeAndAbsolutePaths) {
  std::string config = home_ + "/elsewhere";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  WriteUserDirs(config, "XDG_DOCUMENTS_DIR=\"" + home_ + "/absolute docs\"\n");
  EXPECT_EQ(Documents(), home_ + "/absolute docs");

  // Values that are neither absolute nor under $HOME are ignored.
  WriteUserDirs(
      config,
      "XDG_DOCUMENTS_DIR=\"relative/docs\"\nXDG_DOCUMENTS_DIR=\"$HOMEX/x\"\n");
  // "relative/docs" is not absolute, and "$HOMEX" is not $HOME followed by a slash or the end, so
  // both lines are skipped and the default is used.
  EXPECT_EQ(Documents(), home_ + "/Documents");

  // "$HOME/" alone is the home folder itself.
  WriteUserDirs(config, "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
  // "$HOME/" expands to home_ plus a slash, and the trailing slash is then removed.
  EXPECT_EQ(Documents(), home_);
}

TEST_F(FolderTest, Failures) {
  WCHAR path[MAX_PATH];
  // An id the folder lookup does not handle gives E_INVALIDARG rather than E_FAIL.
  EXPECT_EQ(
      SHGetFolderPathW(nullptr, 0x0063, nullptr, SHGFP_TYPE_CURRENT, path),
      E_INVALIDARG);
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr,
                             SHGFP_TYPE_CURRENT, nullptr),
            E_INVALIDARG);

  // A path that does not fit MAX_PATH.
  WriteUserDirs(home_ + "/.config",
                "XDG_DOCUMENTS_DIR=\"$HOME/" + std::string(300, 'd') + "\"\n");
  // More than 300 characters after home cannot fit in MAX_PATH (260) wide characters, so the call
  // returns E_FAIL.
  HRESULT result = S_OK;
  Documents(&result);
  EXPECT_EQ(result, E_FAIL);

  // A file in the way cannot become the folder.
  WriteUserDirs(home_ + "/.config", "XDG_DOCUMENTS_DIR=\"$HOME/file\"\n");
  // mkdir reports EEXIST for the existing file, but it is not a directory, so creation fails.
  std::ofstream(home_ + "/file") << "x";
  Documents(&result);
  EXPECT_EQ(result, E_FAIL);
}

TEST_F(FolderTest, OtherFolders) {
  WCHAR path[MAX_PATH];
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr,
                             SHGFP_TYPE_CURRENT, path),
            S_OK);
  EXPECT_EQ(win32::WideToUtf8(path), home_);
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE,
                             nullptr, SHGFP_TYPE_CURRENT, path),
            S_OK);
  EXPECT_EQ(win32::WideToUtf8(path), home_ + "/.config");
  ASSERT_EQ(
      SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY | CSIDL_FLAG_CREATE,
                       nullptr, SHGFP_TYPE_CURRENT, path),
      S_OK);
  EXPECT_EQ(win32::WideToUtf8(path), home_ + "/Desktop");
}

TEST(GetCwdTest, CurrentDirectory) {
  char expected[4096];
  ASSERT_NE(getcwd(expected, sizeof(expected)), nullptr);
  char buffer[MAX_PATH * 4];
  ASSERT_EQ(_getcwd(buffer, sizeof(buffer)), buffer);
  EXPECT_STREQ(buffer, expected);

  char small[2];
  // A two-byte buffer fits only a one-character path, so this depends on the working directory
  // being longer than "/".
  EXPECT_EQ(_getcwd(small, sizeof(small)), nullptr);
  // A non-null buffer with size 0 is rejected with EINVAL.
  EXPECT_EQ(_getcwd(buffer, 0), nullptr);

  // A null buffer makes getcwd allocate the string, which the caller must release with free.
  char* allocated = _getcwd(nullptr, 0);
  ASSERT_NE(allocated, nullptr);
  EXPECT_STREQ(allocated, expected);
  free(allocated);
}

TEST(MessageBoxTest, AnswersTheDefaultButtonAndSaysWhat) {
  struct Case {
    UINT type;
    int answer;
  };
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_ICONERROR, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_YESNO, IDYES},
      {MB_YESNO | 0x100 /* MB_DEFBUTTON2 */, IDNO},
      {0x3 /* MB_YESNOCANCEL */ | 0x200 /* MB_DEFBUTTON3 */, IDCANCEL},
      {0x5 /* MB_RETRYCANCEL */, 4 /* IDRETRY */},
  };
  for (const Case& c : cases) {
    win32::testing::ScopedDebugOutputCapture capture;
    EXPECT_EQ(
        MessageBoxW(nullptr, L"OLE initialization failed.", L"Quillön", c.type),
        c.answer)
        << c.type;
    EXPECT_EQ(capture.text(),
              "MessageBox: Quillön: OLE initialization failed.\n");
  }
  win32::testing::ScopedDebugOutputCapture capture;
  // Type 0xF matches no button set, so MessageBoxW returns 0 before writing any output.
  EXPECT_EQ(MessageBoxW(nullptr, L"x", nullptr, 0xF), 0);
  EXPECT_EQ(capture.text(), "");
}

}  // namespace
