/*
 * Keeps a process-wide table of product codes and earlier save-folder names, and answers from it
 * which layout or edition a save belongs to. Setters check the text's shape before they take the
 * lock, so a refused text changes nothing. Opened discs reach the table through a callback
 * registered during static initialisation. The product questions strip a card prefix first and
 * then compare with single rows, so their answers change as rows are filled or cleared.
 */
#include "game/save/edition_codes.h"

#include "game/disc/disc.h"
#include "game/disc/region_rule.h"
#include "game/save/forelap_payload.h"

#include <array>
#include <mutex>

namespace kelv::save {

namespace {

constexpr std::size_t kRows = 4;

struct Table {
    std::mutex mutex;
    std::array<std::string, kRows> codes;
    std::array<std::string, 6> earlier_folders;
};

// Built on first use, so a call made while other static objects are still being initialised finds
// a finished table.
Table& table() {
    static Table t;
    return t;
}

bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

bool bare_code(std::string_view c) {
    // The length test comes first because the fixed indexes below rely on it.
    if (c.size() != 10 || c[4] != '-') return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (!upper(c[i])) return false;
    for (std::size_t i = 5; i < 10; ++i)
        if (!digit(c[i])) return false;
    return true;
}

bool equals_row(std::string_view product, EditionRow row) {
    Table& t = table();
    const std::lock_guard lock(t.mutex);
    const std::string& code = t.codes[static_cast<std::size_t>(row)];
    // An unfilled row is an empty string, and without the first test an empty product would equal
    // it. The comparison stays under the lock because `code` refers into the table.
    return !code.empty() && product == code;
}

} // namespace

bool valid_product_code(std::string_view code) {
    if (code.size() == 12) return code[0] == 'B' && upper(code[1]) && bare_code(code.substr(2));
    return bare_code(code);
}

bool set_edition_code(EditionRow row, std::string_view code) {
    const auto index = static_cast<std::size_t>(row);
    if (index >= kRows || !valid_product_code(code)) return false;
    Table& t = table();
    const std::lock_guard lock(t.mutex);
    t.codes[index] = std::string(code.size() == 12 ? code.substr(2) : code);
    return true;
}

std::string edition_code(EditionRow row) {
    const auto index = static_cast<std::size_t>(row);
    if (index >= kRows) return {};
    Table& t = table();
    const std::lock_guard lock(t.mutex);
    // The returned copy is made before the lock is released, so the caller's string is independent
    // of later changes.
    return t.codes[index];
}

void clear_edition_codes() {
    Table& t = table();
    const std::lock_guard lock(t.mutex);
    for (std::string& code : t.codes) code.clear();
    for (std::string& name : t.earlier_folders) name.clear();
}

bool set_earlier_folder(EarlierFolder which, std::string_view name) {
    const auto index = static_cast<std::size_t>(which);
    const std::string_view tail = "GAMEDATA";
    // The 20 characters are 2 letters, 10 of bare code and 8 of tail, as in
    // "BIABCD-12345GAMEDATA". Testing the size first also keeps `substr` from throwing on a short
    // name.
    if (index >= 6 || name.size() != 20 || !upper(name[0]) || !upper(name[1]) || !bare_code(name.substr(2, 10)) ||
        name.substr(12) != tail)
        return false;
    Table& t = table();
    const std::lock_guard lock(t.mutex);
    t.earlier_folders[index] = std::string(name);
    return true;
}

std::string earlier_folder(EarlierFolder which) {
    const auto index = static_cast<std::size_t>(which);
    if (index >= 6) return {};
    Table& t = table();
    const std::lock_guard lock(t.mutex);
    return t.earlier_folders[index];
}

bool note_disc_edition(bool forelap, std::string_view save_code) {
    if (save_code.size() != 12 || !valid_product_code(save_code)) return false;
    const char region = save_code[1];
    if (!forelap) return region == 'I' && set_edition_code(EditionRow::japan_full, save_code);
    const EditionRow row = region == 'I'   ? EditionRow::forelap_japan
                           : region == 'E' ? EditionRow::forelap_europe
                                           : EditionRow::forelap_korea;
    return set_edition_code(row, save_code);
}

namespace {

// The result is dropped: a disc that fits no row leaves the table as it was.
void note_opened_disc(const DiscInfo& info) { note_disc_edition(info.game == Game::forelap, info.save_code); }

// Every program that asks this table links this file, so each disc it opens fills its row.
[[maybe_unused]] const bool noted_on_open = (Disc::on_every_open(note_opened_disc), true);

} // namespace

Layout layout_of_product(std::string_view product) {
    if (product.size() >= 3 && product[0] == 'B') product.remove_prefix(2);
    return equals_row(product, EditionRow::japan_full) ? 1 : 0;
}

bool is_forelap_product(std::string_view product) {
    // The program's own code of the shorter edition names no release row.
    if (product == default_save_code(true)) return true;
    if (product.size() >= 3 && product[0] == 'B' && upper(product[1]) && product[2] == 'S') product.remove_prefix(2);
    return equals_row(product, EditionRow::forelap_japan) || equals_row(product, EditionRow::forelap_europe) ||
           equals_row(product, EditionRow::forelap_korea);
}

bool is_earlier_japan_save(std::string_view product, std::span<const std::uint8_t> bytes) {
    // The two table look-ups come before `valid_forelap`, which computes a CRC over the whole
    // payload, so most products are turned away cheaply.
    return layout_of_product(product) == 1 && !is_forelap_product(product) && valid_forelap(bytes);
}

} // namespace kelv::save
