#include "engine/net/session.h"

namespace torv::net {

void Session::request_package(const std::string& name, std::uint8_t) {
    Incoming& in = downloads[name];
    if (in.failed) in = Incoming{};
    in.requested = true;
}

const Session::Incoming* Session::download(const std::string& name) const {
    const auto it = downloads.find(name);
    return it == downloads.end() ? nullptr : &it->second;
}

std::optional<std::vector<std::uint8_t>> Session::take_package(const std::string& name) {
    const auto it = downloads.find(name);
    if (it == downloads.end() || !it->second.done) return std::nullopt;
    std::vector<std::uint8_t> bytes = std::move(it->second.bytes);
    downloads.erase(it);
    return bytes;
}

} // namespace torv::net
