/*
 * Writes a text table in one pass by working out beforehand where the entry tables and the strings
 * will start. Records are appended with final offsets while their strings gather in a second
 * vector, which is joined on at the end.
 */
#include "tests/support/text_table_builder.h"

#include "engine/base/bytes.h"

namespace kelv::test {

std::vector<std::uint8_t> text_table(const std::vector<TextPage>& pages, bool rt03) {
    const std::size_t header = rt03 ? 16 : 8;
    std::size_t entries_at = header + 16 * pages.size();
    std::size_t strings_at = entries_at;
    // An entry is two u32 offsets. For an RT03 table of one page with one entry, the entries start
    // at 16 + 16 = 32 and the strings at 40.
    for (const auto& p : pages) strings_at += 8 * p.entries.size();

    std::vector<std::uint8_t> strings;
    // Returns the string's offset from the start of the table. Repeated strings are stored again,
    // and an empty one takes just its zero byte.
    auto add = [&](const std::string& s) {
        const auto at = static_cast<std::uint32_t>(strings_at + strings.size());
        strings.insert(strings.end(), s.begin(), s.end());
        strings.push_back(0);
        return at;
    };

    std::vector<std::uint8_t> out = {'R', 'T', '0', static_cast<std::uint8_t>(rt03 ? '3' : '2')};
    if (rt03) {
        torv::put_u32(out, 0x11111111);
        torv::put_u32(out, 0x22222222);
    }
    torv::put_u32(out, static_cast<std::uint32_t>(pages.size()));
    std::size_t table = entries_at;
    for (const auto& p : pages) {
        torv::put_u32(out, add(p.name));
        torv::put_u32(out, static_cast<std::uint32_t>(p.entries.size()));
        torv::put_u32(out, static_cast<std::uint32_t>(table));
        torv::put_u32(out, 0x33333333);
        // Page records point at consecutive entry tables, so the second loop must write the
        // entries in the same page order.
        table += 8 * p.entries.size();
    }
    for (const auto& p : pages)
        for (const auto& [key, text] : p.entries) {
            torv::put_u32(out, add(key));
            torv::put_u32(out, add(text));
        }
    out.insert(out.end(), strings.begin(), strings.end());
    return out;
}

} // namespace kelv::test
