// The GDI subset: device contexts, device caps, brushes, regions, fonts.
//
// Handles: brushes, regions and fonts may be used from any thread until
// DeleteObject; stock objects (GetStockObject, GetSysColorBrush) live for the
// whole process and DeleteObject leaves them alone. A device context belongs to
// the thread that called GetDC: it draws through that thread's X connection,
// and drawing calls from other threads fail. A stale or deleted handle makes
// a call fail (FALSE, null, ERROR); it never reaches freed memory.
#pragma once

#include "win32/base_types.h"

#define RGB(r, g, b) \
  ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

// Device caps.
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define LOGPIXELSX 88
#define LOGPIXELSY 90

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

// System colours. A window class may also name one as its background brush
// with (HBRUSH)(COLOR_xxx + 1); FillRect accepts that form.
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_DESKTOP COLOR_BACKGROUND
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_HOTLIGHT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28
#define COLOR_MENUHILIGHT 29
#define COLOR_MENUBAR 30

// Object types (GetObjectType).
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6
#define OBJ_REGION 8

// SelectObject's answer when selecting a region fails.
#define HGDI_ERROR ((HGDIOBJ)(LONG_PTR)-1)

// Brush styles.
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL

typedef struct tagLOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
} LOGBRUSH, *PLOGBRUSH, *LPLOGBRUSH;

// Regions.
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// Fonts.
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0
#define FF_DONTCARE (0 << 4)
#define LF_FACESIZE 32

typedef struct tagLOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;
typedef LOGFONTW LOGFONT;

// A window DC draws on the window's X window in client coordinates; the
// null window gives the screen (the root window). Released with ReleaseDC on
// the thread that got it.
HDC WINAPI GetDC(HWND hwnd);
int WINAPI ReleaseDC(HWND hwnd, HDC hdc);
HWND WINAPI WindowFromDC(HDC hdc);
int WINAPI GetDeviceCaps(HDC hdc, int index);

HBRUSH WINAPI CreateSolidBrush(COLORREF color);
HGDIOBJ WINAPI GetStockObject(int index);
HBRUSH WINAPI GetSysColorBrush(int index);
DWORD WINAPI GetSysColor(int index);
BOOL WINAPI DeleteObject(HGDIOBJ object);
// Brushes and fonts become the DC's current ones (the previous one is
// returned); a region becomes the DC's clip region (a copy is taken, the
// answer is the region type cast to HGDIOBJ, or HGDI_ERROR).
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ object);
// Fills on the X server at once (the request is flushed); the brush is a
// brush handle or (HBRUSH)(COLOR_xxx + 1). Answers 0 when the window is gone.
int WINAPI FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
DWORD WINAPI GetObjectType(HGDIOBJ object);
// LOGBRUSH for brushes, LOGFONTW for fonts; with a null buffer, the size.
// No plain GetObject macro: it would rename engine methods of that name.
int WINAPI GetObjectW(HGDIOBJ object, int size, LPVOID buffer);

HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom);
HRGN WINAPI CreateRectRgnIndirect(const RECT* rect);
int WINAPI CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode);
BOOL WINAPI SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
BOOL WINAPI PtInRegion(HRGN rgn, int x, int y);
int WINAPI GetRgnBox(HRGN rgn, LPRECT rect);
int WINAPI OffsetRgn(HRGN rgn, int dx, int dy);
BOOL WINAPI EqualRgn(HRGN a, HRGN b);

HFONT WINAPI CreateFontW(int height, int width, int escapement, int orientation, int weight,
                         DWORD italic, DWORD underline, DWORD strike_out, DWORD char_set,
                         DWORD out_precision, DWORD clip_precision, DWORD quality,
                         DWORD pitch_and_family, LPCWSTR face_name);
#define CreateFont CreateFontW
HFONT WINAPI CreateFontIndirectW(const LOGFONTW* font);
#define CreateFontIndirect CreateFontIndirectW

// For the WGL layer (platform/gl): what a window DC draws on. `display` is the
// Display* of the thread that made the DC (valid while that thread lives);
// `drawable` is the X window; `visual_id` its X visual.
namespace win32 {
struct DeviceContextTarget {
  void* display = nullptr;
  unsigned long drawable = 0;
  int screen = 0;
  unsigned long visual_id = 0;
  HWND hwnd = nullptr;
  DWORD thread_id = 0;
};
// False for stale handles.
bool GetDeviceContextTarget(HDC hdc, DeviceContextTarget* target);
}  // namespace win32
