#include "engine/base/ini.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using torv::IniDocument;
using namespace std::string_literals;

namespace {

// name:key=value;key=value|name:... for compact expectations
std::string describe(const IniDocument& doc) {
    std::string out;
    for (const auto& section : doc.sections) {
        if (!out.empty()) out += "|";
        out += section.name + ":";
        bool first = true;
        for (const auto& [k, v] : section.entries) {
            if (!first) out += ";";
            first = false;
            out += k + "=" + v;
        }
    }
    return out;
}

struct ParseCase {
    const char* text;
    const char* parsed;
    std::size_t lost = 0; // lines a write would not give back
};

const ParseCase kParseCases[] = {
    {"", ":"},
    {"speed=  12 ", ":speed=12"},
    {"path = a=b", ":path=a=b"},
    {"=x", ":=x"},
    {"name = value ; note", ":name=value ; note"},
    {"x = 1 # y", ":x=1 # y"},
    {"  # x = 1\n; x = 1\n", ":"},
    {"key=", ":key="},
    {"[open", ":", 1},
    {"just words", ":", 1},
    {"[ video ]\nmsaa=4", ":|video:msaa=4"},
    {"[video] ; note\nmsaa=4", ":|video:msaa=4"},
    {"[video] # note\nmsaa=4", ":|video:msaa=4"},
    {"[a]b=c", ":[a]b=c"},
    {"[video]\nx=1\n[video]x\ny=2", ":|video:x=1;y=2", 1},
    {"[video]\nx=1\n[audio]\nv=2\n[video]\ny=3", ":|video:x=1;y=3|audio:v=2"},
    {"[Video]\na=1\n[video]\nb=2", ":|Video:a=1|video:b=2"},
    {"a=1\r\n[s]\r\nb = 2\r\n", ":a=1|s:b=2"},
    {"[s]\na=1\n[]\nb=2", ":b=2|s:a=1"},
    {"k=1\nk=2", ":k=1;k=2"},
    // A byte-order mark hides the first header; its entries stay unnamed.
    {"\xEF\xBB\xBF[s]\na=1", ":a=1", 1},
    // Control bytes: the writer leaves out the line, or every entry of a section so named.
    {"a = x\ry\nb = 2", ":a=x\ry;b=2", 1},
    {"[s\x01t]\na=1\nb=2\n[u]\nc=3", ":|s\x01t:a=1;b=2|u:c=3", 3},
    {"k\x7f = 1\nv = \x1b[0m", ":k\x7f=1;v=\x1b[0m", 2},
    {"a = 1\tb", ":a=1\tb"},
    {"BOOT2 = cdrom0:\\SLUS_123.45;1\nVER = 1.00\nVMODE = NTSC", ":BOOT2=cdrom0:\\SLUS_123.45;1;VER=1.00;VMODE=NTSC"},
};

} // namespace

TEST(Ini, ParseLines) {
    for (const auto& c : kParseCases) {
        std::size_t lost = 99;
        EXPECT_EQ(describe(IniDocument::parse(c.text, &lost)), c.parsed) << "text: " << c.text;
        EXPECT_EQ(lost, c.lost) << "text: " << c.text;
        EXPECT_EQ(describe(IniDocument::parse(c.text)), c.parsed) << "text: " << c.text;
    }
}

// What a write gives back is what was read, less exactly the lost lines.
TEST(Ini, ALostLineIsOneTheWriteDoesNotGiveBack) {
    std::string text = "[audio]\nmusic_volume = 0.25\n";
    text += std::string(1 << 20, 'x') + "\n";                   // a 1 MiB line without a value
    text += "[video]\nmsaa = 4\nbad = \x01\n[game]\ndisc = /a.iso\n";
    std::size_t lost = 0;
    const IniDocument doc = IniDocument::parse(text, &lost);
    EXPECT_EQ(lost, 2u);
    EXPECT_EQ(describe(IniDocument::parse(doc.serialize())), ":|audio:music_volume=0.25|video:msaa=4|game:disc=/a.iso");
    std::size_t again = 99;
    IniDocument::parse(doc.serialize(), &again);
    EXPECT_EQ(again, 0u);
}

// The view reading gives the document's sections and entries, as views into the text.
TEST(Ini, ViewsReadAsTheDocument) {
    for (const auto& c : kParseCases) {
        const std::string_view text = c.text;
        const torv::IniView view = torv::IniView::parse(text);
        IniDocument copied;
        for (const auto& section : view.sections) {
            auto& out = copied.sections.emplace_back(IniDocument::Section{std::string(section.name), {}});
            for (const auto& [key, value] : section.entries) {
                out.entries.emplace_back(key, value);
                for (const std::string_view piece : {key, value})
                    EXPECT_TRUE(piece.data() >= text.data() && piece.data() + piece.size() <= text.data() + text.size())
                        << "text: " << c.text;
            }
        }
        EXPECT_EQ(describe(copied), c.parsed) << "text: " << c.text;
    }
}

TEST(Ini, ManySectionsKeepTheirOrderAndTakeLaterLines) {
    // A large file of distinct headers (a hostile mod.ini) still reads in one pass.
    constexpr int kSections = 100000;
    std::string text;
    for (int i = 0; i < kSections; ++i) text += "[s" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    text += "[s5]\nlate=1\n[]\ntop=2\n";
    const IniDocument doc = IniDocument::parse(text);
    ASSERT_EQ(doc.sections.size(), static_cast<std::size_t>(kSections) + 1);
    EXPECT_EQ(doc.sections[0].name, "");
    EXPECT_EQ(doc.sections[kSections].name, "s" + std::to_string(kSections - 1));
    EXPECT_EQ(doc.get("s5", "late"), "1");
    EXPECT_EQ(doc.sections[6].entries.size(), 2u);
    EXPECT_EQ(doc.get("", "top"), "2");
    EXPECT_EQ(doc.get("s99999", "k"), "99999");
}

TEST(Ini, SerializeIsCanonical) {
    IniDocument doc = IniDocument::parse("a=1\n[video]\n  msaa =4 ; x\n# gone\n\n[empty]\n");
    EXPECT_EQ(doc.serialize(), "a = 1\n\n[video]\nmsaa = 4 ; x\n\n[empty]\n\n");
    EXPECT_EQ(IniDocument::parse("").serialize(), "");
    EXPECT_EQ(IniDocument::parse("[s]\nk=v").serialize(), "[s]\nk = v\n\n");
    // Loading the canonical form again changes nothing.
    std::string once = doc.serialize();
    EXPECT_EQ(IniDocument::parse(once).serialize(), once);
}

TEST(Ini, GetSetRemove) {
    IniDocument doc = IniDocument::parse("[s]\nk = 1\nother = x\nk = 2\n");
    EXPECT_EQ(doc.get("s", "k"), "1");
    EXPECT_EQ(doc.get("s", "missing"), std::nullopt);
    EXPECT_EQ(doc.get("nope", "k"), std::nullopt);

    EXPECT_TRUE(doc.set("s", "k", "3"));
    EXPECT_EQ(describe(doc), ":|s:k=3;other=x;k=2");

    doc.remove("s", "k");
    EXPECT_EQ(describe(doc), ":|s:other=x");
    doc.remove("s", "other");
    ASSERT_NE(doc.find("s"), nullptr);
    EXPECT_TRUE(doc.find("s")->entries.empty());
    doc.remove("absent", "k");
    EXPECT_EQ(doc.sections.size(), 2u);

    EXPECT_TRUE(doc.set("new", "a", "b"));
    EXPECT_EQ(doc.sections.back().name, "new");
    EXPECT_EQ(doc.find("New"), nullptr);
}

TEST(Ini, DefaultDocumentHoldsOnlyWhatWasAdded) {
    IniDocument doc;
    EXPECT_TRUE(doc.set("video", "msaa", "4"));
    doc.get_or_add("audio");
    EXPECT_EQ(describe(doc), "video:msaa=4|audio:");
    EXPECT_EQ(doc.serialize(), "[video]\nmsaa = 4\n\n[audio]\n\n");
    EXPECT_EQ(&doc.get_or_add("video"), &doc.sections[0]);
}

TEST(Ini, ValuesKeepTheirSpacesUntilReadBack) {
    IniDocument doc;
    doc.set("", "k", "  padded  ");
    EXPECT_EQ(doc.get("", "k"), "  padded  ");
    EXPECT_EQ(doc.serialize(), "k =   padded  \n\n");
    EXPECT_EQ(IniDocument::parse(doc.serialize()).get("", "k"), "padded");
}

// Outside text (paths, serials, ids) must never be able to add a line: set refuses it and
// the writer leaves out whatever got in another way.
TEST(Ini, ControlBytesNeverReachTheText) {
    const std::string bad[] = {"a\nb"s, "a\rb"s, "line\n[evil]\nx = 1"s, "nul\0x"s, "\x1b[0m"s, "del\x7f"s, "v\vt"s, "f\ff"s};
    for (const std::string& text : bad) {
        IniDocument doc = IniDocument::parse("[s]\nk = old\n");
        EXPECT_FALSE(doc.set("s", "k", text)) << text;
        EXPECT_FALSE(doc.set("s", text, "v")) << text;
        EXPECT_FALSE(doc.set(text, "k", "v")) << text;
        EXPECT_EQ(describe(doc), ":|s:k=old") << text;
    }
    // A tab is not a line break and stays.
    IniDocument doc;
    EXPECT_TRUE(doc.set("s", "k", "a\tb"));
    EXPECT_EQ(IniDocument::parse(doc.serialize()).get("s", "k"), "a\tb");

    // Filled through the members: the writer drops the entry or section, not the rest.
    IniDocument direct;
    direct.get_or_add("s").entries = {{"ok", "1"}, {"k", "C:\\discs\nevil = 1"}, {"bad\rkey", "2"}, {"ok2", "3"}};
    direct.get_or_add("s\n[t]").entries = {{"x", "1"}};
    std::string written = direct.serialize();
    EXPECT_EQ(written, "[s]\nok = 1\nok2 = 3\n\n");
    EXPECT_EQ(describe(IniDocument::parse(written)), ":|s:ok=1;ok2=3");
}

TEST(Ini, ControlBytesInAParsedLineAreNotWrittenBack) {
    // A lone carriage return inside a line survives parsing but not the writer.
    IniDocument doc = IniDocument::parse("a = x\ry\nb = 2\n");
    EXPECT_EQ(doc.get("", "a"), "x\ry");
    EXPECT_EQ(doc.serialize(), "b = 2\n\n");
}

TEST(Ini, LoadAndSave) {
    kelv::test::TempDir dir;
    std::string path = (dir / "config.ini").string();
    EXPECT_EQ(IniDocument::load(path), std::nullopt);

    kelv::test::write_file(path, "");
    auto empty = IniDocument::load(path);
    ASSERT_TRUE(empty);
    EXPECT_EQ(describe(*empty), ":");

    kelv::test::write_file(path, "; settings\r\n[game]\r\ndisc = /home/x/a.iso\r\n");
    auto doc = IniDocument::load(path);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->get("game", "disc"), "/home/x/a.iso");
    doc->set("game", "recent1", "/b.chd");
    ASSERT_TRUE(doc->save(path));
    EXPECT_EQ(kelv::test::read_file(path), "[game]\ndisc = /home/x/a.iso\nrecent1 = /b.chd\n\n");

    EXPECT_FALSE(doc->save((dir / "missing" / "folder" / "config.ini").string()));
    EXPECT_FALSE(doc->save(dir.path().string()));

    // The count of lost lines comes with the loaded file.
    kelv::test::write_file(path, "; note\n[game]\ndisc = /a.iso\n\x01\x02\x03\n");
    std::size_t lost = 0;
    ASSERT_TRUE(IniDocument::load(path, &lost));
    EXPECT_EQ(lost, 1u);
}
