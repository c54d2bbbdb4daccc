#include "base/lock_order.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace corvane::base {

namespace {

/// The kinds of the locks that this thread holds, in the order in which it took them.
thread_local std::vector<const LockKind*> held_kinds;

} // namespace

void HeldLock::check_order(const LockKind& kind) {
  const auto higher = std::ranges::find_if(
      held_kinds, [&](const LockKind* held) { return held->rank > kind.rank; });
  if (higher == held_kinds.end()) return;
  const std::string message = fmt::format(
      "lock order violated: the {} lock is taken while the {} lock is held; take the {} lock "
      "first, or let go of the {} lock before, as the ranks of the lock kinds order them\n",
      kind.name, (*higher)->name, kind.name, (*higher)->name);
  std::fputs(message.c_str(), stderr);
  std::abort();
}

HeldLock::HeldLock(const LockKind& kind, Descriptor descriptor)
    : kind_(&kind), descriptor_(std::move(descriptor)) {
  held_kinds.push_back(kind_);
}

HeldLock::HeldLock(HeldLock&& other) noexcept
    : kind_(std::exchange(other.kind_, nullptr)), descriptor_(std::move(other.descriptor_)) {}

HeldLock& HeldLock::operator=(HeldLock&& other) noexcept {
  if (this != &other) {
    release();
    kind_ = std::exchange(other.kind_, nullptr);
    descriptor_ = std::move(other.descriptor_);
  }
  return *this;
}

void HeldLock::release() {
  if (kind_ == nullptr) return;
  // Locks of one kind are alike, so whichever entry of the kind goes, the record stays true.
  const auto entry = std::ranges::find(held_kinds.rbegin(), held_kinds.rend(), kind_);
  if (entry != held_kinds.rend()) held_kinds.erase(std::next(entry).base());
  kind_ = nullptr;
  descriptor_.close();
}

} // namespace corvane::base
