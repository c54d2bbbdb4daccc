#pragma once

// Child processes. They are never started through a shell, they inherit no descriptor but the
// three standard ones, and they start with SIGPIPE and the signal mask reset.

#include "base/deadline.h"
#include "base/descriptor.h"

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::base {

using Environment = std::map<std::string, std::string, std::less<>>;

Environment current_environment();

/// What one of a child's standard streams is connected to.
enum class Stream { inherit, null, pipe, our_stderr };

struct ProcessOptions {
  std::string program; ///< unless it has a slash, found as `find_on_path` finds it
  std::vector<std::string> arguments;
  Environment environment = current_environment();
  Stream input = Stream::inherit;
  Stream output = Stream::inherit;
  Stream error = Stream::inherit;
  std::optional<std::string> working_directory = {};
  bool own_process_group = false;
};

struct ExitStatus {
  std::optional<int> code = {}; ///< none when a signal ended the process
  int signal = 0;
  bool core_dumped = false;

  bool succeeded() const { return code == 0; }

  /// "exit status: 3", "signal: 9 (SIGKILL)" or "signal: 6 (SIGABRT) (core dumped)".
  std::string to_string() const;
};

/// A running child. One that is neither waited for nor detached is killed on destruction.
class Child {
public:
  /// Throws `SystemError` when the program cannot be started.
  explicit Child(const ProcessOptions& options);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  ExitStatus wait();

  /// None when the child is still running at the deadline.
  std::optional<ExitStatus> wait_until(Deadline deadline);

  /// Goes to the whole process group when the child leads its own.
  void send_signal(int signal) const;

  /// Lets the child run on without us.
  void detach() { detached_ = true; }

  // Our ends of the streams that are pipes.
  Descriptor input;
  Descriptor output;
  Descriptor error;

private:
  void collect_status(int wait_options);

  pid_t id_ = -1;
  bool leads_group_;
  bool detached_ = false;
  std::optional<ExitStatus> status_;
};

/// Replaces this process by the program; the streams stay as they are. Throws when it cannot.
[[noreturn]] void replace_process(const ProcessOptions& options);

} // namespace corvane::base
