#pragma once

// The player's pad of a live step: its 32 bytes, the mail posted into it, and the log of
// every step's pad kept for the replay file when the run keeps pads.
//
// Threads: the main thread only.

#include "game/sim/rules/pad_frame.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelv {

class PadRecorder {
public:
    const sim::rules::PadMail& mail() const { return mail_; }
    const std::vector<std::array<std::uint8_t, 32>>& log() const { return log_; }
    bool keep() const { return keep_; }
    const std::array<std::uint8_t, 32>& bytes() const { return bytes_; }
    // Posts a pit request into the mail: its kind, tyres and stay (a command stays).
    void post_pit(const sim::rules::PadMail& request) {
        mail_.pit_kind = request.pit_kind;
        mail_.front_tyres = request.front_tyres;
        mail_.rear_tyres = request.rear_tyres;
        mail_.stay = request.stay;
    }
    // Posts "leave the pit now" (kind 2, no tyres, no stay).
    void post_leave_pit() {
        mail_.pit_kind = 2;
        mail_.front_tyres = 0xFF;
        mail_.rear_tyres = 0xFF;
        mail_.stay = 0;
    }
    // Posts a command with its argument into the mail.
    void post_command(std::uint8_t command, std::uint8_t argument) {
        mail_.command = command;
        mail_.command_arg = argument;
    }
    // Tests set these.
    void set_keep(bool value) { keep_ = value; }
    std::vector<std::array<std::uint8_t, 32>>& edit_log() { return log_; }
    sim::rules::PadMail& edit_mail() { return mail_; }

private:
    friend class Race;
    // The run start's part: no mail, an empty log, no pads kept.
    void begin_run() {
        mail_ = {};
        log_.clear();
        keep_ = false;
    }
    sim::rules::PadMail mail_;
    std::vector<std::array<std::uint8_t, 32>> log_;
    bool keep_ = false;
    std::array<std::uint8_t, 32> bytes_{};
};

} // namespace kelv
