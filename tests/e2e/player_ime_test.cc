// Typing in any language, end to end: real Chromium behind quillon-player,
// keys from XTest (xdotool), a keyboard layout set on the display, and a real
// input-method server (uim's XIM bridge) with table-driven methods that
// compose without dictionaries. The page (pages/ime.html) turns its status
// square green when its field holds exactly the expected text, after it has
// shown the expected pre-edit, with no composition left.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "player_run.h"
#include "test_server.h"

namespace e2e {
namespace {

constexpr char kPlayerSize[] = "1000x700";
constexpr unsigned kGreen = 0x20c020;
constexpr unsigned kGrey = 0x808080;

// The input-method server on the test's display, for one run.
class ImServer {
 public:
  ImServer(const std::string& engine, const std::string& log) : log_(log) {
    pid_ = fork();
    if (pid_ == 0) {
      FILE* out = freopen(log.c_str(), "w", stdout);
      (void)out;
      dup2(STDOUT_FILENO, STDERR_FILENO);
      // Line-buffered, so that its trace is in the log when it is stopped.
      execlp("stdbuf", "stdbuf", "-oL", "-eL", "uim-xim",
             ("--engine=" + engine).c_str(), "--trace-xim",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // It announces itself on the root window when it is ready.
    for (int i = 0; i < 100; ++i) {
      if (RunCommand("xprop -root XIM_SERVERS 2>/dev/null")
              .find("@server=uim") != std::string::npos)
        break;
      usleep(100 * 1000);
    }
    // The m17n methods take a moment to load after that.
    usleep(1500 * 1000);
  }
  ~ImServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return pid_ > 0 && kill(pid_, 0) == 0; }
  std::string Log() const { return ReadFile(log_); }

 private:
  pid_t pid_ = -1;
  std::string log_;
};

std::string Encode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (isalnum(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

struct Typing {
  const char* name;
  const char* engine;  // Empty: no input-method server.
  const char* layout;  // setxkbmap arguments.
  const char* keys;    // xdotool arguments, run once the field has the focus.
  const char* expect;
  const char* update;  // A pre-edit the field must have shown.
};

// Runs the player on the page, types `t.keys` once the field has the focus,
// then `then` (player steps), and returns the status square's pixel.
unsigned TypeIntoField(const TestServer& server,
                       const Typing& t,
                       const char* input,
                       std::string* events,
                       std::string* im_log,
                       const char* then = " wait 2500") {
  PlayerRun run(kPlayerSize);
  RunCommand(std::string("setxkbmap ") + t.layout);
  std::unique_ptr<ImServer> im;
  if (*t.engine) {
    im.reset(new ImServer(t.engine, run.Path("uim.log")));
    EXPECT_TRUE(im->running())
        << "uim-xim did not start (scripts/setup installs it)";
    run.SetEnv("XMODIFIERS", "@im=uim");
  }
  const std::string url = server.Url("/ime.html?expect=" + Encode(t.expect) +
                                     "&update=" + Encode(t.update));
  const std::string keys = t.keys;
  *events =
      run.Run("create '" + url + "' --rect 0,0,1000,700 --input " + input +
                  " wait-color 500,400 808080 20000 click 150,50" + then +
                  " wait-color 500,400 20c020 " +
                  (std::string(input) == "1" ? "8000" : "3000") +
                  " screenshot {dir}/done.png destroy wait-exit 5000",
              [&](const std::string& line) {
                // The field has the focus: type, with the keys' own pacing.
                if (line.rfind("click 150,50", 0) == 0) {
                  usleep(1500 * 1000);
                  RunCommand("xdotool " + keys);
                }
              });
  if (im)
    *im_log = im->Log();
  RunCommand("setxkbmap us");
  Picture shot;
  if (!ReadPicture(run.Path("done.png"), &shot))
    return 0;
  return shot.Rgb(500, 400);
}

TEST(PlayerImeTest, TypingComposesInThePage) {
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server));
  const Typing cases[] = {
      {"a Cyrillic layout types Cyrillic", "", "ru", "type --delay 120 'ва'",
       "ва", ""},
      {"Compose without a server types an accented letter", "",
       "us -option compose:ralt", "key --delay 120 Multi_key apostrophe e", "é",
       ""},
      {"Hangul composes syllable by syllable", "byeoru", "us",
       "key --delay 150 shift+space g k s r m f space", "한글 ", "하"},
      {"a character outside the BMP is committed", "m17n-math-latex", "us",
       "key --delay 150 shift+space b A", "\xF0\x9D\x90\x80", "b"},
  };
  for (const Typing& t : cases) {
    SCOPED_TRACE(t.name);
    std::string events, im_log;
    const unsigned rgb = TypeIntoField(server, t, "1", &events, &im_log);
    EXPECT_TRUE(Near(rgb, kGreen)) << Hex(rgb) << "\n" << events;
    if (std::string(t.engine) == "byeoru") {
      // The candidate position reached the server while it composed (its
      // trace names the message, not the values).
      const size_t preedit = im_log.find("XIM_PREEDIT_DRAW");
      ASSERT_NE(preedit, std::string::npos) << im_log;
      EXPECT_NE(im_log.find("<-: XIM_SET_IC_VALUES.", preedit),
                std::string::npos)
          << im_log;
    }
  }
}

TEST(PlayerImeTest, AClickElsewhereEndsTheComposition) {
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server));
  // Mid-syllable, a click on the bare page keeps what the field showed and
  // leaves nothing composing: the field holds exactly that syllable.
  const Typing t = {
      "click", "byeoru", "us", "key --delay 150 shift+space g k s", "한", "하"};
  std::string events, im_log;
  const unsigned rgb = TypeIntoField(server, t, "1", &events, &im_log,
                                     " wait 3000 click 500,600");
  EXPECT_TRUE(Near(rgb, kGreen)) << Hex(rgb) << "\n" << events;
}

TEST(PlayerImeTest, NothingIsTypedWithInputOff) {
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server));
  const Typing cases[] = {
      {"plain keys", "", "us", "type --delay 100 abc", "abc", ""},
      {"composed Hangul", "byeoru", "us",
       "key --delay 150 shift+space g k s r m f space", "한글 ", ""},
  };
  for (const Typing& t : cases) {
    SCOPED_TRACE(t.name);
    std::string events, im_log;
    const unsigned rgb = TypeIntoField(server, t, "0", &events, &im_log);
    // The field stays empty: the square stays grey.
    EXPECT_TRUE(Near(rgb, kGrey)) << Hex(rgb) << "\n" << events;
  }
}

}  // namespace
}  // namespace e2e
