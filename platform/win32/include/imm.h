// Input-method contexts (the IMM32 subset). An X input method (a server such
// as an input-method framework's XIM front end, or libX11's own method for
// Compose and dead keys) drives the contexts: its pre-edit becomes the
// composition string and the WM_IME_* sequence of the window with the focus.
//
// Units: WCHAR is 4 bytes here, so composition strings are code points, and
// attribute indexes, clause offsets and the cursor count code points too.
// Sizes are in bytes, as on Windows (a string of n characters is
// n * sizeof(WCHAR) bytes). Converting to UTF-16 offsets is the caller's
// business (the engine counts UTF-16 units).
//
// Threads: a context belongs to the thread that owns the window it is got
// for; call these functions on that thread.
#pragma once

#include "windows.h"

// WM_IME_COMPOSITION lParam flags and ImmGetCompositionStringW indexes.
#define GCS_COMPREADSTR 0x0001
#define GCS_COMPREADATTR 0x0002
#define GCS_COMPREADCLAUSE 0x0004
#define GCS_COMPSTR 0x0008
#define GCS_COMPATTR 0x0010
#define GCS_COMPCLAUSE 0x0020
#define GCS_CURSORPOS 0x0080
#define GCS_DELTASTART 0x0100
#define GCS_RESULTREADSTR 0x0200
#define GCS_RESULTREADCLAUSE 0x0400
#define GCS_RESULTSTR 0x0800
#define GCS_RESULTCLAUSE 0x1000
#define CS_INSERTCHAR 0x2000
#define CS_NOMOVECARET 0x4000

// Composition attributes.
#define ATTR_INPUT 0x00
#define ATTR_TARGET_CONVERTED 0x01
#define ATTR_CONVERTED 0x02
#define ATTR_TARGET_NOTCONVERTED 0x03
#define ATTR_INPUT_ERROR 0x04
#define ATTR_FIXEDCONVERTED 0x05

// ImmGetCompositionStringW errors.
#define IMM_ERROR_NODATA (-1)
#define IMM_ERROR_GENERAL (-2)

// ImmNotifyIME.
#define NI_OPENCANDIDATE 0x0010
#define NI_CLOSECANDIDATE 0x0011
#define NI_SELECTCANDIDATESTR 0x0012
#define NI_CHANGECANDIDATELIST 0x0013
#define NI_COMPOSITIONSTR 0x0015
#define CPS_COMPLETE 0x0001
#define CPS_CONVERT 0x0002
#define CPS_REVERT 0x0003
#define CPS_CANCEL 0x0004

// ImmAssociateContextEx.
#define IACE_CHILDREN 0x0001
#define IACE_DEFAULT 0x0010
#define IACE_IGNORENOCONTEXT 0x0020

// WM_IME_SETCONTEXT lParam.
#define ISC_SHOWUICANDIDATEWINDOW 0x00000001
#define ISC_SHOWUICOMPOSITIONWINDOW 0x80000000
#define ISC_SHOWUIGUIDELINE 0x40000000
#define ISC_SHOWUIALLCANDIDATEWINDOW 0x0000000F
#define ISC_SHOWUIALL 0xC000000F

// Candidate and composition window styles.
#define CFS_DEFAULT 0x0000
#define CFS_RECT 0x0001
#define CFS_POINT 0x0002
#define CFS_FORCE_POSITION 0x0020
#define CFS_CANDIDATEPOS 0x0040
#define CFS_EXCLUDE 0x0080

typedef struct tagCANDIDATEFORM {
  DWORD dwIndex;
  DWORD dwStyle;
  POINT ptCurrentPos;
  RECT rcArea;
} CANDIDATEFORM, *PCANDIDATEFORM, *LPCANDIDATEFORM;

typedef struct tagCOMPOSITIONFORM {
  DWORD dwStyle;
  POINT ptCurrentPos;
  RECT rcArea;
} COMPOSITIONFORM, *PCOMPOSITIONFORM, *LPCOMPOSITIONFORM;

// The context of the window (null when the window has none); release it
// with ImmReleaseContext.
HIMC WINAPI ImmGetContext(HWND hwnd);
BOOL WINAPI ImmReleaseContext(HWND hwnd, HIMC himc);
// IACE_DEFAULT gives the window its thread's default context back; flags 0
// with a null context leave it with none (its keys then reach no input
// method); IACE_CHILDREN does the same for the window's children.
BOOL WINAPI ImmAssociateContextEx(HWND hwnd, HIMC himc, DWORD flags);
HIMC WINAPI ImmAssociateContext(HWND hwnd, HIMC himc);
// With `buffer` null or `buffer_bytes` 0: the size the data needs, in bytes
// (GCS_CURSORPOS and GCS_DELTASTART: the position itself). Otherwise the
// bytes copied, at most `buffer_bytes`, in whole units. IMM_ERROR_GENERAL for
// an unknown index or context.
LONG WINAPI ImmGetCompositionStringW(HIMC himc,
                                     DWORD index,
                                     LPVOID buffer,
                                     DWORD buffer_bytes);
// NI_COMPOSITIONSTR with CPS_COMPLETE makes the composition the result
// (WM_IME_COMPOSITION with GCS_RESULTSTR, then WM_IME_ENDCOMPOSITION, sent
// before this returns); with CPS_CANCEL it drops it (WM_IME_ENDCOMPOSITION).
// The input method starts afresh either way.
BOOL WINAPI ImmNotifyIME(HIMC himc, DWORD action, DWORD index, DWORD value);
// The candidate window is the input method's: its position (client
// coordinates of the window with the focus) reaches the input method as the
// spot location, below the excluded area for CFS_EXCLUDE.
BOOL WINAPI ImmSetCandidateWindow(HIMC himc, LPCANDIDATEFORM form);
BOOL WINAPI ImmGetCandidateWindow(HIMC himc, DWORD index, LPCANDIDATEFORM form);
BOOL WINAPI ImmSetCompositionWindow(HIMC himc, LPCOMPOSITIONFORM form);
BOOL WINAPI ImmGetCompositionWindow(HIMC himc, LPCOMPOSITIONFORM form);
BOOL WINAPI ImmGetOpenStatus(HIMC himc);
BOOL WINAPI ImmSetOpenStatus(HIMC himc, BOOL open);

#define ImmGetCompositionString ImmGetCompositionStringW
