#include "base/sent_secrets.h"

#include "base/text.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace corvane::base {

namespace {

struct SentSecrets {
  std::mutex mutex;
  /// Longest first, so that a secret that contains another is hidden whole.
  std::vector<std::string> texts;
};

/// Never destroyed, as a proxy's connection threads may still send while the process ends.
SentSecrets& sent_secrets() {
  static SentSecrets& secrets = *new SentSecrets;
  return secrets;
}

} // namespace

void remember_sent_secret(std::string_view secret) {
  if (secret.size() < shortest_remembered_secret) return;
  SentSecrets& secrets = sent_secrets();
  const std::lock_guard lock(secrets.mutex);
  if (std::ranges::find(secrets.texts, secret) != secrets.texts.end()) return;
  const auto longer = [](const std::string& left, const std::string& right) {
    return left.size() > right.size();
  };
  const std::string text(secret);
  secrets.texts.insert(std::ranges::upper_bound(secrets.texts, text, longer), text);
}

std::string hide_sent_secrets(std::string_view text) {
  SentSecrets& secrets = sent_secrets();
  const std::lock_guard lock(secrets.mutex);
  std::string hidden(text);
  for (const std::string& secret : secrets.texts) {
    if (contains(hidden, secret)) hidden = replace_all(hidden, secret, hidden_secret);
  }
  return hidden;
}

} // namespace corvane::base
