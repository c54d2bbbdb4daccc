#pragma once

#include "base/descriptor.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::project {

using NameCounter = std::atomic<uint64_t>;

struct TransientFile {
  std::string name;
  base::Descriptor descriptor;
};

/// Creates ".corvane-cli-{purpose}-{pid}-{n}" under one of the counter's next 16 numbers; none when
/// all of those names are taken. The caller removes it. Throws `SystemError`.
std::optional<TransientFile> create_transient_file(const base::Descriptor& directory,
                                                   std::string_view purpose, NameCounter& counter);

} // namespace corvane::project
