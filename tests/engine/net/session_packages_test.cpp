// Packages between sessions on 127.0.0.1: chunking, the receiver's checks, the host's relaying
// and copies, failures, the pause during races and a large package through a lossy link.

#include "engine/base/sha256.h"
#include "engine/net/mod_package.h"
#include "engine/net/session.h"
#include "tests/support/chaos_proxy.h"
#include "tests/support/session_access.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <thread>

namespace {

using Access = torv::net::SessionTestAccess;

using torv::net::Address;
using torv::net::Event;
using torv::net::Reader;
using torv::net::Session;
using torv::net::Writer;
using Bytes = std::vector<std::uint8_t>;

// Serves both ways: as the record of a chunk that arrived and as the recipe for one that a test
// makes up.
struct Chunk {
    std::uint32_t total = 0, offset = 0;
    std::size_t length = 0;
};

// A session that counts the package messages it handles and lets a test hand it messages.
class Open : public Session {
public:
    std::vector<Chunk> chunks;
    // Package requests that reached this session, whatever it then did with them.
    int requests = 0;

    // Public here, so that a test can hand in a message as if it had come over `conn`. The message
    // is recorded before the base class sees it, so chunks that the session refuses are counted as
    // well.
    void handle(Conn& conn, std::span<const std::uint8_t> m, double now) override {
        Reader r(m);
        const std::uint8_t type = r.u8_();
        if (type == torv::net::msg_package_request) ++requests;
        if (type == torv::net::msg_package_chunk) {
            // The name is read only to get past it to the numbers.
            r.str();
            Chunk c;
            c.total = r.u32_();
            c.offset = r.u32_();
            // A chunk does not state its length: whatever follows the offset is data.
            c.length = r.size - r.pos;
            chunks.push_back(c);
        }
        Session::handle(conn, m, now);
    }
};

Bytes pattern(std::size_t n, std::uint32_t seed) {
    // The standard fixes the output of mt19937, so a size and a seed give the same bytes, and so
    // the same hash, on every run.
    std::mt19937 random(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(random());
    return b;
}

std::vector<Event> drain(Session& s) {
    std::vector<Event> out;
    while (auto e = s.next_event()) out.push_back(*e);
    return out;
}

std::vector<Event> package_events(Session& s) {
    std::vector<Event> out;
    // Takes all waiting events out of the session and keeps only those about packages. The others
    // are lost to later calls.
    for (auto& e : drain(s))
        if (e.kind == Event::PackageReady || e.kind == Event::PackageFailed) out.push_back(e);
    return out;
}

struct Lan {
    // Held by pointer, so that the references given out by `host` and `join` stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<Open>> all;
    Lan() { Session::set_advertise_lan(false); }

    Open& host() {
        all.push_back(std::make_unique<Open>());
        std::string error;
        EXPECT_TRUE(all.back()->host(0, "Host", "", 0, &error)) << error;
        return *all.back();
    }
    Open& join(Open& host, const std::string& name) {
        all.push_back(std::make_unique<Open>());
        Open& j = *all.back();
        std::string error;
        EXPECT_TRUE(j.join("127.0.0.1:" + std::to_string(host.socket().local_port()), name, "", 0, &error)) << error;
        // The sessions have no thread that handles messages, so host and joiner must both be
        // polled before the id can arrive. It stays at 0 or below until the host admits the
        // player.
        EXPECT_TRUE(pump([&] { return j.own_id() > 0; })) << name << " was not admitted";
        drain(j);
        return j;
    }
    bool pump(const std::function<bool()>& done) {
        // 600 rounds with a pause of 3 ms are at least 1.8 s. The condition is tested after each
        // round of polling, and a timeout is returned, not reported, so the caller must check the
        // result.
        for (int round = 0; round < 600; ++round) {
            for (auto& s : all) s->poll();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        return false;
    }
    void settle(int rounds = 20) {
        // For tests that expect nothing to happen, where there is no condition to wait for: 20
        // rounds give a wrong message at least 60 ms to show up.
        for (int round = 0; round < rounds; ++round) {
            for (auto& s : all) s->poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    }
};

// The package events the session raises until the first one (or about two seconds pass).
std::vector<Event> await_package_event(Lan& lan, Session& s) {
    std::vector<Event> events;
    lan.pump([&] {
        for (auto& e : package_events(s)) events.push_back(e);
        return !events.empty();
    });
    // Empty after a timeout, so callers check that before they look at the first event.
    return events;
}

Bytes chunk_msg(const std::string& name, std::uint32_t total, std::uint32_t offset, std::size_t length) {
    Writer w;
    w.u8_(torv::net::msg_package_chunk);
    w.str(name);
    w.u32_(total);
    w.u32_(offset);
    // The length is independent of the total and the offset, which lets a test build chunks that
    // contradict themselves.
    w.data.resize(w.data.size() + length, 0x42);
    return w.data;
}

TEST(SessionPackages, APackageGoesOutInChunksOfAThousandAndArrivesWhole) {
    Lan lan;
    Open& host = lan.host();
    Open& joiner = lan.join(host, "J");
    const Bytes bytes = pattern(2500, 1);
    const std::string name = torv::sha256_hex(bytes);
    host.offer_package(name, bytes);
    joiner.request_package(name, 0);
    // `download` gives null until the session knows the name, so the pointer is tested before
    // `done`.
    ASSERT_TRUE(lan.pump([&] { return joiner.download(name) && joiner.download(name)->done; }));
    ASSERT_EQ(joiner.chunks.size(), 3u);
    // 2500 bytes make two full chunks and a rest of 500.
    const std::uint32_t offsets[] = {0, 1000, 2000};
    const std::size_t lengths[] = {1000, 1000, 500};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(joiner.chunks[k].total, 2500u);
        EXPECT_EQ(joiner.chunks[k].offset, offsets[k]);
        EXPECT_EQ(joiner.chunks[k].length, lengths[k]);
    }
    EXPECT_EQ(joiner.download(name)->received, 2500u);
    const auto events = package_events(joiner);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Event::PackageReady);
    EXPECT_EQ(events[0].text, name);
    EXPECT_EQ(joiner.take_package(name), bytes);
    // Taking the package also forgets the download, so a second take finds nothing.
    EXPECT_EQ(joiner.download(name), nullptr);
    EXPECT_EQ(joiner.take_package(name), std::nullopt);
}

TEST(SessionPackages, ChunksThatBreakTheRulesFailTheDownload) {
    const std::string name(64, 'a');
    struct Case {
        const char* what;
        std::vector<Chunk> chunks; // total, offset, length
    };
    // 33554433 is one byte more than 32 * 1024 * 1024. In the last case the second chunk would end
    // at byte 2000 of 1500.
    const Case cases[] = {
        {"a gap", {{2500, 0, 1000}, {2500, 2000, 500}}},
        {"an overlap", {{2500, 0, 1000}, {2500, 500, 1000}}},
        {"zero bytes", {{0, 0, 0}}},
        {"a changing total", {{2500, 0, 1000}, {3000, 1000, 1000}}},
        {"over 32 MiB", {{33554433, 0, 1000}}},
        {"past the total", {{1500, 0, 1000}, {1500, 1000, 1000}}},
    };
    Lan lan;
    Open& host = lan.host();
    Open& joiner = lan.join(host, "J");
    for (const auto& c : cases) {
        // The same name serves each case, since a new request starts a failed download over.
        // Nobody is polled in this loop, so the host's own answer, that it has no such package,
        // cannot come in before the made-up chunks.
        joiner.request_package(name, 0);
        drain(joiner);
        // host_conn gives a const pointer, while `handle` needs a connection it can change.
        auto* link = const_cast<Session::Conn*>(joiner.host_conn());
        ASSERT_NE(link, nullptr);
        for (const auto& chunk : c.chunks) joiner.handle(*link, chunk_msg(name, chunk.total, chunk.offset, chunk.length), 0.0);
        const auto events = package_events(joiner);
        ASSERT_EQ(events.size(), 1u) << c.what;
        EXPECT_EQ(events[0].kind, Event::PackageFailed) << c.what;
        EXPECT_EQ(events[0].text2, "bad transfer") << c.what;
        // A failed download stays listed, so its state can still be asked for, but the bytes
        // received so far are let go.
        ASSERT_NE(joiner.download(name), nullptr);
        EXPECT_TRUE(joiner.download(name)->failed);
        EXPECT_TRUE(joiner.download(name)->bytes.empty());
        EXPECT_EQ(joiner.take_package(name), std::nullopt);
    }
    // A chunk for a name nobody asked for is ignored.
    joiner.handle(*const_cast<Session::Conn*>(joiner.host_conn()), chunk_msg(std::string(64, 'b'), 10, 0, 10), 0.0);
    // The chunk is complete in itself, ten bytes of ten, so only the missing request can be the
    // reason that it leaves nothing behind.
    EXPECT_EQ(joiner.download(std::string(64, 'b')), nullptr);
}

TEST(SessionPackages, BytesThatDoNotHashToTheNameAreRefused) {
    Lan lan;
    Open& host = lan.host();
    Open& joiner = lan.join(host, "J");
    const std::string name = torv::sha256_hex(pattern(100, 2));
    // The offered bytes have the right length but come from another seed, so all chunks pass the
    // checks on order and size and only the hash at the end tells the difference.
    host.offer_package(name, pattern(100, 3));
    joiner.request_package(name, 0);
    std::vector<Event> events = await_package_event(lan, joiner);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].kind, Event::PackageFailed);
    EXPECT_EQ(events[0].text2, "the package does not match its hash");
    EXPECT_EQ(joiner.take_package(name), std::nullopt);
}

TEST(SessionPackages, RequestingAnOwnPackageDoesNothing) {
    Lan lan;
    Open& host = lan.host();
    Open& joiner = lan.join(host, "J");
    const Bytes bytes = pattern(10, 4);
    const std::string name = torv::sha256_hex(bytes);
    joiner.offer_package(name, bytes);
    joiner.request_package(name, 1);
    // Time for a request sent by mistake to reach the host, which would count it.
    lan.settle();
    EXPECT_EQ(host.requests, 0);
    EXPECT_EQ(joiner.download(name), nullptr);
    EXPECT_TRUE(package_events(joiner).empty());
}

TEST(SessionPackages, TheHostFetchesFromTheOwnerOnceServesEveryAskerAndKeepsACopy) {
    Lan lan;
    Open& host = lan.host();
    Open& owner = lan.join(host, "Owner");
    Open& first = lan.join(host, "First");
    Open& second = lan.join(host, "Second");
    const Bytes bytes = pattern(5000, 5);
    const std::string name = torv::sha256_hex(bytes);
    owner.offer_package(name, bytes);
    const auto id = static_cast<std::uint8_t>(owner.own_id());
    // Joiners are connected only to the host, so both requests go there and name the owner by id.
    // The host asks the owner and passes the bytes on.
    first.request_package(name, id);
    second.request_package(name, id);
    ASSERT_TRUE(lan.pump([&] {
        return first.download(name) && first.download(name)->done && second.download(name) && second.download(name)->done;
    }));
    // Two askers, but one request: the second joins the fetch that is under way or is served from
    // the finished copy.
    EXPECT_EQ(owner.requests, 1);
    EXPECT_EQ(first.take_package(name), bytes);
    EXPECT_EQ(second.take_package(name), bytes);
    ASSERT_TRUE(host.packages.offered.count(name));
    EXPECT_EQ(*host.packages.offered.at(name), bytes);
    // The host fetched this for others, so once the bytes are in its copies it keeps no download
    // of its own and raises no event.
    EXPECT_EQ(host.download(name), nullptr);
    EXPECT_TRUE(package_events(host).empty());
    // A later asker is served from the copy.
    first.request_package(name, id);
    ASSERT_TRUE(lan.pump([&] { return first.download(name) && first.download(name)->done; }));
    EXPECT_EQ(owner.requests, 1);
    // close empties what was offered.
    host.close();
    EXPECT_TRUE(host.packages.offered.empty());
    EXPECT_TRUE(host.packages.downloads.empty());
}

TEST(SessionPackages, MissingHoldersGiveTheirTexts) {
    Lan lan;
    Open& host = lan.host();
    Open& joiner = lan.join(host, "J");
    const std::string name(64, 'c');
    // The host knows its players, so the failure is there at once, without a poll.
    host.request_package(name, 9);
    auto events = package_events(host);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text2, "that player is gone");
    EXPECT_TRUE(host.download(name)->failed);

    joiner.request_package(name, 0);
    events = await_package_event(lan, joiner);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].kind, Event::PackageFailed);
    EXPECT_EQ(events[0].text2, "not available");

    const std::string other(64, 'd');
    // The same kind of request, for a player who is not there, reads differently from a joiner:
    // the refusal comes from the host and says only that the package is not available.
    joiner.request_package(other, 7);
    events = await_package_event(lan, joiner);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].text2, "not available");
    // A failed download starts over on a new request.
    joiner.request_package(other, 7);
    EXPECT_FALSE(joiner.download(other)->failed);
    EXPECT_TRUE(joiner.download(other)->requested);
}

TEST(SessionPackages, AnOwnerWhoLeavesFailsTheWaitingDownloadsAndOthersCannotFeedThem) {
    Lan lan;
    Open& host = lan.host();
    Open& owner = lan.join(host, "Owner");
    Open& asker = lan.join(host, "Asker");
    const std::string name(64, 'e');
    owner.stop_rx(); // the owner hears nothing more, so never answers
    asker.request_package(name, static_cast<std::uint8_t>(owner.own_id()));
    // The host must have its own fetch from the owner open before the next step, or there would be
    // nothing that a wrong chunk could spoil.
    ASSERT_TRUE(lan.pump([&] { return host.download(name) != nullptr; }));
    // A chunk from the asker, who is not the owner, is not taken.
    for (const auto& c : host.conns())
        if (Access::player_id(*c) == asker.own_id()) host.handle(*c, chunk_msg(name, 0, 0, 0), 0.0);
    // The chunk had a total of zero, which fails a download when it comes from the right sender.
    // That the download still stands shows that the sender was checked first.
    EXPECT_FALSE(host.download(name)->failed);
    owner.close();
    const auto events = await_package_event(lan, asker);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].kind, Event::PackageFailed);
    EXPECT_EQ(events[0].text2, "that player is gone");
}

TEST(SessionPackages, NoChunkMovesDuringARaceAndTheTransferGoesOnInTheLobby) {
    Lan lan;
    Open& host = lan.host();
    Open& joiner = lan.join(host, "J");
    const Bytes bytes = pattern(3000, 6);
    const std::string name = torv::sha256_hex(bytes);
    host.offer_package(name, bytes);
    host.load();
    ASSERT_EQ(host.race_phase, 1);
    joiner.request_package(name, 0);
    // At least 120 ms, in which the request reaches the host and three chunks could easily have
    // crossed.
    lan.settle(40);
    EXPECT_TRUE(joiner.chunks.empty());
    // Set directly, so the test needs no loading to finish before the race itself begins.
    host.race_phase = 2;
    lan.settle(20);
    EXPECT_TRUE(joiner.chunks.empty());
    host.lobby();
    // The joiner does not ask again: the host kept the request through the race and starts on it
    // in the lobby.
    ASSERT_TRUE(lan.pump([&] { return joiner.download(name) && joiner.download(name)->done; }));
    EXPECT_EQ(joiner.take_package(name), bytes);
}

TEST(SessionPackages, TheRelayedCopiesAreCappedOldestFirstAndOwnPackagesStay) {
    Lan lan;
    Open& host = lan.host();
    Open& owner = lan.join(host, "Owner");
    Open& asker = lan.join(host, "Asker");
    const auto id = static_cast<std::uint8_t>(owner.own_id());
    Session::Conn* from_owner = nullptr;
    for (const auto& c : host.conns())
        if (Access::player_id(*c) == id) from_owner = c.get();
    ASSERT_NE(from_owner, nullptr);
    const Bytes own = pattern(100, 7);
    // Offered by the host itself and older than all the copies, so it would be the first to go if
    // own packages counted among them.
    host.offer_package(torv::sha256_hex(own), own);
    std::vector<std::string> names;
    for (std::uint32_t k = 0; k < 3; ++k) {
        // 30 MiB each: two copies fit under the cap with 60 MiB, three with 90 MiB do not.
        const Bytes b = pattern(30u << 20, 10 + k);
        names.push_back(torv::sha256_hex(b));
        asker.request_package(names.back(), id);
        // The host takes chunks only for a download it has opened, so its request to the owner
        // must exist first. It is not polled again until the chunks are in, so the owner's refusal
        // cannot end the download before that.
        ASSERT_TRUE(lan.pump([&] { return host.download(names.back()) != nullptr; }));
        // The owner's chunks, handed to the host directly (the owner has no such package).
        for (std::size_t at = 0; at < b.size(); at += 1000) {
            Writer w;
            w.u8_(torv::net::msg_package_chunk);
            w.str(names.back());
            w.u32_(static_cast<std::uint32_t>(b.size()));
            w.u32_(static_cast<std::uint32_t>(at));
            // 30 MiB are 31457280 bytes, so the last of 31458 chunks has 280.
            const std::size_t end = std::min(b.size(), at + 1000);
            w.data.insert(w.data.end(), b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(end));
            host.handle(*from_owner, w.data, 0.0);
        }
        ASSERT_EQ(host.packages.offered.count(names.back()), 1u);
        // The asker's queued transfer keeps its bytes even when the copy goes.
        for (const auto& c : host.conns()) Access::sends(*c).clear();
    }
    // The third copy pushed out the first; the second and third stay.
    EXPECT_EQ(host.packages.offered.count(names[0]), 0u);
    EXPECT_EQ(host.packages.offered.count(names[1]), 1u);
    EXPECT_EQ(host.packages.offered.count(names[2]), 1u);
    EXPECT_EQ(host.packages.offered.count(torv::sha256_hex(own)), 1u);
    // A later request for the dropped copy goes to the owner again.
    const int before = owner.requests;
    // If the host still had the bytes, it would not need to ask, so a new request at the owner
    // proves that the copy is gone.
    host.request_package(names[0], id);
    ASSERT_TRUE(lan.pump([&] { return owner.requests > before; }));
}

Address at(const std::string& host, std::uint16_t port) {
    Address a;
    EXPECT_TRUE(torv::net::resolve(host, port, a, nullptr)) << host;
    return a;
}

TEST(SessionPackages, AThreeMegabytePackageCrossesALossyLinkIntact) {
    torv::game::ModPackage p;
    p.name = "big";
    p.files.push_back({"cars/big.ini", {'a', '=', '1'}});
    p.files.push_back({"big.glb", pattern(3u << 20, 8)});
    const Bytes bytes = torv::game::serialize_mod_package(p);
    kelv::test::TempDir dir;
    const auto file = dir.path() / "big.pkg";
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // sha256sum reads it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::string sum;
    {
        FILE* pipe = popen(("sha256sum " + file.string()).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        // One byte more than the 64 hex digits that sha256sum prints first, and filled with zeros,
        // so the text is terminated.
        char text[65] = {};
        ASSERT_EQ(std::fread(text, 1, 64, pipe), 64u);
        pclose(pipe);
        sum = text;
    }
    const std::string name = torv::sha256_hex(bytes);
    ASSERT_EQ(sum, name);

    // Connected by hand and not through Lan, because the proxy has to sit between the two.
    Open host, joiner;
    std::string error;
    ASSERT_TRUE(host.socket().open(0, &error)) << error;
    ASSERT_TRUE(joiner.socket().open_for(at("127.0.0.1", 1), &error)) << error;
    host.set_hosting(true);
    Access::players(host).resize(2);
    // Takes the place of a join: the host's list gets a player 1, and the connections below carry
    // the matching ids, 1 for the joiner and 0 for the host.
    Access::players(host)[1].id = 1;
    kelv::test::ChaosProxy proxy(host.socket().local_port(), joiner.socket().local_port(), {0.20, 0.0, 0.0, 77});
    // A dual-stack socket sees IPv4 senders as mapped addresses, so the connection must be entered
    // in that form or the proxy's datagrams would not match it.
    auto& to_joiner = host.add_conn(at(host.socket().dual_stack() ? "::ffff:127.0.0.1" : "127.0.0.1", proxy.port()));
    Access::player_id(to_joiner) = 1;
    auto& to_host = joiner.add_conn(at("127.0.0.1", proxy.port()));
    Access::player_id(to_host) = 0;
    host.offer_package(name, bytes);
    host.start_rx();
    joiner.start_rx();
    joiner.request_package(name, 0);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    // A failure ends the loop too, so it is reported at once and not after four minutes.
    while (!(joiner.download(name) && (joiner.download(name)->done || joiner.download(name)->failed)) &&
           std::chrono::steady_clock::now() < give_up) {
        host.poll();
        joiner.poll();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    ASSERT_NE(joiner.download(name), nullptr);
    ASSERT_TRUE(joiner.download(name)->done);
    // The bytes make more than 3100 chunks, so a fifth lost is several hundred datagrams. Fewer
    // than about a hundred would mean that the link was not lossy and the test showed nothing.
    EXPECT_GT(proxy.dropped(), 100u);
    const auto got = joiner.take_package(name);
    ASSERT_TRUE(got);
    // Compared with the sum from sha256sum, not only with the name that the session itself checks.
    EXPECT_EQ(torv::sha256_hex(*got), sum);
    host.close();
    joiner.close();
}

TEST(ModPackageFormat, SafePaths) {
    // A component may have 48 bytes and not 49, which is why 92 letters and ".png" fail although
    // the path has just 96 bytes. Three components pass and four do not. Empty components, a
    // leading dot or slash, spaces, backslashes and bytes outside ASCII are refused.
    const std::pair<std::string, bool> cases[] = {
        {"../x.png", false}, {"/x.png", false}, {"a//b.png", false}, {".hidden.png", false},
        {std::string(92, 'a') + ".png", false}, {"a/b/c/d.png", false}, {"a/", false}, {"", false},
        {"a b.png", false}, {"a\\b.png", false}, {"\xc3\xa9.png", false}, {std::string(49, 'a'), false},
        {"models/car/body.glb", true}, {std::string(48, 'a'), true}, {"a-b_c.D9.png", true},
        {std::string(47, 'a') + "/" + std::string(48, 'b'), true},
    };
    for (const auto& [path, ok] : cases) EXPECT_EQ(torv::game::safe_package_path(path), ok) << path;
    // 96 bytes in three components pass.
    EXPECT_TRUE(torv::game::safe_package_path(std::string(31, 'a') + "/" + std::string(32, 'b') + "/" + std::string(31, 'c')));
}

TEST(ModPackageFormat, TheIniComesFirstThenPathsAsBytes) {
    torv::game::ModPackage p;
    p.name = "abc";
    // Added out of order on purpose. The ini is the file named after the package, and its ending
    // counts in capitals too; the rest go by their bytes, so "b.png" comes before the longer
    // "b.png2".
    p.files.push_back({"b.png2", {3}});
    p.files.push_back({"a.png", {1, 1}});
    p.files.push_back({"b.png", {2}});
    p.files.push_back({"cars/abc.INI", {9}});
    const Bytes s = torv::game::serialize_mod_package(p);
    Writer w;
    // The expected bytes are put together by hand: eight bytes of magic with a closing zero, the
    // name, the number of files in one byte, then path, size and data of each file.
    w.data.assign({'V', 'X', '3', 'P', 'K', 'G', '1', 0});
    w.str("abc");
    w.u8_(4);
    const auto file = [&](const std::string& path, Bytes data) {
        w.str(path);
        w.u32_(static_cast<std::uint32_t>(data.size()));
        w.data.insert(w.data.end(), data.begin(), data.end());
    };
    file("cars/abc.INI", {9});
    file("a.png", {1, 1});
    file("b.png", {2});
    file("b.png2", {3});
    EXPECT_EQ(s, w.data);
    EXPECT_EQ(p.files[0].path, "b.png2"); // the package's own list keeps its order
}

} // namespace
