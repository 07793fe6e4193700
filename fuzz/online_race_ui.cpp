// The online race's overlays over hostile races: up to 64 players whose names are any bytes,
// finishes with any times, retirements, a phase and a start time, labels with any index,
// point and distance, and places of any length, drawn on a software renderer. Every text
// drawn but the race's own messages and the lap time's placeholder holds no control byte, and the standings draw every car.

#include "engine/base/log.h"
#include "engine/net/session.h"
#include "engine/ui/ui.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/software_canvas.h"
#include "game/net/net_race.h"
#include "game/net/online_race_ui.h"
#include "game/session/lap_time.h"

#include <SDL3/SDL.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using kelv::fuzz::SoftwareCanvas;

SDL_Renderer* software_renderer() {
    static const SoftwareCanvas canvas(640, 360);
    return canvas.renderer;
}

float f32(kelv::fuzz::FieldInput& in) { return std::bit_cast<float>(in.un(4)); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    SDL_Renderer* renderer = software_renderer();
    if (!renderer) std::abort();
    static torv::Ui ui(renderer);
    return kelv::fuzz::guarded([&] {
        kelv::fuzz::FieldInput in{data, size};
        auto online = std::make_shared<kelv::net::OnlineRace>();
        online->cars.resize(in.u8() % 65);
        online->local = in.u8();
        for (std::size_t k = 0; k < online->cars.size(); ++k) {
            online->cars[k].player = static_cast<std::uint8_t>(k + 1);
            const std::vector<std::uint8_t> name = in.bytes(in.u8() % 24);
            online->cars[k].name.assign(name.begin(), name.end());
        }
        torv::net::Session session;
        kelv::net::NetRace race(session, online);
        race.frame(0);
        kelv::net::OnlineRaceUi overlays;
        std::vector<std::string> messages;
        for (int n = in.u8() % 32; n > 0; --n) {
            torv::net::Event e;
            const std::uint8_t kind = in.u8() % 4;
            e.player = in.u8();
            const float value = f32(in);
            if (kind == 0) {
                e.kind = torv::net::Event::Finish;
                e.value1 = value;
            } else if (kind == 1) {
                e.kind = torv::net::Event::Retired;
            } else if (kind == 2) {
                race.messages.push_back("message " + std::to_string(n));
            } else {
                e.kind = torv::net::Event::Go;
                e.time_ms = session.now() + value;
            }
            if (kind != 2) session.push(std::move(e));
            race.frame(0);
            for (const std::string& m : race.messages) {
                messages.push_back(m);
                messages.push_back(torv::Ui::expand_prompts(m));
            }
            overlays.frame(&race, f32(in));
        }
        race.state = in.u8() % 4;
        std::vector<kelv::net::CarLabel> labels(in.u8() % 80);
        for (kelv::net::CarLabel& l : labels) {
            l.car = in.u8();
            l.x = f32(in);
            l.y = f32(in);
            l.depth = f32(in);
            l.visible = (in.u8() & 1) != 0;
        }
        std::vector<int> places(in.u8() % 80);
        for (int& p : places) p = static_cast<int>(in.un(4));

        std::vector<torv::UiDraw> log;
        ui.draw_log = &log;
        overlays.draw_race(ui, race, labels, places);
        std::size_t lines = 0;
        for (const torv::UiDraw& d : log)
            if (d.kind == torv::UiDraw::Kind::Text && d.y >= 122 && d.y < 122 + 12 * 64 + 2) ++lines;
        kelv::net::OnlineRaceUi::draw_waiting(ui, race);
        kelv::net::OnlineRaceUi::draw_left(ui, race, (size & 1) != 0);
        kelv::net::OnlineRaceUi::draw_results_hint(ui, race, (size & 2) != 0);
        ui.draw_log = nullptr;
        // The software renderer queues every draw until a flush: one input's draws at a time.
        SDL_FlushRenderer(renderer);
        if (lines < 2 * online->cars.size()) std::abort();
        // The lap time's own placeholder for times it cannot show is made of 0x7F bytes.
        const std::string no_time = kelv::race::format_lap_time(-1);
        for (const torv::UiDraw& d : log) {
            bool message = d.text == no_time;
            for (const std::string& m : messages) message = message || d.text == m;
            if (message) continue;
            for (const char c : d.text)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    std::fprintf(stderr, "a control byte in \"%s\"\n", torv::net::printable(d.text).c_str());
                    std::abort();
                }
        }
    });
}
