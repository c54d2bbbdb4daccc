#include "agents/settings_transaction.h"

#include "base/directory.h"
#include "base/error.h"
#include "base/fatal_signals.h"
#include "base/files.h"
#include "base/path.h"
#include "base/unicode.h"
#include "config/lock_order.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <set>
#include <span>

namespace corvane::agents {

namespace {

struct LockedUpdate {
  const AgentSettingsUpdate& update;
  AgentSettingsLocation location;
  base::HeldLock lock;
};

struct TransactionFile {
  std::string name;
  base::Descriptor descriptor;
};

void refuse_duplicates(const std::vector<AgentSettingsUpdate>& updates) {
  std::set<std::pair<bool, std::vector<std::string>>> seen;
  for (const AgentSettingsUpdate& update : updates) {
    const std::string& path = update.prior.path;
    if (!seen.emplace(base::is_absolute_path(path), base::path_components(path)).second) {
      throw base::Error("agent settings transaction contains duplicate destinations");
    }
  }
}

/// The settings file cannot carry the lock itself, because replacing it makes it another file.
base::Descriptor take_lock(const AgentSettingsLocation& location) {
  if (!base::is_utf8(location.file_name))
    throw base::Error("agent settings filename is not valid UTF-8");
  const std::string name = fmt::format(".{}.corvane-cli.lock", location.file_name);
  base::Descriptor lock =
      base::with_context("failed to open the agent settings transaction lock", [&] {
        return base::open_file_beneath(location.directory, name, O_RDWR | O_CREAT | O_NONBLOCK);
      });

  struct stat status{};
  base::check_system_call(::fstat(lock.get(), &status));
  if (!S_ISREG(status.st_mode)) {
    throw base::Error("refusing to use a non-regular agent settings transaction lock");
  }
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    throw base::Error(
        "agent settings transaction is already locked; retry after the other update finishes");
  }
  return lock;
}

LockedUpdate locate_and_lock(const AgentSettingsUpdate& update) {
  const std::string& path = update.prior.path;
  auto location =
      base::with_context(fmt::format("failed to open {} for a settings transaction", path),
                         [&] { return AgentSettingsLocation::resolve(path, true).value(); });
  base::HeldLock lock =
      base::HeldLock::take(config::agent_settings_lock, [&] { return take_lock(location); });
  return {update, std::move(location), std::move(lock)};
}

TransactionFile create_transaction_file(const base::Descriptor& directory) {
  constexpr uint64_t attempts = 16;
  static constinit std::atomic<uint64_t> next_number = 0;

  const uint64_t first = next_number.fetch_add(attempts);
  for (uint64_t number = first; number < first + attempts; ++number) {
    const std::string name = fmt::format(".corvane-settings-{}-{}", ::getpid(), number);
    try {
      return {name, base::open_file_beneath(directory, name, O_WRONLY | O_CREAT | O_EXCL)};
    } catch (base::SystemError& error) {
      if (error.number() == EEXIST) continue;
      error.add_context("failed to create agent settings transaction file");
      throw;
    }
  }
  throw base::Error("could not reserve an agent settings transaction file");
}

/// The rename is the last step, so a failure always means that the file is as it was.
void write_agent_settings_atomically(std::string_view contents,
                                     const AgentSettingsLocation& location) {
  const auto existing = base::with_context("failed to inspect " + location.path, [&] {
    return base::inspect_beneath(location.directory, location.file_name);
  });
  if (existing && !S_ISREG(existing->st_mode)) {
    throw base::Error("refusing to replace non-regular agent settings {}", location.path);
  }

  std::optional<TransactionFile> file;
  const auto discard = [&] { ::unlinkat(location.directory.get(), file->name.c_str(), 0); };
  const base::FatalSignalGuard guard([&] {
    if (file) discard();
  });
  {
    const base::DeferredFatalSignals deferred;
    file = create_transaction_file(location.directory);
  }
  try {
    base::write_all(file->descriptor.get(), contents);
    base::check_system_call(TEMP_FAILURE_RETRY(::fsync(file->descriptor.get())));
    base::rename_beneath(location.directory, file->name, location.file_name);
  } catch (base::Error& error) {
    discard();
    error.add_context("failed to atomically write agent settings");
    throw;
  }
}

void apply(const AgentSettingsUpdate& update, const AgentSettingsLocation& location) {
  if (location.read() != update.prior.bytes) {
    throw base::Error("agent settings changed after setup prepared its update");
  }
  write_agent_settings_atomically(update.contents, location);
}

void undo(const AgentSettingsUpdate& update, const AgentSettingsLocation& location) {
  const auto current = location.read();
  if (current == update.prior.bytes) return;
  if (current != update.contents) {
    throw base::Error("refusing to overwrite agent settings changed after the Corvane update: {}",
                      location.path);
  }
  if (update.prior.bytes) {
    base::with_context("failed to restore prior agent settings",
                       [&] { write_agent_settings_atomically(*update.prior.bytes, location); });
  } else {
    base::with_context("failed to remove newly created agent settings",
                       [&] { base::remove_beneath(location.directory, location.file_name); });
  }
}

/// Returns what the user has to be told of the outcome.
std::string roll_back(std::span<const LockedUpdate> written) {
  try {
    for (auto last = written.rbegin(); last != written.rend(); ++last)
      undo(last->update, last->location);
    return "agent settings update was rolled back";
  } catch (const base::Error& error) {
    return fmt::format("agent settings were partially updated and rollback failed: {}",
                       error.message());
  }
}

} // namespace

std::optional<AgentSettingsLocation> AgentSettingsLocation::resolve(const std::string& path,
                                                                    bool create_directories) {
  if (base::path_components(path).empty())
    throw base::Error("agent settings path has no parent directory");
  std::string name = base::file_name(path);
  if (name.empty()) throw base::Error("agent settings path has no filename");

  auto directory =
      base::open_settings_directory_nofollow(base::parent_path(path), create_directories);
  if (!directory) return std::nullopt;
  return AgentSettingsLocation{path, std::move(name), std::move(*directory)};
}

std::optional<std::string> AgentSettingsLocation::read() const {
  constexpr size_t size_limit = 1'048'576;
  return base::read_local_file_safely(directory, file_name, path, "agent settings", size_limit);
}

SettingsFile read_agent_settings_file(const std::string& path) {
  const auto location = AgentSettingsLocation::resolve(path, false);
  return {path, location ? location->read() : std::nullopt};
}

void commit_agent_settings_transaction(const std::vector<AgentSettingsUpdate>& updates) {
  refuse_duplicates(updates);
  std::vector<LockedUpdate> locked;
  locked.reserve(updates.size());
  for (const AgentSettingsUpdate& update : updates) locked.push_back(locate_and_lock(update));

  size_t written = 0;
  try {
    for (; written < locked.size(); ++written)
      apply(locked[written].update, locked[written].location);
  } catch (base::Error& error) {
    error.add_context(roll_back(std::span(locked).first(written)));
    throw;
  }
}

} // namespace corvane::agents
