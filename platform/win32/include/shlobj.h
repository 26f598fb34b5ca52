// Shell folders, from the XDG user directories.
#pragma once

#include "windows.h"

#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYDOCUMENTS CSIDL_PERSONAL
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_APPDATA 0x001A
#define CSIDL_LOCAL_APPDATA 0x001C
#define CSIDL_PROFILE 0x0028
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_MASK 0xFF00

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// Writes the folder's path (at most MAX_PATH characters with the NUL) into
// `path`. CSIDL_PERSONAL is XDG_DOCUMENTS_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), else ~/Documents;
// CSIDL_DESKTOPDIRECTORY likewise XDG_DESKTOP_DIR or ~/Desktop;
// CSIDL_APPDATA is $XDG_CONFIG_HOME, CSIDL_LOCAL_APPDATA $XDG_DATA_HOME,
// CSIDL_PROFILE the home folder. With CSIDL_FLAG_CREATE a missing folder is
// created. S_OK; E_FAIL when the folder does not exist or cannot be had;
// E_INVALIDARG for other folders. `owner` and `token` are not used.
HRESULT WINAPI SHGetFolderPathW(HWND owner,
                                int folder,
                                HANDLE token,
                                DWORD flags,
                                LPWSTR path);
