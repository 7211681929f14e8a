/*
 * Runs the update check against a local HTTP server and compares the messages it sends, the
 * requests it makes and the files it stages. A scene builds a release, publishing signs and serves
 * it, and a run performs one check on the calling thread and then empties the channel. Further
 * tests call the transfer, progress and cleanup functions directly. Releases are numbered relative
 * to the running build's number, which decides whether an unforced check finds anything to do.
 */
#include "update/update_check.hpp"

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "base/build_info.hpp"
#include "http_server.hpp"
#include "platform/executable_path.hpp"
#include "platform/process.hpp"
#include "release_fixture.hpp"
#include "support/scratch_settings.hpp"
#include "support/system.hpp"
#include "update/job.hpp"

namespace {

using namespace std::chrono_literals;
using namespace update_test;
using namespace dunevar::update;

// Turns a message into one line of text, so that whole sequences can be compared as string lists.
// std::visit needs an overload for each alternative, so a new message type does not compile until
// it is added here.
std::string describe(const UpdateMessage& m) {
    struct Visitor {
        std::string operator()(const StatusMessage& s) const { return "Status: " + s.text; }
        std::string operator()(const UpToDate&) const { return "UpToDate"; }
        std::string operator()(const Ready& r) const { return "Ready: " + r.job_path; }
        std::string operator()(const Failed& f) const { return "Failed: " + f.text; }
    };
    return std::visit(Visitor{}, m);
}

// Takes what is queued without waiting and stops at the first failed receive, whether the channel
// is empty or closed. The result is complete only once the sender has finished, and the messages
// are gone from the channel afterwards.
std::vector<std::string> drain(base::Receiver<UpdateMessage>& rx) {
    std::vector<std::string> out;
    for (auto m = rx.try_recv(); m.ok(); m = rx.try_recv()) out.push_back(describe(*m.value));
    return out;
}

// A settings folder, an update server and a published release.
struct Scene {
    TempDir dir;
    HttpServer server;
    SigningKey key{7};
    // Members are initialised in the order they are declared, so the contents must stay above the
    // assets, whose sizes and digests are computed from them.
    std::vector<std::uint8_t> official_bytes = fake_exe(150000, 11);
    std::vector<std::uint8_t> diagnostic_bytes = fake_exe(90000, 12);
    Asset official = asset_for("/dunevar/releases/r/dunevar.exe", official_bytes);
    Asset diagnostic = asset_for("/dunevar/releases/r/DUNEVAR-diagnostics.exe", diagnostic_bytes);
    std::string manifest;

    fs::path settings_folder() const { return dir.path() / "settings"; }
    fs::path updates() const { return settings_folder() / "updates"; }
    fs::path staging(std::uint64_t release) const {
        // The folder name joins the release number and this process's id, so a second release
        // published in the same test gets a folder of its own.
        return updates() / fmt::format("{}-{}", release, platform::current_process_id());
    }

    CheckSettings settings(TransferLimits limits = {}) const {
        return CheckSettings{settings_folder(), key.public_hex, server.host(), limits};
    }

    // Signs the assets as they are at the time of the call. A test that changes contents, digests
    // or paths does so first; one that wants a wrong answer replaces it on the server afterwards.
    void publish(std::uint64_t release) {
        manifest = signed_manifest(key, release_payload(release, "2026.10.14-r1", official, diagnostic));
        server.answer("/dunevar/latest.json", manifest);
        server.answer(official.path, text_of(official_bytes));
        server.answer(diagnostic.path, text_of(diagnostic_bytes));
    }

    // Runs one check on this thread; returns every message it sent.
    std::vector<std::string> run(bool force, TransferLimits limits = {}) {
        auto [tx, rx] = base::channel<UpdateMessage>();
        // The worker takes over the sender and runs to its end here, so the drain that follows
        // sees every message.
        run_update_probe_worker(std::move(tx), force, settings(limits));
        auto messages = drain(rx);
        EXPECT_EQ(rx.try_recv().error, base::RecvError::Closed);  // the worker dropped its end
        return messages;
    }
};

// Having the scene as a base lets these tests use its members by name, while the failure table
// below can still create a plain scene for each case.
class UpdateCheck : public ::testing::Test, public Scene {};

TEST_F(UpdateCheck, ReleaseOfThisBuildIsUpToDateAndStagesNothing) {
    publish(base::build_number);
    EXPECT_EQ(run(false), (std::vector<std::string>{"Status: Checking for updates...", "UpToDate"}));
    // With nothing newer, the check stops after the manifest: no folder is created and the single
    // request below is the whole traffic.
    EXPECT_FALSE(fs::exists(updates()));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("GET /dunevar/latest.json HTTP/1.1"), std::string::npos);
    EXPECT_NE(requests[0].find("User-Agent: DUNEVAR/0.1.0"), std::string::npos);
    EXPECT_NE(requests[0].find("Cache-Control: no-cache"), std::string::npos);
}

TEST_F(UpdateCheck, ForcedCheckStagesBothExecutablesAndTheJob) {
    // The same release number as in the test before; force alone makes the check go on to the
    // downloads.
    publish(base::build_number);
    const auto messages = run(true);
    const fs::path folder = staging(base::build_number);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "Status: Checking for updates...");
    EXPECT_EQ(messages.back(), "Ready: " + (folder / "job.json").string());
    // Progress: whole percents, rising, each asset ending at 100.
    int hundreds = 0;
    // Skips the opening status and the final Ready. Written as i + 1 < size because size - 1 would
    // wrap around for an empty list.
    for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
        ASSERT_EQ(messages[i].rfind("Status: Downloading DUNEVAR 2026.10.14-r1: ", 0), 0u) << messages[i];
        hundreds += messages[i].ends_with(": 100%");
    }
    // One for each executable, which shows that both were downloaded and reported to the end.
    EXPECT_EQ(hundreds, 2);

    EXPECT_EQ(read_file(folder / "official.exe"), official_bytes);
    EXPECT_EQ(read_file(folder / "diagnostic.exe"), diagnostic_bytes);
    auto job = read_job(read_text(folder / "job.json"));
    ASSERT_TRUE(job.ok()) << job.error().short_form();
    EXPECT_EQ(job->parent_pid, platform::current_process_id());
    EXPECT_EQ(job->current, *platform::executable_path());
    EXPECT_EQ(job->working_dir, fs::current_path());
    EXPECT_EQ(job->args, collect_forwarded_args(platform::current_process_arguments()));
    EXPECT_EQ(job->staging, folder);
    // The job carries the manifest exactly as served, signature included.
    EXPECT_EQ(text_of(job->manifest), manifest);
}

TEST_F(UpdateCheck, NewerReleaseIsStagedWithoutForce) {
    publish(base::build_number + 1);
    EXPECT_EQ(run(false).back(), "Ready: " + (staging(base::build_number + 1) / "job.json").string());
}

TEST_F(UpdateCheck, SameFileUnderTwoPathsIsFetchedOnce) {
    diagnostic_bytes = official_bytes;
    // Copies size and digest too, so the two assets differ in path alone.
    diagnostic = official;
    diagnostic.path = "/dunevar/releases/r/other.exe";
    publish(base::build_number + 1);
    EXPECT_EQ(run(false).back().rfind("Ready: ", 0), 0u);
    EXPECT_EQ(server.request_paths(), (std::vector<std::string>{"/dunevar/latest.json", official.path}));
    EXPECT_FALSE(fs::exists(staging(base::build_number + 1) / "diagnostic.exe"));

    // Digests that differ only in letter case count as different files.
    diagnostic = official;
    for (char& c : diagnostic.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A higher number gives a fresh staging folder, so the diagnostic.exe read below can only come
    // from this run.
    publish(base::build_number + 2);
    const auto messages = run(false);
    // Ready also shows that upper-case hex is accepted when the digest is verified.
    EXPECT_EQ(messages.back().rfind("Ready: ", 0), 0u) << messages.back();
    EXPECT_EQ(read_file(staging(base::build_number + 2) / "diagnostic.exe"), official_bytes);
}

// The transports word their own time-outs: curl's text, or the system's
// message for the WinHTTP (or, under Wine, Winsock) error code.
#ifdef _WIN32
const std::string stalled_body_failure = "downloading update: ";
#else
const std::string stalled_body_failure = "downloading update: Timeout was reached (curl error 28)";
#endif

TEST(UpdateCheckFailure, TransferFailuresEndTheCheck) {
    // The setup runs after a valid release is published and spoils one thing; the failure is the
    // text expected after "Failed: ". Limits left as {} are the defaults.
    struct Case {
        const char* name;
        std::function<void(Scene&)> setup;
        std::string failure;
        TransferLimits limits;
    };
    TransferLimits quick_receive;
    // Short enough to run out while the server holds back the rest of the stalled body.
    quick_receive.receive = 200ms;
    TransferLimits no_body_time;
    // No time at all for the body, so the deadline passes without any change to the server's
    // answers.
    no_body_time.body = 0ms;
    const Case cases[] = {
        {"redirect 301",
         [](Scene& t) {
             t.server.answer("/dunevar/latest.json", HttpAnswer{301, "", {{"Location", "/elsewhere"}}});
         },
         "update server returned HTTP 301", {}},
        {"redirect 302",
         [](Scene& t) {
             t.server.answer("/dunevar/latest.json", HttpAnswer{302, "moved", {{"Location", "/elsewhere"}}});
         },
         "update server returned HTTP 302", {}},
        {"not modified", [](Scene& t) { t.server.answer("/dunevar/latest.json", HttpAnswer{304, "", {}}); },
         "update server returned HTTP 304", {}},
        {"missing manifest", [](Scene& t) { t.server.answer("/dunevar/latest.json", HttpAnswer{404, "", {}}); },
         "update server returned HTTP 404", {}},
        {"manifest over 64 KiB",
         [](Scene& t) {
             std::string big = t.manifest;
             // Pads the valid manifest with blanks to one byte over the limit, so its length is
             // the only thing wrong with it.
             big.resize(manifest_limit + 1, ' ');
             t.server.answer("/dunevar/latest.json", big);
         },
         "update download exceeded its declared size", {}},
        {"asset longer than its size",
         [](Scene& t) { t.server.answer(t.official.path, text_of(t.official_bytes) + "x"); },
         "update download exceeded its declared size", {}},
        {"asset shorter than its size",
         [](Scene& t) {
             // The response itself is complete, with 149999 bytes, so the transfer succeeds and
             // the comparison with the declared 150000 has to catch it.
             t.server.answer(t.official.path, text_of(t.official_bytes).substr(0, t.official_bytes.size() - 1));
         },
         "update size mismatch", {}},
        {"stalled body",
         [](Scene& t) {
             t.server.answer(t.official.path, HttpAnswer{200, text_of(t.official_bytes), {}, 1000});
         },
         stalled_body_failure, quick_receive},
        {"body deadline passed", [](Scene&) {}, "update download timed out", no_body_time},
        {"signed by another key",
         [](Scene& t) {
             // Seed byte 9 instead of the scene's 7: the manifest is well formed and correctly
             // signed, but not by the key in the settings.
             const SigningKey other(9);
             t.server.answer("/dunevar/latest.json",
                             signed_manifest(other, release_payload(base::build_number + 1, "v", t.official,
                                                                    t.diagnostic)));
         },
         "release signature verification failed: Ed25519 signature does not match the release key", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and folder for each case, so no altered answer or staged file carries over
        // to the next.
        Scene scene;
        scene.publish(base::build_number + 1);
        c.setup(scene);
        const auto messages = scene.run(false, c.limits);
        ASSERT_FALSE(messages.empty());
#ifdef _WIN32
        // The system words this error in its own language, so only the fixed beginning and the
        // error number at the end are compared.
        if (c.failure == stalled_body_failure) {
            EXPECT_TRUE(messages.back().starts_with("Failed: " + c.failure)) << messages.back();
            EXPECT_TRUE(messages.back().ends_with(")") && messages.back().find(" (os error ") != std::string::npos)
                << messages.back();
            continue;
        }
#endif
        EXPECT_EQ(messages.back(), "Failed: " + c.failure);
        // The redirect cases name this path as their target; a request for it would mean the
        // redirect was followed.
        for (const std::string& p : scene.server.request_paths()) EXPECT_NE(p, "/elsewhere");
    }
}

TEST_F(UpdateCheck, ReadyThatNobodyReceivesIsAnError) {
    publish(base::build_number + 1);
    // Kept as a pair, not as two bindings, so that the receiver can be moved out and destroyed
    // while the sender lives on.
    auto pair = base::channel<UpdateMessage>();
    UpdateSender tx = std::move(pair.first);
    { auto gone = std::move(pair.second); }
    // Calls the check itself, not the worker, to get the error as a return value. The status
    // messages are lost as well, but they do not stop the check: it goes on until Ready cannot be
    // delivered.
    auto r = check_for_update(tx, false, settings());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().short_form(), "game closed before the update was ready");
    EXPECT_TRUE(fs::exists(staging(base::build_number + 1) / "job.json"));  // complete on disk, never applied
}

TEST_F(UpdateCheck, PlainHttpOnlyToThisMachine) {
    publish(base::build_number);
    for (const char* loopback : {"127.0.0.1", "localhost"}) {
        CheckSettings s = settings();
        s.host.host = loopback;
        // Asks only for the rule's verdict and sends nothing, so the request count at the end
        // stays zero.
        EXPECT_TRUE(check_update_host(s.host).ok()) << loopback;
    }
    // Near misses: a name that merely begins with the loopback address, the address just past the
    // 127 block, and a private network address. A comparison by prefix would let the first of
    // these through.
    for (const char* remote : {"updates.example.com", "128.0.0.1", "127.0.0.1.example.com", "10.0.0.1"}) {
        SCOPED_TRACE(remote);
        auto [tx, rx] = base::channel<UpdateMessage>();
        CheckSettings s = settings();
        s.host.host = remote;
        run_update_probe_worker(std::move(tx), false, s);
        EXPECT_EQ(drain(rx).back(), fmt::format("Failed: plain HTTP is refused for the update host {}", remote));
    }
    // The refusal comes before any connection is made.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateCheck, HttpsNeverFallsBackToPlainText) {
    publish(base::build_number);
    auto [tx, rx] = base::channel<UpdateMessage>();
    TransferLimits quick;
    quick.resolve = quick.connect = 100ms;  // the handshake never gets an answer
    CheckSettings s = settings(quick);
    s.host.scheme = "https";  // the test server speaks plain HTTP only
    run_update_probe_worker(std::move(tx), false, s);
    const std::string last = drain(rx).back();
    // Only the beginning is compared, since the rest is the transport's own wording.
    EXPECT_EQ(last.rfind("Failed: sending update request: ", 0), 0u) << last;
}

// The system's proxy carries the request through a tunnel; the proxy's
// answer to opening the tunnel is not the update server's status.
TEST(UpdateTransfer, ProxyTunnelAnswerIsNotTheServerStatus) {
#ifdef _WIN32
    GTEST_SKIP() << "Linux only: WinHTTP takes the system's proxy settings, not the proxy variables";
#endif
    HttpServer proxy;  // answers the tunnel request with 200, then hangs up
    // A tunnel request names host and port where other requests have a path, so the answer is
    // registered under that text.
    proxy.answer("dunevar-proxy-test.invalid:443", HttpAnswer{200, "", {}});
    // Every other proxy variable is overridden too, or a NO_PROXY entry on the test machine could
    // send the request past this proxy.
    const support::EnvOverride env({{"HTTPS_PROXY", std::nullopt},
                                    {"all_proxy", std::nullopt},
                                    {"ALL_PROXY", std::nullopt},
                                    {"no_proxy", std::nullopt},
                                    {"NO_PROXY", std::nullopt},
                                    {"https_proxy", fmt::format("http://127.0.0.1:{}", proxy.host().port)}});

    TransferLimits quick;
    quick.receive = 2s;
    // Names under .invalid never resolve, so the request can get anywhere only through the proxy.
    const auto r = https_get({"https", "dunevar-proxy-test.invalid", 443}, "/dunevar/latest.json", manifest_limit,
                             quick, [](std::span<const std::uint8_t>) { return base::ok(); });
    // Shows first that the proxy was really asked; without this, a failure to resolve the name
    // could satisfy the checks below.
    ASSERT_EQ(proxy.request_paths(), std::vector<std::string>{"dunevar-proxy-test.invalid:443"});
    ASSERT_FALSE(r.ok());
    // The tunnel closes before any TLS answer: a transfer error, not "HTTP 200" or "HTTP 0".
    const std::string text = r.error().short_form();
    EXPECT_EQ(text.find("update server returned HTTP"), std::string::npos) << text;
    EXPECT_NE(text.find("(curl error "), std::string::npos) << text;
}

TEST(DownloadProgress, ReportsOnlyWholePercentChanges) {
    auto [tx, rx] = base::channel<UpdateMessage>();
    Release release;
    release.version = "v9";
    Asset asset{"/dunevar/releases/a", "", 200};
    // The second field is the percentage last reported. 101 is outside 0 to 100, so the first
    // report always counts as a change, even at 0%.
    DownloadProgress one_read{&asset, 101, &tx, &release};
    send_download_progress(one_read, 200);
    EXPECT_EQ(drain(rx), (std::vector<std::string>{"Status: Downloading DUNEVAR v9: 100%"}));

    DownloadProgress steps{&asset, 101, &tx, &release};
    // With a size of 200, one percent is 2 bytes and fractions are dropped: 0 and 1 give 0%, 2 and
    // 3 give 1%, 4 gives 2%, 199 gives 99% and 200 gives 100%. Seven calls therefore send five
    // messages.
    for (std::uint64_t received : {0, 1, 2, 3, 4, 199, 200}) send_download_progress(steps, received);
    EXPECT_EQ(drain(rx), (std::vector<std::string>{"Status: Downloading DUNEVAR v9: 0%", "Status: Downloading DUNEVAR v9: 1%",
                                                   "Status: Downloading DUNEVAR v9: 2%", "Status: Downloading DUNEVAR v9: 99%",
                                                   "Status: Downloading DUNEVAR v9: 100%"}));
}

TEST(Cleanup, RemovesFinishedFoldersOnly) {
    TempDir dir;
    const fs::path updates = dir.path() / "updates";
    remove_finished_updates(updates);  // no folder yet: nothing happens
    EXPECT_FALSE(fs::exists(updates));

    fs::create_directories(updates / "done");
    // A plain file named "complete" marks a finished update. Its text plays no part: the folders
    // here and in the next test hold different words.
    write_file(updates / "done" / "complete", "restarting DUNEVAR");
    write_file(updates / "done" / "apply-update.exe", "MZ");
    fs::create_directories(updates / "pending");
    // Without the marker the job may still be waiting to be applied, so the folder has to stay.
    write_file(updates / "pending" / "job.json", "{}");
    // An applier copy that cannot be deleted (here a folder with content) keeps its folder.
    fs::create_directories(updates / "busy" / "apply-update.exe" / "x");
    write_file(updates / "busy" / "complete", "probe complete");
    // A marker that is a folder is not a finished update.
    fs::create_directories(updates / "odd" / "complete");

    remove_finished_updates(updates);
    EXPECT_FALSE(fs::exists(updates / "done"));
    EXPECT_TRUE(fs::exists(updates / "pending" / "job.json"));
    // The marker must outlast the failed removal, or the folder would no longer be recognised as
    // finished.
    EXPECT_TRUE(fs::exists(updates / "busy" / "complete"));
    EXPECT_TRUE(fs::exists(updates / "odd"));
}

TEST(Cleanup, NeverFollowsALinkOutOfTheCache) {
    if (!support::can_create_symlinks()) GTEST_SKIP() << support::no_symlinks;
    TempDir dir;
    const fs::path updates = dir.path() / "updates";
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside / "folder");
    // Gives the linked folder a marker, so that it would pass for a finished update if the link
    // were followed.
    write_file(outside / "complete", "x");
    write_file(outside / "apply-update.exe", "keep");
    write_file(outside / "folder" / "file", "keep");
    fs::create_directories(updates / "done");
    // A staging-looking link to a folder elsewhere, and links inside a finished folder.
    fs::create_directory_symlink(outside, updates / "link");
    write_file(updates / "done" / "complete", "x");
    fs::create_directory_symlink(outside / "folder", updates / "done" / "inner");
    fs::create_symlink(outside / "apply-update.exe", updates / "done" / "apply-update.exe");

    remove_finished_updates(updates);
    // symlink_status looks at the entry itself; a plain exists would follow a link and miss one
    // whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(updates / "done")));
    EXPECT_TRUE(fs::is_symlink(updates / "link"));
    // The links inside the finished folder went with it, but what they point to must be untouched.
    EXPECT_EQ(read_text(outside / "apply-update.exe"), "keep");
    EXPECT_EQ(read_text(outside / "folder" / "file"), "keep");
    EXPECT_TRUE(fs::exists(outside / "complete"));
}

TEST_F(UpdateCheck, StagingNeverWritesThroughALink) {
    if (!support::can_create_symlinks()) GTEST_SKIP() << support::no_symlinks;
    publish(base::build_number + 1);
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(updates());
    // The link takes the exact name the check is about to use, and its target is a real, writable
    // folder, so only a look at the entry itself can reveal it.
    fs::create_directory_symlink(outside, staging(base::build_number + 1));
    EXPECT_EQ(run(false).back(), "Failed: update staging folder is not a plain folder");
    EXPECT_TRUE(fs::is_empty(outside));

    // A planted link in place of a staged file is refused, its target untouched.
    publish(base::build_number + 2);
    // This time the staging folder is a real one that already exists, which is accepted; the
    // failure comes from opening the file inside it.
    fs::create_directories(staging(base::build_number + 2));
    write_file(outside / "victim", "keep");
    fs::create_symlink(outside / "victim", staging(base::build_number + 2) / "official.exe");
    EXPECT_EQ(run(false).back(), "Failed: " + support::os_error_text(support::planted_link_code));
    EXPECT_EQ(read_text(outside / "victim"), "keep");
}

}  // namespace
