/*
 * Sends synthetic keyboard and pointer input to the X server through the XTest extension. Every
 * entry point returns false with a message in `error` on failure, and returns true once its events
 * have been sent and XSync has flushed them. InjectKey parses a "mod+mod+key" combination,
 * resolves each name to a keycode, presses the modifiers, taps the key and then releases the
 * modifiers in reverse order. InjectText types a string by calling InjectKey once per character.
 * InjectClick moves the pointer first with InjectMove and then presses and releases a button.
 */
#include "win32/input_injection.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

#include "x11_internal.h"

namespace win32 {
namespace {

// Returns the calling thread's display, but only if the server offers XTest, so every fake-event
// call after this has a server that understands it.
Display* InjectionDisplay(std::string* error) {
  Display* d = ThreadDisplay();
  if (!d) {
    *error = "x11: no display";
    return nullptr;
  }
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) {
    *error = "x11: the display has no XTest extension";
    return nullptr;
  }
  return d;
}

// Resolves a key name to a keycode and reports whether Shift must be held to get that keysym.
bool KeysymToCode(Display* d, const std::string& name, KeyCode* code, bool* needs_shift,
                  std::string* error) {
  KeySym keysym = XStringToKeysym(name.c_str());
  if (keysym == NoSymbol) {
    *error = "x11: unknown key name \"" + name + "\"";
    return false;
  }
  *code = XKeysymToKeycode(d, keysym);
  if (!*code) {
    *error = "x11: no key produces \"" + name + "\"";
    return false;
  }
  // A keysym on the shifted level needs Shift held.
  *needs_shift = XkbKeycodeToKeysym(d, *code, 0, 0) != keysym &&
                 XkbKeycodeToKeysym(d, *code, 0, 1) == keysym;
  return true;
}

}  // namespace

bool InjectKey(const std::string& combination, std::string* error) {
  Display* d = InjectionDisplay(error);
  if (!d)
    return false;
  std::vector<std::string> parts;
  size_t start = 0;
  // Splits on '+', but a '+' that is the last character ends the split and becomes the key itself.
  // "ctrl++" gives ["ctrl", "+"], and an empty combination gives one empty part, which fails in
  // the key lookup.
  while (true) {
    size_t plus = combination.find('+', start);
    if (plus == std::string::npos || plus == combination.size() - 1) {
      parts.push_back(combination.substr(start));
      break;
    }
    parts.push_back(combination.substr(start, plus - start));
    start = plus + 1;
  }
  std::vector<KeyCode> modifiers;
  // Every part except the last must be a modifier name. They are matched in lower case only, so
  // "Ctrl" is rejected.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string m = parts[i];
    const char* name = m == "ctrl" ? "Control_L" : m == "shift" ? "Shift_L" : m == "alt" ? "Alt_L"
                                                                 : m == "super" ? "Super_L"
                                                                                 : nullptr;
    if (!name) {
      *error = "x11: unknown modifier \"" + m + "\"";
      return false;
    }
    modifiers.push_back(XKeysymToKeycode(d, XStringToKeysym(name)));
  }
  KeyCode code;
  bool needs_shift = false;
  if (!KeysymToCode(d, parts.back(), &code, &needs_shift, error))
    return false;
  // Shift needed by the key's level is appended last, so it goes down after the named modifiers
  // and comes up first.
  if (needs_shift)
    modifiers.push_back(XKeysymToKeycode(d, XK_Shift_L));
  for (KeyCode m : modifiers)
    XTestFakeKeyEvent(d, m, True, CurrentTime);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  // Releasing in reverse order undoes the presses symmetrically, so no modifier stays down after
  // the key tap.
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
    XTestFakeKeyEvent(d, *it, False, CurrentTime);
  // Flushes the fake events to the server and waits, so they are delivered before the function
  // returns.
  XSync(d, False);
  return true;
}

// Each character is sent as its own InjectKey call. A failure partway stops at once, and the
// characters already typed stay typed.
bool InjectText(const std::string& text, std::string* error) {
  for (char c : text) {
    std::string name;
    if (c == ' ')
      name = "space";
    else if (c == '\n')
      name = "Return";
    else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      name = std::string(1, c);
    else {
      // Punctuation by its keysym name (the Latin-1 keysyms equal the code).
      const char* keysym_name = XKeysymToString(static_cast<KeySym>(static_cast<unsigned char>(c)));
      // The byte is read as unsigned, so bytes above 0x7F look up keysyms 0x80–0xFF and are not
      // sign-extended into huge values.
      if (!keysym_name) {
        *error = std::string("x11: cannot type '") + c + "'";
        return false;
      }
      name = keysym_name;
    }
    if (!InjectKey(name, error))
      return false;
  }
  return true;
}

bool InjectMove(int x, int y, std::string* error) {
  Display* d = InjectionDisplay(error);
  if (!d)
    return false;
  // Screen -1 means the pointer's current screen, and (x, y) are absolute coordinates on it.
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XSync(d, False);
  return true;
}

bool InjectClick(int x, int y, int button, std::string* error) {
  // The button number is checked before the pointer is moved, so a bad button causes no motion.
  if (button < 1 || button > 9) {
    *error = "x11: no such button";
    return false;
  }
  if (!InjectMove(x, y, error))
    return false;
  // InjectMove has already confirmed the display and XTest, so the display is taken directly
  // without checking again.
  Display* d = ThreadDisplay();
  XTestFakeButtonEvent(d, button, True, CurrentTime);
  XTestFakeButtonEvent(d, button, False, CurrentTime);
  XSync(d, False);
  return true;
}

}  // namespace win32
