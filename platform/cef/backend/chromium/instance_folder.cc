/*
 * Manages per-instance folders in the temporary directory: making them, recording which processes
 * keep them, judging whether a folder is ours and whether it is stale, and removing trees.
 * MakeInstanceFolder creates the folder, writes a marker whose first line names the maker and its
 * start time, and adds tmp/. AddInstanceKeeper appends further lines. JudgeInstanceFolder checks
 * the name, the uid and the marker, then compares each recorded start time with ProcessStartTime,
 * which reads /proc/<pid>/stat. Removal goes through RemoveTreeAt, RemoveEntry and EmptyDirectory,
 * which work relative to directory descriptors, read listings with raw getdents64, and never
 * follow a link.
 */
#include "backend/chromium/instance_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace cef_internal {

// Its length is taken as sizeof - 1 wherever a prefix is compared.
const char kInstanceFolderPrefix[] = "quillon-";
const char kInstanceMarker[] = ".quillon-owner";

namespace {

// Deeper trees are not ours: Chromium's profile is a few levels deep.
constexpr int kMaxDepth = 48;
// A marker longer than this was not written by us.
constexpr size_t kMaxMarkerSize = 4096;

// The kernel's record for getdents64, declared here because the C library's
// readdir allocates and may not run in the forked watchdog.
struct KernelDirent {
  // Mirrors the kernel's linux_dirent64 record. |length| is the size of the whole record, and
  // |name| is NUL-terminated within it.
  uint64_t inode;
  int64_t next_offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

// True only for "." and "..".
bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' &&
         (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Declared ahead because RemoveEntry and EmptyDirectory call each other for each level of the
// tree.
bool RemoveEntry(int parent_fd, const char* name, int depth);

// Empties the open directory |fd|. Entries may move while some are unlinked,
// so it reads again from the start until a pass finds nothing left or
// removes nothing more.
void EmptyDirectory(int fd, int depth) {
  // The buffer is 8-aligned because records hold 64-bit fields and are read in place.
  alignas(8) char buffer[2048];
  for (;;) {
    // Each pass rewinds to the first entry.
    if (lseek(fd, 0, SEEK_SET) < 0)
      return;
    bool found = false;
    bool removed = false;
    for (;;) {
      // A result of 0 means the end of the listing; a negative result means an error. Either ends
      // the pass.
      long got = syscall(SYS_getdents64, fd, buffer, sizeof(buffer));
      if (got <= 0)
        break;
      for (long at = 0; at < got;) {
        const KernelDirent* entry =
            reinterpret_cast<const KernelDirent*>(buffer + at);
        // A zero-length record would never advance |at|, so the listing is abandoned.
        if (entry->length == 0)
          return;
        at += entry->length;
        if (IsDotOrDotDot(entry->name))
          continue;
        found = true;
        if (RemoveEntry(fd, entry->name, depth))
          removed = true;
      }
    }
    // Another pass runs only when entries were seen and some went. A pass that removes nothing
    // stops the loop, even if entries that cannot be removed remain.
    if (!found || !removed)
      return;
  }
}

// A missing entry counts as removed. Returns false when the entry stays.
bool RemoveEntry(int parent_fd, const char* name, int depth) {
  // Files and symbolic links (the link itself) go at once; a directory
  // answers EISDIR.
  if (unlinkat(parent_fd, name, 0) == 0 || errno == ENOENT)
    return true;
  // Directories below kMaxDepth levels are left in place, which makes every level above fail too.
  if (errno != EISDIR || depth >= kMaxDepth)
    return false;
  // O_NOFOLLOW makes the open fail if |name| has meanwhile become a link, so the recursion never
  // enters a link's target.
  int fd =
      openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT;
  EmptyDirectory(fd, depth + 1);
  close(fd);
  // rmdir fails with ENOTEMPTY when EmptyDirectory left anything behind.
  return unlinkat(parent_fd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// A file that cannot be opened yields an empty string, which ProcessStartTime reads as no process.
std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The pid in "quillon-<pid>-XXXXXX"; 0 when the name is not of that form.
pid_t PidInName(const char* name) {
  const size_t prefix = sizeof(kInstanceFolderPrefix) - 1;
  if (strncmp(name, kInstanceFolderPrefix, prefix) != 0)
    return 0;
  const char* digits = name + prefix;
  const char* end = digits;
  while (*end >= '0' && *end <= '9')
    ++end;
  if (end == digits || end - digits > 9 || *end != '-' || end[1] == '\0')
    return 0;
  return static_cast<pid_t>(atol(digits));
}

// Writes "<pid> <start>\n" to |fd|. Fails when |pid| is not running or the write is short.
bool WriteKeeperLine(int fd, pid_t pid) {
  const uint64_t start = ProcessStartTime(pid);
  if (start == 0)
    return false;
  char line[64];
  int length = snprintf(line, sizeof(line), "%d %llu\n", static_cast<int>(pid),
                        static_cast<unsigned long long>(start));
  return length > 0 && write(fd, line, static_cast<size_t>(length)) == length;
}

}  // namespace

// Returns 0 when the stat file is missing or has too few fields.
uint64_t ProcessStartTime(pid_t pid) {
  if (pid <= 0)
    return 0;
  const std::string stat =
      ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name may hold anything, parentheses included: fields are
  // counted from the last ')'.
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos)
    return 0;
  std::istringstream fields(stat.substr(paren + 1));
  std::string state;
  fields >> state;
  // A zombie or dead process counts as not running.
  if (state.empty() || state == "Z" || state == "X" || state == "x")
    return 0;
  // The state is field 3; the start time is field 22.
  std::string field;
  // Reads fields 4 through 22 and keeps the last read in |field|. If the stream runs out first,
  // |fields| is false and the result is 0.
  for (int number = 4; number <= 22 && (fields >> field); ++number) {
  }
  return fields ? strtoull(field.c_str(), nullptr, 10) : 0;
}

std::string TemporaryDirectory() {
  const char* tmp = getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// Worked example for a 5-digit pid. Our part is 9 + 5 + 11 = 25 bytes and Chromium's is 45. A
// |tmpdir| of up to 107 - 45 - 25 = 37 bytes is kept; a longer one falls back to /tmp.
std::string InstanceFolderBase(const std::string& tmpdir) {
  // Chromium binds $TMPDIR/org.chromium.Chromium.XXXXXX/SingletonSocket
  // and aborts when that path does not fit a socket address (107 bytes and
  // its terminator); our folder adds "/quillon-<pid>-XXXXXX/tmp".
  constexpr size_t kSocketPathMax = 107;
  constexpr size_t kChromiumPart =
      sizeof("/org.chromium.Chromium.XXXXXX/SingletonSocket") - 1;
  const size_t ours = sizeof("/quillon-") - 1 +
                      std::to_string(getpid()).size() + sizeof("-XXXXXX/tmp") -
                      1;
  if (tmpdir.size() + ours + kChromiumPart <= kSocketPathMax)
    return tmpdir;
  return "/tmp";
}

std::string MakeInstanceFolder(const std::string& base, std::string* error) {
  std::string pattern =
      base + "/" + kInstanceFolderPrefix + std::to_string(getpid()) + "-XXXXXX";
  // mkdtemp replaces the XXXXXX in |pattern| in place, so the string then holds the real path.
  if (!mkdtemp(&pattern[0])) {
    *error = "cannot make a folder in " + base + ": " + strerror(errno);
    return std::string();
  }
  const std::string folder = pattern;
  const std::string marker = folder + "/" + kInstanceMarker;
  // O_EXCL with mode 0600 creates a new marker file readable only by us. The maker's line is
  // written first, as JudgeInstanceFolder requires.
  int fd = open(marker.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool written = fd >= 0 && WriteKeeperLine(fd, getpid());
  if (fd >= 0)
    close(fd);
  // A half-made folder is removed, so it never stays behind without its marker or tmp/.
  if (!written || mkdir((folder + "/tmp").c_str(), 0700) != 0) {
    *error = "cannot prepare " + folder + ": " + strerror(errno);
    RemoveTree(folder);
    return std::string();
  }
  return folder;
}

bool AddInstanceKeeper(const std::string& folder, pid_t pid) {
  const std::string marker = folder + "/" + kInstanceMarker;
  // Without O_CREAT, the marker must already exist. O_APPEND keeps the maker's line first.
  int fd = open(marker.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool written = WriteKeeperLine(fd, pid);
  close(fd);
  return written;
}

// Any failed check gives kNotOurs. O_NOFOLLOW and O_DIRECTORY reject links and plain files bearing
// the name, and the folder must belong to our effective uid.
InstanceState JudgeInstanceFolder(int base_fd, const char* name) {
  const pid_t maker = PidInName(name);
  if (maker == 0)
    return InstanceState::kNotOurs;
  int fd =
      openat(base_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return InstanceState::kNotOurs;
  struct stat folder;
  if (fstat(fd, &folder) != 0 || folder.st_uid != geteuid()) {
    close(fd);
    return InstanceState::kNotOurs;
  }
  // Opened relative to the folder's descriptor, so the marker read is in the same folder whose
  // owner was just checked.
  int marker_fd =
      openat(fd, kInstanceMarker, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  close(fd);
  if (marker_fd < 0)
    return InstanceState::kNotOurs;
  struct stat marker;
  std::string text;
  // The marker must be a regular file of ours, no larger than kMaxMarkerSize. Otherwise |text|
  // stays empty, and the empty-marker rule below makes the folder not ours.
  if (fstat(marker_fd, &marker) == 0 && S_ISREG(marker.st_mode) &&
      marker.st_uid == geteuid() &&
      static_cast<size_t>(marker.st_size) <= kMaxMarkerSize) {
    char buffer[kMaxMarkerSize];
    ssize_t got = read(marker_fd, buffer, sizeof(buffer));
    if (got > 0)
      text.assign(buffer, static_cast<size_t>(got));
  }
  close(marker_fd);

  // Every line "<pid> <start>"; the first names the maker.
  std::istringstream lines(text);
  std::string line;
  bool first = true;
  bool live = false;
  while (std::getline(lines, line)) {
    long long pid = 0;
    unsigned long long start = 0;
    char rest = 0;
    // The trailing %c returns 3 when anything follows the two numbers. "12 34" is accepted; "12 34
    // x" makes the whole folder not ours.
    if (sscanf(line.c_str(), "%lld %llu %c", &pid, &start, &rest) != 2 ||
        pid <= 0 || start == 0) {
      return InstanceState::kNotOurs;
    }
    if (first && pid != maker)
      return InstanceState::kNotOurs;
    first = false;
    // Every line is still parsed after a live keeper is found, so a malformed later line still
    // makes the folder not ours.
    if (ProcessStartTime(static_cast<pid_t>(pid)) == start)
      live = true;
  }
  // A marker with no lines is not ours.
  if (first)
    return InstanceState::kNotOurs;
  return live ? InstanceState::kLive : InstanceState::kStale;
}

std::vector<std::string> RemoveStaleInstanceFolders(const std::string& base) {
  std::vector<std::string> removed;
  int base_fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base_fd < 0)
    return removed;
  // fdopendir takes over the descriptor it is given, and closedir closes it. The dup keeps
  // |base_fd| open for judging and removing.
  int listing_fd = dup(base_fd);
  DIR* listing = listing_fd >= 0 ? fdopendir(listing_fd) : nullptr;
  if (!listing) {
    if (listing_fd >= 0)
      close(listing_fd);
    close(base_fd);
    return removed;
  }
  // Removal waits until the listing is closed, so the directory is not changed while readdir walks
  // it.
  std::vector<std::string> stale;
  const size_t prefix = sizeof(kInstanceFolderPrefix) - 1;
  while (dirent* entry = readdir(listing)) {
    if (strncmp(entry->d_name, kInstanceFolderPrefix, prefix) == 0 &&
        JudgeInstanceFolder(base_fd, entry->d_name) == InstanceState::kStale) {
      stale.push_back(entry->d_name);
    }
  }
  closedir(listing);
  for (const std::string& name : stale) {
    // Only names whose whole tree went are reported.
    if (RemoveTreeAt(base_fd, name.c_str()))
      removed.push_back(name);
  }
  close(base_fd);
  return removed;
}

// Refuses anything but a single entry name, so only an entry directly in |dir_fd| can be removed.
bool RemoveTreeAt(int dir_fd, const char* name) {
  if (!name || !*name || IsDotOrDotDot(name) || strchr(name, '/'))
    return false;
  return RemoveEntry(dir_fd, name, 0);
}

// Trailing slashes are trimmed first, so "/a/b/" removes "b" in "/a". "/" stays "/", and its empty
// name is refused. A path without a slash is taken relative to the working directory. A missing
// parent counts as already removed.
bool RemoveTree(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/')
    trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos)
    return RemoveTreeAt(AT_FDCWD, trimmed.c_str());
  const std::string parent = slash == 0 ? "/" : trimmed.substr(0, slash);
  int parent_fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0)
    return errno == ENOENT;
  const bool gone = RemoveTreeAt(parent_fd, trimmed.c_str() + slash + 1);
  close(parent_fd);
  return gone;
}

}  // namespace cef_internal
