// A third-game car's equipment as another player may bring it, over the career fixture's
// synthetic database: the input picks a car label, 27 part ids (stock, fittable, any row of
// the slot's table or raw numbers), a settings record (stock, raw or stock with chosen fields
// at any value), part records cut to chosen lengths, and a text for the names. Everything goes
// through the setup check, the fittable lists, and the ranges, texts, locks and moves of every
// slider and item name, the input's text among them. None of them may throw, and nothing may
// read outside a record (the sanitizers watch).

#include "engine/base/error.h"
#include "engine/third_game_cars/fittable_parts.h"
#include "engine/third_game_career/vx_mode.h"
#include "engine/third_game_exact/stock_settings.h"
#include "engine/third_game_saves/setting_sliders.h"
#include "engine/third_game_saves/setting_texts.h"
#include "engine/third_game_saves/setup_problem.h"
#include "fuzz/support/fuzz_input.h"
#include "tests/support/third_career_mode.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using torv::data::TableId;

// Built once and shared by all inputs, so it must never be modified. Cut records go into a
// separate copy.
const std::shared_ptr<torv::game::VxData>& base_data() {
    static const std::shared_ptr<torv::game::VxData> data = kelv::test::vx_mode_data();
    return data;
}

const std::vector<std::string> kLabels = {"car1", "car2", "road", "turbo", "rally", "fixed", "shortrow", "nope", ""};

const std::vector<std::string> kSliders = {
    "slider_rate_f", "slider_rate_r", "slider_height_f", "slider_height_r", "slider_damper_f", "slider_bound_f",
    "slider_rebound_f", "slider_damper_r", "slider_bound_r", "slider_rebound_r", "slider_camber_f",
    "slider_camber_r", "slider_toe_f", "slider_toe_r", "slider_stabilizer_f", "slider_stabilizer_r",
    "slider_brake_f", "slider_brake_r", "slider_lsd_init_f", "slider_lsd_init_r", "slider_elec_aycc",
    "slider_lsd_accl_f", "slider_lsd_accl_r", "slider_lsd_decl_f", "slider_lsd_decl_r", "slider_gear_ratio_final",
    "slider_gear_auto_level", "slider_aero_f", "slider_aero_r", "slider_elec_ascc", "slider_elec_tcsc",
    "slider_elec_vcdc", "slider_gear_ratio_0", "slider_gear_ratio_1", "slider_gear_ratio_4", "slider_gear_ratio_7",
    "slider_gear_ratio_8", "slider_gear_ratio_", "slider_tire_f", "slider_tire_r", "slider_unknown",
};

// The last gear names test how the number is parsed: a negative one, and one of twenty nines,
// which does not fit in 64 bits. Neither may lead to an exception.
const std::vector<std::string> kItems = {
    "spring_rate_f", "spring_rate_r", "spring_height_f", "spring_height_r", "spring_damper_f", "spring_damper_r",
    "spring_bound_f", "spring_bound_r", "spring_rebound_f", "spring_rebound_r", "spring_camber_f",
    "spring_camber_r", "spring_toe_f", "spring_toe_r", "spring_stabilizer_f", "spring_stabilizer_r",
    "spring_brake_f", "spring_brake_r", "lsd_int_f", "lsd_int_r", "lsd_acl_f", "lsd_acl_r", "lsd_dec_f",
    "lsd_dec_r", "gear_ratio_final", "gear_ratio_auto", "aero_f", "aero_r", "elec_aycc", "elec_ascc", "elec_tcsc",
    "elec_vcdc", "gear_ratio_0", "gear_ratio_1", "gear_ratio_7", "gear_ratio_8", "gear_ratio_-2",
    "gear_ratio_99999999999999999999", "unknown_item",
};

const std::vector<std::string> kRows = {
    "parts_sus_s_kit", "parts_eng_turbine", "parts_eng_inter_cooler", "parts_drv_shaft", "parts_tir_f",
    "parts_tir_r", "parts_oth_ayc_s", "parts_drv_mission", "parts_nothing",
};

const std::vector<std::string> kEvents = {"", "EV_NA", "EV_TURBO", "EV_REG", "EV_4WD", "EV_STOCK", "EV_NONE"};

// Wraps the byte around the list, which must not be empty. Adding a name changes what existing
// inputs select.
std::string pick(const std::vector<std::string>& list, std::uint8_t at) { return list[at % list.size()]; }

// Reads the low word first, in a statement of its own, so the byte order is fixed: words 1 and 2
// give 0x200000001.
std::uint64_t u64(kelv::fuzz::FieldInput& in) {
    const std::uint64_t low = in.un(4);
    return low | std::uint64_t{in.un(4)} << 32;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::FieldInput in{data, size};
    // This byte is reused throughout: bit 0 cuts records, bit 1 keeps the final drive in
    // auto_final, bit 2 goes to a parts text call, and the top five bits pick the event. The whole
    // byte also serves as a slot, a settings index and a page item.
    const std::uint8_t flags = in.u8();
    std::shared_ptr<torv::game::VxData> career = base_data();
    const std::string label = pick(kLabels, in.u8());

    // Refers to the shared, uncut data. It and car stay valid after career is replaced below,
    // because the static pointer keeps that data alive.
    const torv::data::CarDatabase& base = career->db;
    const torv::data::Car* car = base.car(label);
    torv::data::Parts parts{};
    // For an unknown label there is no car, and the part ids start at zero.
    if (car != nullptr) parts = car->parts;
    // Each slot is chosen on its own: remainder 0 keeps the stock part, 1 takes a fittable one, 2
    // a raw id and 3 any row of the slot's table, even one for another car. Empty lists are
    // skipped, as a remainder by zero is undefined.
    for (std::size_t slot = 0; slot < parts.size(); ++slot) {
        const std::uint8_t how = in.u8();
        if (how % 4 == 1) {
            const auto list = torv::game::fittable_parts(base, label, static_cast<std::int32_t>(slot));
            if (!list.empty()) parts[slot] = list[in.u8() % list.size()];
        } else if (how % 4 == 2) {
            parts[slot] = u64(in);
        } else if (how % 4 == 3) {
            const auto rows = base.records(torv::data::kCarPartTables[slot]);
            if (!rows.empty()) parts[slot] = rows[in.un(2) % rows.size()].id;
        }
    }

    torv::sim::CarSettings settings{};
    const std::uint8_t how = in.u8();
    // Remainder 1 takes raw bytes, 0 the stock settings, and 2 the stock settings with up to seven
    // of the 52 fields overwritten.
    if (how % 3 == 1) {
        in.fill(settings);
    } else {
        try {
            settings = torv::sim::stock_settings(base, label, parts);
        } catch (const torv::FormatError&) {
            // Raw or foreign parts may have no stock settings. That is an accepted outcome here,
            // so the run goes on with zeroed settings.
            settings = {};
        }
        if (how % 3 == 2)
            for (std::uint8_t n = in.u8() % 8; n > 0; --n) settings.at(in.u8() % 52) = static_cast<std::int32_t>(in.un(4));
    }

    if (flags & 1) {
        // Part records of the car cut to chosen lengths, in a copy of the career data.
        auto cut = std::make_shared<torv::game::VxData>();
        // The database is copied before any cut, since writing through career would change the
        // data of later inputs. The parts were already chosen from the uncut tables.
        cut->db = career->db;
        cut->parts_texts = career->parts_texts;
        career = cut;
        // One to four cuts. The same slot may come up twice, and the second cut then starts from
        // the shortened record.
        for (std::uint8_t n = in.u8() % 4 + 1; n > 0; --n) {
            const std::size_t slot = in.u8() % parts.size();
            const TableId table = torv::data::kCarPartTables[slot];
            const auto r = career->db.record(table, parts[slot]);
            if (!r) continue;
            std::vector<std::uint8_t> bytes(r->begin(), r->end());
            // The new length is at least 8 and at most the old one for records of 8 bytes or more.
            // For 40 bytes, input 3 gives 8 and input 50 gives 50 % 41 = 9. The leading eight
            // bytes stay, as put_record gets no separate id.
            bytes.resize(std::max<std::size_t>(8, in.u8() % (bytes.size() + 1)));
            career->db.put_record(table, std::move(bytes));
        }
    }
    const torv::data::CarDatabase& db = career->db;
    // Takes all remaining bytes as text without advancing the input, so the owned ids and the
    // slider value below are read from the same bytes. The min keeps the length at 0 if the
    // position has passed the end.
    const std::string rest(reinterpret_cast<const char*>(data) + in.at, size - std::min(size, in.at));

    (void)torv::game::garage_setup_problem(db, label, parts, settings);
    (void)torv::game::fittable_parts(db, label, static_cast<std::int8_t>(flags));

    // Must come after the cuts, so that the mode works on the shortened records.
    const torv::game::VxMode mode(career);
    torv::game::GarageCar garage;
    garage.label = label;
    garage.parts = parts;
    garage.settings = settings;
    garage.ref_final = settings.at(flags % 52);
    garage.auto_final = (flags & 2) ? settings.final_drive : 0;
    // A braced list is evaluated left to right, so the first id always comes from the earlier
    // bytes.
    garage.owned = {u64(in), u64(in)};
    torv::game::GarageCar edited = garage;

    std::vector<std::string> sliders = kSliders;
    sliders.push_back(rest);
    sliders.push_back("slider_gear_ratio_" + rest);
    std::vector<std::string> items = kItems;
    items.push_back(rest);
    items.push_back("gear_ratio_" + rest);
    for (const std::string& name : sliders) {
        (void)torv::game::slider_range(mode, garage, edited, name);
        (void)torv::game::slider_enabled(mode, garage, name);
    }
    for (const std::string& item : items) (void)torv::game::setting_text(mode, garage, edited, item);
    for (const std::string& row : kRows) {
        (void)torv::game::setting_parts_text(mode, &garage, row, true);
        (void)torv::game::setting_parts_text(mode, &garage, row, false);
    }
    (void)torv::game::setting_parts_text(mode, &garage, rest, flags & 4);
    (void)torv::game::setting_attached(mode, garage, "attach_" + rest);
    (void)torv::game::setting_attached(mode, garage, "attach_sms_on");
    (void)torv::game::setting_locked(mode, garage, rest);
    (void)torv::game::setting_locked(mode, garage, "disable_vcd");
    (void)torv::game::setting_goods(rest);
    (void)torv::game::setting_owned_goods("set_tir_r_" + rest);
    // The cast makes the item number signed, so it runs from -9 to 9: flags 245 is -11, which
    // gives -1.
    for (const char* page : {"set/adjast_sus", "set/adjast_brk", "set/adjast_drv", "set/adjast_oth"})
        (void)torv::game::setting_page_item_enabled(mode, garage, page, static_cast<std::int8_t>(flags) % 10);

    const std::int32_t value = static_cast<std::int32_t>(in.un(4));
    const std::string event = pick(kEvents, flags >> 3);
    for (const std::string& name : sliders) {
        // Every slider moves a fresh copy, so moves do not add up and no result depends on the
        // order of the names.
        torv::game::GarageCar moved = edited;
        (void)torv::game::slider_set(mode, garage, moved, name, value, event);
    }
    return 0;
}
