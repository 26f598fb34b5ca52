// Shell and common-control pieces: message boxes, shell folders, the
// current directory, common-control start-up.

#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "commctrl.h"
#include "debug_output.h"
#include "direct.h"
#include "shlobj.h"
#include "win32/text.h"
#include "windows.h"

namespace win32 {
namespace {

// Message box ids beyond the ones user.h names.
constexpr int kIdAbort = 3;
constexpr int kIdRetry = 4;
constexpr int kIdIgnore = 5;
constexpr int kIdTryAgain = 10;
constexpr int kIdContinue = 11;
constexpr UINT kTypeMask = 0x0000000F;
constexpr UINT kDefaultButtonMask = 0x00000F00;

// The buttons of a message box type, left to right; empty for unknown types.
std::vector<int> Buttons(UINT type) {
  switch (type & kTypeMask) {
    case 0:  // MB_OK
      return {IDOK};
    case 1:  // MB_OKCANCEL
      return {IDOK, IDCANCEL};
    case 2:  // MB_ABORTRETRYIGNORE
      return {kIdAbort, kIdRetry, kIdIgnore};
    case 3:  // MB_YESNOCANCEL
      return {IDYES, IDNO, IDCANCEL};
    case 4:  // MB_YESNO
      return {IDYES, IDNO};
    case 5:  // MB_RETRYCANCEL
      return {kIdRetry, IDCANCEL};
    case 6:  // MB_CANCELTRYCONTINUE
      return {IDCANCEL, kIdTryAgain, kIdContinue};
    default:
      return {};
  }
}

std::string HomeDirectory() {
  const char* home = getenv("HOME");
  if (home && *home)
    return home;
  struct passwd entry;
  struct passwd* result = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &result) == 0 &&
      result && result->pw_dir && *result->pw_dir) {
    return result->pw_dir;
  }
  return std::string();
}

// An XDG base directory: the variable when it holds an absolute path, else
// the default under the home folder.
std::string BaseDirectory(const char* variable,
                          const std::string& home,
                          const char* fallback) {
  const char* value = getenv(variable);
  if (value && value[0] == '/')
    return value;
  return home + "/" + fallback;
}

// XDG_<name>_DIR from user-dirs.dirs: a shell-style line
// XDG_DOCUMENTS_DIR="$HOME/Documents", the value either absolute or starting
// with $HOME. Empty when absent or malformed.
std::string UserDirectory(const std::string& config_home,
                          const std::string& home,
                          const std::string& key) {
  std::ifstream file(config_home + "/user-dirs.dirs");
  std::string line;
  const std::string prefix = key + "=";
  std::string result;
  while (std::getline(file, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos ||
        line.compare(start, prefix.size(), prefix) != 0)
      continue;
    size_t i = start + prefix.size();
    if (i >= line.size() || line[i] != '"')
      continue;
    std::string value;
    bool closed = false;
    for (++i; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        value.push_back(line[++i]);
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value.push_back(line[i]);
      }
    }
    if (!closed)
      continue;
    const std::string kHome = "$HOME";
    if (value.compare(0, kHome.size(), kHome) == 0 &&
        (value.size() == kHome.size() || value[kHome.size()] == '/')) {
      value = home + value.substr(kHome.size());
    } else if (value.empty() || value[0] != '/') {
      continue;
    }
    result = value;  // The last assignment wins, as in the shell.
  }
  while (result.size() > 1 && result.back() == '/')
    result.pop_back();
  return result;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p.
bool CreateDirectories(const std::string& path) {
  if (path.empty() || IsDirectory(path))
    return true;
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 &&
      !CreateDirectories(path.substr(0, slash)))
    return false;
  return mkdir(path.c_str(), 0755) == 0 ||
         (errno == EEXIST && IsDirectory(path));
}

// The folder of a CSIDL, or empty when it cannot be had.
std::string FolderPath(int folder, DWORD flags, bool* known) {
  *known = true;
  std::string home = HomeDirectory();
  if (home.empty())
    return std::string();
  std::string config_home = BaseDirectory("XDG_CONFIG_HOME", home, ".config");
  bool current = flags != SHGFP_TYPE_DEFAULT;
  switch (folder) {
    case CSIDL_PERSONAL: {
      std::string path =
          current ? UserDirectory(config_home, home, "XDG_DOCUMENTS_DIR") : "";
      return path.empty() ? home + "/Documents" : path;
    }
    case CSIDL_DESKTOPDIRECTORY: {
      std::string path =
          current ? UserDirectory(config_home, home, "XDG_DESKTOP_DIR") : "";
      return path.empty() ? home + "/Desktop" : path;
    }
    case CSIDL_APPDATA:
      return config_home;
    case CSIDL_LOCAL_APPDATA:
      return BaseDirectory("XDG_DATA_HOME", home, ".local/share");
    case CSIDL_PROFILE:
      return home;
    default:
      *known = false;
      return std::string();
  }
}

}  // namespace
}  // namespace win32

int WINAPI MessageBoxW(HWND hwnd, LPCWSTR text, LPCWSTR caption, UINT type) {
  std::vector<int> buttons = win32::Buttons(type);
  if (buttons.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string line =
      "MessageBox: " + win32::WideToUtf8(caption ? caption : L"Error") + ": " +
      win32::WideToUtf8(text ? text : L"") + "\n";
  // Said once when the debug output is standard error itself.
  bool to_standard_error = !win32::DebugOutputIsStandardError();
  win32::WriteDebugOutput(line);
  if (to_standard_error)
    win32::WriteFully(STDERR_FILENO, line.data(), line.size());
  size_t default_button = (type & win32::kDefaultButtonMask) >> 8;
  return buttons[default_button < buttons.size() ? default_button : 0];
}

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  // The controls are drawn by this layer's own window classes, which need
  // no registration step; only the structure is checked.
  if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

HRESULT WINAPI SHGetFolderPathW(HWND owner,
                                int folder,
                                HANDLE token,
                                DWORD flags,
                                LPWSTR path) {
  if (!path)
    return E_INVALIDARG;
  path[0] = L'\0';
  bool known = false;
  std::string folder_path =
      win32::FolderPath(folder & ~CSIDL_FLAG_MASK, flags, &known);
  if (!known)
    return E_INVALIDARG;
  if (folder_path.empty())
    return E_FAIL;
  if (!win32::IsDirectory(folder_path)) {
    if (!(folder & CSIDL_FLAG_CREATE) ||
        !win32::CreateDirectories(folder_path)) {
      return E_FAIL;
    }
  }
  std::wstring wide = win32::Utf8ToWide(folder_path);
  if (wide.size() >= MAX_PATH)
    return E_FAIL;
  std::copy(wide.begin(), wide.end(), path);
  path[wide.size()] = L'\0';
  return S_OK;
}

char* _getcwd(char* buffer, int size) {
  if (!buffer) {
    char* cwd = getcwd(nullptr, 0);
    if (cwd && size > 0 && strlen(cwd) + 1 < static_cast<size_t>(size)) {
      char* grown = static_cast<char*>(realloc(cwd, static_cast<size_t>(size)));
      if (grown)
        cwd = grown;
    }
    return cwd;
  }
  if (size <= 0) {
    errno = EINVAL;
    return nullptr;
  }
  return getcwd(buffer, static_cast<size_t>(size));
}
