#pragma once

// A file or folder that no process may change or remove, root included (chattr +i), until
// the object goes. Header-only.

#include "tests/support/temp_dir.h"

#include <filesystem>
#include <string>
#include <utility>

namespace kelv::test {

class Immutable {
public:
    explicit Immutable(std::filesystem::path path) : path_(std::move(path)) {
        ok_ = run_command("chattr +i '" + path_.string() + "'") == 0;
    }
    ~Immutable() { run_command("chattr -i '" + path_.string() + "'"); }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool ok() const { return ok_; }

private:
    std::filesystem::path path_;
    bool ok_ = false;
};

} // namespace kelv::test
