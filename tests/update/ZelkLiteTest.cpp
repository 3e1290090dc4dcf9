#include <gtest/gtest.h>

#include "LoopbackServer.h"
#include "PeFixture.h"
#include "common/TestConfig.h"
#include "common/TestSandbox.h"
#include "platform/Registry.h"
#include "services/U_TovikUtils.h"
#include "update/U_HTTP_Custo.h"
#include "update/U_Zelk_Lite.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <dlfcn.h>
#include <netdb.h>
#include <regex>

namespace {

// A name server that never answers, for the names under kHangingDomain: the test program's
// own getaddrinfo comes before the C library's, so libcurl's lookup of such a name blocks
// until the test lets it go (or 30 s, as a system resolver gives up). Other names go on to
// the C library.
constexpr std::string_view kHangingDomain = ".never-answers.test";
// Shared between libcurl's lookup threads and the test thread. The mutex guards gLookupsReleased,
// the condition variable wakes the blocked lookups, and gLookupsHanging counts lookups blocked at
// this moment and is read without the mutex.
std::mutex gLookupMutex;
std::condition_variable gLookupRelease;
bool gLookupsReleased = false;
std::atomic<int> gLookupsHanging{0};

} // namespace

// A blocked lookup ends with EAI_AGAIN, either when released or after 30 seconds, so it always
// reports a temporary lookup failure and never an address.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
    if (node != nullptr && std::string_view(node).ends_with(kHangingDomain)) {
        // Counted before waiting, so WaitUntilOneHangs and the tests can see the lookup has begun.
        ++gLookupsHanging;
        std::unique_lock<std::mutex> lock(gLookupMutex);
        gLookupRelease.wait_for(lock, std::chrono::seconds(30), [] { return gLookupsReleased; });
        --gLookupsHanging;
        return EAI_AGAIN;
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    // RTLD_NEXT gives the next definition in load order, the C library's. The static is resolved
    // once, on the first lookup that is passed on.
    static const auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next(node, service, hints, result);
}

namespace tintavo {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;

const std::string kQuery =
    "/zelk/check.php?uid=0&ProductName=Tintavo&Company=Orvane&VH=65544&VL=16";
// The header lines every request must carry, in this order, between the request line and Host; the
// request comparisons match to the byte.
const std::string kProfileLines =
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
    "Accept-Language: fr,fr-fr;q=0.8,en-us;q=0.5,en;q=0.3\r\n"
    "User-Agent: Mozilla/5.0\r\n";

std::string Data(const char* name) {
    return std::string(TINTAVO_TEST_DATA_DIR) + "/update/" + name;
}

// Stands in for the window's event loop: tasks posted from the worker wait here until the
// test runs them on its own thread.
class QueuePoster : public IZelkPoster {
public:
    // Called on the worker thread; notify_all wakes DrainUntil if it is waiting for a task.
    void Post(std::function<void()> task) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
        ready_.notify_all();
    }
    // Runs posted tasks until `done` holds or the time is up.
    bool DrainUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Gives up at the deadline only when the queue is empty. A task that arrives in
                // time is run even if done() stays false afterwards.
                if (!ready_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) {
                    return false;
                }
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Run outside the lock, so a task may post further tasks, as a completion that starts
            // the next check does.
            task();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
};

struct LogLine {
    std::string Message;
    int Level;
};

class ZelkLite : public ::testing::Test {
protected:
    // The client logs into log_ and posts through poster_, so both must outlive it. The lookup
    // replaces the default web-site lookup with a fixed base.
    std::unique_ptr<TZelkLite> MakeClient(const std::string& base) {
        auto client = std::make_unique<TZelkLite>(
            [this](const std::string& message, int level) {
                log_.push_back({message, level});
            },
            "Tintavo", poster_);
        client->SetWebSiteLookup([base] { return base; });
        return client;
    }

    // Runs one check of the test program against `base` and waits for its completion.
    std::unique_ptr<TZelkLite> Check(const std::string& base,
                                     const std::function<void(TZelkLite&)>& setup = {}) {
        auto client = MakeClient(base);
        if (setup) {
            setup(*client);
        }
        // Reset before Start, so a completion counted by an earlier check cannot end this wait.
        done_ = 0;
        client->Start(test::OwnExecutable(), [this](TZelkLite& sender) {
            // Busy must already be false inside the callback, which is what lets a callback start
            // the next check.
            EXPECT_FALSE(sender.Busy());
            ++done_;
        });
        // Start returns while the check is still running; the result arrives only through the
        // poster.
        EXPECT_TRUE(client->Busy());
        EXPECT_TRUE(poster_.DrainUntil([this] { return done_ > 0; })) << "no completion";
        return client;
    }

    std::vector<LogLine> LinesAt(int level) const {
        std::vector<LogLine> out;
        for (const LogLine& line : log_) {
            if (line.Level == level) {
                out.push_back(line);
            }
        }
        return out;
    }

    test::TestSandbox sandbox_;
    QueuePoster poster_;
    std::vector<LogLine> log_;
    int done_ = 0;
};

TEST_F(ZelkLite, SendsExactlyTheProfiledRequestAndFindsANewVersion) {
    LoopbackServer server(
        [](const std::string&) { return LoopbackServer::Reply("200 OK", "1.8.0.17"); });
    const auto client = Check(server.base());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], "GET " + kQuery + " HTTP/1.1\r\n" + kProfileLines +
                                        "Host: 127.0.0.1:" + std::to_string(server.port()) +
                                        "\r\n\r\n");
    EXPECT_TRUE(client->NewVersion());
    EXPECT_TRUE(client->ReplyValid());
    EXPECT_EQ(client->OwnHigh(), 65544u);
    EXPECT_EQ(client->OwnLow(), 16u);
    EXPECT_EQ(done_, 1);

    ASSERT_EQ(log_.size(), 2u);
    EXPECT_EQ(log_[0].Message, "Tintavo Update self check : Initialization");
    EXPECT_EQ(log_[0].Level, kZelkInfo);
    EXPECT_TRUE(
        std::regex_match(log_[1].Message, std::regex("Tintavo Update self check : Server replied "
                                                     "1\\.8\\.0\\.17 in -?[0-9]+ms")))
        << log_[1].Message;
    EXPECT_EQ(log_[1].Level, kZelkInfo);
}

TEST_F(ZelkLite, JudgesTheReplyBody) {
    struct Case {
        std::string status;
        std::string body;
        bool newVersion;
        bool valid;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"200 OK", "1.8.0.16", false, true, "1.8.0.16"},
        {"200 OK", "1.9", true, true, "1.9.0.0"},
        {"200 OK", "1.8.0.17\r\n", false, true, "1.8.0.0"}, // the line break costs the build
        {"200 OK", "", false, false, "0.0.0.0"},
        {"200 OK", "0.0.0.0", false, false, "0.0.0.0"},
        {"200 OK", "<html><body>Maintenance</body></html>", false, false, "0.0.0.0"},
        {"200 OK", "70000.0.0.0", false, false, "0.0.0.0"},
        {"404 Not Found", "<html>missing</html>", false, false, "0.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("body: " + c.body);
        log_.clear();
        LoopbackServer server(
            [&c](const std::string&) { return LoopbackServer::Reply(c.status, c.body); });
        const auto client = Check(server.base());
        EXPECT_EQ(client->NewVersion(), c.newVersion);
        EXPECT_EQ(client->ReplyValid(), c.valid);
        ASSERT_GE(log_.size(), 2u);
        EXPECT_TRUE(log_[1].Message.starts_with("Tintavo Update self check : Server replied " +
                                                c.logged + " in "))
            << log_[1].Message;
        const auto verbose = LinesAt(kZelkVerbose);
        if (c.valid) {
            EXPECT_TRUE(verbose.empty());
        } else {
            ASSERT_EQ(verbose.size(), 1u);
            // substr(4) drops the three-digit status and its space, so 404 Not Found logs Cause :
            // Not Found, and an unusable 200 body logs Cause : OK.
            EXPECT_EQ(verbose[0].Message, "Tintavo Update self check : Server error (0 Cause : " +
                                              c.status.substr(4) + ")");
        }
        // A reply that arrives but cannot be used is logged only at verbose level, never as an
        // error.
        EXPECT_TRUE(LinesAt(kZelkError).empty());
    }
}

TEST_F(ZelkLite, AServerThatNeverAnswersEndsAsFailedAtTheTimeLimit) {
    // A handler that returns no reply leaves the connection open without answering.
    LoopbackServer server([](const std::string&) { return std::nullopt; });
    const auto started = std::chrono::steady_clock::now();
    const auto client = Check(server.base(), [](TZelkLite& c) { c.SetTimeLimit(300ms); });
    // With a 300 ms limit, the 4 s bound leaves room for a slow machine but fails if the limit is
    // ignored; 28 is libcurl's timeout code.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    EXPECT_FALSE(client->ReplyValid());
    EXPECT_FALSE(client->NewVersion());
    const auto errors = LinesAt(kZelkError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Message, "Tintavo Update self check : Server error (28)");
}

// Lets the hanging lookups go when a test ends, so that libcurl's resolver threads end too.
class HangingLookups {
public:
    // Reset on construction, so a release left over from an earlier test does not let this test's
    // lookups through at once.
    HangingLookups() {
        const std::lock_guard<std::mutex> lock(gLookupMutex);
        gLookupsReleased = false;
    }
    // Releasing in the destructor frees the blocked lookups even when an assertion ends the test
    // early, and lets libcurl's resolver threads finish.
    ~HangingLookups() {
        {
            const std::lock_guard<std::mutex> lock(gLookupMutex);
            gLookupsReleased = true;
        }
        gLookupRelease.notify_all();
    }
    // Polls for up to three seconds because the lookup starts on a libcurl thread at an unknown
    // moment.
    static bool WaitUntilOneHangs() {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (gLookupsHanging.load() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        return gLookupsHanging.load() > 0;
    }
};

TEST_F(ZelkLite, ANameServerThatNeverAnswersEndsAsFailedAtTheTimeLimit) {
    const HangingLookups lookups;
    // A second, so that a busy machine has started the lookup before the check ends.
    const auto client = Check("http://update" + std::string(kHangingDomain),
                              [](TZelkLite& c) { c.SetTimeLimit(1s); });
    // The check ended by its own time limit while the lookup was still blocked, so the client did
    // not wait for the resolver.
    EXPECT_GT(gLookupsHanging.load(), 0) << "the lookup must still hang when the check ends";
    EXPECT_FALSE(client->Busy());
    EXPECT_FALSE(client->ReplyValid());
    const auto errors = LinesAt(kZelkError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Message, "Tintavo Update self check : Server error (28)");

    // The next check does not wait for the abandoned lookup either.
    LoopbackServer server(
        [](const std::string&) { return LoopbackServer::Reply("200 OK", "1.8.0.17"); });
    // The same client is reused with a reachable base, and its second check must complete while
    // the first lookup is still blocked.
    client->SetWebSiteLookup([base = server.base()] { return base; });
    done_ = 0;
    client->Start(test::OwnExecutable(), [this](TZelkLite&) { ++done_; });
    EXPECT_TRUE(poster_.DrainUntil([this] { return done_ > 0; }));
    EXPECT_TRUE(client->NewVersion());
}

TEST_F(ZelkLite, DestructionDuringAHangingLookupDoesNotWait) {
    const HangingLookups lookups;
    bool called = false;
    auto client = MakeClient("http://update" + std::string(kHangingDomain));
    client->Start(test::OwnExecutable(), [&called](TZelkLite&) { called = true; });
    ASSERT_TRUE(HangingLookups::WaitUntilOneHangs());
    const auto started = std::chrono::steady_clock::now();
    // Destroying the client during the blocked lookup must return within a second; the lookup
    // itself is released later by the HangingLookups destructor.
    client.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    // Runs any late task for 200 ms, to show that no completion is posted after destruction.
    poster_.DrainUntil([] { return false; }, 200ms);
    EXPECT_FALSE(called);
}

TEST_F(ZelkLite, ARefusedConnectionLogsOneErrorLine) {
    // No server listens on the port, so the connection is refused and libcurl reports code 7.
    const auto client = Check("http://127.0.0.1:" + std::to_string(test::UnusedPort()));
    EXPECT_FALSE(client->Busy());
    EXPECT_FALSE(client->ReplyValid());
    const auto errors = LinesAt(kZelkError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Message, "Tintavo Update self check : Server error (7)");
    EXPECT_EQ(done_, 1);
}

TEST_F(ZelkLite, AnOversizedReplyIsNotCollected) {
    LoopbackServer server([](const std::string&) {
        // 2 << 20 adds 2 MiB of spaces after a valid version. The body is not collected and
        // libcurl reports a write error, 23, so the leading 1.9 never counts as a new version.
        return LoopbackServer::Reply("200 OK", "1.9" + std::string(2 << 20, ' '));
    });
    const auto client = Check(server.base());
    EXPECT_FALSE(client->NewVersion());
    ASSERT_EQ(LinesAt(kZelkError).size(), 1u);
    EXPECT_EQ(LinesAt(kZelkError)[0].Message, "Tintavo Update self check : Server error (23)");
}

// Each server must know the next one's base, so the chain is built from the last hop back. The
// comparisons show that every hop sends the same header profile and a Host with its own port.
TEST_F(ZelkLite, FollowsARedirectChainWithTheHostOfEveryHop) {
    LoopbackServer last([](const std::string&) { return LoopbackServer::Reply("200 OK", "1.9"); });
    const std::string lastBase = last.base();
    LoopbackServer middle([&lastBase](const std::string&) {
        return LoopbackServer::Reply("301 Moved Permanently", "",
                                     "Location: " + lastBase + "/final\r\n");
    });
    const std::string middleBase = middle.base();
    LoopbackServer first([&middleBase](const std::string&) {
        return LoopbackServer::Reply("302 Found", "", "Location: " + middleBase + "/next\r\n");
    });
    const auto client = Check(first.base());
    EXPECT_TRUE(client->NewVersion());
    ASSERT_EQ(middle.requests().size(), 1u);
    ASSERT_EQ(last.requests().size(), 1u);
    EXPECT_EQ(middle.requests()[0], "GET /next HTTP/1.1\r\n" + kProfileLines + "Host: 127.0.0.1:" +
                                        std::to_string(middle.port()) + "\r\n\r\n");
    EXPECT_EQ(last.requests()[0], "GET /final HTTP/1.1\r\n" + kProfileLines + "Host: 127.0.0.1:" +
                                      std::to_string(last.port()) + "\r\n\r\n");
}

TEST_F(ZelkLite, RedirectsStopAfterFiveHopsAndOutsideHttp) {
    int hops = 0;
    LoopbackServer loop([&hops](const std::string&) {
        ++hops;
        return LoopbackServer::Reply("302 Found", "",
                                     "Location: /again" + std::to_string(hops) + "\r\n");
    });
    Check(loop.base());
    // Each reply points to a fresh path on the same server, so only the hop limit ends the chain.
    // That is one request plus five redirects, then libcurl's too-many-redirects code 47.
    EXPECT_EQ(loop.requests().size(), 6u); // the request and five redirects
    ASSERT_EQ(LinesAt(kZelkError).size(), 1u);
    EXPECT_EQ(LinesAt(kZelkError)[0].Message, "Tintavo Update self check : Server error (47)");

    log_.clear();
    LoopbackServer toFtp([](const std::string&) {
        // A redirect to ftp is not followed, so the check ends without a valid reply.
        return LoopbackServer::Reply("302 Found", "", "Location: ftp://127.0.0.1/v\r\n");
    });
    const auto client = Check(toFtp.base());
    EXPECT_FALSE(client->ReplyValid());
    EXPECT_EQ(LinesAt(kZelkError).size(), 1u);
}

TEST_F(ZelkLite, HttpsWithATrustedCertificate) {
    LoopbackServer server(
        [](const std::string&) { return LoopbackServer::Reply("200 OK", "1.8.0.17"); },
        Data("server.pem"), Data("server.key"));
    // The test CA from the data directory is what lets server.pem verify; untrusted.pem fails
    // against the same CA file with libcurl code 60.
    const auto client = Check(server.base(), [](TZelkLite& c) { c.SetCaFile(Data("ca.pem")); });
    EXPECT_TRUE(client->NewVersion()) << (log_.empty() ? "" : log_.back().Message);
    EXPECT_TRUE(client->RequestUrl().starts_with("https://"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], "GET " + kQuery + " HTTP/1.1\r\n" + kProfileLines +
                                        "Host: 127.0.0.1:" + std::to_string(server.port()) +
                                        "\r\n\r\n");
}

TEST_F(ZelkLite, HttpsWithAnUntrustedCertificateFails) {
    LoopbackServer server([](const std::string&) { return LoopbackServer::Reply("200 OK", "9.0"); },
                          Data("untrusted.pem"), Data("untrusted.key"));
    const auto client = Check(server.base(), [](TZelkLite& c) { c.SetCaFile(Data("ca.pem")); });
    EXPECT_FALSE(client->NewVersion());
    EXPECT_FALSE(client->ReplyValid());
    const auto errors = LinesAt(kZelkError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Message, "Tintavo Update self check : Server error (60)");
}

TEST_F(ZelkLite, WithoutTlsTheCheckGoesOverPlainHttp) {
    // Forced off for the whole process and switched back right after Check, so later tests have
    // TLS again.
    SetSslForcedUnavailable(true);
    LoopbackServer server(
        [](const std::string&) { return LoopbackServer::Reply("200 OK", "1.8.0.16"); });
    // Only the scheme changes, so falling back to http reaches the same plain server, as the
    // logged request URL shows.
    const std::string https = "https" + server.base().substr(4);
    const auto client = Check(https);
    SetSslForcedUnavailable(false);
    EXPECT_TRUE(client->ReplyValid());
    EXPECT_EQ(client->RequestUrl(), server.base() + kQuery);
    const auto verbose = LinesAt(kZelkVerbose);
    ASSERT_EQ(verbose.size(), 1u);
    EXPECT_EQ(verbose[0].Message, "ZelkLite : No SSL / Back to HTTP");
}

TEST_F(ZelkLite, ACheckThatCannotBePreparedEndsAsFailed) {
    // The lookup throws, so no URL is built. The check still completes through the poster and
    // reports code 2.
    const auto client = Check("", [](TZelkLite& c) {
        c.SetWebSiteLookup([]() -> std::string { throw std::runtime_error("no settings"); });
    });
    EXPECT_FALSE(client->Busy());
    ASSERT_EQ(LinesAt(kZelkError).size(), 1u);
    EXPECT_EQ(LinesAt(kZelkError)[0].Message, "Tintavo Update self check : Server error (2)");
}

TEST_F(ZelkLite, DestructionAbandonsARunningCheckWithoutCallback) {
    LoopbackServer server([](const std::string&) { return std::nullopt; });
    bool called = false;
    {
        auto client = MakeClient(server.base());
        // Started without Check, so nothing drains the poster while the client is alive.
        client->Start(test::OwnExecutable(), [&called](TZelkLite&) { called = true; });
        // Wait until the request is on the wire, then let the client go.
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (server.requests().empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_EQ(server.requests().size(), 1u);
        const auto started = std::chrono::steady_clock::now();
        // Leaving the client while its request is still unanswered must return within a second and
        // must not post a completion.
        client.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    }
    poster_.DrainUntil([] { return false; }, 200ms);
    EXPECT_FALSE(called);
}

TEST_F(ZelkLite, ANewStartAbandonsTheRunningCheck) {
    LoopbackServer silent([](const std::string&) { return std::nullopt; });
    LoopbackServer answering(
        [](const std::string&) { return LoopbackServer::Reply("200 OK", "1.9"); });
    // The first check hangs on the silent server when the second Start replaces it. Only the
    // second callback may run, so calls is still 1 after a further 200 ms.
    auto client = MakeClient(silent.base());
    int calls = 0;
    client->Start(test::OwnExecutable(), [&calls](TZelkLite&) { ++calls; });
    client->SetWebSiteLookup([base = answering.base()] { return base; });
    client->Start(test::OwnExecutable(), [&calls](TZelkLite&) { ++calls; });
    EXPECT_TRUE(poster_.DrainUntil([&calls] { return calls > 0; }));
    poster_.DrainUntil([] { return false; }, 200ms);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(client->NewVersion());
}

TEST_F(ZelkLite, TheProductKeysWebSiteSettingLeadsTheCheck) {
    // With no WebSite value, MakerWebSite gives the maker's default. This client sets no lookup of
    // its own, so once the product key holds a WebSite, the check follows it.
    EXPECT_EQ(MakerWebSite(), "https://www.orvane.example");
    LoopbackServer server(
        [](const std::string&) { return LoopbackServer::Reply("200 OK", "1.8.0.17"); });
    ASSERT_TRUE(platform::RegCreateKey(ProductKeyPath("Tintavo")));
    ASSERT_TRUE(platform::RegSetValue(ProductKeyPath("Tintavo"),
                                      platform::RegValue::String("WebSite", server.base())));
    EXPECT_EQ(MakerWebSite(), server.base());

    TZelkLite client([](const std::string&, int) {}, "Tintavo", poster_);
    bool done = false;
    client.Start(test::OwnExecutable(), [&done](TZelkLite&) { done = true; });
    EXPECT_TRUE(poster_.DrainUntil([&done] { return done; }));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(client.NewVersion());
}

TEST_F(ZelkLite, TheCompletionMayStartTheNextCheck) {
    LoopbackServer server(
        [](const std::string&) { return LoopbackServer::Reply("200 OK", "1.8.0.16"); });
    auto client = MakeClient(server.base());
    int calls = 0;
    // Starts the next check from inside the completion, which works because Busy is already false
    // there. Held in a std::function so the lambda can pass itself on.
    std::function<void(TZelkLite&)> onDone = [&](TZelkLite& sender) {
        if (++calls == 1) {
            sender.Start(test::OwnExecutable(), onDone);
        }
    };
    client->Start(test::OwnExecutable(), onDone);
    EXPECT_TRUE(poster_.DrainUntil([&calls] { return calls == 2; }));
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(client->ReplyValid());
}

TEST(ZelkUrl, EncodesTheQueryValues) {
    // Letters, digits, '-', '.' and '_' stay as they are. Every other byte, '~' included, becomes
    // %XX, and UTF-8 gets no special handling.
    EXPECT_EQ(UrlEncode("Foo Bar & Co"), "Foo%20Bar%20%26%20Co");
    EXPECT_EQ(UrlEncode("a-b.c_d"), "a-b.c_d");
    EXPECT_EQ(UrlEncode("~"), "%7E");
    EXPECT_EQ(UrlEncode("\xE9"), "%E9");
    EXPECT_EQ(UrlEncode("\xC3\xA9"), "%C3%A9"); // bytes are taken as they are
    // A trailing slash on the base is dropped before the query path is added.
    EXPECT_EQ(BuildCheckUrl("https://www.orvane.example/", "Tintavo", "Orvane", "65544", "16"),
              "https://www.orvane.example" + kQuery);
    EXPECT_EQ(DownloadPageUrl("https://www.orvane.example"),
              "https://www.orvane.example/?download");
    // The same slash rule applies to the download page, and a base with a port keeps it.
    EXPECT_EQ(DownloadPageUrl("http://127.0.0.1:8080/"), "http://127.0.0.1:8080/?download");
}

} // namespace
} // namespace tintavo
