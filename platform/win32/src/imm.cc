// IMM32 on an X input method: input contexts, their association with
// windows, the composition string, and the X input method whose pre-edit
// callbacks drive the WM_IME_* sequence.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <clocale>
#include <cstring>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "ime_composition.h"
#include "imm.h"
#include "win32/text.h"
#include "window_core.h"
#include "x11_ime.h"
#include "x11_internal.h"

namespace win32 {
namespace {

// libX11 calls each callback with the arguments of its kind through one
// pointer type.
template <typename Fn>
XIMProc AsXimProc(Fn fn) {
  return reinterpret_cast<XIMProc>(reinterpret_cast<void (*)()>(fn));
}

struct ImeThread;

struct InputContext {
  ImeThread* thread = nullptr;
  bool open = true;
  // What ImmGetCompositionStringW answers: the state as of the message
  // being delivered.
  ImeComposition shown;
  std::wstring result;
  CANDIDATEFORM candidate[4] = {};
  COMPOSITIONFORM composition_form = {};
};

// The data an input context's X callbacks need.
struct IcClient {
  ImeThread* thread;
  HWND hwnd;
};

struct WindowIc {
  XIC ic = nullptr;
  IcClient* client = nullptr;
};

// One thread's input method. Owner thread only.
struct ImeThread {
  DWORD thread_id = 0;
  Display* display = nullptr;
  XIM im = nullptr;
  bool server = false;    // `im` is a server's, not libX11's own.
  bool watching = false;  // Waiting for a server to appear.
  XIMStyle style = 0;
  InputContext context;  // The thread's default context.
  std::map<HWND, WindowIc> ics;
  HWND ic_focus = nullptr;  // The window whose input context has the focus.

  // The composition as the input method builds it.
  HWND composing_window = nullptr;
  ImeComposition working;
  bool composing = false;    // WM_IME_STARTCOMPOSITION went out.
  bool end_pending = false;  // The pre-edit is done; a commit may follow.
  UINT_PTR end_timer = 0;
  bool ignore_until_start = false;  // After a reset, until the next pre-edit.
  // Deliveries queued before a composition was ended at once are stale.
  unsigned generation = 0;

  // A key press the input method took, not yet known to be used.
  bool key_pending = false;
  FilteredKey pending_key;
  unsigned int pending_keycode = 0;
  Time pending_time = 0;
};

std::mutex& ImeMutex() {
  static auto* m = new std::mutex;
  return *m;
}

// Guarded by ImeMutex(): every thread's input method, and the windows that
// were given a context other than their thread's default one.
std::map<DWORD, ImeThread*>& Threads() {
  static auto* threads = new std::map<DWORD, ImeThread*>;
  return *threads;
}
std::map<HWND, HIMC>& Associations() {
  static auto* associations = new std::map<HWND, HIMC>;
  return *associations;
}
std::set<InputContext*>& Contexts() {
  static auto* contexts = new std::set<InputContext*>;
  return *contexts;
}

// The calling thread's input method (made on first use).
ImeThread* CurrentIme() {
  const DWORD id = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(ImeMutex());
  ImeThread*& t = Threads()[id];
  if (!t) {
    // Threads end rarely and their X connection goes with them; the little
    // that is left of one is kept.
    t = new ImeThread;
    t->thread_id = id;
    t->context.thread = t;
    Contexts().insert(&t->context);
  }
  return t;
}

InputContext* ContextOf(HIMC himc) {
  auto* ctx = reinterpret_cast<InputContext*>(himc);
  std::lock_guard<std::mutex> lock(ImeMutex());
  return Contexts().count(ctx) ? ctx : nullptr;
}

// The context a window of this thread uses; null when it has none.
InputContext* WindowContext(HWND hwnd) {
  auto data = WindowTable::FindLive(hwnd);
  if (!data || data->message_only)
    return nullptr;
  {
    std::lock_guard<std::mutex> lock(ImeMutex());
    auto it = Associations().find(hwnd);
    if (it != Associations().end())
      return reinterpret_cast<InputContext*>(it->second);
    auto t = Threads().find(data->thread_id);
    if (t != Threads().end())
      return &t->second->context;
  }
  if (data->thread_id != GetCurrentThreadId())
    return nullptr;
  return &CurrentIme()->context;
}

// libX11 converts pre-edit text with the process's character type locale:
// make that UTF-8 (the environment's, when it names a UTF-8 locale).
void PrepareLocaleOnce() {
  static bool done = false;
  if (done)
    return;
  done = true;
  auto is_utf8 = [](const char* name) {
    if (!name)
      return false;
    std::string n(name);
    std::transform(n.begin(), n.end(), n.begin(), ::tolower);
    return n.find("utf-8") != std::string::npos ||
           n.find("utf8") != std::string::npos;
  };
  if (is_utf8(setlocale(LC_CTYPE, nullptr)))
    return;
  if (is_utf8(setlocale(LC_CTYPE, "")))
    return;
  if (!setlocale(LC_CTYPE, "C.UTF-8"))
    setlocale(LC_CTYPE, "C");
}

// True when the modifiers name an input-method server.
bool NamesServer(const char* modifiers) {
  if (!modifiers)
    return false;
  const char* at = strstr(modifiers, "@im=");
  if (!at)
    return false;
  std::string name(at + 4);
  name = name.substr(0, name.find('@'));
  return !name.empty() && name != "none" && name != "local";
}

void OpenIm(ImeThread* t);
void Later(std::function<void()> fn);
void DeliverLater(ImeThread* t,
                  HWND hwnd,
                  UINT message,
                  WPARAM wparam,
                  LPARAM lparam,
                  const ImeComposition& snapshot,
                  const std::wstring& result);

void CloseIm(ImeThread* t, bool im_destroyed) {
  for (auto& entry : t->ics) {
    if (!im_destroyed && entry.second.ic)
      XDestroyIC(entry.second.ic);
    delete entry.second.client;
  }
  t->ics.clear();
  t->ic_focus = nullptr;
  if (!im_destroyed && t->im)
    XCloseIM(t->im);
  t->im = nullptr;
  t->server = false;
}

// A composition the input method can no longer finish ends empty.
void DropComposition(ImeThread* t) {
  if (t->composing || t->end_pending) {
    if (t->end_timer) {
      KillTimer(nullptr, t->end_timer);
      t->end_timer = 0;
    }
    DeliverLater(t, t->composing_window, WM_IME_ENDCOMPOSITION, 0, 0,
                 ImeComposition(), std::wstring());
  }
  t->composing = false;
  t->end_pending = false;
  t->working.Clear();
  t->key_pending = false;
}

void OnServerInstantiated(Display* display, XPointer client, XPointer) {
  auto* t = reinterpret_cast<ImeThread*>(client);
  if (t->display != display)
    return;
  // A server appeared (or came back): move from libX11's own method to it,
  // outside the X event being filtered.
  Later([t] {
    if (t->server)
      return;
    HWND focus = t->ic_focus;
    DropComposition(t);
    CloseIm(t, false);
    OpenIm(t);
    if (focus)
      ImeFocusChanged(nullptr, focus);
  });
}

void OnImDestroyed(XIM, XPointer client, XPointer) {
  auto* t = reinterpret_cast<ImeThread*>(client);
  // The server went away; libX11 has already let go of its contexts.
  HWND focus = t->ic_focus;
  DropComposition(t);
  CloseIm(t, true);
  Later([t, focus] {
    if (t->im)
      return;
    OpenIm(t);
    if (focus)
      ImeFocusChanged(nullptr, focus);
  });
}

void OpenIm(ImeThread* t) {
  Display* d = ThreadDisplay();
  if (!d)
    return;
  t->display = d;
  std::lock_guard<std::mutex> lock(ImeMutex());
  PrepareLocaleOnce();
  if (!XSupportsLocale())
    return;
  // The modifiers are the process's: set and used under the lock.
  const char* modifiers = XSetLocaleModifiers("");
  const bool wants_server = NamesServer(modifiers);
  if (wants_server) {
    t->im = XOpenIM(d, nullptr, nullptr, nullptr);
    t->server = t->im != nullptr;
    if (!t->im && !t->watching) {
      // A server that starts later is taken up when it announces itself.
      t->watching = XRegisterIMInstantiateCallback(
                        d, nullptr, nullptr, nullptr, OnServerInstantiated,
                        reinterpret_cast<XPointer>(t)) == True;
    }
  }
  if (!t->im) {
    XSetLocaleModifiers("@im=none");
    t->im = XOpenIM(d, nullptr, nullptr, nullptr);
    XSetLocaleModifiers("");
  }
  if (!t->im) {
    fprintf(stderr, "x11: no input method; keys give Latin-1 text only\n");
    return;
  }
  if (t->server) {
    XIMCallback destroyed{reinterpret_cast<XPointer>(t),
                          AsXimProc(OnImDestroyed)};
    XSetIMValues(t->im, XNDestroyCallback, &destroyed, nullptr);
  }
  XIMStyles* styles = nullptr;
  t->style = 0;
  if (!XGetIMValues(t->im, XNQueryInputStyle, &styles, nullptr) && styles) {
    // The pre-edit drawn by us (as the composition) first, then none at all.
    const XIMStyle preferred[] = {
        XIMPreeditCallbacks | XIMStatusNothing,
        XIMPreeditCallbacks | XIMStatusNone,
        XIMPreeditNothing | XIMStatusNothing,
        XIMPreeditNothing | XIMStatusNone,
        XIMPreeditNone | XIMStatusNone,
    };
    for (XIMStyle want : preferred) {
      for (int i = 0; i < styles->count_styles && !t->style; ++i) {
        if (styles->supported_styles[i] == want)
          t->style = want;
      }
    }
    XFree(styles);
  }
  if (!t->style)
    t->style = XIMPreeditNothing | XIMStatusNothing;
}

void EnsureIm(ImeThread* t) {
  if (!t->im)
    OpenIm(t);
}

// Delivery -------------------------------------------------------------------

void Deliver(HWND hwnd,
             UINT message,
             WPARAM wparam,
             LPARAM lparam,
             const ImeComposition& snapshot,
             const std::wstring& result) {
  InputContext* ctx = WindowContext(hwnd);
  if (!ctx)
    return;
  ctx->shown = snapshot;
  ctx->result = result;
  SendMessageW(hwnd, message, wparam, lparam);
}

// Runs `fn` on this thread after the X events being read, in the order
// queued, as sent messages are.
void Later(std::function<void()> fn) {
  ThreadState* ts = CurrentThread().get();
  auto sm = std::make_shared<SentMessage>();
  sm->task = std::move(fn);
  {
    std::lock_guard<std::mutex> lock(ts->mutex);
    ts->sent.push_back(sm);
  }
  ts->Wake();
}

void DeliverLater(ImeThread* t,
                  HWND hwnd,
                  UINT message,
                  WPARAM wparam,
                  LPARAM lparam,
                  const ImeComposition& snapshot,
                  const std::wstring& result) {
  if (!hwnd)
    return;
  const unsigned generation = t->generation;
  Later([t, generation, hwnd, message, wparam, lparam, snapshot, result] {
    if (t->generation == generation)
      Deliver(hwnd, message, wparam, lparam, snapshot, result);
  });
}

constexpr LPARAM kCompositionFlags =
    GCS_COMPSTR | GCS_COMPATTR | GCS_COMPCLAUSE | GCS_CURSORPOS;
constexpr LPARAM kResultFlags = GCS_RESULTSTR | GCS_RESULTCLAUSE;
constexpr UINT kEndDelayMs = 50;

// The key the input method took was used for a composition: the window
// learns of it first, as VK_PROCESSKEY.
void ReleasePendingKey(ImeThread* t, HWND hwnd) {
  if (!t->key_pending)
    return;
  t->key_pending = false;
  const FilteredKey key = t->pending_key;
  const unsigned generation = t->generation;
  Later([t, generation, hwnd, key] {
    if (t->generation == generation && WindowTable::FindLive(hwnd))
      SendMessageW(hwnd, key.message, key.wparam, key.lparam);
  });
}

void SendEnd(ImeThread* t) {
  DeliverLater(t, t->composing_window, WM_IME_ENDCOMPOSITION, 0, 0,
               ImeComposition(), std::wstring());
  t->composing = false;
  t->end_pending = false;
  t->working.Clear();
}

void CALLBACK OnEndTimer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  ImeThread* t = CurrentIme();
  if (t->end_timer != id)
    return;
  t->end_timer = 0;
  // No commit followed the end of the pre-edit: it was cancelled.
  if (t->end_pending)
    SendEnd(t);
}

void StartComposition(ImeThread* t, HWND hwnd) {
  if (t->end_pending) {
    if (t->end_timer) {
      KillTimer(nullptr, t->end_timer);
      t->end_timer = 0;
    }
    SendEnd(t);
  }
  t->composing_window = hwnd;
  t->working.Clear();
  t->composing = true;
  DeliverLater(t, hwnd, WM_IME_STARTCOMPOSITION, 0, 0, t->working,
               std::wstring());
}

void Commit(ImeThread* t, HWND hwnd, const std::wstring& text) {
  ReleasePendingKey(t, hwnd);
  if (t->end_timer) {
    KillTimer(nullptr, t->end_timer);
    t->end_timer = 0;
  }
  if (!t->composing && !t->end_pending)
    StartComposition(t, hwnd);
  const HWND target = t->composing_window ? t->composing_window : hwnd;
  const WPARAM last = text.empty() ? 0 : static_cast<WPARAM>(text.back());
  DeliverLater(t, target, WM_IME_COMPOSITION, last, kResultFlags,
               ImeComposition(), text);
  t->composing_window = target;
  SendEnd(t);
}

// X pre-edit callbacks (on the owner thread, from inside XFilterEvent).

int OnPreeditStart(XIC, XPointer client, XPointer) {
  auto* c = reinterpret_cast<IcClient*>(client);
  ImeThread* t = c->thread;
  t->ignore_until_start = false;
  ReleasePendingKey(t, c->hwnd);
  StartComposition(t, c->hwnd);
  return -1;  // No limit on the pre-edit's length.
}

void OnPreeditDone(XIC, XPointer client, XPointer) {
  auto* c = reinterpret_cast<IcClient*>(client);
  ImeThread* t = c->thread;
  if (t->ignore_until_start || !t->composing)
    return;
  // A commit usually follows at once; without one the composition was
  // dropped.
  t->end_pending = true;
  if (!t->end_timer)
    t->end_timer = SetTimer(nullptr, 0, kEndDelayMs, OnEndTimer);
}

std::wstring XimTextString(const XIMText* text) {
  if (!text)
    return std::wstring();
  if (text->encoding_is_wchar) {
    if (!text->string.wide_char)
      return std::wstring();
    return std::wstring(text->string.wide_char,
                        wcsnlen(text->string.wide_char, text->length));
  }
  if (!text->string.multi_byte)
    return std::wstring();
  return Utf8ToWide(text->string.multi_byte);
}

void OnPreeditDraw(XIC, XPointer client, XIMPreeditDrawCallbackStruct* draw) {
  auto* c = reinterpret_cast<IcClient*>(client);
  ImeThread* t = c->thread;
  if (t->ignore_until_start || !draw)
    return;
  ReleasePendingKey(t, c->hwnd);
  if (!t->composing || t->end_pending)
    StartComposition(t, c->hwnd);
  PreeditDraw change;
  change.caret = draw->caret;
  change.first = draw->chg_first;
  change.length = draw->chg_length;
  if (draw->text) {
    change.has_text = true;
    const bool known = draw->text->encoding_is_wchar
                           ? draw->text->string.wide_char != nullptr
                           : draw->text->string.multi_byte != nullptr;
    change.string_known = known;
    change.text = XimTextString(draw->text);
    change.feedback_length = draw->text->length;
    if (draw->text->feedback) {
      // The feedback array has one entry per character the server sent.
      const int count = std::max<int>(0, draw->text->length);
      change.feedback.assign(draw->text->feedback,
                             draw->text->feedback + count);
    }
  }
  t->working.Apply(change);
  // An emptied pre-edit is followed by its end or new text; neither needs
  // an empty composition in between.
  if (t->working.empty())
    return;
  const WPARAM last = static_cast<WPARAM>(t->working.text().back());
  DeliverLater(t, t->composing_window, WM_IME_COMPOSITION, last,
               kCompositionFlags, t->working, std::wstring());
}

void OnPreeditCaret(XIC,
                    XPointer client,
                    XIMPreeditCaretCallbackStruct* caret) {
  auto* c = reinterpret_cast<IcClient*>(client);
  ImeThread* t = c->thread;
  if (!caret)
    return;
  const int length = static_cast<int>(t->working.text().size());
  int position = static_cast<int>(t->working.cursor());
  switch (caret->direction) {
    case XIMForwardChar:
      ++position;
      break;
    case XIMBackwardChar:
      --position;
      break;
    case XIMLineStart:
      position = 0;
      break;
    case XIMLineEnd:
      position = length;
      break;
    case XIMAbsolutePosition:
      position = caret->position;
      break;
    default:
      break;
  }
  const DWORD before = t->working.cursor();
  t->working.SetCaret(position);
  caret->position = static_cast<int>(t->working.cursor());
  if (t->ignore_until_start || !t->composing || t->working.empty() ||
      before == t->working.cursor())
    return;
  DeliverLater(t, t->composing_window, WM_IME_COMPOSITION, 0, kCompositionFlags,
               t->working, std::wstring());
}

// Input contexts of windows
// ----------------------------------------------------

XIC WindowInputContext(ImeThread* t, HWND hwnd) {
  auto it = t->ics.find(hwnd);
  if (it != t->ics.end())
    return it->second.ic;
  EnsureIm(t);
  auto data = WindowTable::FindLive(hwnd);
  if (!t->im || !data || !data->xid || data->thread_id != t->thread_id)
    return nullptr;
  auto* client = new IcClient{t, hwnd};
  XIC ic = nullptr;
  if (t->style & XIMPreeditCallbacks) {
    XIMCallback start{reinterpret_cast<XPointer>(client),
                      AsXimProc(OnPreeditStart)};
    XIMCallback done{reinterpret_cast<XPointer>(client),
                     AsXimProc(OnPreeditDone)};
    XIMCallback draw{reinterpret_cast<XPointer>(client),
                     AsXimProc(OnPreeditDraw)};
    XIMCallback caret{reinterpret_cast<XPointer>(client),
                      AsXimProc(OnPreeditCaret)};
    XVaNestedList preedit = XVaCreateNestedList(
        0, XNPreeditStartCallback, &start, XNPreeditDoneCallback, &done,
        XNPreeditDrawCallback, &draw, XNPreeditCaretCallback, &caret, nullptr);
    ic = XCreateIC(t->im, XNInputStyle, t->style, XNClientWindow, data->xid,
                   XNFocusWindow, data->xid, XNPreeditAttributes, preedit,
                   nullptr);
    XFree(preedit);
  } else {
    ic = XCreateIC(t->im, XNInputStyle, t->style, XNClientWindow, data->xid,
                   XNFocusWindow, data->xid, nullptr);
  }
  if (!ic) {
    delete client;
    return nullptr;
  }
  // The input method may need events of its own on the window.
  long filter_events = 0;
  XGetICValues(ic, XNFilterEvents, &filter_events, nullptr);
  if (filter_events) {
    WithXErrorsTrapped(t->display, [&] {
      XWindowAttributes attrs;
      if (XGetWindowAttributes(t->display, data->xid, &attrs))
        XSelectInput(t->display, data->xid,
                     attrs.your_event_mask | filter_events);
    });
  }
  t->ics[hwnd] = WindowIc{ic, client};
  return ic;
}

void SetSpot(ImeThread* t, HWND hwnd, POINT spot) {
  auto it = t->ics.find(hwnd);
  if (it == t->ics.end() || !it->second.ic || !t->server)
    return;
  XPoint point{static_cast<short>(std::max(
                   -32768L, std::min(32767L, static_cast<long>(spot.x)))),
               static_cast<short>(std::max(
                   -32768L, std::min(32767L, static_cast<long>(spot.y))))};
  XVaNestedList preedit =
      XVaCreateNestedList(0, XNSpotLocation, &point, nullptr);
  XSetICValues(it->second.ic, XNPreeditAttributes, preedit, nullptr);
  XFree(preedit);
  XFlush(t->display);
}

// Ends the composition at once, as the program asks: the input method starts
// afresh and whatever it still had queued for the old composition is dropped.
void EndNow(ImeThread* t, bool keep_text) {
  const HWND hwnd = t->composing_window;
  const bool running = t->composing || t->end_pending;
  const std::wstring text = t->working.text();
  if (t->end_timer) {
    KillTimer(nullptr, t->end_timer);
    t->end_timer = 0;
  }
  ++t->generation;
  t->composing = false;
  t->end_pending = false;
  t->key_pending = false;
  t->working.Clear();
  auto it = t->ics.find(hwnd);
  if (it != t->ics.end() && it->second.ic) {
    t->ignore_until_start = true;
    char* dropped = Xutf8ResetIC(it->second.ic);
    if (dropped)
      XFree(dropped);
  }
  if (!running || !hwnd)
    return;
  if (keep_text && !text.empty()) {
    Deliver(hwnd, WM_IME_COMPOSITION, static_cast<WPARAM>(text.back()),
            kResultFlags, ImeComposition(), text);
  }
  Deliver(hwnd, WM_IME_ENDCOMPOSITION, 0, 0, ImeComposition(), std::wstring());
}

}  // namespace

ImeKey ImeProcessKey(const std::shared_ptr<WindowData>& target,
                     XEvent* ev,
                     const FilteredKey& processed,
                     std::u16string* chars) {
  chars->clear();
  if (!target || target->thread_id != GetCurrentThreadId() ||
      !WindowContext(target->hwnd))
    return ImeKey::kNone;
  ImeThread* t = CurrentIme();
  XIC ic = WindowInputContext(t, target->hwnd);
  if (!ic)
    return ImeKey::kNone;
  if (t->ic_focus != target->hwnd) {
    // The focus came by X (an activation), not by SetFocus.
    ImeFocusChanged(t->ic_focus, target->hwnd);
  }
  XKeyEvent* e = &ev->xkey;
  e->window = target->xid;
  if (t->key_pending && e->type == KeyPress &&
      e->keycode == t->pending_keycode && e->time == t->pending_time) {
    // The input method gave the key back: it was not used.
    t->key_pending = false;
  }
  if (XFilterEvent(ev, target->xid)) {
    if (e->type == KeyPress && e->keycode != 0) {
      t->key_pending = true;
      t->pending_key = processed;
      t->pending_keycode = e->keycode;
      t->pending_time = e->time;
    }
    return ImeKey::kFiltered;
  }
  if (e->type != KeyPress)
    return ImeKey::kText;
  std::string text(64, '\0');
  KeySym keysym = NoSymbol;
  Status status = 0;
  int n = Xutf8LookupString(ic, e, &text[0], static_cast<int>(text.size()),
                            &keysym, &status);
  if (status == XBufferOverflow) {
    text.assign(static_cast<size_t>(n) + 1, '\0');
    n = Xutf8LookupString(ic, e, &text[0], static_cast<int>(text.size()),
                          &keysym, &status);
  }
  if ((status != XLookupChars && status != XLookupBoth) || n <= 0)
    return ImeKey::kText;
  text.resize(static_cast<size_t>(n));
  if (e->keycode == 0 && t->server) {
    // Text the server committed (it comes as a key without a key code).
    Commit(t, target->hwnd, Utf8ToWide(text));
    return ImeKey::kCommitted;
  }
  *chars = Utf8ToUtf16(text);
  return ImeKey::kText;
}

bool ImeFilterEvent(XEvent* ev) {
  ImeThread* t = nullptr;
  {
    std::lock_guard<std::mutex> lock(ImeMutex());
    auto it = Threads().find(GetCurrentThreadId());
    if (it != Threads().end())
      t = it->second;
  }
  if (!t || !t->im)
    return false;
  return XFilterEvent(ev, None) == True;
}

void ImeFocusChanged(HWND from, HWND to) {
  ImeThread* t = CurrentIme();
  if (from) {
    auto data = WindowTable::Find(from);
    if (data && data->thread_id == t->thread_id) {
      // A composition the program left running goes with the focus.
      if ((t->composing || t->end_pending) && t->composing_window == from)
        EndNow(t, false);
      auto it = t->ics.find(from);
      if (it != t->ics.end() && it->second.ic)
        XUnsetICFocus(it->second.ic);
      if (t->ic_focus == from)
        t->ic_focus = nullptr;
    }
  }
  if (!to)
    return;
  auto data = WindowTable::FindLive(to);
  if (!data || data->thread_id != t->thread_id || !AcceptsInput(data))
    return;
  InputContext* ctx = WindowContext(to);
  if (!ctx)
    return;
  XIC ic = WindowInputContext(t, to);
  if (!ic)
    return;
  XSetICFocus(ic);
  t->ic_focus = to;
  const CANDIDATEFORM& form = ctx->candidate[0];
  if (form.dwStyle == CFS_EXCLUDE)
    SetSpot(t, to, POINT{form.rcArea.left, form.rcArea.bottom});
  else if (form.dwStyle == CFS_CANDIDATEPOS)
    SetSpot(t, to, form.ptCurrentPos);
}

void ImeForgetWindow(HWND hwnd) {
  ImeThread* t = nullptr;
  {
    std::lock_guard<std::mutex> lock(ImeMutex());
    Associations().erase(hwnd);
    auto it = Threads().find(GetCurrentThreadId());
    if (it != Threads().end())
      t = it->second;
  }
  if (!t)
    return;
  if (t->composing_window == hwnd) {
    ++t->generation;
    t->composing = false;
    t->end_pending = false;
    t->key_pending = false;
    t->working.Clear();
    t->composing_window = nullptr;
  }
  auto it = t->ics.find(hwnd);
  if (it == t->ics.end())
    return;
  if (it->second.ic && t->im && ThreadDisplay())
    XDestroyIC(it->second.ic);
  delete it->second.client;
  t->ics.erase(it);
  if (t->ic_focus == hwnd)
    t->ic_focus = nullptr;
}

LRESULT ImeDefWindowProc(HWND hwnd,
                         UINT message,
                         WPARAM wparam,
                         LPARAM lparam) {
  if (message == WM_IME_CHAR) {
    PostMessageW(hwnd, WM_CHAR, wparam, lparam);
    return 0;
  }
  if (message != WM_IME_COMPOSITION || !(lparam & GCS_RESULTSTR))
    return 0;
  InputContext* ctx = WindowContext(hwnd);
  if (!ctx)
    return 0;
  // A window that takes no composition gets the result as characters.
  for (char16_t unit : WideToUtf16(ctx->result))
    PostMessageW(hwnd, WM_IME_CHAR, unit, 1);
  return 0;
}

}  // namespace win32

using namespace win32;

HIMC WINAPI ImmGetContext(HWND hwnd) {
  InputContext* ctx = WindowContext(hwnd);
  if (!ctx) {
    if (!WindowTable::FindLive(hwnd))
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return reinterpret_cast<HIMC>(ctx);
}

BOOL WINAPI ImmReleaseContext(HWND hwnd, HIMC himc) {
  return ContextOf(himc) ? TRUE : FALSE;
}

BOOL WINAPI ImmAssociateContextEx(HWND hwnd, HIMC himc, DWORD flags) {
  auto data = WindowTable::FindLive(hwnd);
  if (!data || data->message_only) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (himc && !ContextOf(himc)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<HWND> windows{hwnd};
  if (flags & IACE_CHILDREN) {
    for (size_t i = 0; i < windows.size(); ++i) {
      auto d = WindowTable::FindLive(windows[i]);
      if (!d)
        continue;
      std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
      windows.insert(windows.end(), d->children.begin(), d->children.end());
    }
  }
  const HWND focus = GetFocus();
  bool focus_changed = false;
  {
    std::lock_guard<std::mutex> lock(ImeMutex());
    for (HWND h : windows) {
      if (flags & IACE_DEFAULT)
        Associations().erase(h);
      else if ((flags & IACE_IGNORENOCONTEXT) && !himc)
        continue;
      else
        Associations()[h] = himc;
      focus_changed = focus_changed || h == focus;
    }
  }
  if (focus_changed && data->thread_id == GetCurrentThreadId()) {
    // The focused window's keys reach the input method only with a context.
    ImeThread* t = CurrentIme();
    if (WindowContext(focus)) {
      if (t->ic_focus != focus)
        ImeFocusChanged(nullptr, focus);
    } else {
      ImeFocusChanged(focus, nullptr);
    }
  }
  return TRUE;
}

HIMC WINAPI ImmAssociateContext(HWND hwnd, HIMC himc) {
  HIMC previous = ImmGetContext(hwnd);
  if (!ImmAssociateContextEx(hwnd, himc, 0))
    return nullptr;
  return previous;
}

LONG WINAPI ImmGetCompositionStringW(HIMC himc,
                                     DWORD index,
                                     LPVOID buffer,
                                     DWORD buffer_bytes) {
  InputContext* ctx = ContextOf(himc);
  if (!ctx)
    return IMM_ERROR_GENERAL;
  return CopyCompositionData(ctx->shown, ctx->result, index, buffer,
                             buffer_bytes);
}

BOOL WINAPI ImmNotifyIME(HIMC himc, DWORD action, DWORD index, DWORD value) {
  InputContext* ctx = ContextOf(himc);
  if (!ctx || action != NI_COMPOSITIONSTR)
    return FALSE;
  if (index != CPS_COMPLETE && index != CPS_CANCEL)
    return FALSE;
  ImeThread* t = ctx->thread;
  if (!t || t->thread_id != GetCurrentThreadId())
    return FALSE;
  EndNow(t, index == CPS_COMPLETE);
  return TRUE;
}

BOOL WINAPI ImmSetCandidateWindow(HIMC himc, LPCANDIDATEFORM form) {
  InputContext* ctx = ContextOf(himc);
  if (!ctx || !form || form->dwIndex >= 4)
    return FALSE;
  ctx->candidate[form->dwIndex] = *form;
  ImeThread* t = ctx->thread;
  if (form->dwIndex != 0 || !t || t->thread_id != GetCurrentThreadId() ||
      !t->ic_focus)
    return TRUE;
  if (form->dwStyle == CFS_EXCLUDE)
    SetSpot(t, t->ic_focus, POINT{form->rcArea.left, form->rcArea.bottom});
  else if (form->dwStyle == CFS_CANDIDATEPOS)
    SetSpot(t, t->ic_focus, form->ptCurrentPos);
  return TRUE;
}

BOOL WINAPI ImmGetCandidateWindow(HIMC himc,
                                  DWORD index,
                                  LPCANDIDATEFORM form) {
  InputContext* ctx = ContextOf(himc);
  if (!ctx || !form || index >= 4)
    return FALSE;
  *form = ctx->candidate[index];
  return TRUE;
}

BOOL WINAPI ImmSetCompositionWindow(HIMC himc, LPCOMPOSITIONFORM form) {
  InputContext* ctx = ContextOf(himc);
  if (!ctx || !form)
    return FALSE;
  ctx->composition_form = *form;
  ImeThread* t = ctx->thread;
  if (t && t->thread_id == GetCurrentThreadId() && t->ic_focus &&
      (form->dwStyle & (CFS_POINT | CFS_FORCE_POSITION)))
    SetSpot(t, t->ic_focus, form->ptCurrentPos);
  return TRUE;
}

BOOL WINAPI ImmGetCompositionWindow(HIMC himc, LPCOMPOSITIONFORM form) {
  InputContext* ctx = ContextOf(himc);
  if (!ctx || !form)
    return FALSE;
  *form = ctx->composition_form;
  return TRUE;
}

BOOL WINAPI ImmGetOpenStatus(HIMC himc) {
  InputContext* ctx = ContextOf(himc);
  return ctx && ctx->open ? TRUE : FALSE;
}

BOOL WINAPI ImmSetOpenStatus(HIMC himc, BOOL open) {
  InputContext* ctx = ContextOf(himc);
  if (!ctx)
    return FALSE;
  ctx->open = open != FALSE;
  return TRUE;
}
