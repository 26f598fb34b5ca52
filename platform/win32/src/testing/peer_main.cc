// A second program on the Windows layer, for the cross-process tests: it
// opens a window with the title given on its command line and answers
// WM_COPYDATA commands (dwData):
//   0: returns the payload's FNV-1a hash in the low 32 bits and its size above;
//   1: the payload is a window handle in decimal: become its child at (5, 6);
//   2: quit;
//   3: send WM_USER + 9 with wParam 7 to the sender (wParam) and return its answer + 1.
// WM_USER + 5 returns the virtual key of the last WM_KEYDOWN it was posted.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "windows.h"

namespace {

WPARAM g_last_key = 0;

uint32_t Fnv1a(const unsigned char* data, size_t size) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) {
    hash ^= data[i];
    hash *= 16777619u;
  }
  return hash;
}

LRESULT CALLBACK PeerProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_COPYDATA: {
      auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lparam);
      const auto* bytes = static_cast<const unsigned char*>(cds->lpData);
      switch (cds->dwData) {
        case 0:
          return static_cast<LRESULT>(Fnv1a(bytes, cds->cbData)) |
                 (static_cast<LRESULT>(cds->cbData) << 32);
        case 1: {
          std::string text(reinterpret_cast<const char*>(bytes), cds->cbData);
          HWND parent = reinterpret_cast<HWND>(static_cast<LONG_PTR>(std::stoll(text)));
          SetParent(hwnd, parent);
          MoveWindow(hwnd, 5, 6, 100, 80, TRUE);
          return 1;
        }
        case 2:
          PostQuitMessage(0);
          return 1;
        case 3:
          return SendMessageW(reinterpret_cast<HWND>(wparam), WM_USER + 9, 7, 0) + 1;
      }
      return 0;
    }
    case WM_KEYDOWN:
      g_last_key = wparam;
      return 0;
    case WM_USER + 5:
      return static_cast<LRESULT>(g_last_key);
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s TITLE\n", argv[0]);
    return 2;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = PeerProc;
  wc.lpszClassName = L"Win32TestPeer";
  RegisterClassW(&wc);
  std::wstring title;
  for (const char* p = argv[1]; *p; ++p)
    title.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
  HWND hwnd = CreateWindowExW(0, L"Win32TestPeer", title.c_str(), WS_POPUP | WS_VISIBLE, 400, 400,
                              100, 80, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd)
    return 1;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
