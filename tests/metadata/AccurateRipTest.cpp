// The AccurateRip side: identifiers of published discs, the database file
// reader, the verdict on a track's checksums and the lookup against a server
// on the loopback interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "metadata/AccurateRip.h"
#include "metadata/DiscId.h"
#include "support/LoopbackServer.h"

namespace {

using svtest::LoopbackServer;
using svtest::ServerStep;
using Clock = std::chrono::steady_clock;

// A disc record as the drive layer builds it: track starts as LBAs, a data
// flag per track, the lead-out entry after the last track.
sv::DISC_INFO Record(const std::vector<int>& starts, const std::vector<int>& dataTracks, int leadOut) {
    sv::DISC_INFO disc;
    disc.SetTrackCount(static_cast<std::uint8_t>(starts.size()));
    for (std::size_t i = 0; i <= starts.size(); ++i) {
        auto t = disc.Track(static_cast<int>(i));
        t.SetStartLba(i < starts.size() ? starts[i] : leadOut);
        t.SetAudioFlag(i < starts.size() && std::find(dataTracks.begin(), dataTracks.end(), i + 1) == dataTracks.end());
    }
    return disc;
}

// Ids and database paths of real discs, as other programs published them.
TEST(AccurateRipIdsTest, PublishedDiscs) {
    struct Case {
        const char* disc;
        sv::DISC_INFO record;
        const char* path;
    };
    const Case cases[] = {
        // Ladyhawke, enhanced CD: 12 audio tracks, the data track at LBA 207106 in a
        // second session (the record holds it where the audio session ends, 11400
        // frames earlier), final lead-out 210385. whipper's test suite, path checked
        // there against EAC's request.
        {"Ladyhawke",
         Record({0, 15537, 31691, 50866, 66466, 81202, 99409, 115920, 133093, 149847, 161560, 177682, 207106 - 11400},
                {13}, 210385),
         "a/5/d/dBAR-012-0013bd5a-00b8d489-c60af50d.bin"},
        // Recoil, Liquid, enhanced CD: data track at 281585, final lead-out 333651.
        // ARver's notes on data tracks, ids as dBpoweramp computes them.
        {"Liquid",
         Record({0, 12617, 40337, 63075, 93260, 117965, 151715, 184190, 215110, 247305, 281585 - 11400}, {11},
                333651),
         "9/1/4/dBAR-010-00164419-00b9f6e2-9e11600b.bin"},
        // Bloc Party, Silent Alarm: track 1 starts at LBA 15220 after hidden audio in
        // its pre-gap; the lead-out 243216 is the pre-gap plus the disc image's
        // length in whipper's bloc.toc. whipper's test suite.
        {"Silent Alarm",
         Record({15220, 34869, 51382, 69040, 84142, 96676, 112377, 132298, 148445, 167922, 185389, 203181, 221953}, {},
                243216),
         "e/d/2/dBAR-013-001af2de-0105994e-ad0be00d.bin"},
        // Mortal Kombat Trilogy, mixed-mode CD: track 1 is data, 28 audio tracks
        // follow and are numbered 1..28 in id2. ARver's notes, ids as EAC computes them.
        {"Mortal Kombat Trilogy",
         Record({0,      66578,  76352,  85813,  93610,  103898, 115916, 124593, 134056, 142766,
                 151702, 160570, 169275, 178581, 188309, 196561, 206204, 214695, 223536, 225596,
                 226234, 232518, 239297, 239781, 244839, 254114, 259916, 261072, 261524},
                {1}, 261826),
         "4/5/a/dBAR-028-00517a54-05a845d2-af0da31d.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disc);
        EXPECT_EQ(sv::AccurateRipPath(sv::ComputeAccurateRipIds(c.record)), c.path);
    }
    EXPECT_EQ(sv::AccurateRipUrl("www.accuraterip.com", sv::ComputeAccurateRipIds(cases[2].record)),
              "http://www.accuraterip.com/accuraterip/e/d/2/dBAR-013-001af2de-0105994e-ad0be00d.bin");
}

TEST(AccurateRipIdsTest, StoredDiscIdAndDiscsWithoutAudio) {
    // A record whose data track stays at its real start (no session gap found):
    // the layout alone gives another CDDB identifier; the one stored from the
    // drive's table of contents is used.
    sv::DISC_INFO disc = Record({0, 15537, 31691, 50866, 66466, 81202, 99409, 115920, 133093, 149847, 161560,
                                 177682, 207106},
                                {13}, 210385);
    EXPECT_NE(sv::ComputeAccurateRipIds(disc).cddb, 0xC60AF50Du);
    sv::StoreDiscId(disc, 0xC60AF50D);
    const sv::AccurateRipIds ids = sv::ComputeAccurateRipIds(disc);
    EXPECT_EQ(ids.cddb, 0xC60AF50Du);
    EXPECT_EQ(ids.id1, 0x0013bd5au);

    const sv::AccurateRipIds none = sv::ComputeAccurateRipIds(Record({0}, {1}, 30000));
    EXPECT_EQ(none.audioTracks, 0);
    const sv::ArLookup lookup = sv::FetchAccurateRip("127.0.0.1:1", none, {}, 500);
    EXPECT_EQ(lookup.status, sv::ArLookup::Status::NotChecked);
    EXPECT_EQ(lookup.reason, "the disc has no audio track");
}

// Database file bytes, written out field by field.
void PutLe32(std::string& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

struct Entry {
    int confidence;
    std::uint32_t crc;
    std::uint32_t crc450;
};

std::string Chunk(int count, std::uint32_t id1, std::uint32_t id2, std::uint32_t cddb,
                  const std::vector<Entry>& entries) {
    std::string out(1, static_cast<char>(count));
    PutLe32(out, id1);
    PutLe32(out, id2);
    PutLe32(out, cddb);
    for (const Entry& e : entries) {
        out.push_back(static_cast<char>(e.confidence));
        PutLe32(out, e.crc);
        PutLe32(out, e.crc450);
    }
    return out;
}

const sv::AccurateRipIds kDisc{3, 0x0002f4e1, 0x0009a8b2, 0x1e0aba03};
const std::vector<Entry> kFirst{{12, 0xdeadbeef, 0x01020304}, {200, 0x8badf00d, 0x0a0b0c0d}, {0, 0, 0}};
const std::vector<Entry> kSecond{{3, 0x11223344, 0x55667788}, {1, 0x8badf00d, 0x99aabbcc}, {7, 0xcafebabe, 0}};

std::string DiscChunk(const std::vector<Entry>& entries) {
    return Chunk(kDisc.audioTracks, kDisc.id1, kDisc.id2, kDisc.cddb, entries);
}

TEST(AccurateRipBinTest, ChunksArePressingsAndBadFilesAreRefused) {
    const std::string good = DiscChunk(kFirst);
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t pressings;  // 0: refused
        const char* error;
    };
    const Case cases[] = {
        {"one pressing", good, 1, ""},
        {"two pressings", good + DiscChunk(kSecond), 2, ""},
        {"empty", "", 0, "the database file is empty"},
        {"header cut short", good + good.substr(0, 7), 0, "pressing 2 is cut short: 7 bytes of its 13-byte header"},
        {"entries cut short", good + good.substr(0, good.size() - 1), 0, "pressing 2 is cut short: 39 of 40 bytes"},
        {"no tracks", Chunk(0, kDisc.id1, kDisc.id2, kDisc.cddb, {}), 0, "pressing 1 has no tracks"},
        {"other track count", good + Chunk(4, kDisc.id1, kDisc.id2, kDisc.cddb, kFirst), 0,
         "pressing 2 is for disc 004-0002f4e1-0009a8b2-1e0aba03, not for 003-0002f4e1-0009a8b2-1e0aba03"},
        {"other id2", Chunk(3, kDisc.id1, 0x0009a8b3, kDisc.cddb, kFirst), 0,
         "pressing 1 is for disc 003-0002f4e1-0009a8b3-1e0aba03, not for 003-0002f4e1-0009a8b2-1e0aba03"},
        {"other cddb", Chunk(3, kDisc.id1, kDisc.id2, 0x1e0aba04, kFirst), 0, "not for 003-"},
        {"oversized", std::string(sv::kMaxAccurateRipBytes + 1, '\x03'), 0, "larger than the limit of 262144"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const auto pressings = sv::ParseAccurateRipBin(c.bytes, kDisc, error);
        if (c.pressings == 0) {
            EXPECT_FALSE(pressings.has_value());
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(pressings.has_value()) << error;
        ASSERT_EQ(pressings->size(), c.pressings);
        for (std::size_t p = 0; p < c.pressings; ++p) {
            const auto& want = p == 0 ? kFirst : kSecond;
            ASSERT_EQ((*pressings)[p].tracks.size(), want.size());
            for (std::size_t t = 0; t < want.size(); ++t) {
                EXPECT_EQ((*pressings)[p].tracks[t].confidence, want[t].confidence);
                EXPECT_EQ((*pressings)[p].tracks[t].crc, want[t].crc);
                EXPECT_EQ((*pressings)[p].tracks[t].frame450Crc, want[t].crc450);
            }
        }
    }
}

TEST(AccurateRipMatchTest, VerdictsOnTrackChecksums) {
    std::string error;
    const auto pressings = sv::ParseAccurateRipBin(DiscChunk(kFirst) + DiscChunk(kSecond), kDisc, error);
    ASSERT_TRUE(pressings.has_value()) << error;
    using R = sv::ArTrackResult;
    struct Case {
        const char* what;
        int track;
        std::uint32_t v1, v2;
        R::Result result;
        int confidence, version, best;
    };
    const Case cases[] = {
        {"v1 matches the first pressing", 0, 0xdeadbeef, 0x12345678, R::Accurate, 12, 1, 12},
        {"v2 matches the second pressing", 0, 0x12345678, 0x11223344, R::Accurate, 3, 2, 12},
        {"both pressings agree: the higher confidence, not the sum", 1, 0x0, 0x8badf00d, R::Accurate, 200, 2, 200},
        {"no match on a known track", 1, 0x1, 0x2, R::Inaccurate, 0, 0, 200},
        {"only one pressing knows the track", 2, 0xcafebabe, 0x0, R::Accurate, 7, 1, 7},
        {"an entry of 0 never matches", 2, 0x0, 0x0, R::Inaccurate, 0, 0, 7},
        {"a track past the pressings' tracks", 3, 0xdeadbeef, 0xdeadbeef, R::Unknown, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const R r = sv::MatchAccurateRip(*pressings, c.track, c.v1, c.v2);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.confidence, c.confidence);
        EXPECT_EQ(r.version, c.version);
        EXPECT_EQ(r.bestConfidence, c.best);
    }
    // A track that only the first pressing lists, with no checksum: unknown.
    const sv::ArPressing first = (*pressings)[0];
    EXPECT_EQ(sv::MatchAccurateRip(std::span(&first, 1), 2, 0xcafebabe, 0).result, R::Unknown);

    sv::ArLookup lookup;
    lookup.reason = "no connection to www.accuraterip.com:80";
    const R unchecked = sv::MatchAccurateRip(lookup, 0, 0xdeadbeef, 0);
    EXPECT_EQ(unchecked.result, R::Unchecked);
    EXPECT_EQ(unchecked.reason, lookup.reason);
    lookup.status = sv::ArLookup::Status::NotFound;
    EXPECT_EQ(sv::MatchAccurateRip(lookup, 0, 0xdeadbeef, 0).result, R::Unknown);
}

std::string BinaryReply(const std::string& body, const std::string& status = "200 OK") {
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One lookup of kDisc against `server`, with how long it took.
sv::ArLookup Fetch(LoopbackServer& server, int timeoutMs, Clock::duration* took = nullptr,
                   const sv::CddbProxy& proxy = {}) {
    const auto start = Clock::now();
    const std::string name = proxy.host.empty() ? server.Host() + ":" + std::to_string(server.Port())
                                                : std::string(sv::kDefaultAccurateRipHost);
    sv::ArLookup lookup = sv::FetchAccurateRip(name, kDisc, proxy, timeoutMs);
    if (took) *took = Clock::now() - start;
    return lookup;
}

TEST(AccurateRipLookupTest, FoundWithSeveralPressingsWithoutWaitingForTheClose) {
    LoopbackServer server;
    ASSERT_TRUE(server.Ok());
    server.AddConnection({ServerStep::Send(BinaryReply(DiscChunk(kFirst) + DiscChunk(kSecond))), ServerStep::Hang()});
    Clock::duration took{};
    const sv::ArLookup lookup = Fetch(server, 5000, &took);
    ASSERT_EQ(lookup.status, sv::ArLookup::Status::Found) << lookup.reason;
    ASSERT_EQ(lookup.pressings.size(), 2u);
    EXPECT_EQ(lookup.pressings[1].tracks[2].crc, 0xcafebabeu);
    EXPECT_LT(took, std::chrono::seconds(2));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], "GET /accuraterip/1/e/4/dBAR-003-0002f4e1-0009a8b2-1e0aba03.bin HTTP/1.0\r\n"
                                    "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n\r\n");
    EXPECT_EQ(sv::MatchAccurateRip(lookup, 1, 0, 0x8badf00d).confidence, 200);
}

TEST(AccurateRipLookupTest, ThroughAProxyAndWithoutContentLength) {
    LoopbackServer proxy;
    ASSERT_TRUE(proxy.Ok());
    proxy.Reply("HTTP/1.0 200 OK\r\n\r\n" + DiscChunk(kSecond));
    const sv::ArLookup lookup = Fetch(proxy, 5000, nullptr, {proxy.Host(), proxy.Port(), "Aladdin", "open sesame"});
    ASSERT_EQ(lookup.status, sv::ArLookup::Status::Found) << lookup.reason;
    EXPECT_EQ(lookup.pressings.size(), 1u);
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0],
              "GET http://www.accuraterip.com/accuraterip/1/e/4/dBAR-003-0002f4e1-0009a8b2-1e0aba03.bin HTTP/1.0\r\n"
              "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\nHost: www.accuraterip.com\r\n\r\n");
}

TEST(AccurateRipLookupTest, NotInTheDatabaseAndServerErrors) {
    LoopbackServer server;
    ASSERT_TRUE(server.Ok());
    server.Reply(BinaryReply("<html>Not Found</html>", "404 Not Found"));
    EXPECT_EQ(Fetch(server, 5000).status, sv::ArLookup::Status::NotFound);

    struct Case {
        const char* what;
        std::vector<ServerStep> script;
        const char* reason;
    };
    const std::string good = DiscChunk(kFirst);
    const Case cases[] = {
        {"server error", {ServerStep::Send(BinaryReply("oops", "500 Internal Server Error")), ServerStep::Close()},
         "answered with HTTP status 500"},
        {"garbage", {ServerStep::Send("\x01\x02garbage\r\n\r\nmore"), ServerStep::Close()}, "no HTTP status line"},
        {"huge length, then silence",
         {ServerStep::Send("HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nabc"), ServerStep::Hang()},
         "larger than the limit"},
        {"body cut short", {ServerStep::Send(BinaryReply(good).substr(0, 100)), ServerStep::Close()}, "cut short"},
        {"another disc's file",
         {ServerStep::Send(BinaryReply(Chunk(3, 1, 2, 3, kFirst))), ServerStep::Close()},
         "database file from 127.0.0.1:"},
        {"closed without a word", {ServerStep::Close()}, "the reply is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.AddConnection(c.script);
        Clock::duration took{};
        const sv::ArLookup lookup = Fetch(server, 5000, &took);
        EXPECT_EQ(lookup.status, sv::ArLookup::Status::NotChecked);
        EXPECT_NE(lookup.reason.find(c.reason), std::string::npos) << lookup.reason;
        EXPECT_LT(took, std::chrono::seconds(2));
        EXPECT_TRUE(lookup.pressings.empty());
    }

    int port = 0;
    {
        LoopbackServer gone;
        port = gone.Port();
    }
    const sv::ArLookup refused = sv::FetchAccurateRip("127.0.0.1:" + std::to_string(port), kDisc, {}, 1000);
    EXPECT_EQ(refused.status, sv::ArLookup::Status::NotChecked);
    EXPECT_EQ(refused.reason, "no connection to 127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(sv::FetchAccurateRip("host:99999", kDisc, {}, 1000).reason, "\"host:99999\" is not a server name");
}

TEST(AccurateRipLookupTest, SilentOrTricklingServersGiveUpWithinTheTimeOut) {
    LoopbackServer server;
    ASSERT_TRUE(server.Ok());
    // One accepts and never answers; the other sends a byte of its body every
    // 100 ms, so that no single wait runs out.
    server.AddConnection({ServerStep::Hang()});
    std::vector<ServerStep> trickle{ServerStep::Send("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n")};
    for (int i = 0; i < 40; ++i) {
        trickle.push_back(ServerStep::Pause(100));
        trickle.push_back(ServerStep::Send("x"));
    }
    server.AddConnection(trickle);
    for (const char* what : {"silent", "trickling"}) {
        SCOPED_TRACE(what);
        Clock::duration took{};
        const sv::ArLookup lookup = Fetch(server, 400, &took);
        EXPECT_EQ(lookup.status, sv::ArLookup::Status::NotChecked);
        EXPECT_NE(lookup.reason.find("within 400 ms"), std::string::npos) << lookup.reason;
        EXPECT_GE(took, std::chrono::milliseconds(390));
        EXPECT_LT(took, std::chrono::milliseconds(900));
    }
}

}  // namespace
