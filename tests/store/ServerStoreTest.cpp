// What only a store on a server has: a manifest that names it by URI, a server that cannot be reached at start-up,
// goes away or falls silent while the program runs, a password that must never be shown, and a user who lacks a
// permission.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "DataSet.h"
#include "EngineErrors.h"
#include "MovieTable.h"
#include "StoreTestSupport.h"

namespace quillory::test {
namespace {

// A data folder whose manifest names the store `uri`.
std::string ManifestWithStore(const CTempFolder& folder, const std::string& uri) {
    std::string manifest = WriteSmallTweetings(folder, 30, 20).string();
    folder.Write("files.txt",
                 "format = movietweetings\nmovies = movies.dat\nratings = ratings.dat\nstore = " + uri + "\n");
    return manifest;
}

TEST(ServerStore, AManifestNamesTheServerByUriNotAsAFile) {
    CTempFolder folder;
    for (const std::string uri :
         {"postgresql://reader@db.example:6543/films?sslmode=require", "postgres:///films?host=/run/somewhere"}) {
        ManifestWithStore(folder, uri);
        const data::Manifest manifest = data::ReadManifest((folder.Path() / "files.txt").string());
        EXPECT_EQ(manifest.storeUri, uri);
        EXPECT_TRUE(manifest.store.empty());
    }
    // Anything else is a file beside the manifest, as before.
    ManifestWithStore(folder, "postgresql.sqlite");
    const data::Manifest manifest = data::ReadManifest((folder.Path() / "files.txt").string());
    EXPECT_EQ(manifest.storeUri, "");
    EXPECT_EQ(manifest.store, folder.Path() / "postgresql.sqlite");
}

TEST(ServerStore, AnUnreachableServerIsNamedButItsPasswordNeverShown) {
    CTempFolder folder;
    const std::string nowhere = (folder.Path() / "no-server-here").string();
    std::string manifest =
        ManifestWithStore(folder, "postgresql://quillory:Sesame-4417@/films?host=" + nowhere + "&port=5999");
    Thrown thrown = CatchEngineError([&] { CMovieTable().Init(manifest); });
    EXPECT_EQ(thrown.caption, kStoreErrorCaption);
    EXPECT_NE(thrown.text.find("films (database on the server " + nowhere + ", port 5999) cannot be reached"),
              std::string::npos)
        << thrown.text;
    EXPECT_EQ(thrown.text.find("Sesame-4417"), std::string::npos) << thrown.text;

    // Over TCP, to a port of this computer where nothing listens.
    manifest = ManifestWithStore(folder, "postgresql://quillory:Sesame-4417@127.0.0.1:1/films?connect_timeout=5");
    thrown = CatchEngineError([&] { CMovieTable().Init(manifest); });
    EXPECT_NE(thrown.text.find("films (database on the server 127.0.0.1, port 1) cannot be reached"), std::string::npos)
        << thrown.text;
    EXPECT_EQ(thrown.text.find("Sesame-4417"), std::string::npos) << thrown.text;

    // A URI libpq cannot read is refused before any connection, and not quoted whole.
    manifest = ManifestWithStore(folder, "postgresql://quillory:Sesame-4417@/films?nonsense=1");
    thrown = CatchEngineError([&] { CMovieTable().Init(manifest); });
    EXPECT_NE(thrown.text.find("connection URI in the manifest is not valid"), std::string::npos) << thrown.text;
    EXPECT_EQ(thrown.text.find("Sesame-4417"), std::string::npos) << thrown.text;
    // libpq quotes a bad percent escape, here one inside the password.
    manifest = ManifestWithStore(folder, "postgresql://quillory:Sesame%zz4417@/films");
    thrown = CatchEngineError([&] { CMovieTable().Init(manifest); });
    EXPECT_NE(thrown.text.find("connection URI in the manifest is not valid"), std::string::npos) << thrown.text;
    EXPECT_EQ(thrown.text.find("Sesame"), std::string::npos) << thrown.text;
}

TEST(ServerStore, TheUrisSslModeIsHonoured) {
    // libpq never uses TLS on a unix socket, and the test server listens on nothing else. So a peer on a loopback
    // port of our own answers the one question a client that wants TLS asks first ("may we speak TLS?") with no,
    // and records what it was asked: the URI's sslmode must decide both the question and the giving up.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);

    std::atomic<int> tlsRequests{0};
    std::thread peer([&] {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) {
            return;
        }
        // SSLRequest: length 8, then the code 80877103 (1234 << 16 | 5679), both big-endian.
        std::array<unsigned char, 8> request{};
        if (::recv(client, request.data(), request.size(), MSG_WAITALL) == 8 && request[3] == 8 && request[4] == 0x04 &&
            request[5] == 0xD2 && request[6] == 0x16 && request[7] == 0x2F) {
            ++tlsRequests;
            const char no = 'N';
            ::send(client, &no, 1, MSG_NOSIGNAL);
        }
        ::close(client);
    });
    CTempFolder folder;
    const std::string manifest =
        ManifestWithStore(folder, "postgresql://quillory@127.0.0.1:" + std::to_string(port) + "/films?sslmode=require");
    const Thrown thrown = CatchEngineError([&] { CMovieTable().Init(manifest); });
    peer.join();
    ::close(listener);
    EXPECT_EQ(tlsRequests.load(), 1);
    EXPECT_NE(thrown.text.find("cannot be reached"), std::string::npos) << thrown.text;
    EXPECT_NE(thrown.text.find("SSL was required"), std::string::npos) << thrown.text;
}

TEST(ServerStore, AServerThatGoesAwayFailsEachCallClearlyAndIsBackWithoutARestart) {
    CPrivateServer server;
    CServerDatabase database(server.Folder());
    CTempFolder folder;
    const std::string manifest = ManifestWithStore(folder, database.Uri());
    CMovieTable table;
    table.Init(manifest);
    table.InitMatrices();
    const long id = table.InsertUser("olga", "pw-olga");
    ASSERT_EQ(id, 2000000000);
    table.SetNewRating(MovieId(0), id, 5);
    table.SetNewRating(MovieId(1), id, 1);

    // Stopped the hard way, as a crash would: every acknowledged write is on disk already.
    server.Halt("immediate");
    const std::string reached = "cannot be reached";
    Thrown thrown = CatchEngineError([&] { table.SetNewRating(MovieId(2), id, 3); });
    EXPECT_EQ(thrown.caption, kStoreErrorCaption);
    EXPECT_NE(thrown.text.find(reached), std::string::npos) << thrown.text;
    thrown = CatchEngineError([&] { table.GetRating(MovieId(0), id, ""); });
    EXPECT_NE(thrown.text.find(reached), std::string::npos) << thrown.text;
    thrown = CatchEngineError([&] { table.GetUserID("olga", "pw-olga"); });
    EXPECT_NE(thrown.text.find(reached), std::string::npos) << thrown.text;
    table.SetCurrentUser(id); // cannot report a failure, so it must not throw one

    server.Start();
    EXPECT_EQ(table.GetRating(MovieId(0), id, ""), 5);
    table.SetNewRating(MovieId(2), id, 3);
    EXPECT_EQ(table.GetUserID("olga", "pw-olga"), id);

    // Stopped cleanly this time, under a program that keeps running.
    server.Halt("fast");
    thrown = CatchEngineError([&] { table.InsertUser("pavel", "pw"); });
    EXPECT_NE(thrown.text.find(reached), std::string::npos) << thrown.text;
    server.Start();
    EXPECT_EQ(table.InsertUser("pavel", "pw-pavel"), 2000000001);

    CMovieTable restarted;
    restarted.Init(manifest);
    EXPECT_EQ(restarted.GetUserID("olga", "pw-olga"), id);
    EXPECT_EQ(restarted.GetUserID("pavel", "pw-pavel"), 2000000001);
    double average = 0;
    long count = 0;
    restarted.GetInfo(id, average, count);
    EXPECT_EQ(count, 3);
    EXPECT_DOUBLE_EQ(average, 3.0);
}

TEST(ServerStore, NoPartOfAPasswordIsShownWhateverTheUrisForm) {
    CTempFolder folder;
    const std::string nowhere = "?host=" + (folder.Path() / "no-server-here").string();
    struct Case {
        std::string uri;
        std::vector<std::string> secrets;
        std::string expected;
    };
    const std::string misread = "must be written %2F or %40";
    const std::string unreadable = "may hold a password cannot be read";
    const std::vector<Case> cases = {
        // libpq ends a password at a '/' or the first '@': it would read the rest as host, port or database.
        {"postgresql://films:Slash/Leak4@/db" + nowhere, {"Slash", "Leak4"}, misread},
        {"postgresql://films:Zqok@Xwuv@/db" + nowhere, {"Zqok", "Xwuv"}, misread},
        // libpq quotes what it cannot read: a bad percent escape, or a '&' inside a password option.
        {"postgresql://films:Mqvx%zz@/db" + nowhere, {"Mqvx"}, unreadable},
        {"postgresql:///db" + nowhere + "&password=Kvtw%zz&sslmode=disable", {"Kvtw"}, unreadable},
        {"postgresql:///db" + nowhere + "&password=Jyrs&Wbnz", {"Jyrs", "Wbnz"}, unreadable},
        {"postgresql://films:Pwcall@/db" + nowhere + "&call_timeout=1",
         {"Pwcall"},
         "call_timeout must be a whole number of seconds from 2 to 3600"},
        // Read as written, the server is simply not there; libpq's hint on its second line comes without its tab.
        {"postgresql://films:Trpq%2F44@127.0.0.1:1/db", {"Trpq"}, "db (database on the server 127.0.0.1, port 1)"},
    };
    for (const Case& c : cases) {
        const std::string manifest = ManifestWithStore(folder, c.uri);
        ::testing::internal::CaptureStderr();
        const Thrown thrown = CatchEngineError([&] { CMovieTable().Init(manifest); });
        const std::string stderrText = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(thrown.caption, kStoreErrorCaption) << c.uri;
        EXPECT_NE(thrown.text.find(c.expected), std::string::npos) << thrown.text;
        EXPECT_EQ(thrown.text.find_first_of("\t\n\r"), std::string::npos) << thrown.text;
        for (const std::string& secret : c.secrets) {
            EXPECT_EQ(thrown.text.find(secret), std::string::npos) << thrown.text;
            EXPECT_EQ(stderrText.find(secret), std::string::npos) << stderrText;
        }
    }
}

TEST(ServerStore, ASilentServerFailsEachCallWithinTheUrisBoundAndIsBackWithoutARestart) {
    CPrivateServer server;
    CServerDatabase database(server.Folder());
    CTempFolder folder;
    CMovieTable table;
    table.Init(ManifestWithStore(folder, database.Uri() + "&call_timeout=2"));
    const long id = table.InsertUser("quinn", "pw-quinn");
    table.SetNewRating(MovieId(0), id, 4);

    // The first call waits on a connection nobody serves any more; the next ones try to connect again.
    server.Freeze();
    const std::vector<std::function<void()>> calls = {[&] { table.SetNewRating(MovieId(1), id, 2); },
                                                      [&] { table.GetUserID("quinn", "pw-quinn"); },
                                                      [&] { table.InsertUser("rhea", "pw-rhea"); }};
    for (const std::function<void()>& call : calls) {
        const auto start = std::chrono::steady_clock::now();
        const Thrown thrown = CatchEngineError(call);
        // Far below the default bound of 20 s: the URI's bound is the one kept.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(thrown.caption, kStoreErrorCaption);
        EXPECT_NE(thrown.text.find("cannot be reached"), std::string::npos) << thrown.text;
    }
    server.Thaw();
    EXPECT_EQ(table.GetRating(MovieId(0), id, ""), 4);
    EXPECT_EQ(table.InsertUser("rhea", "pw-rhea"), id + 1);
}

TEST(ServerStore, AUserWhoLacksAPermissionIsToldSo) {
    CServerDatabase database;
    CTempFolder folder;
    CMovieTable().Init(ManifestWithStore(folder, database.Uri())); // the owner makes the store
    const std::string guest = "quillory_guest_" + std::to_string(::getpid());
    database.Execute("CREATE ROLE " + guest + " LOGIN");
    const std::string manifest = ManifestWithStore(folder, database.Uri() + "&user=" + guest); // the last one counts
    // Without the right to read, the start stops; with it alone, the store is read and a write says what is missing.
    CMovieTable table;
    for (const auto& [grant, action, expected] :
         std::vector<std::tuple<std::string, std::function<void()>, std::string>>{
             {"", [&] { table.Init(manifest); },
              "permission denied for table quillory_meta. The user the store's URI names lacks a permission"},
             {"GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + guest,
              [&] {
                  table.Init(manifest);
                  table.InsertUser("ann", "pw-ann");
              },
              "is read-only (the user the store's URI names may not write its tables: it needs INSERT on "
              "quillory_users"}}) {
        if (!grant.empty()) {
            database.Execute(grant);
        }
        const Thrown thrown = CatchEngineError(action);
        EXPECT_EQ(thrown.caption, kStoreErrorCaption);
        EXPECT_NE(thrown.text.find(expected), std::string::npos) << thrown.text;
    }
    database.Execute("DROP OWNED BY " + guest + "; DROP ROLE " + guest);
}

} // namespace
} // namespace quillory::test
