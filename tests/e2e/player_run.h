// Support for end-to-end tests that drive Quillon through quillon-player:
// one player run with its own folder (debug output, standard error,
// screenshots), screenshots read back as pixels, the page server over
// tests/e2e/pages, and the processes a run left below Quillon.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "test_server.h"

namespace e2e {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
  // RGB of a pixel as 0xRRGGBB.
  unsigned Rgb(int x, int y) const;
};

// Reads a PNG file as RGBA; false when it is missing or unreadable.
bool ReadPicture(const std::string& path, Picture* out);
std::string ReadFile(const std::string& path);
// True when every channel of two 0xRRGGBB colours differs by at most `tolerance`.
bool Near(unsigned a, unsigned b, int tolerance = 12);
// "rrggbb" of a colour, for failure messages.
std::string Hex(unsigned rgb);

// One run of the player in a player window of `size` ("WxH").
class PlayerRun {
 public:
  explicit PlayerRun(const std::string& size = "800x600");
  ~PlayerRun();
  PlayerRun(const PlayerRun&) = delete;
  PlayerRun& operator=(const PlayerRun&) = delete;

  // Runs the player with `steps` (shell words; {dir} stands for the run's
  // folder) and returns its event lines. `on_line` sees every event line as it
  // comes, while the player goes on.
  // Sets `name` to `value` in the environment of the player and of Quillon.
  void SetEnv(const std::string& name, const std::string& value);

  std::string Run(const std::string& steps,
                  const std::function<void(const std::string&)>& on_line = nullptr);

  // The screenshot `name` from {dir}/`name`.png; fails the test when missing
  // (a 1x1 black picture then).
  Picture Shot(const std::string& name) const;

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string DebugOutput() const { return ReadFile(Path("debug.log")); }
  std::string Stderr() const { return ReadFile(Path("stderr.log")); }
  const std::string& events() const { return events_; }

 private:
  std::string size_;
  std::string dir_;
  std::string environment_;  // NAME='value' words before the command
  std::string events_;
};

// Serves tests/e2e/pages (and the server's own paths) with `args` added;
// fails the test when it does not come up.
bool StartPageServer(TestServer* server, std::vector<std::string> args = {});

// pid -> command line of every process below `root`.
std::map<int, std::string> Descendants(int root);

}  // namespace e2e
