#include "game/net/version.h"

#include "engine/base/log.h"

#include <exception>
#include <utility>

namespace kelv::net {

torv::net::GameVersion this_version() { return {0, 1, 0, {}}; }

std::string release_asset(std::uint8_t platform) {
    switch (platform) {
    case 2: return "kelv-macos-arm64.zip";
    case 4: return "kelv-android.apk";
    default: return {};
    }
}

std::string this_release_asset() { return release_asset(torv::net::this_platform()); }

VersionCheck::VersionCheck(Transport transport) : transport_(std::move(transport)) {}

VersionCheck::~VersionCheck() { stop(); }

void VersionCheck::set_transport(Transport transport) {
    stop();
    transport_ = std::move(transport);
}

void VersionCheck::start(const std::string& server, const torv::net::GameVersion& version, std::uint8_t platform,
                         int timeout_ms) {
    stop();
    {
        std::lock_guard lock(mutex_);
        result_.reset();
    }
    stop_.store(false, std::memory_order_release);
    done_.store(false, std::memory_order_release);
    worker_ = std::thread([this, query = Query{server, version, platform, timeout_ms}, transport = transport_] {
        VersionResult result;
        if (!transport) {
            result.error = "no version query in this build";
        } else {
            try {
                result = transport(query, stop_);
            } catch (const std::exception& e) {
                result = VersionResult{};
                result.error = e.what();
            }
        }
        {
            std::lock_guard lock(mutex_);
            result_ = std::move(result);
        }
        done_.store(true, std::memory_order_release);
    });
}

std::optional<VersionResult> VersionCheck::take() {
    if (!worker_.joinable() || !done_.load(std::memory_order_acquire)) return std::nullopt;
    worker_.join();
    std::lock_guard lock(mutex_);
    return std::exchange(result_, std::nullopt);
}

void VersionCheck::stop() {
    if (!worker_.joinable()) return;
    stop_.store(true, std::memory_order_release);
    worker_.join();
    std::lock_guard lock(mutex_);
    result_.reset();
}

} // namespace kelv::net
