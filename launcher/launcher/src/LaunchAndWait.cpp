#include "launcher/launcher/LaunchAndWait.h"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

#ifdef __APPLE__
// Private to macOS and absent from older releases: bound weakly, so its address is null where the
// system does not have it, and the launcher still starts there.
extern "C" int responsibility_spawnattrs_setdisclaim(posix_spawnattr_t* attrs, int disclaim)
    __attribute__((weak_import));
#endif

namespace works::launcher {
namespace {

// A terminal's Ctrl-C and Ctrl-\ reach the application through the process group it shares with
// the launcher; the launcher ignores them while it waits, so that it outlives the application and
// still reports its status.
constexpr int kTerminalSignals[] = {SIGINT, SIGQUIT};
// These are sent to one process, typically by a supervisor or a closing terminal session; sent to
// the launcher, they are meant for the application it stands for.
constexpr int kForwardedSignals[] = {SIGTERM, SIGHUP};

// A system call that failed, and the errno it failed with.
struct SystemCallFailure {
  const char* call;
  int errorNumber;

  std::string message() const { return std::string(call) + "() failed: " + std::strerror(errorNumber); }
};

// The launcher's signal state from just before the spawn until it exits. No handler runs: the
// forwarded signals and SIGCHLD stay blocked and are taken one at a time by the waiting code
// (waitForChild), so everything a signal causes happens in ordinary code, in order. The terminal
// signals are ignored. The child starts with the dispositions and the mask the launcher found, as
// if the launcher were not there.
//
// Nothing is put back afterwards: once the child has been waited for, the launcher only reports
// its status and exits, and a second Ctrl-C, or a SIGTERM sent twice, that arrives in that last
// moment must not replace the application's status with the launcher's own death by that signal.
// The launcher waits for one child in its life.
class SignalsWhileWaiting {
 public:
  SignalsWhileWaiting() {
    sigemptyset(&childDefaults_);
    sigemptyset(&waitedFor_);
    sigemptyset(&originalMask_);
  }

  std::optional<SystemCallFailure> take() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int signalNumber : kTerminalSignals) {
      struct sigaction found {};
      if (sigaction(signalNumber, &ignore, &found) != 0) return SystemCallFailure{"sigaction", errno};
      // Ignored ones stay ignored in the child (exec keeps that), which is what it would have
      // inherited from whoever started the launcher; only a signal the launcher found at its
      // default goes back to it.
      if (found.sa_handler == SIG_DFL) sigaddset(&childDefaults_, signalNumber);
    }
    for (int signalNumber : kForwardedSignals) {
      struct sigaction found {};
      if (sigaction(signalNumber, nullptr, &found) != 0) return SystemCallFailure{"sigaction", errno};
      // A signal ignored on entry (nohup, a background job) was meant to be ignored; the launcher
      // leaves it so, for itself and for the child. Blocked, it would be queued all the same.
      if (found.sa_handler != SIG_IGN) sigaddset(&waitedFor_, signalNumber);
    }
    if (auto failed = catchChildSignals()) return failed;
    sigaddset(&waitedFor_, SIGCHLD);
    // From here a forwarded signal, even one that arrives before the child's pid is known, waits
    // for the waiting code instead of being lost; so does the child's end.
    if (sigprocmask(SIG_BLOCK, &waitedFor_, &originalMask_) != 0) {
      return SystemCallFailure{"sigprocmask", errno};
    }
    return std::nullopt;
  }

  const sigset_t& childDefaults() const { return childDefaults_; }
  const sigset_t& originalMask() const { return originalMask_; }
  const sigset_t& waitedFor() const { return waitedFor_; }

 private:
  // SIGCHLD must be queued while it is blocked. A parent that ignores it hands that on through
  // exec, and while it is ignored the system reaps the child by itself and its status is lost; and
  // where its default action is to ignore it (macOS), a blocked SIGCHLD at its default is dropped
  // rather than kept for sigwait. A handler, which never runs since the signal stays blocked, makes
  // both systems keep it. exec puts a caught signal back to its default, so the child starts with
  // SIGCHLD at its default whatever the launcher found.
  static void childSignalIsTakenBySigwait(int) {}
  static std::optional<SystemCallFailure> catchChildSignals() {
    struct sigaction catcher {};
    catcher.sa_handler = childSignalIsTakenBySigwait;
    sigemptyset(&catcher.sa_mask);
    if (sigaction(SIGCHLD, &catcher, nullptr) != 0) return SystemCallFailure{"sigaction", errno};
    return std::nullopt;
  }

  sigset_t childDefaults_;
  sigset_t waitedFor_;
  sigset_t originalMask_;
};

// Owns one posix_spawnattr_t from a successful init to its destroy.
class ScopedSpawnAttributes {
 public:
  ScopedSpawnAttributes() : initError_(posix_spawnattr_init(&attributes_)) {}
  ~ScopedSpawnAttributes() {
    if (initError_ == 0) posix_spawnattr_destroy(&attributes_);
  }
  ScopedSpawnAttributes(const ScopedSpawnAttributes&) = delete;
  ScopedSpawnAttributes& operator=(const ScopedSpawnAttributes&) = delete;

  int initError() const { return initError_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  int initError_;
};

// The child gets back the signal state the launcher was started with; without this it would
// inherit the ignored terminal signals (an ignored disposition survives exec) and the blocked ones.
std::optional<SystemCallFailure> startWithOriginalSignals(ScopedSpawnAttributes& attributes,
                                                          const SignalsWhileWaiting& signals) {
  if (int e = posix_spawnattr_setsigdefault(attributes.get(), &signals.childDefaults())) {
    return SystemCallFailure{"posix_spawnattr_setsigdefault", e};
  }
  if (int e = posix_spawnattr_setsigmask(attributes.get(), &signals.originalMask())) {
    return SystemCallFailure{"posix_spawnattr_setsigmask", e};
  }
  if (int e = posix_spawnattr_setflags(
          attributes.get(), static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK))) {
    return SystemCallFailure{"posix_spawnattr_setflags", e};
  }
  return std::nullopt;
}

// macOS would otherwise attribute the application (its privacy prompts, its energy use) to the
// terminal that ran the launcher; the application is to answer for itself.
void disclaimResponsibility(ScopedSpawnAttributes& attributes) {
#ifdef __APPLE__
  if (&responsibility_spawnattrs_setdisclaim != nullptr) {
    (void)responsibility_spawnattrs_setdisclaim(attributes.get(), 1);
  }
#else
  (void)attributes;
#endif
}

// Takes the blocked signals one at a time until the child has ended, and stores its wait status.
// A forwarded signal goes to the child, whose pid stays its own until it is reaped here, after the
// signal: nothing can hand that pid to another process in between. A wait that a debugger or the
// system interrupts (EINTR) is simply resumed: the launcher exists to report this child's status.
std::optional<SystemCallFailure> waitForChild(pid_t child, const sigset_t& waitedFor, int& status) {
  for (;;) {
    int signalNumber = 0;
    if (const int e = sigwait(&waitedFor, &signalNumber)) {
      if (e == EINTR) continue;
      return SystemCallFailure{"sigwait", e};
    }
    if (signalNumber != SIGCHLD) {
      // It can only fail for a child that has ended, which the next SIGCHLD reports.
      kill(child, signalNumber);
      continue;
    }
    // Another child the launcher inherited from whoever exec'd it may have changed state instead.
    pid_t waited = 0;
    do {
      waited = waitpid(child, &status, WNOHANG);
    } while (waited < 0 && errno == EINTR);
    if (waited == child) return std::nullopt;
    if (waited < 0) return SystemCallFailure{"waitpid", errno};
  }
}

}  // namespace

std::optional<int> launchAndWait(const std::string& executable,
                                 const std::vector<std::string>& args, std::string& error) {
  // posix_spawn only reads the vector; the strings outlive the call.
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  SignalsWhileWaiting signals;
  if (auto failed = signals.take()) {
    error = failed->message();
    return std::nullopt;
  }

  pid_t pid = 0;
  int spawnError = 0;
  {
    ScopedSpawnAttributes attributes;
    if (attributes.initError() != 0) {
      error = SystemCallFailure{"posix_spawnattr_init", attributes.initError()}.message();
      return std::nullopt;
    }
    if (auto failed = startWithOriginalSignals(attributes, signals)) {
      error = failed->message();
      return std::nullopt;
    }
    disclaimResponsibility(attributes);
    spawnError =
        posix_spawn(&pid, executable.c_str(), nullptr, attributes.get(), argv.data(), environ);
  }
  if (spawnError != 0) {
    error = "posix_spawn(\"" + executable + "\") failed: " + std::strerror(spawnError);
    return std::nullopt;
  }

  int status = 0;
  if (auto failed = waitForChild(pid, signals.waitedFor(), status)) {
    error = failed->message();
    return std::nullopt;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Shells report a child ended by signal n as 128 + n; scripts expect the same from us.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  error = "child process terminated in an unexpected way";
  return std::nullopt;
}

}  // namespace works::launcher
