/*
 * Checks the Discord presence client in two parts: first the plain functions that build socket
 * paths, JSON and frames, then the worker thread against a small server in the same process. The
 * fixture points the environment at a temporary folder, where the server opens the socket the
 * client looks for. A typical test creates the server, starts the client, lets greet take the
 * handshake and answer READY, and then reads the frames that follow. The worker runs beside the
 * test, so its status and log are polled until they change instead of being checked once.
 */
#include "engine/platform/discord_presence.h"

#include "tests/support/case_name.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <map>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace torv::platform;
using discord::Op;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// ---- pure protocol functions ----

std::vector<std::string> numbered(const std::string& folder) {
    std::vector<std::string> out;
    // Discord listens on the first free number from 0 to 9, so each folder gives ten candidates.
    for (int i = 0; i < 10; ++i) out.push_back(folder + "/discord-ipc-" + std::to_string(i));
    return out;
}

// Runs socket_paths on a made-up environment. A name not in the map gives null, as getenv does.
// The returned pointers stay valid for the whole call because the map is this function's own
// parameter.
std::vector<std::string> paths_with(std::map<std::string, std::string> env) {
    return discord::socket_paths([&](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
}

TEST(DiscordProtocol, SocketPathsOrderPlainThenSandboxFolders) {
    std::vector<std::string> want;
    // The sandbox folder is the outer loop: the plain folders of both bases come first, and only
    // then the app and snap folders. That makes 3 x 2 x 10 = 60 paths.
    for (std::string sub : {"", "/app/com.discordapp.Discord", "/snap.discord"})
        for (std::string base : {"/run/user/1000", "/tmp"}) {
            auto part = numbered(base + sub);
            want.insert(want.end(), part.begin(), part.end());
        }
    // The trailing slash of the variable is trimmed before the names are joined.
    EXPECT_EQ(paths_with({{"XDG_RUNTIME_DIR", "/run/user/1000/"}}), want);
    // A TMPDIR equal to the fixed last base adds no second set; empty values count as unset.
    EXPECT_EQ(paths_with({{"XDG_RUNTIME_DIR", "/run/user/1000/"}, {"TMPDIR", "/tmp//"}, {"TMP", ""}}), want);
    // With nothing set only /tmp is left: 3 folders x 10 numbers = 30.
    EXPECT_EQ(paths_with({}).size(), 30u);
    // A base that is only a slash is not trimmed away to nothing, hence the doubled slash.
    EXPECT_EQ(paths_with({{"TEMP", "/"}}).front(), "//discord-ipc-0");
}

TEST(DiscordProtocol, JsonEscape) {
    EXPECT_EQ(discord::json_escape("a\"b\nc\x01" "d\\e\tf\rg\x1f\xc3\xa9"), "a\\\"b\\nc\\u0001d\\\\e\\tf\\rg\\u001f\xc3\xa9");
}

TEST(DiscordProtocol, Utf8CutNeverSplitsACharacter) {
    std::string two_byte;
    for (int i = 0; i < 200; ++i) two_byte += "\xc3\xa9";
    EXPECT_EQ(discord::utf8_cut(two_byte, 128).size(), 128u);
    // Each character takes two bytes, so byte 127 falls inside the 64th one and the cut moves back
    // to 126. A limit of 128 ends exactly on a character.
    EXPECT_EQ(discord::utf8_cut(two_byte, 127).size(), 126u);
    EXPECT_EQ(discord::utf8_cut("abc", 3), "abc");
    // These are continuation bytes with no leading byte, so backing up to the start of a character
    // leaves nothing.
    EXPECT_EQ(discord::utf8_cut("\x80\x80\x80", 2), "");
}

TEST(DiscordProtocol, HandshakeJson) {
    EXPECT_EQ(discord::handshake_json("12\"3"), "{\"v\":1,\"client_id\":\"12\\\"3\"}");
}

struct ActivityCase {
    std::string note;
    std::optional<DiscordActivity> activity;
    std::string want; // the activity member's value
};

class ActivityJson : public testing::TestWithParam<ActivityCase> {};

// The result is compared as text, so the order of the members counts as well as their values. The
// process id 4321 and the nonce 7 are passed in, which keeps the expected bytes fixed.
TEST_P(ActivityJson, ExactBytes) {
    auto& c = GetParam();
    EXPECT_EQ(discord::activity_json(c.activity, 4321, 7),
              "{\"cmd\":\"SET_ACTIVITY\",\"args\":{\"pid\":4321,\"activity\":" + c.want + "},\"nonce\":\"7\"}");
}

// Values in order: details, state, start time, large image, large text, party size and party
// maximum. Several worker tests send this same activity.
DiscordActivity full() {
    return {"Racing", "Lap 2", 1700000000, "logo", "Kelvara 0.1.0", 1, 4};
}

// 200 two-byte characters make 400 bytes, well over the 128 that details may take.
std::string long_details() {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "\xc3\xa9";
    return s;
}

// A missing activity becomes null, which clears the display, while an empty one still writes its
// instance member. Texts of a single byte are left out, as "x" shows for details. The one-byte
// image "l" leaves its assets object behind, but empty. A party whose size is over its maximum, 2
// of 1, is left out entirely.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActivityJson,
    testing::Values(
        ActivityCase{"absent", std::nullopt, "null"},
        ActivityCase{"empty", DiscordActivity{}, "{\"instance\":false}"},
        ActivityCase{"full", full(),
                     "{\"details\":\"Racing\",\"state\":\"Lap 2\",\"timestamps\":{\"start\":1700000000},"
                     "\"assets\":{\"large_image\":\"logo\",\"large_text\":\"Kelvara 0.1.0\"},"
                     "\"party\":{\"id\":\"torv-4321\",\"size\":[1,4]},\"instance\":false}"},
        ActivityCase{"one_byte_details", DiscordActivity{"x", "", 0, "", "", 0, 0}, "{\"instance\":false}"},
        ActivityCase{"party_over_max", DiscordActivity{"", "", 0, "", "", 2, 1}, "{\"instance\":false}"},
        ActivityCase{"image_texts_left_out", DiscordActivity{"", "", 0, "l", "", 0, 0}, "{\"assets\":{},\"instance\":false}"},
        ActivityCase{"escaped_state", DiscordActivity{"", "a\"b\nc\x01", 0, "", "", 0, 0},
                     "{\"state\":\"a\\\"b\\nc\\u0001\",\"instance\":false}"},
        ActivityCase{"cut_details", DiscordActivity{long_details(), "", 0, "", "", 0, 0},
                     "{\"details\":\"" + long_details().substr(0, 128) + "\",\"instance\":false}"}),
    kelv::test::NoteName{});

// frame_size gives the length of the whole frame, 0 while bytes are still missing and -1 when the
// announced body is too long. The header takes 8 bytes, so "{}" makes a frame of 10; with 9 bytes
// the body is incomplete, and with 7 even the header is.
TEST(DiscordProtocol, FrameSize) {
    std::string f = discord::frame(Op::Frame, "{}");
    auto bytes = reinterpret_cast<const std::uint8_t*>(f.data());
    EXPECT_EQ(f.size(), 10u);
    EXPECT_EQ(discord::frame_size(bytes, 10), 10);
    EXPECT_EQ(discord::frame_size(bytes, 9), 0);
    EXPECT_EQ(discord::frame_size(bytes, 7), 0);
    std::string big = discord::frame(Op::Frame, std::string(70000, 'x'));
    // Only the 8 header bytes are passed: the length is refused before any of the body has to
    // arrive.
    EXPECT_EQ(discord::frame_size(reinterpret_cast<const std::uint8_t*>(big.data()), 8), -1);
    std::string top = discord::frame(Op::Frame, std::string(65536, 'x'));
    // A body of 65536 bytes is the largest accepted one, and the 8 header bytes bring the frame to
    // 65544.
    EXPECT_EQ(discord::frame_size(reinterpret_cast<const std::uint8_t*>(top.data()), top.size()), 65544);
}

TEST(DiscordProtocol, StringValue) {
    EXPECT_EQ(discord::string_value("{\"evt\" : \"READY\"}", "evt"), "READY");
    // An escaped quote does not end the value. The backslash is dropped and the next character
    // kept as it is, so \n comes back as the letter n and not as a line break.
    EXPECT_EQ(discord::string_value("{\"message\":\"say \\\"hi\\\" \\n\"}", "message"), "say \"hi\" n");
    // A string that never closes gives an empty value, not the part read so far.
    EXPECT_EQ(discord::string_value("{\"message\":\"open", "message"), "");
    EXPECT_EQ(discord::string_value("{\"evt\":", "evt"), "");
    EXPECT_TRUE(discord::is_ready("{\"cmd\":\"DISPATCH\",\"evt\":\"READY\"}"));
    EXPECT_FALSE(discord::is_ready("{\"evt\":\"ERROR\"}"));
    EXPECT_EQ(discord::error_message("{\"evt\":\"ERROR\",\"data\":{\"message\":\"bad\"}}"), "bad");
}

// ---- the worker against a loopback server ----

constexpr DiscordTimes quick{300ms, 300ms, 20ms, 400ms, 100ms};

// A listening socket where the client looks for Discord, speaking the frames by hand.
class FakeDiscord {
public:
    // The socket is already listening when the constructor returns, so a client started afterwards
    // finds it on its first try.
    explicit FakeDiscord(const std::filesystem::path& folder) {
        path_ = (folder / "discord-ipc-0").string();
        listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        ::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
        // EXPECT is used because a fatal ASSERT returns from its function and cannot be used in a
        // constructor.
        EXPECT_EQ(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listen_fd_, 4), 0);
    }
    ~FakeDiscord() {
        drop();
        ::close(listen_fd_);
    }

    // Polling first keeps the test from hanging when no client comes. The previous connection is
    // closed only once a new one is waiting, and the buffer is emptied so that half a frame from
    // the old link cannot run into the first frame of the new one.
    bool accept(std::chrono::milliseconds wait = 2000ms) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) return false;
        drop();
        fd_ = ::accept(listen_fd_, nullptr, nullptr);
        buffer_.clear();
        return fd_ >= 0;
    }
    void drop() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    struct Frame {
        Op op;
        std::string payload;
    };
    // Returns the next whole frame and keeps any bytes after it for the next call, since one recv
    // may bring several frames or only part of one. Gives nothing on a timeout, an error or a
    // closed connection.
    std::optional<Frame> read(std::chrono::milliseconds wait = 2000ms) {
        // One deadline covers the whole call, so bytes trickling in do not extend the wait.
        auto deadline = Clock::now() + wait;
        for (;;) {
            auto n = discord::frame_size(reinterpret_cast<const std::uint8_t*>(buffer_.data()), buffer_.size());
            if (n > 0) {
                // The operation is a small little-endian number, so its first byte is enough. The
                // payload starts after the 8 header bytes: a frame of 10 has a payload of 2.
                Frame f{static_cast<Op>(static_cast<std::uint8_t>(buffer_[0])), buffer_.substr(8, n - 8)};
                buffer_.erase(0, n);
                return f;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) != 1) return std::nullopt;
            char chunk[4096];
            auto got = ::recv(fd_, chunk, sizeof chunk, 0);
            if (got <= 0) return std::nullopt;
            buffer_.append(chunk, got);
        }
    }
    // Without MSG_NOSIGNAL, writing to a client that has already closed would raise SIGPIPE and
    // end the whole test program.
    void send_raw(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void send(Op op, const std::string& payload) { send_raw(discord::frame(op, payload)); }
    // Queues whole frames and sends what the socket takes without waiting.
    void send_raw_nowait(const std::string& bytes) {
        // New bytes are added only below 4096, so the backlog stays bounded while the client takes
        // nothing. A partial send removes just the bytes that went out, which keeps the frames in
        // the stream whole.
        if (backlog_.size() < 4096) backlog_ += bytes;
        auto n = ::send(fd_, backlog_.data(), backlog_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) backlog_.erase(0, n);
        else std::this_thread::sleep_for(1ms);
    }
    void ready() { send(Op::Frame, "{\"cmd\":\"DISPATCH\",\"evt\":\"READY\",\"data\":{\"v\":1}}"); }

    // Accepts, checks the handshake and answers READY.
    void greet(const std::string& app_id = "123") {
        // A failed ASSERT leaves only greet, not the test that called it.
        ASSERT_TRUE(accept());
        auto hello = read();
        ASSERT_TRUE(hello);
        EXPECT_EQ(hello->op, Op::Handshake);
        EXPECT_EQ(hello->payload, "{\"v\":1,\"client_id\":\"" + app_id + "\"}");
        ready();
    }

private:
    std::string path_;
    int listen_fd_ = -1;
    // -1 while no client is connected, so that drop can be called repeatedly.
    int fd_ = -1;
    // Bytes received but not yet handed out by read.
    std::string buffer_;
    // Bytes send_raw_nowait has still to send; they may begin in the middle of a frame.
    std::string backlog_;
};

// Tries the condition every 5 ms until it holds or the time is up. The last call after the
// deadline catches a change that came during the final sleep.
template <class F>
bool eventually(F f, std::chrono::milliseconds wait = 2000ms) {
    auto deadline = Clock::now() + wait;
    while (Clock::now() < deadline) {
        if (f()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return f();
}

class DiscordWorker : public testing::Test {
protected:
    // Runs before the test body creates a client, so the worker sees the temporary folder from its
    // first search.
    void SetUp() override {
        for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
            const char* v = std::getenv(name);
            // An unset variable is kept as nullopt, apart from an empty one, so TearDown can unset
            // it again instead of leaving it empty.
            saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
        ::setenv("TMPDIR", dir_.path().c_str(), 1);
        ::unsetenv("TMP");
        ::unsetenv("TEMP");
    }
    void TearDown() override {
        for (auto& [name, v] : saved_)
            if (v) ::setenv(name.c_str(), v->c_str(), 1);
            else ::unsetenv(name.c_str());
    }

    kelv::test::TempDir dir_;
    kelv::test::LogCapture log_;
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(DiscordWorker, ConnectsSendsAndClearsOnStop) {
    FakeDiscord server(dir_.path());
    DiscordPresence client(quick);
    EXPECT_EQ(client.status(), "Off");
    client.start("123");
    EXPECT_TRUE(client.running());
    server.greet();
    ASSERT_TRUE(eventually([&] { return client.status() == "Connected"; }));
    EXPECT_TRUE(client.connected());
    EXPECT_TRUE(log_.has("Discord: connected"));

    DiscordActivity a = full();
    client.set(a);
    auto sent = server.read();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->op, Op::Frame);
    // The nonce counts the activities sent, so the first has 1 and the clearing one sent by stop
    // has 2.
    EXPECT_EQ(sent->payload, discord::activity_json(a, ::getpid(), 1));

    client.stop();
    // stop has returned, so the clearing frame should already be waiting in the socket and a short
    // wait is enough.
    auto clear = server.read(100ms);
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->payload, discord::activity_json(std::nullopt, ::getpid(), 2));
    EXPECT_NE(clear->payload.find("\"activity\":null"), std::string::npos);
    EXPECT_FALSE(client.running());
    EXPECT_EQ(client.status(), "Off");
}

TEST_F(DiscordWorker, SendsTheNewestActivityAtMostOncePerGap) {
    FakeDiscord server(dir_.path());
    DiscordPresence client(quick);
    client.start("123");
    server.greet();
    DiscordActivity a = full();
    client.set(a);
    ASSERT_TRUE(server.read());
    auto first = Clock::now();
    // All three changes fall within the gap after the first send, so only the last may go out.
    // Nonce 2 on "three" shows that "one" and "two" were never sent.
    for (const char* details : {"one", "two", "three"}) {
        a.details = details;
        client.set(a);
    }
    auto next = server.read();
    ASSERT_TRUE(next);
    // The 50 ms of slack is there because the clock is read after the frame arrived, a little
    // later than the client sent it.
    EXPECT_GE(Clock::now() - first, quick.send_gap - 50ms);
    EXPECT_EQ(next->payload, discord::activity_json(a, ::getpid(), 2));
    // An equal activity marks nothing.
    client.set(a);
    // The wait is longer than the gap, so an update that was merely held back would still be seen.
    EXPECT_FALSE(server.read(quick.send_gap + 200ms));
}

TEST_F(DiscordWorker, AnswersPingsAndKeepsTheLinkOnAnError) {
    FakeDiscord server(dir_.path());
    DiscordPresence client(quick);
    client.start("123");
    server.greet();
    ASSERT_TRUE(eventually([&] { return client.connected(); }));
    // The answer must carry the ping's payload back unchanged.
    server.send(Op::Ping, "{\"n\":5}");
    auto pong = server.read();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->op, Op::Pong);
    EXPECT_EQ(pong->payload, "{\"n\":5}");

    // An ERROR event about one activity is logged with its message but does not end the link; the
    // activity set next still has to arrive.
    server.send(Op::Frame, "{\"cmd\":\"SET_ACTIVITY\",\"evt\":\"ERROR\",\"data\":{\"code\":4000,\"message\":\"bad pid\"}}");
    ASSERT_TRUE(eventually([&] { return log_.has("Discord: bad pid"); }));
    client.set(full());
    ASSERT_TRUE(server.read());
    EXPECT_EQ(client.status(), "Connected");
}

TEST_F(DiscordWorker, CloseDisconnectsAndResendsAfterTheNextReady) {
    FakeDiscord server(dir_.path());
    DiscordPresence client(quick);
    client.start("123");
    server.greet();
    client.set(full());
    ASSERT_TRUE(server.read());
    server.send(Op::Close, "{\"code\":1000,\"message\":\"going away\"}");
    ASSERT_TRUE(eventually([&] { return client.status() == "Disconnected"; }));
    EXPECT_TRUE(log_.has("Discord: closed (going away)"));
    EXPECT_FALSE(client.connected());
    server.greet();
    // No set is called after the new READY: the client keeps its last activity and sends it again
    // by itself. The nonce goes on to 2 instead of starting over with the connection.
    auto again = server.read();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->payload, discord::activity_json(full(), ::getpid(), 2));
}

TEST_F(DiscordWorker, SilentServerAndRefusal) {
    FakeDiscord server(dir_.path());
    DiscordPresence client(quick);
    client.start("123");
    ASSERT_TRUE(server.accept());
    // The handshake is taken but READY is held back, so the client's time for an answer runs out.
    ASSERT_TRUE(server.read());
    ASSERT_TRUE(eventually([&] { return client.status() == "Discord did not answer"; }));
    EXPECT_TRUE(log_.has("Discord: handshake refused"));

    // The client tries again without being told to. This time a Close before READY counts as a
    // refusal, and its message reaches the log.
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(server.read());
    server.send(Op::Close, "{\"code\":4000,\"message\":\"Invalid Client ID\"}");
    ASSERT_TRUE(eventually([&] { return client.status() == "Discord refused the connection"; }));
    EXPECT_TRUE(log_.has("Discord: handshake refused: Invalid Client ID"));
}

TEST_F(DiscordWorker, NoSocketWarnsOncePerSpell) {
    DiscordPresence client(quick);
    client.start("123");
    ASSERT_TRUE(eventually([&] { return client.status() == "Discord is not running"; }));
    // Long enough for at least two more tries, none of which may log the warning again.
    std::this_thread::sleep_for(quick.retry * 2 + 100ms);
    EXPECT_EQ(log_.count("Discord: no Discord app found; trying again every 15 s"), 1u);
}

TEST_F(DiscordWorker, RuntimeFolderBeyondTheSocketLimitIsSkippedNotCut) {
    const std::size_t limit = sizeof(sockaddr_un{}.sun_path);
    const std::string base = dir_.path().string() + "/";
    ASSERT_LT(base.size() + 8, limit);
    // The folder's path is 8 characters longer than the socket address can hold, so no socket name
    // inside it can fit.
    const std::string long_dir = base + std::string(limit + 8 - base.size(), 'x');
    std::filesystem::create_directories(long_dir);
    // A socket where the long candidate would lead if it were cut to fit.
    const std::string cut = (long_dir + "/discord-ipc-0").substr(0, limit - 1);
    int trap = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, cut.c_str(), cut.size() + 1);
    ASSERT_EQ(::bind(trap, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(trap, 4), 0);
    std::filesystem::create_directories(dir_ / "short");
    FakeDiscord server(dir_ / "short");
    ::setenv("XDG_RUNTIME_DIR", long_dir.c_str(), 1);
    ::setenv("TMPDIR", (dir_ / "short").c_str(), 1);

    DiscordPresence client(quick);
    client.start("123");
    server.greet();
    ASSERT_TRUE(eventually([&] { return client.status() == "Connected"; }));
    // The runtime folder is searched before TMPDIR, so a shortened path would have reached the
    // trap first. Nothing waiting there shows the long path was skipped.
    pollfd p{trap, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    client.stop();
    ::close(trap);
}

TEST_F(DiscordWorker, ListenerWithAFullQueueIsSkippedAndStopStaysPrompt) {
    const std::string path = (dir_ / "discord-ipc-0").string();
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // A backlog of 0 asks for the smallest queue, so a few connections fill it.
    ASSERT_EQ(::listen(listener, 0), 0);
    // Fill the queue: the listener never accepts.
    std::vector<int> queued;
    for (int i = 0; i < 64; ++i) {
        // Nonblocking, so that connect fails at once when the queue is full instead of waiting for
        // an accept that never comes.
        int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(c);
            break;
        }
        queued.push_back(c);
    }
    ASSERT_FALSE(queued.empty());
    // Stopping short of 64 shows that a connect was turned away, so the queue really is full
    // before the client starts.
    ASSERT_LT(queued.size(), 64u);

    // Shared with the task below, so the client lives as long as a stop that is still running
    // there.
    auto client = std::make_shared<DiscordPresence>(quick);
    client->start("123");
    EXPECT_TRUE(eventually([&] { return client->status() == "Discord is not running"; }));
    auto stopped = std::async(std::launch::async, [client] { client->stop(); });
    // stop runs in its own task, so if it blocks this check fails after 2 s instead of hanging the
    // test.
    const bool prompt = stopped.wait_for(2s) == std::future_status::ready;
    EXPECT_TRUE(prompt) << "stop waited on a connect";
    ::close(listener); // frees a connect that blocked, so the test can end either way
    stopped.wait();
    for (int c : queued) ::close(c);
}

TEST_F(DiscordWorker, OversizedFrameDropsTheLink) {
    FakeDiscord server(dir_.path());
    DiscordPresence client(quick);
    client.start("123");
    server.greet();
    ASSERT_TRUE(eventually([&] { return client.connected(); }));
    // The first 4 bytes hold the operation; the length that follows is replaced by hand.
    std::string header = discord::frame(Op::Frame, "").substr(0, 4);
    // Little-endian 0x00011170 is 70,000, over the 65,536 limit. The explicit count of 4 keeps the
    // final zero byte, which would otherwise end the string. No body follows, so the client has to
    // drop the link on the length alone.
    header += std::string("\x70\x11\x01\x00", 4); // 70,000
    server.send_raw(header);
    ASSERT_TRUE(eventually([&] { return client.status() == "Disconnected"; }));
    EXPECT_TRUE(log_.has("Discord: disconnected"));
}

TEST_F(DiscordWorker, StopIsPromptWhilePingsStretchTheHandshake) {
    FakeDiscord server(dir_.path());
    DiscordPresence client; // the real times
    client.start("123");
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(server.read());
    // READY is never sent, so the client is still in its handshake when stop is called, with pings
    // arriving all the while. Reading takes away any answers; whether one came in time does not
    // matter here.
    for (int i = 0; i < 20; ++i) {
        server.send(Op::Ping, "{}");
        server.read(20ms);
    }
    auto before = Clock::now();
    client.stop();
    EXPECT_LT(Clock::now() - before, 600ms);
}

TEST_F(DiscordWorker, PeerThatFloodsPingsAndNeverReadsCannotHoldStop) {
    FakeDiscord server(dir_.path());
    DiscordPresence client; // the real times
    client.start("123");
    server.greet();
    ASSERT_TRUE(eventually([&] { return client.connected(); }));
    // The server never reads the answers, so they fill the socket's buffers until the client can
    // no longer send.
    const std::string ping = discord::frame(Op::Ping, std::string(1000, 'p'));
    auto until = Clock::now() + 1500ms;
    while (Clock::now() < until) server.send_raw_nowait(ping);
    // A peer that takes no answers for 250 ms is dropped.
    EXPECT_EQ(client.status(), "Disconnected");
    auto before = Clock::now();
    client.stop();
    EXPECT_LT(Clock::now() - before, 1000ms);
}

TEST_F(DiscordWorker, StartWithTheSameIdKeepsTheWorker) {
    FakeDiscord server(dir_.path());
    DiscordPresence client(quick);
    // An empty id starts no worker.
    client.start("");
    EXPECT_FALSE(client.running());
    client.start("123");
    server.greet();
    ASSERT_TRUE(eventually([&] { return client.connected(); }));
    // Checked at once, without waiting: a restarted worker would still be busy with a new
    // handshake.
    client.start("123");
    EXPECT_TRUE(client.connected());
    // Another id needs a new connection, because the id is sent in the handshake.
    client.start("456");
    server.greet("456");
    ASSERT_TRUE(eventually([&] { return client.connected(); }));
}

} // namespace
