// Common controls.
#pragma once

#include "windows.h"

typedef struct tagINITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;

#define ICC_WIN95_CLASSES 0x000000FF

// The common control classes need no set-up here; checks the structure and
// returns TRUE.
BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
