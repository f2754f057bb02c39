// The HTTP transport: request framing, reply collection and completeness, and
// the socket against the loopback server.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/LoopbackServer.h"
#include "metadata/Cddb.h"
#include "metadata/HttpSocket.h"

namespace {

using svtest::LoopbackServer;
using svtest::ServerStep;

sv::TrackOffsetTable TwoTrackTable() {
    return sv::BuildTrackOffsetTable(sv::DiscToc{{150, 14270}, 22500});
}

TEST(RequestTest, DirectRequestHasNoHeaderLines) {
    const std::string hello = sv::MakeHelloString("ivan", "HOME_PC", "Sornaval", "3.x", 6);
    EXPECT_EQ(hello, "hello=ivan+HOME_PC+Sornaval+3.x&proto=6");
    const std::string request =
        sv::BuildRequest(sv::CCDDBSite{}, sv::CddbProxy{}, sv::CCDDB::QueryCommand(0x0C012A02, TwoTrackTable()), hello);
    EXPECT_EQ(request,
              "GET /~cddb/cddb.cgi?cmd=cddb+query+0C012A02+2+150+14270+300&hello=ivan+HOME_PC+Sornaval+3.x&proto=6 "
              "HTTP/1.0\r\n\r\n");
}

TEST(RequestTest, ProxyRequestCarriesHostAndOptionalAuthorization) {
    sv::CddbProxy proxy{"proxy.example", 3128, "", ""};
    const std::string hello = "hello=u+h+Sornaval+3.x&proto=6";
    EXPECT_EQ(sv::BuildRequest(sv::CCDDBSite{}, proxy, "?cmd=sites", hello),
              "GET http://gnudb.gnudb.org/~cddb/cddb.cgi?cmd=sites&hello=u+h+Sornaval+3.x&proto=6 HTTP/1.0\r\n"
              "Host: gnudb.gnudb.org\r\n\r\n");
    proxy.user = "Aladdin";
    proxy.password = "open sesame";
    EXPECT_EQ(sv::BuildRequest(sv::CCDDBSite{}, proxy, "?cmd=sites", hello),
              "GET http://gnudb.gnudb.org/~cddb/cddb.cgi?cmd=sites&hello=u+h+Sornaval+3.x&proto=6 HTTP/1.0\r\n"
              "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\nHost: gnudb.gnudb.org\r\n\r\n");
}

TEST(RequestTest, Base64PaddingAndGreetingCharacters) {
    EXPECT_EQ(sv::Base64Encode(""), "");
    EXPECT_EQ(sv::Base64Encode("f"), "Zg==");
    EXPECT_EQ(sv::Base64Encode("fo"), "Zm8=");
    EXPECT_EQ(sv::Base64Encode("foo"), "Zm9v");
    EXPECT_EQ(sv::Base64Encode("\xff\xfe"), "//4=");
    EXPECT_EQ(sv::GreetingPart("ivan.petrov"), "ivan_petrov");
    EXPECT_EQ(sv::GreetingPart("my-pc"), "my_pc");
    EXPECT_EQ(sv::GreetingPart("\xd0\x98\xd0\xb2"), "____");
    EXPECT_EQ(sv::GreetingPart(""), "Unknown");
    // A category from a server cannot break the request line.
    EXPECT_EQ(sv::CCDDB::ReadCommand("rock x\r\nHost: evil", 0x0C012A02),
              "?cmd=cddb+read+rock%20x%0D%0AHost%3A%20evil+0C012A02");
}

TEST(RequestTest, ReplyBodyStatusAndLines) {
    EXPECT_FALSE(sv::ReplyBody("HTTP/1.0 200 OK\r\n").has_value());
    EXPECT_EQ(sv::ReplyStatus("HTTP/1.0 200 OK\r\n"), 0);
    EXPECT_EQ(sv::ReplyStatus("HTTP/1.0 200 OK\r\n\r\n"), 0);
    EXPECT_EQ(sv::ReplyStatus("HTTP/1.0 200 OK\r\n\r\n21"), -1);
    EXPECT_EQ(sv::ReplyStatus("HTTP/1.0 200 OK\r\n\r\n211 Found"), 211);
    const auto lines = sv::SplitReplyLines("211 x\r\nrock a b\nc\r\n.");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "rock a b");
    EXPECT_EQ(lines[3], ".");
}

TEST(TimeoutTest, StoredZeroMeansTwentySeconds) {
    EXPECT_EQ(sv::EffectiveCddbTimeout(0), 20000);
    EXPECT_EQ(sv::EffectiveCddbTimeout(-5), 20000);
    EXPECT_EQ(sv::EffectiveCddbTimeout(1500), 1500);
    EXPECT_EQ(sv::CCDDB(0).TimeoutMs(), 20000);
}

TEST(HttpResponseTest, CompletenessOfBinaryReplies) {
    using S = sv::HttpResponse::State;
    struct Case {
        const char* what;
        std::string bytes;
        bool closed;
        S state;
        int status;
        const char* body;  // Complete: the body; Bad: part of the error
    };
    const Case cases[] = {
        {"headers still coming", "HTTP/1.1 200 OK\r\nContent-Len", false, S::Incomplete, 0, ""},
        {"body still coming", "HTTP/1.1 200 OK\r\ncontent-length: 4\r\n\r\nab", false, S::Incomplete, 200, ""},
        {"length reached, extra bytes left out", "HTTP/1.1 200 OK\r\nContent-Length:  4 \r\n\r\nabcdEF", false,
         S::Complete, 200, "abcd"},
        {"no length: complete at the close", "HTTP/1.0 200 OK\r\n\r\nabcdef", true, S::Complete, 200, "abcdef"},
        {"no length, still open", "HTTP/1.0 200 OK\r\n\r\nabcdef", false, S::Incomplete, 200, ""},
        {"other status: headers are enough", "HTTP/1.1 404 Not Found\r\nContent-Length: 900\r\n\r\n<ht", false,
         S::Complete, 404, ""},
        {"closed inside the headers", "HTTP/1.1 200 OK\r\n", true, S::Bad, 0, "ends inside its headers"},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, S::Bad, 0, "no HTTP status line"},
        {"status not a number", "HTTP/1.1 2x0 OK\r\n\r\n", false, S::Bad, 0, "no HTTP status line"},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, S::Bad, 200,
         "not a number of bytes"},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", false, S::Bad, 200,
         "two different lengths"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd", false, S::Bad, 200, "chunks"},
        {"huge length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", false, S::Bad, 200,
         "larger than the limit of 100"},
        {"cut short by the close", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, S::Bad, 200,
         "cut short: 3 of 10 bytes"},
        {"endless headers", "HTTP/1.1 200 OK\r\n" + std::string(sv::kMaxHttpHeaderBytes, 'x'), false, S::Bad, 0,
         "headers are longer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const sv::HttpResponse r = sv::ParseHttpResponse(c.bytes, c.closed, 100);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.status, c.status);
        if (c.state == S::Complete) {
            EXPECT_EQ(r.body, c.body);
        } else if (c.state == S::Bad) {
            EXPECT_NE(r.error.find(c.body), std::string::npos) << r.error;
        }
    }
}

// Connects to the server, sends a request and collects the reply.
bool Collect(LoopbackServer& server, sv::ReplyKind kind, int timeoutMs, std::string& reply) {
    sv::CHTTPSocket socket;
    EXPECT_TRUE(socket.Create());
    EXPECT_TRUE(socket.Connect(server.Host(), server.Port(), 2000));
    EXPECT_TRUE(socket.Send("GET / HTTP/1.0\r\n\r\n"));
    return sv::ReadReply(socket, sv::kCddbEndMarker, sv::kReplyChunk, kind, timeoutMs, nullptr, reply);
}

TEST(ReadReplyTest, MarkerEndsTheReplyAndLargeRepliesGrowTheBuffer) {
    LoopbackServer server;
    ASSERT_TRUE(server.Ok());
    std::string big = "210 rock 0c012a02\r\n";
    while (big.size() < 20000) big += "# filler line to make the reply larger than one chunk\r\n";
    big += "DTITLE=End / Of Reply\r\n";
    // The rest arrives in pieces; the reply is complete at the marker, before the server closes.
    server.AddConnection({ServerStep::Send(svtest::HttpReply(big.substr(0, 5000))), ServerStep::Pause(30),
                          ServerStep::Send(big.substr(5000) + ".\r\n"), ServerStep::Hang()});
    std::string reply;
    ASSERT_TRUE(Collect(server, sv::ReplyKind::Marker, 2000, reply));
    const auto body = sv::ReplyBody(reply);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(std::string(*body), big.substr(0, big.size() - 2));
}

TEST(ReadReplyTest, QueryEndsAfterSingleLineStatus) {
    LoopbackServer server;
    ASSERT_TRUE(server.Ok());
    server.AddConnection({ServerStep::Send(svtest::HttpReply("202 No match for disc ID 0c012a02.\r\n")),
                          ServerStep::Hang()});
    std::string reply;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Collect(server, sv::ReplyKind::SingleLine, 5000, reply));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(sv::ReplyStatus(reply), 202);
}

TEST(ReadReplyTest, QueryWaitsForTheBodyWhenHeadersArriveAlone) {
    LoopbackServer server;
    ASSERT_TRUE(server.Ok());
    const std::string full = svtest::HttpReply("211 Found inexact matches\r\nrock 0c012a02 A / B\r\n.\r\n");
    const std::size_t headersEnd = full.find("\r\n\r\n") + 4;
    server.AddConnection({ServerStep::Send(full.substr(0, 10)), ServerStep::Pause(30),
                          ServerStep::Send(full.substr(10, headersEnd - 10)), ServerStep::Pause(30),
                          ServerStep::Send(full.substr(headersEnd, 2)), ServerStep::Pause(30),
                          ServerStep::Send(full.substr(headersEnd + 2)), ServerStep::Hang()});
    std::string reply;
    ASSERT_TRUE(Collect(server, sv::ReplyKind::SingleLine, 2000, reply));
    EXPECT_EQ(sv::ReplyStatus(reply), 211);
    EXPECT_NE(reply.find("rock 0c012a02 A / B"), std::string::npos);
}

TEST(ReadReplyTest, EarlyCloseAndSilenceFailWithThePartialReply) {
    LoopbackServer server;
    ASSERT_TRUE(server.Ok());
    server.AddConnection({ServerStep::Send(svtest::HttpReply("210 rock 0c012a02\r\nDTITLE=A")), ServerStep::Close()});
    server.AddConnection({ServerStep::Hang()});
    std::string reply;
    EXPECT_FALSE(Collect(server, sv::ReplyKind::Marker, 2000, reply));
    EXPECT_NE(reply.find("DTITLE=A"), std::string::npos);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Collect(server, sv::ReplyKind::Marker, 200, reply));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(190));
    EXPECT_LT(waited, std::chrono::seconds(2));
    EXPECT_TRUE(reply.empty());
}

TEST(ReadReplyTest, EndlessReplyIsCutOff) {
    LoopbackServer server;
    ASSERT_TRUE(server.Ok());
    std::vector<ServerStep> steps{ServerStep::Send(svtest::HttpReply("210 rock 0c012a02\r\n"))};
    const std::string block(64 * 1024, 'x');
    for (std::size_t sent = 0; sent <= sv::kMaxReplyBytes; sent += block.size())
        steps.push_back(ServerStep::Send(block));
    steps.push_back(ServerStep::Hang());
    server.AddConnection(steps);
    std::string reply;
    EXPECT_FALSE(Collect(server, sv::ReplyKind::Marker, 2000, reply));
    EXPECT_LE(reply.size(), sv::kMaxReplyBytes);
}

TEST(SocketTest, UnresolvableHostAndRefusedConnectionFail) {
    sv::CHTTPSocket socket;
    EXPECT_FALSE(socket.Connect("127.0.0.1", 80));  // no socket yet
    ASSERT_TRUE(socket.Create());
    EXPECT_FALSE(socket.Connect("", 80));
    EXPECT_FALSE(socket.Connect("no-such-host.invalid", 80, 500));
    int port = 0;
    {
        LoopbackServer closed;
        port = closed.Port();
    }
    ASSERT_TRUE(socket.Create());
    EXPECT_FALSE(socket.Connect("127.0.0.1", port, 500));
    EXPECT_EQ(socket.Handle(), -1);
    EXPECT_EQ(socket.Receive(nullptr, 0), 0);
    EXPECT_FALSE(socket.Send("x"));
}

TEST(SocketTest, ConnectsOverIpv6) {
    LoopbackServer server(true);
    if (!server.Ok()) GTEST_SKIP() << "no IPv6 loopback address on this machine";
    server.Reply(svtest::HttpReply("200 rock 0c012a02 A / B\r\n"));
    std::string reply;
    ASSERT_TRUE(Collect(server, sv::ReplyKind::SingleLine, 2000, reply));
    EXPECT_EQ(sv::ReplyStatus(reply), 200);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], "GET / HTTP/1.0\r\n\r\n");
}

}  // namespace
