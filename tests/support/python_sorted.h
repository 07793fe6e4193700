#pragma once

// The outside check of byte-wise sorting: the texts in the order python3's `sorted` gives
// their bytes (empty when python3 cannot be run). Texts must not hold line breaks.
// Header-only.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace kelv::test {

inline std::vector<std::string> python_sorted(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    char path[] = "/tmp/kelv_sorted_namesXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        for (const std::string& n : names) out << n << '\n';
    }
    const std::string command = std::string("python3 -c \"import sys; l=open(sys.argv[1],'rb').read().split(b'\\n')[:-1]; "
                                            "sys.stdout.buffer.write(b'\\n'.join(sorted(l)) + b'\\n')\" ") + path;
    std::string sorted;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) sorted.append(buffer, got);
        pclose(pipe);
    }
    std::remove(path);
    std::vector<std::string> out;
    std::istringstream lines(sorted);
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    return out;
}

} // namespace kelv::test
