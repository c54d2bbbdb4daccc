#include "base/process.h"

#include "base/environment.h"
#include "base/error.h"
#include "base/executables.h"
#include "base/text.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

namespace corvane::base {

namespace {

using namespace std::chrono_literals;

/// A null-terminated array of C strings, as exec takes it.
class StringArray {
public:
  explicit StringArray(std::vector<std::string> strings) : strings_(std::move(strings)) {
    for (std::string& string : strings_) {
      if (contains(string, '\0')) throw SystemError(EINVAL);
      pointers_.push_back(string.data());
    }
    pointers_.push_back(nullptr);
  }

  char* const* get() const { return pointers_.data(); }

private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

StringArray command_line_of(const ProcessOptions& options) {
  std::vector<std::string> words{options.program};
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  return StringArray(std::move(words));
}

StringArray environment_of(const ProcessOptions& options) {
  std::vector<std::string> entries;
  for (const auto& [name, value] : options.environment) {
    entries.push_back(fmt::format("{}={}", name, value));
  }
  return StringArray(std::move(entries));
}

void check_spawn_call(int error) {
  if (error != 0) throw SystemError(error);
}

/// execvpe would hand a file that is no executable to the shell, and posix_spawnp searches the
/// current directory for an empty entry of `PATH`.
std::string executable_path(const std::string& program) {
  if (contains(program, '/')) return program;
  auto path = find_on_path(program);
  if (!path) throw SystemError(ENOENT);
  return std::move(*path);
}

class SpawnPlan {
public:
  SpawnPlan() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;
  ~SpawnPlan() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }

  /// Returns our end when the stream is a pipe.
  Descriptor connect(int target, Stream stream) {
    if (stream == Stream::null) {
      check_spawn_call(posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", O_RDWR, 0));
    } else if (stream == Stream::our_stderr) {
      check_spawn_call(posix_spawn_file_actions_adddup2(&actions_, STDERR_FILENO, target));
    } else if (stream == Stream::pipe) {
      auto [ours, theirs] = make_pipe();
      if (target == STDIN_FILENO) std::swap(ours, theirs);
      check_spawn_call(posix_spawn_file_actions_adddup2(&actions_, theirs.get(), target));
      child_ends_.push_back(std::move(theirs));
      return std::move(ours);
    }
    return {};
  }

  pid_t spawn(const ProcessOptions& options) {
    if (options.working_directory) {
      check_spawn_call(
          posix_spawn_file_actions_addchdir_np(&actions_, options.working_directory->c_str()));
    }
    // Libraries open descriptors of their own, and not all of them as close-on-exec.
    check_spawn_call(posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1));

    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes_, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes_, &signals);
    const int group_flag = options.own_process_group ? POSIX_SPAWN_SETPGROUP : 0;
    posix_spawnattr_setflags(&attributes_, static_cast<short>(POSIX_SPAWN_SETSIGMASK |
                                                              POSIX_SPAWN_SETSIGDEF | group_flag));
    pid_t id = -1;
    check_spawn_call(posix_spawn(&id, executable_path(options.program).c_str(), &actions_,
                                 &attributes_, command_line_of(options).get(),
                                 environment_of(options).get()));
    return id;
  }

private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  std::vector<Descriptor> child_ends_;
};

} // namespace

Environment current_environment() {
  Environment environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    environment.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return environment;
}

std::string ExitStatus::to_string() const {
  if (code) return fmt::format("exit status: {}", *code);
  std::string text = fmt::format("signal: {}", signal);
  if (const char* name = ::sigabbrev_np(signal)) text += fmt::format(" (SIG{})", name);
  return core_dumped ? text + " (core dumped)" : text;
}

Child::Child(const ProcessOptions& options) : leads_group_(options.own_process_group) {
  SpawnPlan plan;
  input = plan.connect(STDIN_FILENO, options.input);
  output = plan.connect(STDOUT_FILENO, options.output);
  error = plan.connect(STDERR_FILENO, options.error);
  id_ = plan.spawn(options);
}

Child::~Child() {
  if (status_ || detached_) return;
  send_signal(SIGKILL);
  TEMP_FAILURE_RETRY(::waitpid(id_, nullptr, 0));
}

ExitStatus Child::wait() {
  while (!status_) collect_status(0);
  return *status_;
}

std::optional<ExitStatus> Child::wait_until(Deadline deadline) {
  // Polling works on every kernel and in every sandbox, which a pidfd does not.
  for (Duration pause = 1ms; !status_; pause = std::min(2 * pause, 20ms)) {
    collect_status(WNOHANG);
    if (status_ || deadline.expired()) break;
    std::this_thread::sleep_until(deadline.capped(pause).time());
  }
  return status_;
}

void Child::send_signal(int signal) const {
  // A group's id stays reserved while it has members; a collected process's id does not.
  if (leads_group_ || !status_) ::kill(leads_group_ ? -id_ : id_, signal);
}

void Child::collect_status(int wait_options) {
  int status = 0;
  if (check_system_call(TEMP_FAILURE_RETRY(::waitpid(id_, &status, wait_options))) == 0) return;
  status_ = WIFEXITED(status)
                ? ExitStatus{.code = WEXITSTATUS(status)}
                : ExitStatus{.signal = WTERMSIG(status), .core_dumped = WCOREDUMP(status) != 0};
}

void replace_process(const ProcessOptions& options) {
  const std::string path = executable_path(options.program);
  const StringArray command_line = command_line_of(options);
  const StringArray environment = environment_of(options);
  if (options.working_directory) check_system_call(::chdir(options.working_directory->c_str()));

  const auto previous_handler = std::signal(SIGPIPE, SIG_DFL);
  ::execve(path.c_str(), command_line.get(), environment.get());
  const int error = errno;
  std::signal(SIGPIPE, previous_handler);
  throw SystemError(error);
}

} // namespace corvane::base
