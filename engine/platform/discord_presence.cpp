/*
 * Reports an activity to the Discord desktop client over its Unix socket. The functions in the
 * discord namespace build and parse messages and keep no state, Pipe moves whole frames with
 * bounded waits, and Worker drives both on its own thread: connect, handshake, then repeated serve
 * passes until a stop or a break. The main side and the worker meet only in the Shared block,
 * under its mutex: set stores the activity and raises dirty, and a serve pass takes it. stop
 * raises its flag, wakes the worker and joins it, so a long wait in the worker would hold up the
 * caller.
 */
#include "engine/platform/discord_presence.h"

#include "engine/base/bytes.h"
#include "engine/base/log.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace torv::platform {

namespace discord {

namespace {

void escape_into(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (b < 0x20) {
                out += "\\u00";
                out += hex[b >> 4];
                out += hex[b & 15];
            } else {
                out += c;
            }
        }
    }
}

void append_number(std::string& out, std::int64_t v) {
    // The longest value, the lowest 64-bit integer, takes 20 characters, so the conversion cannot
    // run out of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.append(digits, end);
}

} // namespace

std::string json_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    escape_into(out, text);
    return out;
}

std::string_view utf8_cut(std::string_view text, std::size_t max) {
    // Steps back while the first byte left out is a continuation byte, so the cut falls before a
    // lead byte: the three bytes "a", C3, A9 with max 2 give "a".
    if (text.size() <= max) return text;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

std::string handshake_json(std::string_view app_id) {
    return "{\"v\":1,\"client_id\":\"" + json_escape(app_id) + "\"}";
}

namespace {

// Appends "name":"text" (cut to 128 bytes) unless the cut text is shorter than 2 bytes.
void text_member(std::string& out, bool& first, const char* name, std::string_view text) {
    // The limit counts raw bytes, before escaping lengthens them. A skipped text leaves the comma
    // flag alone, so the next member starts correctly.
    auto cut = utf8_cut(text, 128);
    if (cut.size() < 2) return;
    if (!first) out += ',';
    first = false;
    out += '"';
    out += name;
    out += "\":\"";
    escape_into(out, cut);
    out += '"';
}

void open_member(std::string& out, bool& first, const char* name) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += name;
    out += "\":";
}

} // namespace

std::string activity_json(const std::optional<DiscordActivity>& activity, std::int64_t pid, std::uint32_t nonce) {
    std::string out;
    out.reserve(384);
    out += "{\"cmd\":\"SET_ACTIVITY\",\"args\":{\"pid\":";
    append_number(out, pid);
    out += ",\"activity\":";
    if (!activity) {
        out += "null";
    } else {
        const DiscordActivity& a = *activity;
        out += '{';
        bool first = true;
        text_member(out, first, "details", a.details);
        text_member(out, first, "state", a.state);
        if (a.start > 0) {
            open_member(out, first, "timestamps");
            out += "{\"start\":";
            append_number(out, a.start);
            out += '}';
        }
        if (!a.large_image.empty()) {
            open_member(out, first, "assets");
            out += '{';
            bool inner = true;
            text_member(out, inner, "large_image", a.large_image);
            text_member(out, inner, "large_text", a.large_text);
            out += '}';
        }
        // Sent only when 1 <= size <= max; the id is built from the process id, so it stays the
        // same across updates.
        if (a.party_size > 0 && a.party_max >= a.party_size) {
            open_member(out, first, "party");
            out += "{\"id\":\"torv-";
            append_number(out, pid);
            out += "\",\"size\":[";
            append_number(out, a.party_size);
            out += ',';
            append_number(out, a.party_max);
            out += "]}";
        }
        open_member(out, first, "instance");
        out += "false}";
    }
    out += "},\"nonce\":\"";
    append_number(out, nonce);
    out += "\"}";
    return out;
}

std::string frame(Op op, std::string_view payload) {
    std::string out;
    out.reserve(8 + payload.size());
    // The header is the op and the payload length, four bytes each, so a 3-byte payload makes an
    // 11-byte frame; the length leaves out the header.
    put_u32(out, static_cast<std::uint32_t>(op));
    put_u32(out, static_cast<std::uint32_t>(payload.size()));
    out += payload;
    return out;
}

std::int64_t frame_size(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    const std::uint32_t length = ByteView(data, size).u32(4);
    // Checked before the body has arrived, so an oversized length ends the connection instead of
    // letting the buffer grow. A length of 100 gives 0 until 108 bytes are there.
    if (length > max_payload) return -1;
    std::uint64_t whole = 8 + static_cast<std::uint64_t>(length);
    if (size < whole) return 0;
    return static_cast<std::int64_t>(whole);
}

std::vector<std::string> socket_paths(const std::function<const char*(const char*)>& getenv) {
    std::vector<std::string> bases;
    auto add = [&](std::string base) {
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        for (auto& b : bases)
            if (b == base) return;
        bases.push_back(std::move(base));
    };
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
        const char* value = getenv ? getenv(name) : nullptr;
        if (value && *value) add(value);
    }
    add("/tmp");
    // Paths directly in the base folders come first, then those in the Flatpak and Snap
    // subfolders. With one base this yields 30 paths, ten for each of the three places.
    std::vector<std::string> out;
    for (const char* sub : {"", "/app/com.discordapp.Discord", "/snap.discord"})
        for (auto& base : bases)
            for (int i = 0; i < 10; ++i) out.push_back(base + sub + "/discord-ipc-" + std::to_string(i));
    return out;
}

std::string string_value(std::string_view json, std::string_view key) {
    std::string quoted = "\"" + std::string(key) + "\"";
    auto at = json.find(quoted);
    if (at == std::string_view::npos) return {};
    auto colon = json.find(':', at + quoted.size());
    if (colon == std::string_view::npos) return {};
    auto open = json.find('"', colon + 1);
    if (open == std::string_view::npos) return {};
    std::string out;
    for (std::size_t i = open + 1; i < json.size(); ++i) {
        char c = json[i];
        if (c == '"') return out;
        if (c == '\\') {
            // Taking the byte after a backslash as it is keeps an escaped quote from ending the
            // value. A value with no closing quote gives an empty string.
            if (++i >= json.size()) break;
            c = json[i];
        }
        out += c;
    }
    return {};
}

bool is_ready(std::string_view json) { return string_value(json, "evt") == "READY"; }

std::string error_message(std::string_view json) { return string_value(json, "message"); }

} // namespace discord

namespace {

using Clock = std::chrono::steady_clock;
using discord::Op;

// The worker's end of the socket with its receive buffer.
struct Pipe {
    int fd = -1;
    std::vector<std::uint8_t> buffer;

    ~Pipe() { close(); }

    // May be called repeatedly, since the descriptor is reset. The buffer goes too, because half a
    // frame from an old connection would misalign the next one.
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        buffer.clear();
    }

    // 1 with a frame taken, 0 when the time ran out, -1 on a broken connection.
    int read(std::chrono::milliseconds timeout, Op& op, std::string& payload) {
        auto deadline = Clock::now() + timeout;
        for (;;) {
            // Buffered bytes are looked at before the clock: one recv can bring several frames,
            // and each call hands out one without waiting.
            std::int64_t whole = discord::frame_size(buffer.data(), buffer.size());
            if (whole < 0) return -1;
            if (whole > 0) {
                op = static_cast<Op>(ByteView(buffer.data(), buffer.size()).u32(0));
                payload.assign(reinterpret_cast<const char*>(buffer.data()) + 8, static_cast<std::size_t>(whole) - 8);
                buffer.erase(buffer.begin(), buffer.begin() + whole);
                return 1;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return 0;
            // The time left is above zero here; a negative timeout would make poll wait without
            // end.
            pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, static_cast<int>(left));
            if (r < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            if (r == 0) return 0;
            std::uint8_t chunk[4096];
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n == 0) return -1;
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return -1;
            }
            buffer.insert(buffer.end(), chunk, chunk + n);
        }
    }

    bool write(Op op, std::string_view payload) {
        std::string bytes = discord::frame(op, payload);
        std::size_t sent = 0;
        // A peer that stops reading must not hold the worker (and so `stop`) for long.
        const auto deadline = Clock::now() + std::chrono::milliseconds(250);
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE, whose
            // default action ends the process. After a false return part of a frame may be out, so
            // callers must drop the connection.
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left <= 0) return false;
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
                continue;
            }
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    static bool connect_within(int s, const sockaddr_un& address, std::chrono::milliseconds timeout) {
        if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
        if (errno != EINPROGRESS && errno != EINTR) return false; // EAGAIN: the queue is full
        pollfd p{s, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
        // Writable only means the attempt has ended; SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t length = sizeof error;
        return ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }

    // The first candidate that is a socket of this user and accepts; false when none does.
    bool connect_any() {
        const uid_t me = ::geteuid();
        for (auto& path : discord::socket_paths([](const char* name) { return std::getenv(name); })) {
            sockaddr_un address{};
            if (path.size() >= sizeof address.sun_path) continue;
            // The candidate folders are open to other users: take only our own socket.
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != me) continue;
            // Non-blocking: a listener that stops accepting (a full queue) would otherwise hold
            // the worker in connect, and `stop` with it.
            int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (s < 0) return false;
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            if (!connect_within(s, address, std::chrono::milliseconds(250))) {
                ::close(s);
                continue;
            }
            // The file could be replaced between lstat and connect, so the owner is checked again
            // on the connection itself. fd takes over the socket only after this; until then each
            // failing exit closes it.
            ucred peer{};
            socklen_t length = sizeof peer;
            if (::getsockopt(s, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != me) {
                ::close(s);
                continue;
            }
            fd = s;
            buffer.clear();
            return true;
        }
        return false;
    }
};

// Lives on the worker thread; its own members need no lock, as only that thread touches them.
// Holding the shared pointer keeps the block alive for as long as the worker uses it.
class Worker {
public:
    Worker(std::shared_ptr<DiscordPresence::Shared> shared, std::string app_id, DiscordTimes times)
        : shared_(std::move(shared)), app_id_(std::move(app_id)), times_(times), pid_(::getpid()) {}

    void run() {
        for (;;) {
            {
                std::unique_lock lock(shared_->mutex);
                if (shared_->stop) break;
                if (!connected_) {
                    // The predicate looks at stop alone, so a new activity does not shorten the
                    // retry wait. next_attempt_ starts at the clock's epoch, so the first attempt
                    // comes at once. The lock is dropped before any socket work, which keeps the
                    // main thread from waiting on it.
                    shared_->wake.wait_until(lock, next_attempt_, [&] { return shared_->stop; });
                    if (shared_->stop) break;
                }
            }
            if (!connected_) {
                if (!connect()) continue;
            }
            serve();
        }
        if (connected_) {
            // Clears the shown activity, then waits a moment for an answer before closing; the
            // result does not matter any more.
            pipe_.write(Op::Frame, discord::activity_json(std::nullopt, pid_, ++nonce_));
            Op op;
            std::string payload;
            pipe_.read(times_.farewell, op, payload);
        }
        pipe_.close();
    }

private:
    bool stopping() {
        std::lock_guard lock(shared_->mutex);
        return shared_->stop;
    }

    void set_status(bool connected, const char* status) {
        std::lock_guard lock(shared_->mutex);
        shared_->connected = connected;
        shared_->status = status;
    }

    void disconnect(const char* status) {
        pipe_.close();
        connected_ = false;
        next_attempt_ = Clock::now() + times_.retry;
        set_status(false, status);
        // Locked only after set_status has released the mutex, which the same thread cannot take
        // twice. Raising dirty makes the next connection send the activity again, since a new
        // session knows nothing of it.
        std::lock_guard lock(shared_->mutex);
        shared_->dirty = true;
    }

    bool connect() {
        if (!pipe_.connect_any()) {
            if (!warned_)
                log_message(LogLevel::Info, "Discord: no Discord app found; trying again every 15 s");
            warned_ = true;
            next_attempt_ = Clock::now() + times_.retry;
            set_status(false, "Discord is not running");
            return false;
        }
        std::string payload;
        bool had_payload = false;
        if (pipe_.write(Op::Handshake, discord::handshake_json(app_id_))) {
            // The whole handshake is bounded, and a stop request is seen between reads.
            auto deadline = Clock::now() + times_.handshake;
            for (;;) {
                if (stopping()) {
                    pipe_.close();
                    return false;
                }
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0) break;
                Op op;
                // Reads in slices of at most poll, so with 3000 ms left and a 250 ms poll a stop
                // request is seen within about a quarter second.
                int r = pipe_.read(std::min(left, times_.poll), op, payload);
                if (r == 0) continue;
                if (r < 0) break;
                had_payload = true;
                // A ping is answered and the wait goes on; any other frame but READY ends the
                // handshake as refused.
                if (op == Op::Ping) {
                    if (!pipe_.write(Op::Pong, payload)) break;
                    continue;
                }
                if (op == Op::Frame && discord::string_value(payload, "evt") == "READY") {
                    log_message(LogLevel::Info, "Discord: connected");
                    connected_ = true;
                    set_status(true, "Connected");
                    // Lets the first activity on this connection go out without waiting for
                    // send_gap.
                    sent_once_ = false;
                    warned_ = false;
                    return true;
                }
                break;
            }
        }
        std::string message = had_payload ? discord::string_value(payload, "message") : std::string();
        log_message(LogLevel::Warn, "Discord: handshake refused%s%s", message.empty() ? "" : ": ", message.c_str());
        disconnect(message.empty() ? "Discord did not answer" : "Discord refused the connection");
        return false;
    }

    void serve() {
        // Two levels: an empty outer optional means nothing to send now, an empty inner one means
        // clear the activity.
        std::optional<std::optional<DiscordActivity>> copy;
        {
            std::lock_guard lock(shared_->mutex);
            // While the gap has not passed, dirty stays up and later calls to set overwrite
            // pending, so only the newest goes out: changes at 1, 2 and 3 s after a send become
            // one message at about 5 s.
            if (shared_->dirty && (!sent_once_ || Clock::now() - last_send_ >= times_.send_gap)) {
                copy = shared_->pending;
                shared_->dirty = false;
            }
        }
        if (copy) {
            ++nonce_;
            if (!pipe_.write(Op::Frame, discord::activity_json(*copy, pid_, nonce_))) {
                disconnect("Disconnected");
                return;
            }
            sent_once_ = true;
            last_send_ = Clock::now();
        }
        Op op;
        std::string payload;
        // This read also paces the loop: with a quiet peer each pass rests here for up to poll,
        // and without it run would spin.
        int r = pipe_.read(times_.poll, op, payload);
        if (r < 0) {
            log_message(LogLevel::Info, "Discord: disconnected");
            disconnect("Disconnected");
        } else if (r > 0) {
            if (op == Op::Frame && payload.find("\"evt\":\"ERROR\"") != std::string::npos) {
                log_message(LogLevel::Warn, "Discord: %s", discord::string_value(payload, "message").c_str());
            } else if (op == Op::Close) {
                log_message(LogLevel::Info, "Discord: closed (%s)", discord::string_value(payload, "message").c_str());
                disconnect("Disconnected");
            } else if (op == Op::Ping) {
                if (!pipe_.write(Op::Pong, payload)) disconnect("Disconnected");
            }
        }
    }

    std::shared_ptr<DiscordPresence::Shared> shared_;
    std::string app_id_;
    DiscordTimes times_;
    Pipe pipe_;
    bool connected_ = false;
    Clock::time_point next_attempt_{};
    bool warned_ = false;
    bool sent_once_ = false;
    Clock::time_point last_send_{};
    std::uint32_t nonce_ = 0;
    std::int64_t pid_;
};

} // namespace

DiscordPresence::DiscordPresence(DiscordTimes times) : times_(times) {}

DiscordPresence::~DiscordPresence() { stop(); }

void DiscordPresence::start(const std::string& app_id) {
    // The same id while running changes nothing, another id restarts the worker, and an empty one
    // just stops it.
    if (shared_ && app_id == app_id_) return;
    stop();
    if (app_id.empty()) return;
    app_id_ = app_id;
    shared_ = std::make_shared<Shared>();
    auto shared = shared_;
    auto times = times_;
    shared_->thread = std::thread([shared, app_id, times] { Worker(shared, app_id, times).run(); });
}

void DiscordPresence::stop() {
    if (!shared_) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->wake.notify_all();
    // Joined before the pointer is dropped: the thread object sits inside the shared block, and
    // destroying it while joinable would terminate the process.
    if (shared_->thread.joinable()) shared_->thread.join();
    shared_.reset();
    app_id_.clear();
}

void DiscordPresence::set(const std::optional<DiscordActivity>& activity) {
    // An activity handed over before start is dropped, and each new worker begins with an empty
    // block, so set has to be called again after a restart.
    if (!shared_) return;
    std::lock_guard lock(shared_->mutex);
    // An unchanged activity does not raise dirty, so calling this often costs no message.
    if (shared_->pending == activity) return;
    shared_->pending = activity;
    shared_->dirty = true;
}

bool DiscordPresence::connected() const {
    // The mutex does not guard shared_ itself, so these calls belong on the thread that calls
    // start and stop.
    if (!shared_) return false;
    std::lock_guard lock(shared_->mutex);
    return shared_->connected;
}

std::string DiscordPresence::status() const {
    if (!shared_) return "Off";
    std::lock_guard lock(shared_->mutex);
    return shared_->status;
}

} // namespace torv::platform
