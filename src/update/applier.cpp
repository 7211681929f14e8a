/*
 * Installs a downloaded release over the game's executables and starts the game again. One entry
 * point copies the running program into the staging folder and spawns that copy with the job's
 * path; the other carries the job out. The job is checked and the old process waited for, then an
 * install is planned, new copies are prepared beside their targets, and renames swap them in.
 * Targets are touched only in that last step, which undoes its own work on failure. The outcome is
 * logged before the game is started, whether or not the install succeeded.
 */
#include "update/applier.hpp"

#include <vector>

#include <fmt/format.h>

#include "base/build_info.hpp"
#include "platform/executable_path.hpp"
#include "platform/file_io.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/settings.hpp"
#include "update/job.hpp"
#include "update/manifest.hpp"
#include "update/staged_executable.hpp"

namespace dunevar::update {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t job_file_limit = 4 << 20;  // far above any real job (a 64 KiB manifest as numbers)

// The asset pointer refers into the Release held by CheckedJob, so that object must outlive the
// items.
struct InstallItem {
    fs::path target;
    fs::path source;
    const Asset* asset;
    fs::path next;      // new copy beside the target
    fs::path previous;  // backup of the target
};

// One entry of the undo list. With backed_up false the target did not exist before, and undoing
// means only removing the new file.
struct InstallRecord {
    fs::path target;
    fs::path previous;
    bool backed_up;
};

// Looks at the entry itself, so a link whose destination is gone still counts as existing.
bool exists_no_follow(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// For cleanup whose failure must not change the result; a file that is already absent is fine.
void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// Component by component, so "updates-old" is not inside "updates".
bool lies_within(const fs::path& inner, const fs::path& outer) {
    // Both paths must be canonical, since ".." and links are not resolved here. Equal paths count
    // as inside; an inner path that ends first does not.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
        if (i == inner.end() || *i != *o) return false;
    return true;
}

std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Fails when the path does not exist, so callers also get an existence check.
base::Result<fs::path> canonical_path(const fs::path& p) {
    std::error_code ec;
    fs::path out = fs::canonical(p, ec);
    if (ec) return platform::io_error(ec);
    return out;
}

base::Result<std::string> read_job_text(const fs::path& path) {
    TRY_ASSIGN(auto file, platform::InputFile::open(path));
    TRY_ASSIGN(const std::uint64_t size, file.size());
    if (size > job_file_limit) return base::fail("update job file is too large");
    std::string text;
    std::vector<std::uint8_t> block(65536);
    for (;;) {
        TRY_ASSIGN(const std::size_t n, file.read(block));
        if (n == 0) break;
        // The limit is checked again while reading, because the file may grow after its size was
        // taken.
        if (text.size() + n > job_file_limit) return base::fail("update job file is too large");
        text.append(reinterpret_cast<const char*>(block.data()), n);
    }
    return text;
}

struct CheckedJob {
    Job job;
    Release release;
};

// Everything before the game has ended; failures here leave no trace.
base::Result<CheckedJob> check_job(std::string_view job_path, const ApplySettings& s) {
    // Both sides are made canonical before they are compared, so a link or ".." in the job path
    // can't make an outside file look as if it were in the cache.
    TRY_ASSIGN(const fs::path updates, canonical_path(s.settings_folder / "updates"));
    TRY_ASSIGN(const fs::path job_file, canonical_path(platform::path_from_text(job_path)));
    if (!lies_within(job_file, updates)) return base::fail("update job is outside the update cache");
    TRY_ASSIGN(const std::string text, read_job_text(job_file));
    TRY_ASSIGN(Job job, read_job(text));
    TRY_ASSIGN(const fs::path staging, canonical_path(job.staging));
    // The staging folder named in the job must be the one the job file lies in; otherwise a job
    // could point at files of another folder.
    if (staging != job_file.parent_path()) return base::fail("update staging folder mismatch");
    TRY_ASSIGN(Release release, verify_release_manifest(job.manifest, s.public_key_hex));

    // Waiting comes after the checks, so a bad job is refused at once. The targets are the game's
    // own executables, so nothing is planned until that process has ended.
    TRY_ASSIGN(const platform::ProcessWait waited, platform::wait_for_process_exit(job.parent_pid, s.wait_limit)
                                                       .context("cannot wait for the running game"));
    if (waited == platform::ProcessWait::StillRunning)
        return base::fail("the running game did not exit for its update");
    return CheckedJob{std::move(job), std::move(release)};
}

// The restart target must at least look like the installed game; a job that
// names anything else is never run.
base::Status check_current(const fs::path& current) {
    if (current.parent_path().empty()) return base::fail("executable has no parent folder");
    if (!current.is_absolute() || ascii_lower(platform::path_text(current.extension())) != ".exe")
        return base::fail("invalid update target");
    return base::ok();
}

// Decides which files are replaced and from what, without changing anything on disk. Build 41
// accepts release 42 and refuses 41.
base::Result<std::vector<InstallItem>> plan_install(const Job& job, const Release& release) {
    if (release.release < base::build_number + 1) return base::fail("release is not newer than this build");
    TRY_STATUS(check_current(job.current));
    const fs::path folder = job.current.parent_path();
    const bool diagnostics_build = ascii_lower(platform::path_text(job.current.filename())).find("diagnostics") != std::string::npos;

    const WindowsRelease& w = release.windows;
    const fs::path official = job.staging / "official.exe";
    // When both assets are the same file, only official.exe is needed in the staging folder and it
    // serves both targets.
    const fs::path diagnostic = same_file(w.diagnostic, w.official) ? official : job.staging / "diagnostic.exe";

    std::vector<InstallItem> items;
    auto add = [&](fs::path target, const fs::path& source, const Asset& asset) {
        // Targets are compared without regard to ASCII case, and the first entry wins. If the game
        // runs as Dunevar.exe, the later dunevar.exe in the same folder is dropped, leaving two
        // items; a game renamed to play.exe gives three.
        const std::string key = ascii_lower(platform::path_text(target));
        for (const InstallItem& i : items)
            if (ascii_lower(platform::path_text(i.target)) == key) return;
        // With parent process 1234, dunevar.exe gets dunevar.exe.dunevar-update-1234.next and the
        // matching .previous. Staying in the target's folder lets the swap be done by renames.
        const std::string token = fmt::format(".dunevar-update-{}", job.parent_pid);
        fs::path next = target;
        next += token + ".next";
        fs::path previous = target;
        previous += token + ".previous";
        items.push_back({std::move(target), source, &asset, std::move(next), std::move(previous)});
    };
    // The running executable is added first, so its own kind of build decides its source even if a
    // fixed name below matches it.
    if (diagnostics_build)
        add(job.current, diagnostic, w.diagnostic);
    else
        add(job.current, official, w.official);
    add(folder / "dunevar.exe", official, w.official);
    add(folder / "DUNEVAR-diagnostics.exe", diagnostic, w.diagnostic);

    for (const InstallItem& item : items) {
        std::error_code ec;
        const auto st = fs::status(item.target, ec);
        // A missing target is accepted and will be created; a folder or other special file is not.
        if (fs::exists(st) && !fs::is_regular_file(st)) return base::fail("update target is not a regular file");
        TRY_STATUS(verify_staged_executable(item.source, *item.asset));
        // Leftovers are refused rather than overwritten, because a .previous file may be the only
        // copy of an old build.
        if (exists_no_follow(item.next) || exists_no_follow(item.previous))
            return base::fail("an earlier update needs cleanup");
    }
    return items;
}

base::Status copy_beside(const InstallItem& item) {
    std::error_code ec;
    // No overwrite: the copy is created afresh and never through a link.
    fs::copy_file(item.source, item.next, fs::copy_options::none, ec);
    if (ec) return platform::io_error(ec);
    // Reopened only to flush the copy to disk before a rename puts it in the place of a working
    // executable.
    TRY_ASSIGN(auto file, platform::OutputFile::open(item.next, platform::OutputFile::Mode::Existing));
    TRY_STATUS(file.sync());
    return file.close();
}

// The copies are verified again after copying, since these are the bytes that will be installed.
// No target has been touched yet, so undoing is just deleting copies.
base::Status prepare(const std::vector<InstallItem>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        base::Status s = copy_beside(items[i]).context("preparing the update beside the executable");
        if (s.ok()) s = verify_staged_executable(items[i].next, *items[i].asset).context("verifying the staged executable");
        if (!s.ok()) {
            // The range includes item i, whose copy may be partly written.
            for (std::size_t k = 0; k <= i; ++k) remove_quietly(items[k].next);
            return s;
        }
    }
    return base::ok();
}

base::Status move_file(const ApplySettings& s, const fs::path& from, const fs::path& to) {
    if (std::error_code ec = s.rename(from, to)) return platform::io_error(ec);
    return base::ok();
}

// Swaps every item in or puts the old files back. Say A is installed and B is backed up, but
// installing B fails: B's backup is renamed back first, then the new A is removed and A's backup
// restored. The first failure is returned.
base::Status swap_in(const std::vector<InstallItem>& items, const ApplySettings& s) {
    std::vector<InstallRecord> records;
    base::Status failure = base::ok();
    for (const InstallItem& item : items) {
        const bool existed = exists_no_follow(item.target);
        if (existed) {
            failure = move_file(s, item.target, item.previous).context("backing up the current executable");
            // Nothing is recorded when the backup fails: the target is still in place and the undo
            // loop must not remove it.
            if (!failure.ok()) break;
        }
        // Recorded before the install rename, so that a failure there still restores the backup
        // just made.
        records.push_back({item.target, item.previous, existed});
        failure = move_file(s, item.next, item.target).context("installing the new executable");
        if (!failure.ok()) break;
    }
    if (failure.ok()) {
        // Backups go only once every item is installed; until then each may be needed for the
        // undo.
        for (const InstallRecord& r : records)
            if (r.backed_up) remove_quietly(r.previous);
        for (const InstallItem& item : items) remove_quietly(item.next);
        return base::ok();
    }
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
        if (exists_no_follow(r->target)) {
            std::error_code ec;
            fs::remove(r->target, ec);
            // A failed undo step stops here and leaves the remaining backups on disk under their
            // .previous names.
            if (ec) return base::Status(platform::io_error(ec)).context("removing an incomplete update");
        }
        if (r->backed_up) {
            base::Status restored = move_file(s, r->previous, r->target).context("restoring the previous executable");
            if (!restored.ok()) return restored;
        }
    }
    for (const InstallItem& item : items) remove_quietly(item.next);
    return failure;
}

base::Status install(const CheckedJob& checked, const ApplySettings& s) {
    TRY_ASSIGN(const std::vector<InstallItem> items, plan_install(checked.job, checked.release));
    TRY_STATUS(prepare(items));
    return swap_in(items, s);
}

// Adds no line break, so the caller's text must end with one.
base::Status append_log_line(const fs::path& settings_folder, const std::string& line) {
    TRY_ASSIGN(auto log, platform::OutputFile::open(settings_folder / "last-update.log", platform::OutputFile::Mode::Append));
    TRY_STATUS(log.write_all(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size())));
    return log.close();
}

}  // namespace

// Supplies the real rename and process start; a caller of the two-argument apply_update_job can
// pass others in their place.
base::Result<ApplySettings> default_apply_settings() {
    ApplySettings s;
    TRY_ASSIGN(s.settings_folder, platform::resolve_settings_folder());
    s.public_key_hex = std::string(release_public_key);
    s.rename = [](const fs::path& from, const fs::path& to) {
        std::error_code ec;
        fs::rename(from, to, ec);
        return ec;
    };
    s.start = [](const fs::path& program, std::span<const std::string> args, const fs::path& working_dir) {
        base::Result<std::uint32_t> pid = platform::spawn_process(program, args, {working_dir, false});
        if (!pid.ok()) return base::Status(pid.take_error());
        return base::ok();
    };
    return s;
}

base::Status apply_update_job(std::string_view job_path) {
    TRY_ASSIGN(const ApplySettings settings, default_apply_settings());
    return apply_update_job(job_path, settings);
}

base::Status apply_update_job(std::string_view job_path, const ApplySettings& s) {
    // A failure here returns before anything is logged or started. An install failure, by
    // contrast, is kept in outcome and carried to the end.
    TRY_ASSIGN(const CheckedJob checked, check_job(job_path, s));
    const Job& job = checked.job;

    const base::Status outcome = install(checked, s);
    const std::string line =
        outcome.ok() ? fmt::format("Installed signed DUNEVAR {} successfully; restarting {}\n", checked.release.version,
                                   platform::path_text(job.current))
                     : fmt::format("Update failed; keeping previous build: {}\n", outcome.error().short_form());
    TRY_STATUS(append_log_line(s.settings_folder, line));

    std::vector<std::string> args = job.args;
    args.push_back("--no-update-once");
    static constexpr std::string_view marker = "restarting DUNEVAR";
    // Written before the start, so the marker is already there when the restarted game runs. It is
    // also written after a failed install.
    TRY_STATUS(platform::replace_file_contents(
        job.staging / "complete", std::span(reinterpret_cast<const std::uint8_t*>(marker.data()), marker.size())));
    // Only a target that passed the checks is started: after a success it
    // holds the verified new build, after a failure the previous one.
    if (check_current(job.current).ok())
        TRY_STATUS(s.start(job.current, args, job.working_dir).context("restarting DUNEVAR"));
    return outcome;
}

base::Status launch_update_applier(const fs::path& job_path) {
    const auto executable = platform::executable_path();
    if (!executable) return base::fail("cannot locate the running executable");
    return launch_update_applier(job_path, *executable);
}

base::Status launch_update_applier(const fs::path& job_path, const fs::path& executable) {
    // A bare file name has no parent path and is refused, since the copy needs a folder to go
    // into.
    const fs::path staging = job_path.parent_path();
    if (staging.empty()) return base::fail("missing update folder");
    const fs::path copy = staging / "apply-update.exe";
    std::error_code ec;
    // Replace an older copy; a link there is removed, never written through.
    if (exists_no_follow(copy) && !fs::remove(copy, ec)) return platform::io_error(ec);
    // The applier runs from this copy, so the process that swaps the installed files is not itself
    // running from one of them.
    fs::copy_file(executable, copy, fs::copy_options::none, ec);
    if (ec) return platform::io_error(ec);
    const std::string args[] = {"--apply-update", platform::path_text(job_path)};
    // Returns as soon as the process is spawned. The applier waits for the job's parent process,
    // so the game has to exit soon after this succeeds.
    TRY_STATUS(platform::spawn_process(copy, args, {{}, true}));
    return base::ok();
}

}  // namespace dunevar::update
