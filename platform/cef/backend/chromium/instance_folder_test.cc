// The rule that decides which folders in the temporary directory are ours to
// remove, and the removal itself.

#include "backend/chromium/instance_folder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cef_internal {
namespace {

namespace fs = std::filesystem;

// A pid that ran and is gone.
pid_t GonePid() {
  // The child is reaped before returning, so its pid no longer runs, unless it is reused.
  pid_t pid = fork();
  if (pid == 0)
    _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// One keeper line of the marker.
std::string Line(pid_t pid, uint64_t start) {
  return std::to_string(pid) + " " + std::to_string(start) + "\n";
}

// Each test gets a fresh base under /tmp, plus a descriptor to it for JudgeInstanceFolder.
class InstanceFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillon-instance-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    base_ = pattern;
    base_fd_ = open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(base_fd_, 0);
  }
  void TearDown() override {
    close(base_fd_);
    std::error_code ignored;
    // Failures are ignored so that teardown never fails a test.
    fs::remove_all(base_, ignored);
  }

  // A folder |name| in the base with |marker| as its marker's text (none
  // when null).
  void MakeFolder(const std::string& name, const char* marker) {
    // A marker of "" makes an empty file, which differs from having no marker at all.
    ASSERT_TRUE(fs::create_directory(base_ + "/" + name));
    if (marker)
      std::ofstream(base_ + "/" + name + "/" + kInstanceMarker) << marker;
  }

  std::string base_;
  int base_fd_ = -1;
};

TEST_F(InstanceFolderTest, JudgesOwnershipAndLife) {
  const pid_t self = getpid();
  const uint64_t started = ProcessStartTime(self);
  ASSERT_GT(started, 0u);
  const pid_t gone = GonePid();
  // The running parent stands in for a live watchdog keeper.
  const pid_t parent = getppid();
  const uint64_t parent_started = ProcessStartTime(parent);
  ASSERT_GT(parent_started, 0u);
  const std::string own = "quillon-" + std::to_string(self) + "-";
  const std::string dead = "quillon-" + std::to_string(gone) + "-";

  struct Case {
    std::string name;
    std::string marker;  // "-": no marker file
    InstanceState want;
  } cases[] = {
      {own + "aaaaaa", Line(self, started), InstanceState::kLive},
      {dead + "bbbbbb", Line(gone, 77), InstanceState::kStale},
      // Our pid, but another start time: a reused pid, not the maker.
      {own + "cccccc", Line(self, started + 1), InstanceState::kStale},
      // The maker is gone, its watchdog still works there.
      {dead + "dddddd", Line(gone, 77) + Line(parent, parent_started),
       InstanceState::kLive},
      // Maker and watchdog both gone.
      {dead + "eeeeee", Line(gone, 77) + Line(GonePid(), 78),
       InstanceState::kStale},
      // Not provably ours.
      {dead + "ffffff", "-", InstanceState::kNotOurs},
      {dead + "gggggg", "", InstanceState::kNotOurs},
      {dead + "hhhhhh", "garbage\n", InstanceState::kNotOurs},
      {dead + "iiiiii", Line(gone, 77) + "more garbage\n",
       InstanceState::kNotOurs},
      {dead + "jjjjjj", Line(gone + 1, 77), InstanceState::kNotOurs},
      {"quillon-chromium-kkkkkk", Line(gone, 77), InstanceState::kNotOurs},
      {"quillon--llllll", Line(gone, 77), InstanceState::kNotOurs},
      {"quillon-" + std::to_string(gone), Line(gone, 77),
       InstanceState::kNotOurs},
      {"other-" + std::to_string(gone) + "-mmmmmm", Line(gone, 77),
       InstanceState::kNotOurs},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    MakeFolder(test.name, test.marker == "-" ? nullptr : test.marker.c_str());
    EXPECT_EQ(test.want, JudgeInstanceFolder(base_fd_, test.name.c_str()));
  }

  // Links and files that look like instance folders are not ours either.
  MakeFolder("real", Line(gone, 77).c_str());
  const std::string link = dead + "nnnnnn";
  // A link to a folder fails O_NOFOLLOW.
  fs::create_directory_symlink(base_ + "/real", base_ + "/" + link);
  EXPECT_EQ(InstanceState::kNotOurs,
            JudgeInstanceFolder(base_fd_, link.c_str()));
  const std::string file = dead + "oooooo";
  // A plain file fails O_DIRECTORY.
  std::ofstream(base_ + "/" + file) << Line(gone, 77);
  EXPECT_EQ(InstanceState::kNotOurs,
            JudgeInstanceFolder(base_fd_, file.c_str()));
  const std::string linked_marker = dead + "pppppp";
  MakeFolder(linked_marker, nullptr);
  // A linked marker fails O_NOFOLLOW on the marker.
  fs::create_symlink(base_ + "/real/" + kInstanceMarker,
                     base_ + "/" + linked_marker + "/" + kInstanceMarker);
  EXPECT_EQ(InstanceState::kNotOurs,
            JudgeInstanceFolder(base_fd_, linked_marker.c_str()));
  EXPECT_EQ(InstanceState::kNotOurs,
            JudgeInstanceFolder(base_fd_, (dead + "missing").c_str()));
}

TEST_F(InstanceFolderTest, MadeFoldersAreLiveWhileAKeeperRuns) {
  std::string error;
  const std::string folder = MakeInstanceFolder(base_, &error);
  ASSERT_FALSE(folder.empty()) << error;
  // The folder's name starts with this process's pid.
  EXPECT_EQ(0u, folder.rfind(
                    base_ + "/quillon-" + std::to_string(getpid()) + "-", 0));
  EXPECT_TRUE(fs::is_directory(folder + "/tmp"));
  const std::string name = folder.substr(base_.size() + 1);
  EXPECT_EQ(InstanceState::kLive, JudgeInstanceFolder(base_fd_, name.c_str()));
  EXPECT_TRUE(AddInstanceKeeper(folder, getppid()));
  // A pid that is gone has no start time, so it cannot be added; the folder stays live.
  EXPECT_FALSE(AddInstanceKeeper(folder, GonePid()));
  EXPECT_EQ(InstanceState::kLive, JudgeInstanceFolder(base_fd_, name.c_str()));
  EXPECT_TRUE(RemoveTree(folder));
  EXPECT_FALSE(fs::exists(folder));
  // No base to make it in.
  EXPECT_TRUE(MakeInstanceFolder(base_ + "/none", &error).empty());
  EXPECT_NE(std::string::npos, error.find(base_ + "/none")) << error;
}

TEST_F(InstanceFolderTest, SweepRemovesStaleFoldersOnly) {
  const pid_t gone = GonePid();
  const std::string stale = "quillon-" + std::to_string(gone) + "-qqqqqq";
  MakeFolder(stale, Line(gone, 5).c_str());
  // Deep enough and wide enough for several directory reads per folder.
  std::string deep = base_ + "/" + stale;
  for (int level = 0; level < 6; ++level) {
    deep += "/level" + std::to_string(level);
    ASSERT_TRUE(fs::create_directory(deep));
    for (int i = 0; i < 150; ++i)
      std::ofstream(deep + "/a-rather-long-file-name-" + std::to_string(i))
          << i;
  }
  // Links inside lead out of the folder: removed as links, never followed.
  const std::string outside = base_ + "/outside";
  ASSERT_TRUE(fs::create_directory(outside));
  std::ofstream(outside + "/keep") << "keep";
  // The stale folder's tmp/ is a link to a folder outside the tree, and the deepest level holds a
  // link to a file outside it. Removal must take the links and leave their targets.
  fs::create_directory_symlink(outside, base_ + "/" + stale + "/tmp");
  fs::create_symlink(outside + "/keep", deep + "/keep-link");
  std::string error;
  const std::string live = MakeInstanceFolder(base_, &error);
  ASSERT_FALSE(live.empty()) << error;
  const std::string foreign = "quillon-" + std::to_string(gone) + "-rrrrrr";
  // Without a marker, this folder is not ours and must survive.
  MakeFolder(foreign, nullptr);

  EXPECT_EQ(std::vector<std::string>{stale}, RemoveStaleInstanceFolders(base_));
  EXPECT_FALSE(fs::exists(base_ + "/" + stale));
  EXPECT_TRUE(fs::exists(outside + "/keep"));
  EXPECT_TRUE(fs::is_directory(live));
  EXPECT_TRUE(fs::is_directory(base_ + "/" + foreign));
  // The second sweep finds nothing left to remove, and a base that does not exist gives an empty
  // result.
  EXPECT_TRUE(RemoveStaleInstanceFolders(base_).empty());
  EXPECT_TRUE(RemoveStaleInstanceFolders(base_ + "/none").empty());
}

TEST_F(InstanceFolderTest, RemoveTreeTakesLinksNotTheirTargets) {
  const std::string target = base_ + "/target";
  ASSERT_TRUE(fs::create_directory(target));
  std::ofstream(target + "/keep") << "keep";
  struct Case {
    const char* name;
    bool directory_link;
  } cases[] = {{"dir-link", true}, {"file-link", false}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string link = base_ + "/" + test.name;
    if (test.directory_link)
      fs::create_directory_symlink(target, link);
    else
      fs::create_symlink(target + "/keep", link);
    EXPECT_TRUE(RemoveTree(link));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::exists(target + "/keep"));
  }
  // Gone already counts as removed; names that are not one entry are refused.
  EXPECT_TRUE(RemoveTree(base_ + "/never-there"));
  EXPECT_TRUE(RemoveTree(target + "/"));
  EXPECT_FALSE(fs::exists(target));
  // Each of these names is refused before anything is touched, so the base survives.
  for (const char* name : {"", ".", "..", "a/b"})
    EXPECT_FALSE(RemoveTreeAt(base_fd_, name)) << name;
  EXPECT_TRUE(fs::is_directory(base_));
}

TEST(InstanceFolderBaseTest, FallsBackWhenChromiumsSocketWouldNotFit) {
  // The longest that fits: the socket path
  // <tmpdir>/quillon-<pid>-XXXXXX/tmp/org.chromium.Chromium.XXXXXX/SingletonSocket
  // is then exactly 107 bytes.
  const size_t longest = 107 - 45 - 20 - std::to_string(getpid()).size();
  const std::string fits = "/" + std::string(longest - 1, 'a');
  const std::string too_long = fits + "b";
  struct Case {
    std::string tmpdir;
    std::string want;
  } cases[] = {
      {"/tmp", "/tmp"},
      {"/var/tmp/x", "/var/tmp/x"},
      {fits, fits},
      {too_long, "/tmp"},
  };
  for (const Case& test : cases)
    EXPECT_EQ(test.want, InstanceFolderBase(test.tmpdir)) << test.tmpdir;
}

}  // namespace
}  // namespace cef_internal
