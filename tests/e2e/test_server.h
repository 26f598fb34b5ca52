// Starts and stops tests/e2e/test_server.py for end-to-end tests: a local web
// server on 127.0.0.1 with plain HTTP, basic authentication or TLS with a
// self-signed certificate made at test time.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

class TestServer {
 public:
  TestServer() = default;
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Starts the server with extra arguments (e.g. {"--auth", "u:p"}); false
  // with `error` set when it does not come up. `port` 0 picks a free one.
  bool Start(const std::vector<std::string>& args, std::string* error, int port = 0);
  // The same on any free port, with the reason of a failure on standard error.
  bool Start(const std::vector<std::string>& args = {});
  void Stop();

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path (or https when started with TLS).
  std::string Url(const std::string& path) const;

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
  bool tls_ = false;
};

// Makes a self-signed certificate for 127.0.0.1 with openssl in `dir`;
// returns the certificate and key paths.
bool MakeSelfSignedCertificate(const std::string& dir, std::string* cert, std::string* key,
                               std::string* error);

// A port on 127.0.0.1 on which nothing listens (connections are refused).
int RefusedPort();

// Runs a shell command and returns its standard output.
std::string RunCommand(const std::string& command);

// Folder of the test sources (for test_server.py and page files).
std::string E2eSourceDir();

}  // namespace e2e
