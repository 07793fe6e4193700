#pragma once

#include <filesystem>
#include <cstdint>
#include <string>
#include <vector>

namespace kelv::test {

// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes bytes to a file, creating its folders; fails the test on error.
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

// Runs a command line through the shell and returns its exit status; its output goes to
// the test's output.
int run_command(const std::string& command);

// What a command line run through the shell writes to its standard output, with its exit
// status (-1 when it did not start or did not exit normally).
struct CommandOutput {
    int status = -1;
    std::string out;
};
CommandOutput command_output(const std::string& command);

// A folder inside `dir` whose path is exactly `length` characters long (more than the folder's
// own path, at most 4,095), made of components of at most 199 characters: files whose paths
// pass the system's path limit cannot be made under it, which makes write failures without
// permissions (tests may run as root).
std::filesystem::path long_folder(const TempDir& dir, std::size_t length);

// True when a program is on the PATH.
bool have_program(const std::string& name);

// True when a program the test needs is on the PATH; otherwise fails the test (a missing tool is
// a broken setup, never a reason to skip) and returns false so the test can stop.
bool require_program(const std::string& name);

} // namespace kelv::test
