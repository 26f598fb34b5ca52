// A hostile X client for the cross-process tests: it speaks the layer's
// message protocol with plain Xlib, not through the layer, so it can send
// what the layer itself never would (pointers of its own memory, payloads
// that lie about their size, garbage) to a window of another process.
//
//   win32_raw_sender WINDOW send MESSAGE WPARAM LPARAM [OPTIONS]
//   win32_raw_sender WINDOW post MESSAGE WPARAM LPARAM
// Numbers may be decimal or 0x... hexadecimal. Options of send:
//   --text TEXT       the request's data is TEXT, as the layer carries text
//   --bytes N         the request's data is N bytes of a pattern
//   --code C          COPYDATASTRUCT::dwData
//   --payload KIND    instead of a well-formed request: "old" (a bare header
//                     of wParam, lParam, dwData and size with no data),
//                     "garbage" (64 bytes of noise), "short" (a header that
//                     announces 1 MiB and carries 10 bytes), "none" (no
//                     property at all)
//   --answer          name an answer property and print what comes back
//   --timeout MS      how long to wait for the reply (default 5000)
// Prints "result R refused F" (and "answer TEXT" with --answer), or
// "no-reply"; exits with 0 when a reply came.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cross_process_payload.h"
#include "win32/text.h"

namespace {

uint64_t Number(const char* text) {
  return strtoull(text, nullptr, 0);
}

int Usage() {
  fprintf(
      stderr,
      "usage: win32_raw_sender WINDOW send|post MESSAGE WPARAM LPARAM [--text "
      "T] "
      "[--bytes N] [--code C] [--payload old|garbage|short|none] [--answer] "
      "[--timeout MS]\n");
  return 2;
}

std::string PayloadOfKind(const std::string& kind,
                          uint64_t wparam,
                          uint64_t lparam,
                          uint32_t message) {
  std::string out;
  auto put64 = [&](uint64_t v) {
    for (int i = 0; i < 8; ++i)
      out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  if (kind == "old") {
    put64(wparam);
    put64(lparam);
    put64(0);
    out.append(4, '\0');
  } else if (kind == "garbage") {
    uint32_t x = 2463534242u;
    for (int i = 0; i < 64; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      out.push_back(static_cast<char>(x & 0xFF));
    }
  } else if (kind == "short") {
    win32::CrossProcessRequest request;
    request.message = message;
    request.wparam = wparam;
    request.lparam = lparam;
    out = win32::EncodeRequest(request);
    const uint64_t announced = 1 << 20;
    for (int i = 0; i < 8; ++i)
      out[32 + i] = static_cast<char>((announced >> (8 * i)) & 0xFF);
    out.append("0123456789");
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6)
    return Usage();
  const ::Window target = static_cast<::Window>(Number(argv[1]));
  const std::string mode = argv[2];
  const uint32_t message = static_cast<uint32_t>(Number(argv[3]));
  const uint64_t wparam = Number(argv[4]);
  const uint64_t lparam = Number(argv[5]);
  win32::CrossProcessRequest request;
  request.message = message;
  request.wparam = wparam;
  request.lparam = lparam;
  std::string payload_kind;
  bool answer = false;
  int timeout_ms = 5000;
  for (int i = 6; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--answer") {
      answer = true;
      continue;
    }
    if (i + 1 >= argc)
      return Usage();
    const char* value = argv[++i];
    if (option == "--text") {
      request.data = win32::EncodeText(win32::Utf8ToWide(value).c_str());
    } else if (option == "--bytes") {
      const size_t n = static_cast<size_t>(Number(value));
      for (size_t k = 0; k < n; ++k)
        request.data.push_back(static_cast<char>((k * 7 + k / 256) & 0xFF));
    } else if (option == "--code") {
      request.copy_data_code = Number(value);
    } else if (option == "--payload") {
      payload_kind = value;
    } else if (option == "--timeout") {
      timeout_ms = atoi(value);
    } else {
      return Usage();
    }
  }

  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    fprintf(stderr, "win32_raw_sender: no display\n");
    return 2;
  }
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = target;
  ev.xclient.format = 32;
  if (mode == "post") {
    ev.xclient.message_type = XInternAtom(d, "_QUILLON_POST", False);
    ev.xclient.data.l[0] = message;
    ev.xclient.data.l[1] = static_cast<long>(wparam & 0xFFFFFFFFu);
    ev.xclient.data.l[2] = static_cast<long>(wparam >> 32);
    ev.xclient.data.l[3] = static_cast<long>(lparam & 0xFFFFFFFFu);
    ev.xclient.data.l[4] = static_cast<long>(lparam >> 32);
    XSendEvent(d, target, False, NoEventMask, &ev);
    XSync(d, False);
    printf("posted\n");
    XCloseDisplay(d);
    return 0;
  }
  if (mode != "send")
    return Usage();

  XSetWindowAttributes attrs{};
  const ::Window reply_window =
      XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, InputOnly,
                    CopyFromParent, 0, &attrs);
  const Atom property = XInternAtom(d, "_RAW_SENDER_REQUEST", False);
  const Atom answer_property =
      answer ? XInternAtom(d, "_RAW_SENDER_ANSWER", False) : None;
  if (payload_kind != "none") {
    const std::string payload =
        payload_kind.empty()
            ? win32::EncodeRequest(request)
            : PayloadOfKind(payload_kind, wparam, lparam, message);
    XChangeProperty(
        d, reply_window, property, XInternAtom(d, "_QUILLON_PAYLOAD", False), 8,
        PropModeReplace, reinterpret_cast<const unsigned char*>(payload.data()),
        static_cast<int>(payload.size()));
  }
  const uint32_t serial = 4242;
  ev.xclient.message_type = XInternAtom(d, "_QUILLON_SEND", False);
  ev.xclient.data.l[0] = message;
  ev.xclient.data.l[1] = static_cast<long>(reply_window);
  ev.xclient.data.l[2] = serial;
  ev.xclient.data.l[3] = static_cast<long>(property);
  ev.xclient.data.l[4] = static_cast<long>(answer_property);
  XSendEvent(d, target, False, NoEventMask, &ev);
  XFlush(d);

  const Atom reply_type = XInternAtom(d, "_QUILLON_REPLY", False);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    while (XPending(d) > 0) {
      XEvent reply;
      XNextEvent(d, &reply);
      if (reply.type != ClientMessage ||
          reply.xclient.message_type != reply_type ||
          static_cast<uint32_t>(reply.xclient.data.l[0]) != serial)
        continue;
      const uint64_t result =
          static_cast<uint32_t>(reply.xclient.data.l[1]) |
          (static_cast<uint64_t>(static_cast<uint32_t>(reply.xclient.data.l[2]))
           << 32);
      printf("result %lld refused %ld\n", static_cast<long long>(result),
             reply.xclient.data.l[3]);
      if (answer) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::wstring text;
        uint32_t answered = 0;
        if (XGetWindowProperty(d, reply_window, answer_property, 0, 1 << 20,
                               False, AnyPropertyType, &type, &format, &items,
                               &after, &data) == Success &&
            data &&
            win32::DecodeTextAnswer(reinterpret_cast<char*>(data), items,
                                    &answered, &text) &&
            answered == serial)
          printf("answer %s\n", win32::WideToUtf8(text).c_str());
        else
          printf("no-answer\n");
        if (data)
          XFree(data);
      }
      XCloseDisplay(d);
      return 0;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0)
      break;
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
  }
  printf("no-reply\n");
  XCloseDisplay(d);
  return 1;
}
