#include "base/sent_secrets.h"

#include "base/text.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace corvane::base {

namespace {

/// A thread sends one request at a time, so the secrets of its earlier requests can no longer
/// make one fail, but a request may send several of them: its credentials, and those of a token
/// renewal on its way.
constexpr size_t kept_of_a_thread = 16;
/// Of the threads that have ended, for errors that are told after them, as on the thread that
/// waited for theirs.
constexpr size_t kept_of_ended_threads = 64;

struct SentSecrets {
  std::mutex mutex;
  /// Each with the count of those that hold it: threads, and the ended threads' share.
  std::map<std::string, size_t, std::less<>> held;
  std::deque<std::string> of_ended_threads; ///< the latest last

  void hold(const std::string& secret) { ++held[secret]; }
  void release(const std::string& secret) {
    const auto found = held.find(secret);
    if (found != held.end() && --found->second == 0) held.erase(found);
  }
};

/// Never destroyed, as a proxy's connection threads may still send while the process ends.
SentSecrets& sent_secrets() {
  static SentSecrets& secrets = *new SentSecrets;
  return secrets;
}

/// What this thread has sent lately, the latest last.
class SecretsOfThisThread {
public:
  SecretsOfThisThread() = default;
  SecretsOfThisThread(const SecretsOfThisThread&) = delete;
  SecretsOfThisThread& operator=(const SecretsOfThisThread&) = delete;

  ~SecretsOfThisThread() {
    SentSecrets& secrets = sent_secrets();
    const std::lock_guard lock(secrets.mutex);
    for (std::string& secret : recent_) {
      secrets.of_ended_threads.push_back(std::move(secret));
      if (secrets.of_ended_threads.size() <= kept_of_ended_threads) continue;
      secrets.release(secrets.of_ended_threads.front());
      secrets.of_ended_threads.pop_front();
    }
  }

  void add(std::string_view secret) {
    SentSecrets& secrets = sent_secrets();
    const std::lock_guard lock(secrets.mutex);
    const auto found = std::ranges::find(recent_, secret);
    if (found != recent_.end()) {
      std::rotate(found, std::next(found), recent_.end());
      return;
    }
    recent_.emplace_back(secret);
    secrets.hold(recent_.back());
    if (recent_.size() <= kept_of_a_thread) return;
    secrets.release(recent_.front());
    recent_.pop_front();
  }

private:
  std::deque<std::string> recent_;
};

} // namespace

void remember_sent_secret(std::string_view secret) {
  if (secret.size() < shortest_remembered_secret) return;
  thread_local SecretsOfThisThread of_this_thread;
  of_this_thread.add(secret);
}

std::string hide_sent_secrets(std::string_view text) {
  SentSecrets& secrets = sent_secrets();
  std::vector<std::string_view> longest_first;
  std::string hidden(text);
  const std::lock_guard lock(secrets.mutex);
  for (const auto& [secret, holders] : secrets.held) longest_first.push_back(secret);
  // So that a secret that contains another is hidden whole.
  std::ranges::stable_sort(longest_first, std::ranges::greater{}, &std::string_view::size);
  for (const std::string_view secret : longest_first) {
    if (contains(hidden, secret)) hidden = replace_all(hidden, secret, hidden_secret);
  }
  return hidden;
}

} // namespace corvane::base
