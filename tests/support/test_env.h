// Shared test helpers: paths of the built programs, scratch directories, running a process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tolvane::test {

// Paths handed in by CTest (see tests/CMakeLists.txt).
std::filesystem::path TolvaneBin();
std::filesystem::path FlagpeekBin();
std::filesystem::path SourceDir();
// The shared corpus of real filelists; empty when it is not beside the project.
std::filesystem::path CorpusDir();

// A fresh directory under the system temporary directory, removed when the object dies.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

struct ProcessResult {
    int exitCode = -1;  // -1 when the process did not exit normally
    std::string out;    // standard output
    std::string err;    // standard error
};

// Runs a program with an argument vector (no shell), feeding `input` on its standard input.
// `env` entries of the form NAME=VALUE are added to (or replace in) the current environment.
ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::string& input = {}, const std::vector<std::string>& env = {},
                         const std::filesystem::path& workDir = {});

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace tolvane::test
