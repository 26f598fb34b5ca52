/*
 * Runs the Python test server as a child process and learns which port it took. Start spawns
 * python3 with pipes on its standard input and output, reads the first output line "port N" and
 * keeps only the write end of the child's input open. Stop closes that end, then reaps the child
 * or kills it. Url builds addresses from the port and the TLS flag that Start recorded. The free
 * functions make a self-signed certificate with openssl, find a loopback port nothing listens on
 * and capture a shell command's output.
 */
#include "test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace e2e {

// Collects the command's standard output until end of file; when popen fails the result is empty,
// and standard error is not captured.
std::string RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  size_t n;
  while (pipe && (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    out.append(buffer, n);
  if (pipe)
    pclose(pipe);
  return out;
}

std::string E2eSourceDir() {
  return QUILLON_E2E_SOURCE_DIR;
}

TestServer::~TestServer() {
  Stop();
}

bool TestServer::Start(const std::vector<std::string>& args) {
  std::string error;
  if (Start(args, &error))
    return true;
  fprintf(stderr, "%s\n", error.c_str());
  return false;
}

bool TestServer::Start(const std::vector<std::string>& args, std::string* error, int port) {
  // A second Start on the same object first ends the previous child and its pipe.
  Stop();
  int in_pipe[2], out_pipe[2];
  // O_CLOEXEC keeps the other pipe ends out of the child; dup2 onto 0 and 1 clears the flag on
  // those copies.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
    *error = "test server: no pipes";
    return false;
  }
  std::vector<std::string> argv_strings = {"python3", E2eSourceDir() + "/test_server.py",
                                           "--port", std::to_string(port)};
  tls_ = false;
  for (const auto& a : args) {
    if (a == "--tls")
      tls_ = true;
    argv_strings.push_back(a);
  }
  std::vector<char*> argv;
  // execve takes mutable char pointers, so they point into argv_strings, which must outlive the
  // spawn.
  for (auto& s : argv_strings)
    argv.push_back(&s[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends, so its read sees end of file once the child exits, and the
  // child sees end of file once stdin_fd_ is closed.
  close(in_pipe[0]);
  close(out_pipe[1]);
  // This is stored before rc is checked, so Stop still closes it after a failed spawn.
  stdin_fd_ = in_pipe[1];
  if (rc != 0) {
    close(out_pipe[0]);
    pid_ = -1;
    *error = "test server: cannot start python3";
    return false;
  }
  // The first line is "port N".
  std::string line;
  pollfd pfd{out_pipe[0], POLLIN, 0};
  // Each poll waits up to 10 s for more data, so a line that trickles in can take longer in all.
  while (line.find('\n') == std::string::npos && poll(&pfd, 1, 10000) > 0) {
    char buffer[64];
    ssize_t n = read(out_pipe[0], buffer, sizeof(buffer));
    if (n <= 0)
      break;
    line.append(buffer, n);
  }
  close(out_pipe[0]);
  if (line.rfind("port ", 0) != 0) {
    Stop();
    *error = "test server: did not start (" + line + ")";
    return false;
  }
  // Reads the number after the five characters "port ", e.g. "port 43127\n" gives 43127.
  port_ = atoi(line.c_str() + 5);
  return true;
}

void TestServer::Stop() {
  if (stdin_fd_ >= 0) {
    close(stdin_fd_);
    stdin_fd_ = -1;
  }
  if (pid_ > 0) {
    // Closing its input ends it; a server stuck in a request is killed.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      usleep(20000);
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  port_ = 0;
}

std::string TestServer::Url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

bool MakeSelfSignedCertificate(const std::string& dir, std::string* cert, std::string* key,
                               std::string* error) {
  *cert = dir + "/cert.pem";
  *key = dir + "/key.pem";
  std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                        *key + "' -out '" + *cert + "' >/dev/null 2>&1";
  if (system(command.c_str()) != 0) {
    *error = "openssl could not make a certificate";
    return false;
  }
  return true;
}

int RefusedPort() {
  // Bind a port and close it without listening: connections are refused.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed address has port 0, so the kernel picks a free port, which getsockname then reads
  // back.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

}  // namespace e2e
