#pragma once

#include "base/error.h"
#include "base/fatal_signals.h"

#include <string>
#include <string_view>

namespace corvane::base {

/// A file in `TMPDIR`, else /tmp, through which bytes are handed to another program. It is created
/// exclusively with mode 0600, and removed on destruction or when a signal ends the process.
class StagedFile {
public:
  /// The file could be created, but not filled.
  struct WriteError : SystemError {
    using SystemError::SystemError;
  };

  /// The name is `prefix`, six random characters and `suffix`. Throws `SystemError`.
  StagedFile(std::string_view prefix, std::string_view suffix, std::string_view bytes);
  ~StagedFile() { remove(); }

  /// Absolute, so that no program can take it for an option.
  const std::string& path() const { return path_; }

private:
  void remove() const;

  std::string path_;
  FatalSignalGuard guard_;
};

} // namespace corvane::base
