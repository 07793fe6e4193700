/*
 * Decides whether the presence client runs and hands it, at most once a second, an activity made
 * from the screens' texts. Changes of the settings go through apply, which starts or stops the
 * client; startup has to come first, since until then available is false and apply can only stop.
 * frame may be called as often as wanted, as due holds it back. The overloads that take an App
 * read their values from it, so the others can be used without one.
 */
#include "game/app/presence.h"

#include "engine/base/ini.h"
#include "engine/base/text.h"
#include "game/app/app.h"
#include "game/disc/disc.h"
#include "game/net/version.h"

#include <SDL3/SDL_timer.h>

#include <chrono>

namespace kelv {

Presence::Presence()
    : ticks([] { return static_cast<double>(SDL_GetTicks()) / 1000.0; }),
      now([] {
          return static_cast<std::int64_t>(
              std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count());
      }) {}

bool Presence::enabled(const torv::IniDocument& settings) {
    // Only "on", in either letter case, switches it on; a missing entry reads as off.
    return torv::to_lower(settings.get("discord", "status").value_or("off")) == "on";
}

bool Presence::enabled(App& app) { return enabled(app.settings()); }

std::string Presence::app_id(const torv::IniDocument& settings) {
    return std::string(torv::trim(settings.get("discord", "app_id").value_or("")));
}

std::string Presence::app_id(App& app) { return app_id(app.settings()); }

void Presence::set_enabled(App& app, bool on) {
    app.settings().set("discord", "status", on ? "on" : "off");
    app.save_config();
    apply(app);
}

void Presence::apply(App& app) { apply(enabled(app), app_id(app), open_disc_key(app)); }

void Presence::apply(bool on, const std::string& id, const std::string& key) {
    if (!available || !on || id.empty()) {
        client.stop();
        return;
    }
    // The start time and key are taken only when the client was stopped, so applying the settings
    // again during a run does not reset the elapsed time.
    if (!client.running()) {
        started = now();
        disc_key = key;
    }
    client.start(id);
    // Zero makes the next frame send at once instead of waiting out the rest of the second.
    next_frame = 0;
}

void Presence::startup(App& app, bool allowed) {
    available = allowed && torv::platform::DiscordPresence::supported();
    apply(app);
}

void Presence::shutdown() { client.stop(); }

void Presence::frame(App& app) {
    // The key is looked at only when an activity is due.
    if (!client.running() || !due()) return;
    send(open_disc_key(app), [&app](net::PresenceText& text) { app.screen_presence(text); });
}

void Presence::frame(const std::string& key, const std::function<void(net::PresenceText&)>& ask) {
    if (!client.running() || !due()) return;
    send(key, ask);
}

bool Presence::due() {
    const double t = ticks();
    if (t < next_frame) return false;
    // Counted from this call, not from the former due time, so a long pause is followed by one
    // activity and not a burst: due at 5.0 but asked at 9.3, the next comes at 10.3.
    next_frame = t + 1;
    return true;
}

void Presence::send(const std::string& key, const std::function<void(net::PresenceText&)>& ask) {
    net::PresenceText texts;
    ask(texts);
    // Closing the disc changes the key too, to the empty one, so the elapsed time restarts then as
    // well.
    if (key != disc_key) {
        disc_key = key;
        started = now();
    }
    client.set(activity(texts, started));
}

torv::platform::DiscordActivity Presence::activity(const net::PresenceText& texts, std::int64_t start) {
    torv::platform::DiscordActivity a;
    a.details = texts.details.empty() ? "In the menus" : texts.details;
    a.state = texts.state;
    a.start = start;
    a.large_image = "logo";
    a.large_text = "Kelvara " + net::this_version().to_string();
    a.party_size = texts.party_size;
    a.party_max = texts.party_max;
    return a;
}

std::string Presence::status_text(App& app) const { return status_text(app_id(app)); }

std::string Presence::status_text(const std::string& id) const {
    // The order decides the answer: an unsupported platform is named even when an id is set, and
    // "off" is left for a client that could run but does not.
    if (!torv::platform::DiscordPresence::supported()) return "not on this computer";
    if (id.empty()) return "not available in this version";
    if (client.running()) return client.status();
    return "off";
}

Presence& discord_status() {
    static Presence presence;
    return presence;
}

const std::string& open_disc_key(App& app) {
    // Static, so that the reference returned without a disc stays valid after the call.
    static const std::string none;
    Disc* disc = app.disc();
    return disc ? disc->disc_info.key : none;
}

std::string CourseTitles::title(const std::string& key, const std::function<std::vector<db::CourseEntry>()>& courses,
                                const std::string& code) {
    // built_ is needed beside the key: key_ starts empty, and the empty key of no disc would
    // otherwise pass for a list already read. Both are set before courses is called, so a list
    // that throws is not asked for again under the same key.
    if (!built_ || key != key_) {
        built_ = true;
        key_ = key;
        titles_.clear();
        if (courses) {
            try {
                for (auto& course : courses()) {
                    if (course.name.empty()) continue;
                    bool replaced = false;
                    // For a label that comes twice the later name wins, in the place of the first.
                    for (auto& [c, t] : titles_)
                        if (c == course.label) {
                            t = course.name;
                            replaced = true;
                        }
                    if (!replaced) titles_.emplace_back(course.label, course.name);
                }
            } catch (const std::exception&) {
                titles_.clear();
            }
        }
    }
    for (auto& [c, t] : titles_)
        if (c == code) return t;
    return code;
}

std::string course_title(App& app, const std::string& code) {
    static CourseTitles cache;
    // The database is asked for only when the disc changes.
    return cache.title(open_disc_key(app), [&app] {
        db::SpecDb* db = app.db();
        return db ? db->courses() : std::vector<db::CourseEntry>();
    }, code);
}

} // namespace kelv

namespace kelv {

bool App::screen_presence(net::PresenceText& text) {
    // From the top of the stack down, until a screen answers true. One text goes to each screen in
    // turn and is not cleared in between.
    for (auto it = screens_.rbegin(); it != screens_.rend(); ++it)
        if ((*it)->presence(*this, text)) return true;
    return false;
}

} // namespace kelv
