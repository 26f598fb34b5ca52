// The product starts Chromium at CefInitialize. Tests of the engine core and
// of the program run on the deterministic fake back end instead and say so
// with UseFakeBackend() before CefInitialize.
//
// This header names no engine-internal type, so a test of the program can
// include it by its path from the tree root.

#ifndef QUILLON_CEF_BACKEND_FAKE_USE_FAKE_BACKEND_H_
#define QUILLON_CEF_BACKEND_FAKE_USE_FAKE_BACKEND_H_

namespace cef_internal {

// From now on CefInitialize makes a FakeBackend (FakeBackend::Current()
// reaches it). With the fake back end the renderer host is not started
// unless SetLaunchRendererHost(kAlways) asks for it. Any thread; takes effect
// at the next CefInitialize.
void UseFakeBackend();

}  // namespace cef_internal

#endif  // QUILLON_CEF_BACKEND_FAKE_USE_FAKE_BACKEND_H_
