#pragma once

// The memory-card folders of the saves folder. This form finds no card; the saved-game
// reader fills it in.

#include <string>
#include <utility>

namespace kelv::save {

class SaveLibrary {
public:
    SaveLibrary(std::string folder, std::string code) : folder_(std::move(folder)), code_(std::move(code)) {}
    // The memory-card folder in use; empty when there is none.
    std::string current() const { return current_; }
    bool holds_game(const std::string&) const { return false; }
    // Makes a memory-card folder the current one.
    void set_current(const std::string& card) { current_ = card; }

private:
    std::string folder_, code_;
    std::string current_;
};

} // namespace kelv::save
