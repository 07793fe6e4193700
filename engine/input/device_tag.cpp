#include "engine/input/device_tag.h"

#include "engine/input/binding_text.h"

#include <cstdint>
#include <string_view>

namespace torv {

namespace {

struct ParsedTag {
    std::string name;
    std::string serial;
    std::string path;
    std::int32_t ordinal = 1;
};

ParsedTag parse_tag(const std::string& tag) {
    ParsedTag parsed;
    parsed.name = tag;
    if (const std::size_t at = tag.find("@s:"); at != std::string::npos) {
        parsed.name = tag.substr(0, at);
        parsed.serial = tag.substr(at + 3);
        return parsed;
    }
    if (const std::size_t at = tag.find("@p:"); at != std::string::npos) {
        parsed.name = tag.substr(0, at);
        parsed.path = tag.substr(at + 3);
        return parsed;
    }
    const std::size_t hash = tag.rfind('#');
    if (hash == std::string::npos || hash + 1 == tag.size()) return parsed;
    const std::string_view digits = std::string_view(tag).substr(hash + 1);
    for (const char c : digits) {
        if (c < '0' || c > '9') return parsed;
    }
    // An ordinal beyond 32 bits is no ordinal: the tag stays a plain name.
    const auto ordinal = binding_text::parse_int32(digits);
    if (!ordinal) return parsed;
    parsed.name = tag.substr(0, hash);
    parsed.ordinal = *ordinal;
    return parsed;
}

enum class Member { serial, path };

const std::string& member_of(const DeviceId& id, Member which) {
    return which == Member::serial ? id.serial : id.path;
}

bool unique_among_name(const std::vector<DeviceId>& ids, std::size_t index, Member which) {
    const std::string& value = member_of(ids[index], which);
    if (value.empty()) return false;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i != index && ids[i].name == ids[index].name && member_of(ids[i], which) == value) return false;
    }
    return true;
}

// The 1-based position of the device among the devices of its name, in list order.
std::size_t ordinal_of(const std::vector<DeviceId>& ids, std::size_t index) {
    std::size_t k = 0;
    for (std::size_t i = 0; i <= index; ++i) {
        if (ids[i].name == ids[index].name) ++k;
    }
    return k;
}

} // namespace

std::string device_tag(const std::vector<DeviceId>& ids, std::size_t index) {
    if (index >= ids.size()) return {};
    const DeviceId& id = ids[index];
    if (unique_among_name(ids, index, Member::serial)) return id.name + "@s:" + id.serial;
    if (unique_among_name(ids, index, Member::path)) return id.name + "@p:" + id.path;
    const std::size_t k = ordinal_of(ids, index);
    if (k == 1) return id.name;
    return id.name + "#" + std::to_string(k);
}

int find_device_tag(const std::vector<DeviceId>& ids, const std::string& tag) {
    ParsedTag parsed = parse_tag(tag);
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i].name == parsed.name) candidates.push_back(i);
    }
    if (candidates.empty()) {
        if (parsed.name == tag) return -1;
        // The device's own name may hold "@s:", "@p:" or a number sign with digits.
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (ids[i].name == tag) candidates.push_back(i);
        }
        if (candidates.empty()) return -1;
        parsed = ParsedTag{tag, {}, {}, 1};
    }
    if (!parsed.serial.empty()) {
        for (const std::size_t i : candidates) {
            if (ids[i].serial == parsed.serial) return static_cast<int>(i);
        }
        return -1;
    }
    if (!parsed.path.empty()) {
        for (const std::size_t i : candidates) {
            if (ids[i].path == parsed.path) return static_cast<int>(i);
        }
        return -1;
    }
    if (parsed.ordinal < 1 || static_cast<std::size_t>(parsed.ordinal) > candidates.size()) return -1;
    return static_cast<int>(candidates[static_cast<std::size_t>(parsed.ordinal) - 1]);
}

int resolve_device_tag(const std::vector<DeviceId>& ids, const std::string& tag, int exclude) {
    const int found = find_device_tag(ids, tag);
    return found == exclude ? -1 : found;
}

std::string device_tag_label(const std::vector<DeviceId>& ids, const std::string& tag) {
    const int found = find_device_tag(ids, tag);
    if (found >= 0) {
        const auto index = static_cast<std::size_t>(found);
        const std::size_t k = ordinal_of(ids, index);
        return k >= 2 ? ids[index].name + " " + std::to_string(k) : ids[index].name;
    }
    const ParsedTag parsed = parse_tag(tag);
    return parsed.ordinal >= 2 ? parsed.name + " " + std::to_string(parsed.ordinal) : parsed.name;
}

} // namespace torv
