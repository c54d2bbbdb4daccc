#include "project/file_transaction.h"

#include "base/directory.h"
#include "base/fatal_signals.h"
#include "project/transient_file.h"

#include <unistd.h>

#include <cerrno>

namespace corvane::project {

namespace {

using base::Error;
using base::with_context;

TransientFile reserve_transaction_file(const DataDirectory& directory, std::string_view kind) {
  static NameCounter counter;
  auto file = create_transient_file(directory.descriptor, fmt::format("cleanup-{}", kind), counter);
  if (!file) throw Error("could not reserve a cleanup transaction file");
  return std::move(*file);
}

void discard(const DataDirectory& directory, const std::string& name) {
  ::unlinkat(directory.descriptor.get(), name.c_str(), 0);
}

/// A project file written under a transaction name, which it loses on destruction, and also when
/// a signal ends the process. It takes its own name only when published.
class PendingFile {
public:
  PendingFile(const DataDirectory& directory, std::string_view kind)
      : directory_(directory), guard_([this] { discard_file(); }) {
    const base::DeferredFatalSignals deferred;
    file_ = reserve_transaction_file(directory, kind);
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() { discard_file(); }

  void write(std::string_view bytes, std::optional<mode_t> mode = std::nullopt) const {
    if (mode) base::check_system_call(::fchmod(file_->descriptor.get(), *mode));
    base::write_all(file_->descriptor.get(), bytes);
    base::check_system_call(::fsync(file_->descriptor.get()));
  }

  /// `conflict` is the message for when the file's name is taken.
  void publish_as(const ProjectFile& file, std::string_view conflict) const {
    try {
      base::link_beneath(directory_.descriptor, file_->name, std::string(file.name));
    } catch (base::SystemError& error) {
      error.add_context(error.number() == EEXIST
                            ? std::string(conflict)
                            : "failed to create " + file.path_in(directory_.path));
      throw;
    }
  }

private:
  void discard_file() const {
    if (file_) discard(directory_, file_->name);
  }

  const DataDirectory& directory_;
  std::optional<TransientFile> file_;
  base::FatalSignalGuard guard_;
};

/// A project file that has been moved aside, where nobody else will write to it. When a signal ends
/// the process, it goes back, unless its replacement has taken its place.
class QuarantinedFile {
public:
  QuarantinedFile(const DataDirectory& directory, const FileSnapshot& snapshot)
      : directory_(directory), snapshot_(snapshot), path_(snapshot.file.path_in(directory.path)),
        original_(snapshot.file.name), guard_([this] { settle_at_signal(); }) {
    const base::DeferredFatalSignals deferred;
    name_ = reserve_transaction_file(directory, "old").name;
    stage_ = Stage::reserved;
    try {
      base::rename_beneath(directory.descriptor, original_, name_);
      stage_ = Stage::moved_aside;
    } catch (Error& error) {
      discard(directory, name_);
      stage_ = Stage::gone;
      error.add_context(fmt::format("failed to secure {} for cleanup", path_));
      throw;
    }
  }

  void validate() const {
    const auto bytes = open_project_file(
        directory_, {name_, "quarantined project file", snapshot_.file.limit}, path_);
    if (!bytes) throw Error("project file disappeared while cleanup was validating it");
    if (*bytes != snapshot_.bytes) throw changed_since_plan_error(path_);
  }

  void publish_replacement(std::string_view bytes) {
    const mode_t mode = with_context(fmt::format("failed to inspect {} permissions", path_), [&] {
      return base::mode_beneath(directory_.descriptor, name_);
    });
    const PendingFile replacement(directory_, "new");
    replacement.write(bytes, mode);
    const base::DeferredFatalSignals deferred;
    replacement.publish_as(
        snapshot_.file,
        path_ + " was recreated while cleanup was running; the original remains preserved");
    stage_ = Stage::replaced;
  }

  void remove() {
    const base::DeferredFatalSignals deferred;
    base::remove_beneath(directory_.descriptor, name_);
    stage_ = Stage::gone;
  }

  /// When another file has taken its name meanwhile, both stay.
  void restore() {
    const base::DeferredFatalSignals deferred;
    put_back();
    stage_ = Stage::gone;
  }

private:
  enum class Stage { none, reserved, moved_aside, replaced, gone };

  void put_back() const {
    const int directory = directory_.descriptor.get();
    if (::linkat(directory, name_.c_str(), directory, original_.c_str(), 0) == 0) {
      discard(directory_, name_);
    }
  }

  void settle_at_signal() const {
    if (stage_ == Stage::reserved || stage_ == Stage::replaced) discard(directory_, name_);
    if (stage_ == Stage::moved_aside) put_back();
  }

  const DataDirectory& directory_;
  const FileSnapshot& snapshot_;
  std::string path_;
  std::string original_;
  std::string name_;
  Stage stage_ = Stage::none;
  base::FatalSignalGuard guard_;
};

} // namespace

std::optional<FileSnapshot> take_snapshot(const DataDirectory& directory, const ProjectFile& file) {
  auto bytes = open_project_file(directory, file);
  if (!bytes) return std::nullopt;
  return FileSnapshot{file, std::move(*bytes)};
}

void check_unchanged_since_plan(const DataDirectory& directory, const FileSnapshot& snapshot) {
  const auto bytes = open_project_file(directory, snapshot.file);
  if (bytes && *bytes != snapshot.bytes) {
    throw changed_since_plan_error(snapshot.file.path_in(directory.path));
  }
}

Error changed_since_plan_error(std::string_view path) {
  return {"{} changed after cleanup was planned; inspect it and retry", path};
}

bool apply_project_file_cleanup(const DataDirectory& directory, const FileSnapshot& snapshot,
                                const std::optional<std::string>& replacement) {
  const std::string path = snapshot.file.path_in(directory.path);
  const auto status = with_context("failed to inspect " + path, [&] {
    return base::inspect_beneath(directory.descriptor, std::string(snapshot.file.name));
  });
  if (!status) return false;

  QuarantinedFile original(directory, snapshot);
  try {
    original.validate();
    if (replacement) original.publish_replacement(*replacement);
  } catch (const Error&) {
    original.restore();
    throw;
  }
  with_context((replacement ? "failed to retire the old " : "failed to remove ") + path,
               [&] { original.remove(); });
  return true;
}

void create_missing_project_file(const DataDirectory& directory, const ProjectFile& file,
                                 std::string_view bytes) {
  const PendingFile staged(directory, "repair");
  staged.write(bytes);
  staged.publish_as(file, file.path_in(directory.path) +
                              " was created while protection repair was running");
}

} // namespace corvane::project
