#include "support.h"

#include "base/environment.h"
#include "base/path.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane::test_support {

namespace {

void assign(const std::string& name, const std::optional<std::string>& value) {
  value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
}

} // namespace

ScratchDirectory::ScratchDirectory()
    : path_(std::filesystem::canonical(std::filesystem::temp_directory_path()) / "corvane-XXXXXX") {
  if (::mkdtemp(path_.data()) == nullptr) throw base::SystemError(errno);
}

ScratchDirectory::~ScratchDirectory() { std::filesystem::remove_all(path_); }

std::string ScratchDirectory::operator/(std::string_view name) const {
  return base::join_path(path_, name);
}

std::string ScratchDirectory::write(std::string_view name, std::string_view bytes) const {
  std::ofstream(*this / name, std::ios::binary) << bytes;
  return *this / name;
}

std::string ScratchDirectory::read(std::string_view name) const {
  std::ostringstream bytes;
  bytes << std::ifstream(*this / name, std::ios::binary).rdbuf();
  return bytes.str();
}

ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), previous_(base::environment_variable(name_)) {
  assign(name_, value);
}

ScopedVariable::~ScopedVariable() { assign(name_, previous_); }

} // namespace corvane::test_support
