#pragma once

// Each *_fuzz.cpp beside this file is one libFuzzer target, and defines `fuzz`. The files in the
// folder of its name under seeds/ are where it starts.

#include <source_location>
#include <string_view>

namespace corvane {

void fuzz(std::string_view input);

/// Stops the fuzzer when a property does not hold.
void require(bool property, std::source_location where = std::source_location::current());

} // namespace corvane
