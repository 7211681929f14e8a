/*
 * Checks how an update is applied, rolled back or refused, and how the applier itself is launched.
 * Installation is the shared fixture: a test adjusts its fields, calls stage() to write the staged
 * builds and the job file, then calls apply() and compares the files, log, marker and recorded
 * restarts. Its settings() replace the rename and start steps with hooks, so a chosen move can
 * fail and no game is really started. Set release, pid and job.current before stage(), which
 * writes them into the staging folder's name or the job file; a test that needs a damaged job
 * alters the files afterwards.
 */
#include "update/applier.hpp"

#include <cerrno>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "process_fixture.hpp"
#include "release_fixture.hpp"
#include "support/system.hpp"
#include "update/job.hpp"

namespace {

using namespace std::chrono_literals;
using namespace update_test;
using namespace dunevar::update;

// One recorded call of the start hook, holding copies of what it was given.
struct Start {
    fs::path program;
    std::vector<std::string> args;
    fs::path working_dir;
};

// An installed game with both builds, a staged release and its job file.
struct Installation {
    TempDir dir;
    SigningKey key{7};
    // The four builds differ in size and seed, so a comparison of bytes shows which build ended up
    // in which file.
    std::vector<std::uint8_t> official_bytes = fake_exe(5000, 21);
    std::vector<std::uint8_t> diagnostic_bytes = fake_exe(6000, 22);
    std::vector<std::uint8_t> old_official = fake_exe(4000, 23);
    std::vector<std::uint8_t> old_diagnostic = fake_exe(4500, 24);
    // The id of a process that has already ended, so the applier's wait for the old game doesn't
    // hold the tests up.
    std::uint32_t pid = ended_process_id();
    std::uint64_t release = 2026101400;
    // When set, the manifest names the official asset for both builds and no diagnostic.exe is
    // staged.
    bool same_diagnostic = false;
    Job job;
    std::vector<Start> starts;
    // Fails the move whose source is this path (rename's own error otherwise).
    fs::path failing_move_from;
    // A second failing source, so that both an install and the move that would undo it can fail in
    // one run.
    fs::path failing_move_from_too;

    fs::path settings_folder() const { return dir.path() / "settings"; }
    fs::path folder() const { return dir.path() / "game"; }
    // Computed anew at each call: changing release or pid after stage() makes this, job_path() and
    // the marker checks look at a different folder.
    fs::path staging() const { return settings_folder() / "updates" / fmt::format("{}-{}", release, pid); }
    fs::path job_path() const { return staging() / "job.json"; }
    fs::path log() const { return settings_folder() / "last-update.log"; }
    // Name of a working file beside a target, such as "dunevar.exe.dunevar-update-<pid>.next". The
    // kind "next" is the new build waiting to be moved in, "previous" the backup of the old one.
    fs::path sibling(const std::string& name, const char* kind) const {
        return folder() / fmt::format("{}.dunevar-update-{}.{}", name, pid, kind);
    }

    // Puts the old builds in place and fills in the job, but stages nothing yet, so a test can
    // still change the fields.
    Installation() {
        fs::create_directories(folder());
        fs::create_directories(dir.path() / "cwd");
        write_file(folder() / "dunevar.exe", old_official);
        write_file(folder() / "DUNEVAR-diagnostics.exe", old_diagnostic);
        job.parent_pid = pid;
        job.current = folder() / "dunevar.exe";
        job.working_dir = dir.path() / "cwd";
        job.args = {"--connect", "host:5000"};
    }

    std::string manifest_text() const {
        const Asset off = asset_for("/dunevar/releases/n/dunevar.exe", official_bytes);
        const Asset diag = same_diagnostic ? off : asset_for("/dunevar/releases/n/diag.exe", diagnostic_bytes);
        return signed_manifest(key, release_payload(release, "2026.10.14-r1", off, diag));
    }

    // Writes the staging folder and the job file as the update check does.
    void stage() {
        fs::create_directories(staging());
        write_file(staging() / "official.exe", official_bytes);
        if (!same_diagnostic) write_file(staging() / "diagnostic.exe", diagnostic_bytes);
        job.staging = staging();
        job.manifest = bytes_of(manifest_text());
        write_file(job_path(), *serialize_job(job));
    }

    // The hooks hold a pointer to this fixture, so the settings must not outlive it. They read the
    // failing paths at the time of the move; while those are empty they match no real source, and
    // each move is carried out.
    ApplySettings settings() {
        ApplySettings s = *default_apply_settings();
        s.settings_folder = settings_folder();
        s.public_key_hex = key.public_hex;
        s.rename = [this](const fs::path& from, const fs::path& to) {
            if (from == failing_move_from || from == failing_move_from_too)
                return std::make_error_code(std::errc::permission_denied);
            std::error_code ec;
            fs::rename(from, to, ec);
            return ec;
        };
        s.start = [this](const fs::path& program, std::span<const std::string> args, const fs::path& wd) {
            // The arguments arrive as a span, a view only, so they are copied into the record.
            starts.push_back({program, {args.begin(), args.end()}, wd});
            return base::ok();
        };
        return s;
    }

    // Gives "ok" or the error's short text, so that one comparison checks both outcome and
    // message. An empty path stands for the fixture's own job file.
    std::string apply(const std::string& path = "") {
        auto r = apply_update_job(path.empty() ? platform::path_text(job_path()) : path, settings());
        return r.ok() ? "ok" : r.error().short_form();
    }

    bool any_sibling_left() const {
        // Searches for the common part of the name, so a leftover of either kind beside any target
        // is found.
        for (const auto& e : fs::directory_iterator(folder()))
            if (e.path().filename().string().find(".dunevar-update-") != std::string::npos) return true;
        return false;
    }
    // For tests in which neither installed file was altered beforehand: both must hold their old
    // bytes, and no working file may remain.
    void expect_old_build() const {
        EXPECT_EQ(read_file(folder() / "dunevar.exe"), old_official);
        EXPECT_EQ(read_file(folder() / "DUNEVAR-diagnostics.exe"), old_diagnostic);
        EXPECT_FALSE(any_sibling_left());
    }
    void expect_restart_of(const fs::path& program) const {
        // Stops this helper when the count is wrong, before starts[0] is read from an empty list.
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].program, program);
        // The job's own arguments come first, followed by the flag the applier adds for the
        // restarted game.
        EXPECT_EQ(starts[0].args, (std::vector<std::string>{"--connect", "host:5000", "--no-update-once"}));
        EXPECT_EQ(starts[0].working_dir, dir.path() / "cwd");
        EXPECT_EQ(read_text(staging() / "complete"), "restarting DUNEVAR");
    }
    // Expected where the job itself is refused: no restart, no log and no marker. Failures after
    // the job is accepted do write the log.
    void expect_no_trace() const {
        EXPECT_TRUE(starts.empty());
        EXPECT_FALSE(fs::exists(log()));
        EXPECT_FALSE(fs::exists(staging() / "complete"));
    }
};

TEST(Applier, InstallsBothBuildsAndRestartsTheNewOne) {
    Installation t;
    t.stage();
    EXPECT_EQ(t.apply(), "ok");
    EXPECT_EQ(read_file(t.folder() / "dunevar.exe"), t.official_bytes);
    EXPECT_EQ(read_file(t.folder() / "DUNEVAR-diagnostics.exe"), t.diagnostic_bytes);
    EXPECT_FALSE(t.any_sibling_left());
    EXPECT_EQ(read_text(t.log()), fmt::format("Installed signed DUNEVAR 2026.10.14-r1 successfully; restarting {}\n",
                                              (t.folder() / "dunevar.exe").string()));
    t.expect_restart_of(t.folder() / "dunevar.exe");

    // The log is appended to by each run.
    t.starts.clear();
    // The new number gives the second run its own staging folder, separate from the one that
    // already holds a marker.
    t.release += 1;
    t.stage();
    EXPECT_EQ(t.apply(), "ok");
    // Position 0 shows that the first run's line still opens the log; the match after a line break
    // below is the second run's line.
    EXPECT_EQ(read_text(t.log()).find("Installed signed"), 0u);
    EXPECT_NE(read_text(t.log()).find("\nInstalled signed"), std::string::npos);
}

#ifdef _WIN32
constexpr bool names_ignore_case = true;
#else
constexpr bool names_ignore_case = false;
#endif

// The file the game runs from is always a target and is the one restarted. It gets the diagnostic
// build only under the diagnostics name; a copy under another name gets the official one, and both
// standard files are updated as well.
TEST(Applier, ChoosesTargetsByTheRunningBuild) {
    struct Case {
        const char* name;
        const char* current;
        bool same_diagnostic;
        std::vector<std::pair<const char*, int>> expected;  // file and content: 0 old, 1 official, 2 diagnostic
    };
    const Case cases[] = {
        {"diagnostics build", "DUNEVAR-diagnostics.exe", false,
         {{"DUNEVAR-diagnostics.exe", 2}, {"dunevar.exe", 1}}},
        {"copy under another name", "my-copy.exe", false,
         {{"my-copy.exe", 1}, {"dunevar.exe", 1}, {"DUNEVAR-diagnostics.exe", 2}}},
        {"same file for both builds", "DUNEVAR-diagnostics.exe", true,
         {{"DUNEVAR-diagnostics.exe", 1}, {"dunevar.exe", 1}}},
        // Where file names ignore letter case (Windows) the two names are one file.
        {"name differing only in letter case", "DUNEVAR.EXE", false,
         {{"DUNEVAR.EXE", 1}, {"DUNEVAR-diagnostics.exe", 2}, {"dunevar.exe", names_ignore_case ? 1 : 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation t;
        t.same_diagnostic = c.same_diagnostic;
        if (c.same_diagnostic) t.diagnostic_bytes = t.official_bytes;
        t.job.current = t.folder() / c.current;
        // Where names ignore case, DUNEVAR.EXE already exists as dunevar.exe and nothing is
        // written. Elsewhere it becomes a second file, and the expected 0 shows that dunevar.exe
        // is then left alone.
        if (!fs::exists(t.job.current)) write_file(t.job.current, t.old_official);
        t.stage();
        EXPECT_EQ(t.apply(), "ok");
        for (const auto& [file, which] : c.expected) {
            SCOPED_TRACE(file);
            const auto& want = which == 0 ? t.old_official : which == 1 ? t.official_bytes : t.diagnostic_bytes;
            EXPECT_EQ(read_file(t.folder() / file), want);
        }
        EXPECT_FALSE(t.any_sibling_left());
        t.expect_restart_of(t.job.current);
    }
}

// Both cases fail on the second file, when dunevar.exe has already been replaced, so the roll-back
// has to undo a finished install. In the first case the second file's backup must be moved back
// too.
TEST(Applier, RollsBackWhenAMoveFails) {
    struct Case {
        const char* name;
        std::string from_name;  // the failing move's source
        const char* kind;
        const char* context;
    };
    const Case cases[] = {
        {"installing the second file", "DUNEVAR-diagnostics.exe", "next", "installing the new executable"},
        {"backing up the second file", "DUNEVAR-diagnostics.exe", "", "backing up the current executable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation t;
        t.stage();
        // An empty kind picks the installed file itself, which is the source of the backup move;
        // "next" is the source of the install move.
        t.failing_move_from = *c.kind ? t.sibling(c.from_name, c.kind) : t.folder() / c.from_name;
        const std::string error = std::string(c.context) + ": Permission denied (os error 13)";
        EXPECT_EQ(t.apply(), error);
        t.expect_old_build();
        EXPECT_EQ(read_text(t.log()), "Update failed; keeping previous build: " + error + "\n");
        t.expect_restart_of(t.folder() / "dunevar.exe");
    }
}

// The failed install starts a roll-back, whose first move fails as well. The reported error is
// then the one from restoring, not the one that began it.
TEST(Applier, RollBackThatCannotRestoreStopsAndSaysSo) {
    Installation t;
    t.stage();
    t.failing_move_from = t.sibling("DUNEVAR-diagnostics.exe", "next");
    t.failing_move_from_too = t.sibling("DUNEVAR-diagnostics.exe", "previous");
    EXPECT_EQ(t.apply(), "restoring the previous executable: Permission denied (os error 13)");
    // The first item is left as it was when the roll-back stopped: installed.
    EXPECT_EQ(read_file(t.folder() / "dunevar.exe"), t.official_bytes);
    // The old diagnostics build still exists under its backup name, although it couldn't be moved
    // back.
    EXPECT_TRUE(fs::exists(t.sibling("DUNEVAR-diagnostics.exe", "previous")));
    EXPECT_EQ(read_text(t.log()),
              "Update failed; keeping previous build: restoring the previous executable: Permission denied (os error 13)\n");
}

// These jobs are accepted, but the installation is refused before a file is replaced. The old game
// is therefore restarted and the reason logged, unlike with the refused job files further down.
TEST(Applier, RefusalsFromTheInstallDecisionKeepTheOldBuildAndRestartIt) {
    struct Case {
        const char* name;
        std::function<void(Installation&)> setup;
        std::string error;
    };
    const Case cases[] = {
        {"release of this build", [](Installation& t) { t.release = 2026101327; }, "release is not newer than this build"},
        {"target is a folder",
         [](Installation& t) {
             // A folder takes the file's name, so the target exists but can't be replaced like a
             // file.
             fs::remove(t.folder() / "DUNEVAR-diagnostics.exe");
             fs::create_directory(t.folder() / "DUNEVAR-diagnostics.exe");
         },
         "update target is not a regular file"},
        {"leftover next file",
         [](Installation& t) { write_file(t.sibling("DUNEVAR-diagnostics.exe", "next"), "x"); },
         "an earlier update needs cleanup"},
        {"leftover link as previous file",
         [](Installation& t) {
             // The link points at nothing, so a check that follows links would report no such
             // file. The applier has to notice the link itself.
             if (support::can_create_symlinks())
                 fs::create_symlink(t.dir.path() / "nowhere", t.sibling("dunevar.exe", "previous"));
             else  // a plain file where links cannot be made
                 write_file(t.sibling("dunevar.exe", "previous"), "x");
         },
         "an earlier update needs cleanup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation t;
        // Runs before stage(), because the first case changes the release, which is part of the
        // staging folder's name and of the signed manifest.
        c.setup(t);
        t.stage();
        // expect_old_build() doesn't fit here: some cases replace the diagnostics file or leave a
        // working file behind on purpose. Only dunevar.exe is compared.
        const auto before = read_file(t.folder() / "dunevar.exe");
        EXPECT_EQ(t.apply(), c.error);
        EXPECT_EQ(read_file(t.folder() / "dunevar.exe"), before);
        EXPECT_FALSE(fs::exists(t.sibling("dunevar.exe", "next")));
        // Nothing may have been written through the leftover link, which would have created its
        // destination.
        EXPECT_FALSE(fs::exists(t.dir.path() / "nowhere"));
        EXPECT_EQ(read_text(t.log()), "Update failed; keeping previous build: " + c.error + "\n");
        t.expect_restart_of(t.folder() / "dunevar.exe");
    }
}

TEST(Applier, StagedFileThatFailsItsCheckIsNotInstalled) {
    Installation t;
    t.stage();
    auto tampered = t.official_bytes;
    // Flips one bit in a copy, after the manifest was staged. The size stays at 5000 bytes, so
    // only the checksum can tell the difference.
    tampered[100] ^= 1;
    write_file(t.staging() / "official.exe", tampered);
    EXPECT_EQ(t.apply(), "update checksum mismatch");
    t.expect_old_build();
    t.expect_restart_of(t.folder() / "dunevar.exe");
}

TEST(Applier, RefusedJobFilesLeaveNoTraceAndStartNothing) {
    // The setup runs after stage(), so each case starts from a valid job and breaks one thing. An
    // empty path returned means the usual job file; an empty error means that the text is worked
    // out in the loop.
    struct Case {
        const char* name;
        std::function<std::string(Installation&)> setup;  // returns the job path to apply
        std::string error;
    };
    const Case cases[] = {
        {"job outside the cache",
         [](Installation& t) {
             fs::copy_file(t.job_path(), t.dir.path() / "job.json");
             return (t.dir.path() / "job.json").string();
         },
         "update job is outside the update cache"},
        {"staging of another folder",
         [](Installation& t) {
             // The other folder exists inside the cache, so the only thing wrong is that the job
             // file doesn't lie in the staging folder it names.
             const fs::path other = t.settings_folder() / "updates" / "other";
             fs::create_directories(other);
             t.job.staging = other;
             write_file(t.job_path(), *serialize_job(t.job));
             return std::string();
         },
         "update staging folder mismatch"},
        {"manifest not signed by the key",
         [](Installation& t) {
             // Key 9 signs this manifest while the settings hold the public half of key 7, so a
             // well-formed signature still has to be refused.
             t.job.manifest = bytes_of(signed_manifest(SigningKey(9), "{}"));
             write_file(t.job_path(), *serialize_job(t.job));
             return std::string();
         },
         "release signature verification failed: Ed25519 signature does not match the release key"},
        {"job file that is not a job",
         [](Installation& t) {
             // Valid JSON of the wrong shape: the array is read as the job's fields and has one
             // element instead of six.
             write_file(t.job_path(), "[1]");
             return std::string();
         },
         "invalid length 1, expected struct Job with 6 elements"},
        {"missing job file",
         [](Installation& t) { return (t.staging() / "missing.json").string(); },
         "No such file or directory (os error 2)"},
#ifndef _WIN32  // Windows has no FIFOs in the file system
        {"job file that is a FIFO nobody writes to",
         [](Installation& t) {
             // Opening a FIFO for reading normally blocks until a writer appears. The applier must
             // find out what kind of file it is first, or this case would hang.
             fs::remove(t.job_path());
             EXPECT_EQ(mkfifo(t.job_path().c_str(), 0600), 0);
             return std::string();
         },
         ""},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation t;
        t.stage();
        // Has to come before the error text is built, since fs::canonical needs the replaced job
        // file to exist.
        const std::string path = c.setup(t);
        // The FIFO's own path names it, as resolved inside the cache.
        const std::string error =
            c.error.empty() ? fs::canonical(t.job_path()).string() + " is not a regular file" : c.error;
        EXPECT_EQ(t.apply(path), error);
        t.expect_old_build();
        t.expect_no_trace();
    }
}

TEST(Applier, GameThatKeepsRunningStopsTheApplier) {
    Installation t;
    // A real child that outlives the test's short wait stands in for the game.
    const std::string args[] = {"sleep", "30"};
    auto game = platform::spawn_process(process_child_path(), args);
    ASSERT_TRUE(game.ok());
    // Both ids change before stage(), so the folder name and the job agree and the wait is the
    // only thing that can fail.
    t.pid = *game;
    t.job.parent_pid = *game;
    t.stage();
    ApplySettings s = t.settings();
    // Shortens the wait, so the test needn't sit through the default limit.
    s.wait_limit = 20ms;
    auto r = apply_update_job(platform::path_text(t.job_path()), s);
    // Before the assertions, because a failing ASSERT leaves the test at once and the child would
    // keep running.
    stop_process(*game);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().short_form(), "the running game did not exit for its update");
    t.expect_old_build();
    t.expect_no_trace();
}

// Two spellings of a valid job path, one through a folder link and one through "..", must be
// accepted. Comparing the raw text would place them outside the staging folder.
TEST(Applier, JobPathsAreComparedInTheirCanonicalForm) {
    if (support::can_create_symlinks()) {
        Installation t;
        t.stage();
        fs::create_directory_symlink(t.staging(), t.dir.path() / "shortcut");
        EXPECT_EQ(t.apply((t.dir.path() / "shortcut" / "job.json").string()), "ok");
    }

    // A fresh installation, as the first may already have been updated; this half also runs where
    // links can't be made.
    Installation u;
    u.stage();
    EXPECT_EQ(u.apply((u.staging() / ".." / fs::path(u.staging()).filename() / "job.json").string()), "ok");
}

TEST(Applier, ATargetThatIsNotTheGameIsNeverStarted) {
    struct Case {
        const char* name;
        fs::path current;
        const char* error;
    };
    const Case cases[] = {
        {"no folder", "dunevar.exe", "executable has no parent folder"},
        {"relative path", "game/dunevar.exe", "invalid update target"},
        {"not an executable name", "/usr/bin/env", "invalid update target"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation t;
        t.job.current = c.current;
        t.stage();
        EXPECT_EQ(t.apply(), c.error);
        // With such a target there is nothing to restart, yet the log and the marker are still
        // written, as the next checks show.
        EXPECT_TRUE(t.starts.empty());
        EXPECT_EQ(read_text(t.log()), std::string("Update failed; keeping previous build: ") + c.error + "\n");
        EXPECT_EQ(read_text(t.staging() / "complete"), "restarting DUNEVAR");
        t.expect_old_build();
    }

    // A refused release with such a target starts nothing either.
    Installation t;
    // Both the release and the target are bad here; the release is the one reported.
    t.release = 2026101327;
    t.job.current = "/usr/bin/env";
    t.stage();
    EXPECT_EQ(t.apply(), "release is not newer than this build");
    EXPECT_TRUE(t.starts.empty());
}

TEST(Applier, UnwritableLogStopsBeforeMarkerAndRestart) {
    Installation t;
    t.stage();
    // A folder in the log's place makes opening it fail. With neither marker nor restart
    // afterwards, the test fixes the order: log first, then marker, then restart.
    fs::create_directories(t.log());
    EXPECT_EQ(t.apply(), support::os_error_text(support::folder_as_file_code));
    EXPECT_TRUE(t.starts.empty());
    EXPECT_FALSE(fs::exists(t.staging() / "complete"));
}

TEST(Applier, RestartFailureHasItsContext) {
    Installation t;
    t.stage();
    ApplySettings s = t.settings();
    // Replaces only the start hook, so the update runs as usual and the error comes from the
    // restart alone; the applier puts its own context in front of the text.
    s.start = [](const fs::path&, std::span<const std::string>, const fs::path&) -> base::Status {
        return base::fail("No such file or directory (os error 2)");
    };
    auto r = apply_update_job(platform::path_text(t.job_path()), s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().short_form(), "restarting DUNEVAR: No such file or directory (os error 2)");
}

TEST(LaunchApplier, CopiesTheProgramBesideTheJobAndStartsIt) {
    const fs::path program = process_child_path();
    // A bare file name has no folder to put the copy in, so the launch is refused.
    EXPECT_EQ(launch_update_applier("job.json", program).error().short_form(), "missing update folder");

    TempDir dir;
    const fs::path staging = dir.path() / "updates" / "1-2";
    fs::create_directories(staging);
    write_file(dir.path() / "victim", "keep");
    // An older copy that is a link is replaced, not written through; where
    // links cannot be made, an older plain copy is replaced.
    if (support::can_create_symlinks())
        fs::create_symlink(dir.path() / "victim", staging / "apply-update.exe");
    else
        write_file(staging / "apply-update.exe", "old copy");
    auto r = launch_update_applier(staging / "job.json", program);
    ASSERT_TRUE(r.ok()) << r.error().short_form();
    // The link itself must be gone, replaced by a regular copy of the program; the unchanged
    // "victim" below shows that its destination wasn't overwritten.
    EXPECT_FALSE(fs::is_symlink(staging / "apply-update.exe"));
    EXPECT_EQ(read_file(staging / "apply-update.exe"), read_file(program));
    EXPECT_EQ(read_text(dir.path() / "victim"), "keep");

    // Another staging folder: Windows keeps the copy started above while it runs.
    const fs::path other = dir.path() / "updates" / "3-4";
    fs::create_directories(other);
    // The program to copy doesn't exist, so the launch fails with the file system's own error.
    auto missing = launch_update_applier(other / "job.json", dir.path() / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().short_form(), support::file_system_error_text(ENOENT));
}

}  // namespace
