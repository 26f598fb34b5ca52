// The end-to-end web server itself: plain pages, authentication, TLS.
#include "test_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace e2e {
namespace {

// curl writes the body, then a space and the three-digit status, which is why checks look for "
// 404"; -k accepts the self-signed certificate.
std::string Fetch(const std::string& args) {
  return RunCommand("curl -s -k -o - -w ' %{http_code}' " + args + " 2>/dev/null");
}

TEST(TestServerTest, ServesPagesAuthenticationAndTls) {
  std::string error;
  TestServer plain;
  ASSERT_TRUE(plain.Start({}, &error)) << error;
  EXPECT_NE(Fetch(plain.Url("/color/ff0000")).find("background:#ff0000"), std::string::npos);
  EXPECT_NE(Fetch(plain.Url("/status/404")).find(" 404"), std::string::npos);

  TestServer auth;
  ASSERT_TRUE(auth.Start({"--auth", "user:secret"}, &error)) << error;
  // Without credentials the server answers 401; with -u it answers 200.
  EXPECT_NE(Fetch(auth.Url("/color/00ff00")).find(" 401"), std::string::npos);
  EXPECT_NE(Fetch("-u user:secret " + auth.Url("/color/00ff00")).find(" 200"), std::string::npos);

  // mkdtemp replaces the X characters in place, so dir then holds the created folder's path.
  char dir[] = "/tmp/quillon-e2e-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string cert, key;
  ASSERT_TRUE(MakeSelfSignedCertificate(dir, &cert, &key, &error)) << error;
  TestServer tls;
  ASSERT_TRUE(tls.Start({"--tls", cert, key}, &error)) << error;
  EXPECT_EQ(tls.Url("/").rfind("https://", 0), 0u);
  EXPECT_NE(Fetch(tls.Url("/color/0000ff")).find(" 200"), std::string::npos);
  std::string cleanup = std::string("rm -rf ") + dir;
  system(cleanup.c_str());

  int refused = RefusedPort();
  // curl reports the status as 000 when no connection could be made.
  EXPECT_NE(Fetch("http://127.0.0.1:" + std::to_string(refused) + "/").find(" 000"),
            std::string::npos);
}

}  // namespace
}  // namespace e2e
