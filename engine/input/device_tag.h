#pragma once

// Device tags: texts that name one physical device so that a binding finds it again after
// reconnecting or restarting, also among several devices of one model. Forms:
//   name@s:serial, name@p:path, name, name#ordinal (from 2).

#include <cstddef>
#include <string>
#include <vector>

namespace torv {

struct DeviceId {
    std::string name;   // "Unknown device" when SDL has none
    std::string serial; // empty when SDL has none
    std::string path;   // empty when SDL has none
};

// The tag of the device at `index`; empty when the index is out of range.
std::string device_tag(const std::vector<DeviceId>& ids, std::size_t index);
// The index of the device the tag names, or -1.
int find_device_tag(const std::vector<DeviceId>& ids, const std::string& tag);
// As find_device_tag, but the device at `exclude` (the player's own) gives -1.
int resolve_device_tag(const std::vector<DeviceId>& ids, const std::string& tag, int exclude);
// The device name, with a blank and its ordinal among devices of that name from 2 on.
std::string device_tag_label(const std::vector<DeviceId>& ids, const std::string& tag);

} // namespace torv
