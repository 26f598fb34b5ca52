#include <thread>

#include <gtest/gtest.h>

#include "afxdisp.h"

#if __has_include("ole2.h")
#include "ole2.h"
#define HAVE_LAYER_OLE 1
#else
#define HAVE_LAYER_OLE 0
#endif

namespace {

#if HAVE_LAYER_OLE
// Whether the layer considers OLE initialised on this thread: a second
// OleInitialize answers S_FALSE then (and is balanced right away).
bool LayerOleInitialized() {
  HRESULT hr = ::OleInitialize(nullptr);
  ::OleUninitialize();
  return hr == S_FALSE;
}
#endif

TEST(AfxOleTest, InitAndTermPerThread) {
  ASSERT_TRUE(AfxOleInit());
  EXPECT_TRUE(AfxOleInit()) << "a second call on the same thread succeeds too";
#if HAVE_LAYER_OLE
  EXPECT_TRUE(LayerOleInitialized());
#endif
  AfxOleTerm(TRUE);  // Only revokes: OLE stays up.
#if HAVE_LAYER_OLE
  EXPECT_TRUE(LayerOleInitialized());
#endif

  bool other_thread_ok = false;
  std::thread other([&] {
    other_thread_ok = AfxOleInit() != FALSE;
    AfxOleTerm();
  });
  other.join();
  EXPECT_TRUE(other_thread_ok);

  AfxOleTerm();
#if HAVE_LAYER_OLE
  EXPECT_FALSE(LayerOleInitialized());
#endif
  AfxOleTerm();  // Nothing left to undo.
  ASSERT_TRUE(AfxOleInit());
  AfxOleTerm(FALSE);
}

TEST(AfxOleTest, ControlContainer) {
  EXPECT_FALSE(AfxIsControlContainerEnabled());
  AfxEnableControlContainer();
  EXPECT_TRUE(AfxIsControlContainerEnabled());
}

}  // namespace
