#pragma once

// Presence reporting through the Discord desktop application's local IPC socket. One
// worker thread owns the socket; the main thread only hands over the activity to show
// and reads a status line, and never waits on the socket.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace torv::platform {

struct DiscordActivity {
    std::string details;
    std::string state;
    std::int64_t start = 0; // seconds since 1970; 0 or less: no elapsed time
    std::string large_image;
    std::string large_text;
    std::int32_t party_size = 0; // 0 or less: no party
    std::int32_t party_max = 0;

    bool operator==(const DiscordActivity&) const = default;
};

// The worker's waits; tests shorten them.
struct DiscordTimes {
    std::chrono::milliseconds retry{15000};    // between connection attempts
    std::chrono::milliseconds handshake{3000}; // the whole handshake
    std::chrono::milliseconds poll{250};       // one read while connected
    std::chrono::milliseconds send_gap{5000};  // between two activity messages
    std::chrono::milliseconds farewell{200};   // read after the clearing message
};

namespace discord {

enum class Op : std::uint32_t { Handshake = 0, Frame = 1, Close = 2, Ping = 3, Pong = 4 };

inline constexpr std::uint32_t max_payload = 65536;

std::string json_escape(std::string_view text);
// At most `max` bytes, never splitting a UTF-8 character.
std::string_view utf8_cut(std::string_view text, std::size_t max);
std::string handshake_json(std::string_view app_id);
std::string activity_json(const std::optional<DiscordActivity>& activity, std::int64_t pid, std::uint32_t nonce);
std::string frame(Op op, std::string_view payload);
// 0 while no whole frame is there, -1 for a length above max_payload, else the frame's size.
std::int64_t frame_size(const std::uint8_t* data, std::size_t size);
// Candidate socket paths in the order they are tried.
std::vector<std::string> socket_paths(const std::function<const char*(const char*)>& getenv);
bool is_ready(std::string_view json);
std::string error_message(std::string_view json);
// The string value of "key" by a plain scan; escapes are kept undecoded minus the backslash.
std::string string_value(std::string_view json, std::string_view key);

} // namespace discord

class DiscordPresence {
public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        bool stop = false;
        bool dirty = false;
        std::optional<DiscordActivity> pending;
        bool connected = false;
        std::string status = "Starting";
        std::thread thread;
    };

    explicit DiscordPresence(DiscordTimes times = {});
    ~DiscordPresence();
    DiscordPresence(const DiscordPresence&) = delete;
    DiscordPresence& operator=(const DiscordPresence&) = delete;

    static bool supported() { return true; }

    void start(const std::string& app_id);
    void stop();
    bool running() const { return shared_ != nullptr; }
    void set(const std::optional<DiscordActivity>& activity);
    bool connected() const;
    std::string status() const;

private:
    DiscordTimes times_;
    std::shared_ptr<Shared> shared_;
    std::string app_id_;
};

} // namespace torv::platform
