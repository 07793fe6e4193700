#pragma once

// Presence reporting: whether it runs (setting, application identifier, run mode), the
// activity composed once a second from the screens' texts, and the settings' status line.
// Main thread only; the client's worker owns the socket.

#include "engine/platform/discord_presence.h"
#include "game/db/spec_db.h"
#include "game/net/presence_text.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace torv {
class IniDocument;
}

namespace kelv {

class App;

class Presence {
public:
    torv::platform::DiscordPresence client;
    bool available = false;
    double next_frame = 0;
    std::string disc_key;
    std::int64_t started = 0;

    // Seams: SDL's tick count in seconds and the time in seconds since 1970.
    std::function<double()> ticks;
    std::function<std::int64_t()> now;

    Presence();

    static bool enabled(App& app);
    static bool enabled(const torv::IniDocument& settings);
    static std::string app_id(App& app);
    static std::string app_id(const torv::IniDocument& settings);

    void set_enabled(App& app, bool on);
    void apply(App& app);
    // `apply` over what it reads from the App.
    void apply(bool enabled, const std::string& id, const std::string& key);
    void startup(App& app, bool allowed);
    void shutdown();
    void frame(App& app);
    // `frame` over the open disc's key and the screens' answer.
    void frame(const std::string& key, const std::function<void(net::PresenceText&)>& ask);

    static torv::platform::DiscordActivity activity(const net::PresenceText& texts, std::int64_t start);
    std::string status_text(App& app) const;
    std::string status_text(const std::string& id) const;

private:
    // Whether a second has passed since the last activity; moves the next time on when so.
    bool due();
    void send(const std::string& key, const std::function<void(net::PresenceText&)>& ask);
};

// The process-wide presence service.
Presence& discord_status();

// The open disc's key, empty without a disc; valid while the disc stays open.
const std::string& open_disc_key(App& app);

// The display name of a course, or the code when none is known.
std::string course_title(App& app, const std::string& code);

// `course_title` over a course-list seam: the list is asked again only when the key changes;
// an exception from it leaves the titles empty for that key.
class CourseTitles {
public:
    std::string title(const std::string& key, const std::function<std::vector<db::CourseEntry>()>& courses,
                      const std::string& code);

private:
    bool built_ = false;
    std::string key_;
    std::vector<std::pair<std::string, std::string>> titles_;
};

} // namespace kelv
