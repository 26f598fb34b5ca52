// The temporary folder of one Chromium instance: everything Chromium and we
// write for it in the temporary directory lives below one folder, so that one
// removal takes it all, however the instance ended.
//
// Layout of $TMPDIR/quillon-<pid>-XXXXXX (<pid>: the process that made it):
//   .quillon-owner  the processes that keep the folder, one "<pid> <start>"
//                   line each (<start>: the process's start time in clock
//                   ticks since boot, so a reused pid is not taken for it):
//                   the maker first, then the watchdog
//   tmp/            Chromium's TMPDIR (its singleton socket folder, files of
//                   downloads it was told nothing about)
//   profile/        Chromium's profile when none was given
//   downloads/      downloads the program accepted, until they are moved
//
// The watchdog removes the folder once Chromium is gone; the owner's Stop()
// does as well. When both were killed at once, the next instance to start in
// the same temporary directory removes the folder: it is stale once none of
// its keepers runs. A folder is only ever judged ours when its name, its
// owner (our uid) and its marker all say so; anything else is left alone.
// Removal never follows a symbolic link.
//
// Threads: any. RemoveTreeAt() is async-signal-safe (the forked watchdog
// runs it); the rest allocates.

#ifndef QUILLON_CEF_BACKEND_CHROMIUM_INSTANCE_FOLDER_H_
#define QUILLON_CEF_BACKEND_CHROMIUM_INSTANCE_FOLDER_H_

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace cef_internal {

extern const char kInstanceFolderPrefix[];  // "quillon-"
extern const char kInstanceMarker[];        // ".quillon-owner"

// When |pid| started, in clock ticks since boot; 0 when no such process runs
// (a zombie has ended already).
uint64_t ProcessStartTime(pid_t pid);

// $TMPDIR, or /tmp when it is unset or empty.
std::string TemporaryDirectory();

// Where instance folders go when the temporary directory is |tmpdir|: there,
// unless Chromium's own temporary files would not fit below it (it binds a
// socket in its TMPDIR, and a socket's path is short); /tmp then.
std::string InstanceFolderBase(const std::string& tmpdir);

// Makes a new instance folder in |base| for this process, with its marker and
// its tmp/ folder. Returns its path; empty (and |error| set) on failure.
std::string MakeInstanceFolder(const std::string& base, std::string* error);

// Adds the running process |pid| to the keepers of |folder|.
bool AddInstanceKeeper(const std::string& folder, pid_t pid);

enum class InstanceState {
  kNotOurs,  // not provably an instance folder of ours: never touched
  kLive,     // a keeper still runs
  kStale,    // ours, and every keeper is gone
};

// Judges the entry |name| of the directory |base_fd|.
InstanceState JudgeInstanceFolder(int base_fd, const char* name);

// Removes the stale instance folders in |base| and returns their names.
std::vector<std::string> RemoveStaleInstanceFolders(const std::string& base);

// Removes the entry |name| of the directory |dir_fd| and everything below it.
// A symbolic link is removed itself, never followed. True when the entry is
// gone (or was never there). Async-signal-safe.
bool RemoveTreeAt(int dir_fd, const char* name);

// RemoveTreeAt() for a path.
bool RemoveTree(const std::string& path);

}  // namespace cef_internal

#endif  // QUILLON_CEF_BACKEND_CHROMIUM_INSTANCE_FOLDER_H_
