/*
 * Implements the run helpers. A PlayerRun builds one shell command from its environment words, the
 * debug and stderr paths in its own temporary folder, the player and Quillon paths and the
 * expanded steps. It reads the player's standard output line by line, and Shot later reads
 * screenshots back from the same folder. Pictures are decoded with libpng's simplified API, and
 * Descendants walks a ps listing.
 */
#include "player_run.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace e2e {

unsigned Picture::Rgb(int x, int y) const {
  // Four bytes a pixel in rows of `width` pixels; the alpha byte at p[3] is dropped.
  const unsigned char* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
  return (p[0] << 16) | (p[1] << 8) | p[2];
}

bool ReadPicture(const std::string& path, Picture* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return false;
  // Set after begin_read so that finish_read converts whatever the file holds to RGBA; the row
  // stride 0 means tightly packed rows.
  image.format = PNG_FORMAT_RGBA;
  out->width = image.width;
  out->height = image.height;
  out->rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr) != 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Near(unsigned a, unsigned b, int tolerance) {
  // Shifts 0, 8 and 16 cover blue, green and red: 0x2828c0 is near 0x2020c0, since red and green
  // each differ by 8, within the default 12.
  for (int shift = 0; shift <= 16; shift += 8) {
    int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance)
      return false;
  }
  return true;
}

std::string Hex(unsigned rgb) {
  char text[16];
  snprintf(text, sizeof(text), "%06x", rgb);
  return text;
}

PlayerRun::PlayerRun(const std::string& size) : size_(size) {
  char dir[] = "/tmp/quillon-player-XXXXXX";
  // mkdtemp fills in the X's of the local buffer, so dir_ keeps its own copy.
  dir_ = mkdtemp(dir);
}

PlayerRun::~PlayerRun() {
  RunCommand("rm -rf '" + dir_ + "'");
}

void PlayerRun::SetEnv(const std::string& name, const std::string& value) {
  environment_ += name + "='" + value + "' ";
}

std::string PlayerRun::Run(const std::string& steps,
                           const std::function<void(const std::string&)>& on_line) {
  std::string expanded = steps;
  // "{dir}" is five characters long.
  for (size_t at; (at = expanded.find("{dir}")) != std::string::npos;)
    expanded.replace(at, 5, dir_);
  std::string command = environment_ + "QUILLON_DEBUG_OUTPUT='" +
                        Path("debug.log") + "' '" + QUILLON_PLAYER_PATH +
                        "' --quillon '" + QUILLON_PATH + "' --size " + size_ +
                        " " + expanded + " 2>'" + Path("stderr.log") + "'";
  events_.clear();
  // Only standard output comes through the pipe; standard error already goes to stderr.log.
  FILE* player = popen(command.c_str(), "r");
  if (!player)
    return events_;
  char buffer[1024];
  // A line longer than 1023 characters reaches `on_line` in pieces.
  while (fgets(buffer, sizeof(buffer), player)) {
    events_ += buffer;
    if (on_line)
      on_line(buffer);
  }
  pclose(player);
  return events_;
}

Picture PlayerRun::Shot(const std::string& name) const {
  Picture picture;
  EXPECT_TRUE(ReadPicture(Path(name + ".png"), &picture))
      << name << "\n"
      << events_ << DebugOutput();
  if (picture.rgba.empty()) {
    picture.width = picture.height = 1;
    picture.rgba.assign(4, 0);
  }
  return picture;
}

bool StartPageServer(TestServer* server, std::vector<std::string> args) {
  // The root folder goes first, before the caller's own arguments.
  args.insert(args.begin(), {"--root", E2eSourceDir() + "/pages"});
  std::string error;
  bool ok = server->Start(args, &error);
  EXPECT_TRUE(ok) << error;
  return ok;
}

std::map<int, std::string> Descendants(int root) {
  std::map<int, int> parent;
  std::map<int, std::string> args;
  std::istringstream ps(RunCommand("ps -eo pid=,ppid=,args="));
  for (std::string line; std::getline(ps, line);) {
    std::istringstream fields(line);
    int pid = 0, ppid = 0;
    if (!(fields >> pid >> ppid))
      continue;
    std::string rest;
    std::getline(fields >> std::ws, rest);
    parent[pid] = ppid;
    args[pid] = rest;
  }
  std::map<int, std::string> out;
  for (auto& [pid, ppid] : parent) {
    // Climbs the parent chain until it reaches pid 1 or a pid not in the listing, which gives 0.
    // For example, a renderer whose parent's parent is `root` is kept; `root` itself is not.
    for (int up = ppid; up > 1; up = parent.count(up) ? parent[up] : 0) {
      if (up == root) {
        out[pid] = args[pid];
        break;
      }
    }
  }
  return out;
}

}  // namespace e2e
