/*
 * Gives tests scratch folders, whole-file reads and writes, and shell commands with decoded exit
 * statuses.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace kelv::test {

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    std::ostringstream name;
    // The process id separates parallel test processes, the counter separates folders within one,
    // and the random number guards against leftovers under a reused id.
    name << "kelv-test-" << ::getpid() << "-" << counter++ << "-" << rd();
    path_ = std::filesystem::temp_directory_path() / name.str();
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, so a failed removal is ignored
    // here.
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // ASSERT_TRUE returns only from this function; the caller carries on.
    ASSERT_TRUE(out) << "cannot write " << path;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    const std::string s = read_file(path);
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

int run_command(const std::string& command) {
    int status = std::system(command.c_str());
    if (status == -1) return -1;
    // A command ended by a signal gives 128 plus its number, so signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

CommandOutput command_output(const std::string& command) {
    CommandOutput r;
    // If popen fails, the defaults remain: status -1 and empty output.
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
        const int status = pclose(p);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return r;
}

bool have_program(const std::string& name) {
    return run_command("command -v " + name + " >/dev/null 2>&1") == 0;
}

bool require_program(const std::string& name) {
    if (have_program(name)) return true;
    ADD_FAILURE() << name << " is not installed (scripts/setup.sh installs it)";
    return false;
}

std::filesystem::path long_folder(const TempDir& dir, std::size_t length) {
    std::filesystem::path folder = dir.path();
    while (folder.string().size() + 1 + 199 + 1 < length) folder /= std::string(199, 'd');
    // Fills the exact remainder, less one for the separator. From 50 characters to 500, two 'd'
    // components reach 450 and 49 'e's finish. The loop's final + 1 keeps at least one character
    // for this component.
    folder /= std::string(length - folder.string().size() - 1, 'e');
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace kelv::test
