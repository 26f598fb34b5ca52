// Processes: CreateProcessA/W on posix_spawn, process handles, the process's
// own command line and CommandLineToArgvW.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "hook/hook_point.h"
#include "kernel_object.h"
#include "shellapi.h"
#include "win32/text.h"
#include "windows.h"

// Emulates Win32 process creation and inspection on top of POSIX. CreateProcessA and
// CreateProcessW turn their arguments into a LaunchRequest, and Launch resolves the program,
// checks the directory and starts the child with posix_spawn. The new pid is wrapped in one
// ProcessObject that both returned handles share. Waits, GetExitCodeProcess and TerminateProcess
// go through that object, whose Exited method collects the child's status once and caches it under
// its mutex. An object destroyed before its child ended queues the pid on a shared orphan list,
// which the next Launch reaps without blocking.
extern char** environ;

namespace win32 {
namespace {

void Log(const std::string& message) {
  // The whole line is built first so it goes out in a single fputs call.
  std::string line = "kernel: " + message + "\n";
  fputs(line.c_str(), stderr);
}

// Children whose handles were all closed before they were reaped. They are
// reaped at the next chance, so that they do not stay zombies.
std::mutex& OrphanMutex() {
  // Allocated once and never freed, so the mutex still exists while other static objects are
  // destroyed at exit.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
std::vector<pid_t>& Orphans() {
  static std::vector<pid_t>* orphans = new std::vector<pid_t>;
  return *orphans;
}

// Removes each pid that waitpid with WNOHANG reaps now, or that gives ECHILD because it is no
// longer this process's child. A pid still running (result 0) stays for the next call.
void ReapOrphans() {
  std::lock_guard<std::mutex> lock(OrphanMutex());
  std::vector<pid_t>& orphans = Orphans();
  orphans.erase(std::remove_if(orphans.begin(), orphans.end(),
                               [](pid_t pid) {
                                 int status;
                                 pid_t result = waitpid(pid, &status, WNOHANG);
                                 return result == pid ||
                                        (result < 0 && errno == ECHILD);
                               }),
                orphans.end());
}

// Returns a descriptor that becomes readable when the process exits, or -1 where pidfd_open is
// unavailable, in which case Wait falls back to sleeping and rechecking.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  return -1;
#endif
}

// A child process. Its exit status is collected by whichever thread first
// notices the exit (a wait, GetExitCodeProcess); until then the pid stays
// the child's, so signalling it by pid is safe.
class ProcessObject : public KernelObject {
 public:
  // The pidfd is marked close-on-exec so children spawned later do not inherit it. A failed open
  // leaves pid_fd_ at -1.
  explicit ProcessObject(pid_t pid) : pid_(pid), pid_fd_(OpenPidFd(pid)) {
    if (pid_fd_ >= 0)
      fcntl(pid_fd_, F_SETFD, FD_CLOEXEC);
  }

  ~ProcessObject() override {
    if (pid_fd_ >= 0)
      close(pid_fd_);
    // Exited is asked once more so a child that has just ended is reaped here. Otherwise its pid
    // is left for ReapOrphans.
    if (!Exited()) {
      std::lock_guard<std::mutex> lock(OrphanMutex());
      Orphans().push_back(pid_);
    }
  }

  // poll on the pidfd only wakes the thread; whether the child ended is decided by Exited on the
  // next pass, so an early or interrupted wake just loops.
  DWORD Wait(DWORD milliseconds) override {
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    while (!Exited()) {
      int timeout = -1;
      if (milliseconds != INFINITE) {
        ULONGLONG now = GetTickCount64();
        if (now >= deadline)
          return WAIT_TIMEOUT;
        // poll takes an int, so a remaining time above INT_MAX is clamped. For example, 3000 ms
        // left gives a timeout of 3000.
        timeout =
            static_cast<int>(std::min<ULONGLONG>(deadline - now, INT_MAX));
      }
      if (pid_fd_ >= 0) {
        pollfd fd = {pid_fd_, POLLIN, 0};
        poll(&fd, 1, timeout);
      } else {
        // No pidfd (old kernel): look again every few milliseconds.
        int step = timeout < 0 ? 5 : std::min(timeout, 5);
        usleep(static_cast<useconds_t>(step) * 1000);
      }
    }
    return WAIT_OBJECT_0;
  }

  // True once the process has ended (collecting its status if needed).
  bool Exited() {
    // Holding mutex_ across waitid means one thread at a time can collect the status, and
    // Terminate cannot signal while the pid is being released.
    std::lock_guard<std::mutex> lock(mutex_);
    if (exited_)
      return true;
    siginfo_t info;
    // waitid with WNOHANG leaves si_pid at 0 for a child still running, so the struct is zeroed
    // first to tell that case apart.
    memset(&info, 0, sizeof(info));
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG) == 0) {
      if (info.si_pid == 0)
        return false;
      exited_ = true;
      // A normal exit gives its status. A SIGKILL after Terminate gives the code passed to
      // TerminateProcess. Any other signal gives 128 plus its number, so SIGTERM (15) gives 143.
      if (info.si_code == CLD_EXITED) {
        exit_code_ = static_cast<DWORD>(info.si_status);
      } else if (terminate_code_ && info.si_status == SIGKILL) {
        exit_code_ = *terminate_code_;
      } else {
        exit_code_ = 128 + static_cast<DWORD>(info.si_status);
      }
      return true;
    }
    // An interrupted waitid tells nothing, so the child is reported as still running and the
    // caller asks again.
    if (errno == EINTR)
      return false;
    // Someone else collected the status (SIGCHLD ignored, or a wait for any
    // child elsewhere in the process): the process is gone, its code lost.
    Log("process " + std::to_string(pid_) +
        " was reaped elsewhere; its exit code is lost");
    exited_ = true;
    exit_code_ = terminate_code_ ? *terminate_code_ : 0;
    return true;
  }

  // Gives STILL_ACTIVE until Exited has recorded the end; it does not check the child itself, so
  // callers run Exited first.
  DWORD exit_code() {
    std::lock_guard<std::mutex> lock(mutex_);
    return exited_ ? exit_code_ : STILL_ACTIVE;
  }

  // The requested code is stored before the signal is sent, so Exited can report it when the
  // SIGKILL status arrives. A process already seen to have ended gives ERROR_ACCESS_DENIED.
  bool Terminate(UINT exit_code) {
    // Under the lock nobody can collect the status, so the pid is still the
    // child's (at worst a zombie, which ignores the signal).
    std::lock_guard<std::mutex> lock(mutex_);
    if (exited_) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    terminate_code_ = exit_code;
    if (kill(pid_, SIGKILL) != 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    return true;
  }

 private:
  const pid_t pid_;
  const int pid_fd_;
  std::mutex mutex_;
  // exited_, exit_code_ and terminate_code_ are read and written only while mutex_ is held.
  bool exited_ = false;
  DWORD exit_code_ = STILL_ACTIVE;
  // Set by Terminate and used when the child ends by SIGKILL or its status was collected
  // elsewhere.
  std::optional<DWORD> terminate_code_;
};

// Maps posix_spawn's error number to a Win32 error; any number not listed becomes
// ERROR_INVALID_PARAMETER.
DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

std::string CurrentDirectory() {
  // getcwd with a null buffer and size 0 allocates the result, which free releases. A failure
  // gives an empty string.
  std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  return cwd ? std::string(cwd.get()) : std::string();
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  // A candidate must be a regular file this process may execute, so a directory with the program's
  // name is skipped.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// The file to execute. Relative paths are the parent's (as on Windows,
// before the child changes directory); a bare name from the command line is
// looked up in PATH.
bool ResolveProgram(const std::string& name,
                    bool search_path,
                    std::string* path) {
  if (name.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  // A name containing a slash, or any explicit application name, is used as a path without
  // searching. For example, ./sh with /bin as the current directory becomes /bin/./sh.
  if (name.find('/') != std::string::npos || !search_path) {
    *path = name[0] == '/' ? name : CurrentDirectory() + "/" + name;
    return true;
  }
  const char* env_path = getenv("PATH");
  std::string dirs = env_path ? env_path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The <= test lets a trailing colon produce a final empty entry, and empty entries mean the
  // current directory. For example, PATH "/usr/bin:" tries /usr/bin/name, then ./name.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos)
      end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (IsExecutableFile(candidate)) {
      *path = candidate[0] == '/' ? candidate
                                  : CurrentDirectory() + "/" + candidate;
      return true;
    }
    start = end + 1;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return false;
}

// A Windows environment block: NAME=VALUE strings, each NUL-terminated, and
// an empty one at the end.
template <typename Char>
std::vector<std::string> ParseEnvironmentBlock(const Char* block) {
  std::vector<std::string> variables;
  // Parsing stops at the first empty string, so the block must end with a NUL after the last
  // entry's own NUL. Wide entries are converted to UTF-8.
  while (*block) {
    std::basic_string<Char> entry(block);
    block += entry.size() + 1;
    if constexpr (sizeof(Char) == 1) {
      variables.push_back(entry);
    } else {
      variables.push_back(WideToUtf8(entry));
    }
  }
  return variables;
}

// UTF-8 form of the arguments shared by both CreateProcess variants. An unset optional means the
// caller passed null, and a set environment replaces the parent's whole environment.
struct LaunchRequest {
  std::optional<std::string> application_name;
  std::optional<std::string> command_line;
  DWORD creation_flags = 0;
  std::optional<std::vector<std::string>> environment;
  std::optional<std::string> current_directory;
  DWORD startup_flags = 0;
};

BOOL Launch(const LaunchRequest& request,
            LPPROCESS_INFORMATION process_information) {
  // Orphans from earlier launches are reaped before a new child is added.
  ReapOrphans();
  // A command line is required unless an application name is given, and an empty command line
  // counts as none.
  if (!process_information ||
      (!request.application_name &&
       (!request.command_line || request.command_line->empty()))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Flags this layer cannot honour make the call fail instead of being ignored.
  if (request.creation_flags & CREATE_SUSPENDED) {
    Log("CreateProcess: CREATE_SUSPENDED is not supported");
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (request.startup_flags & STARTF_USESTDHANDLES) {
    Log("CreateProcess: STARTF_USESTDHANDLES is not supported");
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }

  std::vector<std::string> arguments;
  // Without a command line, the application name alone becomes the child's argv[0].
  if (request.command_line && !request.command_line->empty())
    arguments = SplitCommandLine(*request.command_line);
  else
    arguments.push_back(*request.application_name);

  std::string program;
  // An explicit application name is never looked up in PATH; without one, the first argument is,
  // when it has no slash.
  if (request.application_name) {
    if (!ResolveProgram(*request.application_name, /*search_path=*/false,
                        &program))
      return FALSE;
  } else if (!ResolveProgram(arguments[0], /*search_path=*/true, &program)) {
    return FALSE;
  }

  // The directory is checked in the parent so a missing one reports ERROR_DIRECTORY.
  if (request.current_directory) {
    struct stat st;
    if (stat(request.current_directory->c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
  }

  // argv points into arguments, which stays alive until posix_spawn returns.
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment_copy;
  std::vector<char*> envp;
  char** child_environment = environ;
  if (request.environment) {
    // The request is const, so the strings are copied to get writable char pointers for envp.
    environment_copy = *request.environment;
    for (std::string& variable : environment_copy)
      envp.push_back(variable.data());
    envp.push_back(nullptr);
    child_environment = envp.data();
  }

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with default signal handling and nothing blocked,
  // whatever this process changed for itself.
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (request.creation_flags & CREATE_NEW_PROCESS_GROUP) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Process group 0 makes the child the leader of a new group whose id is its own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The change of directory happens in the child before exec, after the program path was already
  // resolved against the parent's directory.
  if (request.current_directory)
    posix_spawn_file_actions_addchdir_np(&actions,
                                         request.current_directory->c_str());

  pid_t pid = 0;
  // posix_spawn returns the error number rather than setting errno.
  int error = posix_spawn(&pid, program.c_str(), &actions, &attributes,
                          argv.data(), child_environment);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    SetLastError(ErrorFromErrno(error));
    return FALSE;
  }

  // Both handles share this one object, so a wait or exit-code query on either sees the same
  // state.
  auto process = std::make_shared<ProcessObject>(pid);
  process_information->hProcess = NewHandle(process);
  // The child's main thread: its id is the pid, and it ends with the process.
  process_information->hThread = NewHandle(process);
  process_information->dwProcessId = static_cast<DWORD>(pid);
  process_information->dwThreadId = static_cast<DWORD>(pid);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

std::optional<std::string> Narrow(const char* text) {
  // A null pointer stays nullopt so Launch can tell an argument that was not given from an empty
  // one.
  return text ? std::optional<std::string>(text) : std::nullopt;
}

std::optional<std::string> Narrow(const wchar_t* text) {
  return text ? std::optional<std::string>(WideToUtf8(text)) : std::nullopt;
}

// A null block means the child inherits this process's environment. CREATE_UNICODE_ENVIRONMENT
// decides whether the entries are read as wchar_t or char.
std::optional<std::vector<std::string>> Environment(LPVOID block,
                                                    DWORD creation_flags) {
  if (!block)
    return std::nullopt;
  if (creation_flags & CREATE_UNICODE_ENVIRONMENT)
    return ParseEnvironmentBlock(static_cast<const wchar_t*>(block));
  return ParseEnvironmentBlock(static_cast<const char*>(block));
}

// The process's arguments as /proc/self/cmdline has them.
std::vector<std::string> OwnArguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(file)),
                      std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  size_t start = 0;
  // Entries are separated by NULs with one after the last, and the loop condition stops there
  // instead of adding an empty final argument. An unreadable file gives no arguments.
  while (start < content.size()) {
    size_t end = content.find('\0', start);
    if (end == std::string::npos)
      end = content.size();
    arguments.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

}  // namespace
}  // namespace win32

// The security attributes and inherit_handles are not passed on, and only dwFlags is read from
// startup_info.
BOOL WINAPI CreateProcessA(LPCSTR application_name,
                           LPSTR command_line,
                           LPSECURITY_ATTRIBUTES process_attributes,
                           LPSECURITY_ATTRIBUTES thread_attributes,
                           BOOL inherit_handles,
                           DWORD creation_flags,
                           LPVOID environment,
                           LPCSTR current_directory,
                           LPSTARTUPINFOA startup_info,
                           LPPROCESS_INFORMATION process_information) {
  QUILLON_HOOKABLE(CreateProcessA, application_name, command_line,
                   process_attributes, thread_attributes, inherit_handles,
                   creation_flags, environment, current_directory, startup_info,
                   process_information);
  win32::LaunchRequest request;
  request.application_name = win32::Narrow(application_name);
  request.command_line = win32::Narrow(command_line);
  request.creation_flags = creation_flags;
  request.environment = win32::Environment(environment, creation_flags);
  request.current_directory = win32::Narrow(current_directory);
  request.startup_flags = startup_info ? startup_info->dwFlags : 0;
  return win32::Launch(request, process_information);
}

// Same conversion as CreateProcessA; Narrow turns each wide string into UTF-8.
BOOL WINAPI CreateProcessW(LPCWSTR application_name,
                           LPWSTR command_line,
                           LPSECURITY_ATTRIBUTES process_attributes,
                           LPSECURITY_ATTRIBUTES thread_attributes,
                           BOOL inherit_handles,
                           DWORD creation_flags,
                           LPVOID environment,
                           LPCWSTR current_directory,
                           LPSTARTUPINFOW startup_info,
                           LPPROCESS_INFORMATION process_information) {
  win32::LaunchRequest request;
  request.application_name = win32::Narrow(application_name);
  request.command_line = win32::Narrow(command_line);
  request.creation_flags = creation_flags;
  request.environment = win32::Environment(environment, creation_flags);
  request.current_directory = win32::Narrow(current_directory);
  request.startup_flags = startup_info ? startup_info->dwFlags : 0;
  return win32::Launch(request, process_information);
}

// Fails when the handle does not name a process. Exited runs first so a child that has finished is
// collected now; otherwise the code is STILL_ACTIVE.
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exit_code) {
  auto object = win32::ObjectFromHandleAs<win32::ProcessObject>(process);
  if (!object)
    return FALSE;
  if (!exit_code) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  object->Exited();
  *exit_code = object->exit_code();
  return TRUE;
}

BOOL WINAPI TerminateProcess(HANDLE process, UINT exit_code) {
  auto object = win32::ObjectFromHandleAs<win32::ProcessObject>(process);
  if (!object)
    return FALSE;
  return object->Terminate(exit_code) ? TRUE : FALSE;
}

LPWSTR WINAPI GetCommandLineW() {
  // The line is built on the first call and never freed, so the returned pointer stays valid; C++
  // runs the static initialiser once even under concurrent calls.
  static std::wstring* line = [] {
    std::vector<std::wstring> arguments;
    for (const std::string& argument : win32::OwnArguments())
      arguments.push_back(win32::Utf8ToWide(argument));
    return new std::wstring(win32::JoinCommandLine(arguments));
  }();
  return line->data();
}

LPSTR WINAPI GetCommandLineA() {
  static std::string* line =
      new std::string(win32::JoinCommandLine(win32::OwnArguments()));
  return line->data();
}

LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR command_line, int* argument_count) {
  if (!argument_count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<std::wstring> arguments;
  // A null or empty line yields just the executable's path. A path that fills the MAX_PATH*4
  // buffer makes the call fail.
  if (!command_line || !*command_line) {
    WCHAR path[MAX_PATH * 4];
    DWORD length =
        GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    if (length == 0 || length >= std::size(path))
      return nullptr;
    arguments.emplace_back(path, length);
  } else {
    arguments = win32::SplitCommandLine(std::wstring(command_line));
  }

  // One block: the pointer array (null-terminated), then the strings.
  size_t pointers = (arguments.size() + 1) * sizeof(LPWSTR);
  size_t characters = 0;
  for (const std::wstring& argument : arguments)
    characters += argument.size() + 1;
  auto* block = static_cast<char*>(
      LocalAlloc(LMEM_FIXED, pointers + characters * sizeof(WCHAR)));
  if (!block)
    return nullptr;
  auto* argv = reinterpret_cast<LPWSTR*>(block);
  // The strings begin right after the pointer array, which keeps WCHAR alignment since a pointer's
  // size is a multiple of it.
  auto* text = reinterpret_cast<WCHAR*>(block + pointers);
  for (size_t i = 0; i < arguments.size(); ++i) {
    argv[i] = text;
    text = std::copy(arguments[i].begin(), arguments[i].end(), text);
    *text++ = L'\0';
  }
  argv[arguments.size()] = nullptr;
  *argument_count = static_cast<int>(arguments.size());
  return argv;
}
