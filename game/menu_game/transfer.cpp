/*
 * Lets scripts ask whether an earlier game's save exists and take credits or licences from it.
 * Each probe has a slot in the shared TransferState: `done` says it was answered, `chosen` holds
 * the save or nothing. A probe answers from its slot, takes the first save found, or leaves a
 * pending choice and suspends the script. The host then collects that choice with
 * `take_transfer_choice` and ends the wait with `answer_transfer_choice`. The inherit methods only
 * read the slot, so a probe must have filled it first.
 */
#include "game/menu/transfer.h"

#include "engine/base/file.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/transfer_natives.h"
#include "game/save/earlier_finders.h"
#include "game/save/earlier_save.h"
#include "game/save/edition_codes.h"
#include "game/save/game_save.h"
#include "game/script/vm.h"

#include <cstdio>
#include <utility>

namespace kelv::menu {

// Notes the save taken (or none) for the probe, rewording the disc's question, and marks the
// probe answered.
void choose(GameNatives& natives, Probe probe, std::optional<save::EarlierGame> game);
// "OK" when the probe's slot holds a save, else "FILE_NOT_FOUND".
std::string probe_result(GameNatives& natives, Probe probe);

namespace {

using script::Value;
using Args = std::span<const Value>;

constexpr const char* kFound = "OK";
constexpr const char* kNotFound = "FILE_NOT_FOUND";
constexpr const char* kNothingHanded = "NO_OPERATION";
constexpr std::uint32_t kPassedLow = 0xCC1; // status 1, result 12, bits 8 to 11 also 12

std::size_t slot(Probe probe) { return static_cast<std::size_t>(probe); }

// The natives' state, made on first use with the chooser switch of the configuration.
TransferState& state_of(GameNatives& natives) {
    if (!natives.transfer) {
        natives.transfer = std::make_shared<TransferState>();
        // Read only when the state is made; a later change of the configuration does not reach a
        // state that already exists.
        natives.transfer->enabled = natives.runtime->config().earlier_saves;
    }
    return *natives.transfer;
}

// The question is a format text, so a percent sign in a save's name must be doubled to show as
// one: "50% lap" becomes "50%% lap".
std::string doubled_percent(const std::string& name) {
    std::string out;
    for (const char c : name) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// The disc's question rewritten to name the chosen save, in the English languages only.
void reword_question(GameNatives& natives, TransferState& state, Probe probe, const save::EarlierGame& game) {
    Runtime& runtime = *natives.runtime;
    const std::shared_ptr<Project>& project = runtime.project();
    const std::string& language = runtime.config().language;
    if (!project || (language != "US" && language != "GB" && language != "UK")) return;
    const std::string key = probe == Probe::credits ? "exist vx3 data on slot n. inherit license?"
                                                    : "exist vx4p data on slot n. inherit license?";
    const std::string page = project->layout.text("name") + "::StatusRoot";
    // The disc's wording is kept before the first rewording, and each later question is built from
    // that copy. Building from the reworded text would fail, as its "%d" is already gone.
    auto kept = state.disc_questions.find(key);
    if (kept == state.disc_questions.end()) {
        const std::string* found = project->texts.find(page, key);
        if (!found) return;
        kept = state.disc_questions.emplace(key, *found).first;
    }
    const bool forelap = game.kind == 1;
    const std::string line = (forelap ? "VX4 Forelap game save: " : "VX3 game save data: ") + doubled_percent(game.name);
    const std::string question = question_naming_the_save(kept->second, line, forelap);
    // An empty question means the disc's text had no "%d"; the text then stays as it was.
    if (!question.empty()) project->texts.reword(page, key, question);
}

// The save on the card of the port, read as the probe wants it.
std::optional<save::EarlierGame> card_save(GameNatives& natives, Probe probe, std::int32_t port) {
    // Port 0 is the first card and any other port the second. The save is a file with the same
    // name as its folder, so the path is card folder, name, name. An empty folder, an unknown name
    // or an unreadable file gives no save.
    const std::string folder = port != 0 ? natives.card2()->card() : natives.card()->card();
    const std::string& region = natives.runtime->config().region;
    const std::string name = probe == Probe::licenses ? save::license_folder(region) : save::vx3_folder(region);
    if (folder.empty() || name.empty()) return std::nullopt;
    const auto bytes = torv::read_host_file(save::with_sep(folder) + name + "/" + name);
    if (!bytes) return std::nullopt;
    // The licence probe also reads the VX3 format when the region is "us"; in other regions it
    // reads a Forelap save. The credit probe reads VX3 data in every region.
    if (probe == Probe::credits || region == "us") return save::read_vx3_data_file(*bytes, region, nullptr);
    return save::read_forelap_data_file(*bytes, save::forelap_medals_at(name), nullptr);
}

// The saves the probe offers: the sibling's, this program's Forelap saves, the card folder's.
TransferChoice gather(GameNatives& natives, Probe probe) {
    const RuntimeConfig& config = natives.runtime->config();
    TransferChoice choice;
    choice.probe = probe;
    // Credits come from VX3 saves only. Licences come from Forelap saves, and in region "us" from
    // VX3 saves as well. The order in which the list is filled matters: without a chooser the
    // probe takes its first entry.
    choice.third_games = probe == Probe::credits || config.region == "us";
    choice.forelap_games = probe == Probe::licenses;
    choice.region = config.region;
    if (choice.third_games)
        choice.games = save::find_torv_games(config.earlier_data_folder, config.region, &choice.searched_folder);
    if (choice.forelap_games)
        for (save::EarlierGame& g : save::find_forelap_games(config.user_folder)) choice.games.push_back(std::move(g));
    if (!config.user_folder.empty()) {
        // This program's own Forelap card folder is already among its saves.
        const std::string own = save::earlier_folder(save::EarlierFolder::forelap_japan);
        for (save::EarlierGame& g :
             save::find_card_games(config.user_folder + "/memorycard", config.region, choice.forelap_games)) {
            // A VX3 save on the card counts only when this probe takes VX3 games. The test for an
            // empty `own` is needed because every path ends with the empty text, which would drop
            // all the Forelap saves.
            const bool keep = g.kind == 0 ? choice.third_games : own.empty() || !g.path.ends_with(own);
            if (keep) choice.games.push_back(std::move(g));
        }
    }
    return choice;
}

Value probe(const std::weak_ptr<GameNatives>& weak, GameNatives& natives, script::Vm& vm, Probe p, std::int32_t port,
            bool fixed) {
    TransferState& state = state_of(natives);
    // With the console card flow the card is read again at each call, whatever was answered
    // before, and the chooser is never offered.
    if (fixed) {
        state.chosen[slot(p)] = card_save(natives, p, port);
        state.done[slot(p)] = true;
        return text(probe_result(natives, p));
    }
    if (port != 0) return text(kNotFound);
    if (state.done[slot(p)]) return text(probe_result(natives, p));
    // The credit probe reuses the answer to the licence probe, so the player is not asked twice. A
    // refusal there refuses the credits too, and a VX3 save taken there serves both. A Forelap
    // save holds no credits for this probe, so it goes on to its own search.
    if (p == Probe::credits && state.done[slot(Probe::licenses)]) {
        if (state.declined) {
            choose(natives, p, std::nullopt);
            return text(probe_result(natives, p));
        }
        const auto& taken = state.chosen[slot(Probe::licenses)];
        if (taken && taken->kind == 0) {
            choose(natives, p, save::EarlierGame(*taken));
            return text(probe_result(natives, p));
        }
    }
    TransferChoice choice = gather(natives, p);
    // Asking the player needs the chooser switched on and a running script that can suspend.
    // Otherwise the probe decides at once with the first save of the list.
    if (state.enabled && vm.current && vm.current->can_suspend) {
        state.pending = std::move(choice);
        // Must be true before the wait begins, since the wait ends as soon as it is false.
        state.awaiting = true;
        state.asking = p;
        const std::weak_ptr<TransferState> held = natives.transfer;
        // What the waiting script receives once the wait ends.
        const Value answer = vm.native("transfer", [weak, p](script::Vm&, const Value&, Args) {
            const auto n = weak.lock();
            return text(n ? probe_result(*n, p) : std::string(kNotFound));
        });
        // The closure holds the state weakly, so a waiting script does not keep it alive. If the
        // state goes away the wait ends too, rather than lasting for ever.
        const auto over = [held] {
            const auto s = held.lock();
            return !s || !s->awaiting;
        };
        vm.wait(over, [answer](script::Vm& machine) { machine.then_call(answer, {}); });
        // This empty value is not the probe's answer; the script gets that from the call queued
        // when the wait ends, which reads the slot filled meanwhile.
        return {};
    }
    // An empty list still goes through `choose` with no save, which marks the probe answered and
    // spares a second search.
    std::optional<save::EarlierGame> first;
    if (!choice.games.empty()) first = std::move(choice.games.front());
    choose(natives, p, std::move(first));
    return text(probe_result(natives, p));
}

Value inherit_credits(GameNatives& natives) {
    const auto& game = state_of(natives).chosen[slot(Probe::credits)];
    if (!game) return text(kNotFound);
    const auto amount = save::transferred_credits(*game, natives.runtime->config().region);
    // No amount means the save has nothing to hand over; the money is then left alone.
    if (!amount) return text(kNothingHanded);
    natives.runtime->state().money += static_cast<std::int64_t>(*amount);
    natives.runtime->note("transfer: " + std::to_string(*amount) + " credits from " + game->name);
    return text(kFound);
}

Value inherit_licenses(GameNatives& natives) {
    const auto& game = state_of(natives).chosen[slot(Probe::licenses)];
    if (!game) return text(kNotFound);
    const std::int32_t levels = save::transferred_licenses(*game, natives.runtime->config().region);
    if (levels == 0) return text(kNothingHanded);
    GameState& s = natives.runtime->state();
    if (natives.database) natives.database->get(natives.config);
    // Level 0 is licence B and level 1 licence A, with sixteen tests each: labels "l0b0001" to
    // "l0b0016", then "l0a0001" to "l0a0016". Without a database the loop does not run.
    for (std::int32_t k = 0; k < levels && natives.database; ++k)
        for (int t = 1; t <= 16; ++t) {
            char label[16];
            std::snprintf(label, sizeof label, "%s%04d", k == 0 ? "l0b" : "l0a", t);
            const std::int32_t unit = natives.database->race_unit(label);
            // A label the database does not know, or a unit beyond the stored words, is passed
            // over.
            if (unit < 0 || static_cast<std::size_t>(unit) >= s.license_words.size()) continue;
            std::uint32_t& word = s.license_words[static_cast<std::size_t>(unit)];
            const std::uint32_t status = word & 0xF;
            const std::uint32_t result = (word >> 4) & 0xF;
            // Only an untouched test (status 0) or a status 1 with result 13 or more is raised; a
            // result of 12 or less stays, so a transfer never replaces it. Bits 12 and up are
            // kept: 0x5DD1 has status 1 and result 13 and becomes 0x5CC1, while 0x5AA1 is
            // unchanged.
            if (status == 0 || (status == 1 && result >= 13)) word = (word & ~0xFFFu) | kPassedLow;
        }
    natives.runtime->note(std::string("transfer: licenses ") + (levels == 2 ? "B and A" : "B") + " from " + game->name);
    return text(kFound);
}

} // namespace

Value text(const std::string& value) { return Value::string(value); }

// For example, "Slot %d has data. Inherit from VX3?" keeps "Inherit from VX3?" and puts the name
// line above it. When nothing follows the sentence, the name line stands alone.
std::string question_naming_the_save(const std::string& question, const std::string& name_line, bool forelap) {
    const std::size_t mark = question.find("%d");
    if (mark == std::string::npos) return {};
    // The sentence ends at the first full stop after the mark; without one the whole remainder is
    // dropped.
    const std::size_t stop = question.find('.', mark);
    std::string rest = stop == std::string::npos ? std::string() : question.substr(stop + 1);
    // A remainder of blanks only has no first other character, so it is erased whole.
    rest.erase(0, rest.find_first_not_of(" \n\r") == std::string::npos ? rest.size() : rest.find_first_not_of(" \n\r"));
    if (forelap) {
        const std::string from = "from VX3";
        const std::string to = "from VX4 Forelap";
        for (std::size_t at = rest.find(from); at != std::string::npos; at = rest.find(from, at + to.size()))
            rest.replace(at, from.size(), to);
    }
    return rest.empty() ? name_line : name_line + "\n" + rest;
}

void choose(GameNatives& natives, Probe probe, std::optional<save::EarlierGame> game) {
    TransferState& state = state_of(natives);
    if (game) {
        // Has to come before the save is moved into the slot below, after which `game` no longer
        // holds its name.
        reword_question(natives, state, probe, *game);
        natives.runtime->note("transfer: " + game->name + " (" + game->source + ")");
    } else {
        natives.runtime->note("transfer: nothing chosen");
    }
    state.chosen[slot(probe)] = std::move(game);
    state.done[slot(probe)] = true;
}

std::string probe_result(GameNatives& natives, Probe probe) {
    return state_of(natives).chosen[slot(probe)] ? kFound : kNotFound;
}

void install_earlier_saves(GameNatives& natives, Object& manager, const std::string& mode, std::int32_t port,
                           bool port_given) {
    TransferState& state = state_of(natives);
    // Only a manager made for this mode with port 0 given outright starts afresh. Other managers
    // keep the earlier answers, so a choice made under one manager still holds under the next.
    if (mode == "MODE_OPERATION" && port == 0 && port_given) {
        state.chosen = {};
        state.done = {};
        state.declined = false;
    }
    const bool fixed = natives.runtime->config().console_card_flow;
    // The manager's methods hold the natives weakly and so do not keep them alive; a call made
    // after they are gone returns an empty value. The natives must already be owned by a
    // shared_ptr here.
    const std::weak_ptr<GameNatives> weak = std::static_pointer_cast<GameNatives>(natives.shared_from_this());
    const auto method = [&](const char* name, auto body) {
        manager.method(name, [weak, body](script::Vm& vm, const Value&, Args) -> Value {
            const auto n = weak.lock();
            return n ? body(*n, vm) : Value{};
        });
    };
    method("isExistVX4pData",
           [weak, port, fixed](GameNatives& n, script::Vm& vm) { return probe(weak, n, vm, Probe::licenses, port, fixed); });
    method("isExistVX3Data",
           [weak, port, fixed](GameNatives& n, script::Vm& vm) { return probe(weak, n, vm, Probe::credits, port, fixed); });
    method("inheritVX4pData", [](GameNatives& n, script::Vm&) { return inherit_licenses(n); });
    method("inheritVX3Data", [](GameNatives& n, script::Vm&) { return inherit_credits(n); });
}

std::optional<TransferChoice> take_transfer_choice(Runtime& runtime) {
    const auto natives = natives_of(runtime);
    if (!natives || !natives->transfer || !natives->transfer->pending) return std::nullopt;
    std::optional<TransferChoice> choice = std::move(natives->transfer->pending);
    // Moving out of an optional leaves it holding a moved-from value, so it must be reset;
    // otherwise the same choice would be handed out again. `awaiting` stays true until the answer
    // comes.
    natives->transfer->pending.reset();
    return choice;
}

void answer_transfer_choice(Runtime& runtime, std::optional<save::EarlierGame> game) {
    const auto natives = natives_of(runtime);
    if (!natives || !natives->transfer || !natives->transfer->awaiting) return;
    TransferState& state = *natives->transfer;
    // Remembered apart from the empty slot, because an empty slot can also mean that no save was
    // found. The credit probe looks at this flag.
    if (!game) state.declined = true;
    choose(*natives, state.asking, std::move(game));
    // Cleared last: this ends the script's wait, and the resumed script reads the slot that
    // `choose` has just filled.
    state.awaiting = false;
}

} // namespace kelv::menu
