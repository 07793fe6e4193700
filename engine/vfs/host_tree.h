#pragma once

// Listing host folders for the mod scan (POSIX readdir, entry types without a stat each),
// telling links apart so they are not followed blindly, and joining names that mods
// supply to their mod folder only when they stay inside it. Every function here never
// throws (except on exhausted memory) and may run on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torv {

struct HostTreeEntry {
    std::string name;
    bool link = false;      // the entry itself is a symbolic link
    bool directory = false; // a folder (a linked one too)
};

// The folder's entries sorted by name in byte order; empty when it cannot be listed.
std::vector<HostTreeEntry> host_tree_entries(const std::string& folder);

// The path with every link resolved, or empty when it does not exist.
std::string host_real_path(const std::string& path);

// True when real (a resolved path) lies strictly below root (a resolved folder).
bool real_path_below(const std::string& root, const std::string& real);

// True when the name can be joined to a folder: not empty, not absolute (no leading '/'
// or '\', no drive letter) and no ".." segment ('/' and '\' both separate).
bool relative_name_ok(std::string_view name);

// folder + "/" + name when the name passes relative_name_ok and the joined path, links
// resolved as far as it exists, stays below the folder; nothing otherwise.
std::optional<std::string> join_inside(const std::string& folder, std::string_view name);

// True when the text holds a byte below 0x20 or 0x7F (such names cannot stand in the
// tab- and line-separated generated lists).
bool has_control_byte(std::string_view text);

} // namespace torv
