/*
 * Converts an update job to JSON text and back, and collects the command-line arguments to pass
 * on. serialize_job and read_job mirror each other: the same six keys, paths as UTF-8 strings and
 * the manifest as an array of byte values, so a change to one needs the same change in the other.
 * Errors come back as results, including exceptions thrown by the path conversions.
 */
#include "update/job.hpp"

#include "base/json.hpp"
#include "platform/files.hpp"
#include "update/manifest.hpp"

namespace dunevar::update {
namespace {

namespace json = base::json;

// The manifest array holds one number per manifest byte, and no other array
// of a job comes near it. Both bounds hold while the text is read, so a job
// file stuffed with numbers fails before its tree is built.
constexpr json::ParseLimits job_limits{
    manifest_limit, "release manifest is too large",
    2 * manifest_limit, "update job file is too large",
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
    // i stands at the first byte of a character on each pass; the lead byte sets how many extra
    // bytes follow and gives the top bits of cp.
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // Leads 0xC0 and 0xC1 could only start overlong forms, so the range begins at 0xC2 and
            // two-byte characters need no check further down.
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Keeps s[i + k] in range: with two bytes left and extra 2, the character is cut off and
        // the text is refused.
        if (s.size() - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 2 to 130 to 8364, which is
            // U+20AC.
            cp = cp << 6 | (cc & 0x3F);
        }
        // E0 80 80 decodes to 0, below 0x800, and is refused as overlong. F4 90 80 80 decodes to
        // 0x110000 and is refused as too large.
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

// A path can fail in two ways, by an exception from the conversion or by text that is not strict
// UTF-8, and both give the same error.
base::Result<std::string> path_text(const std::filesystem::path& p) {
    std::string text;
    try {
        text = platform::path_text(p);
    } catch (const std::exception&) {
        return base::fail("path contains invalid UTF-8 characters");
    }
    if (!valid_utf8(text)) return base::fail("path contains invalid UTF-8 characters");
    return text;
}

base::Result<std::filesystem::path> as_path(const json::Value& v) {
    if (v.kind != json::Value::Kind::String) return json::invalid_type(v, "path string");
    try {
        return platform::path_from_text(v.s);
    } catch (const std::exception&) {
        return base::fail("path contains invalid UTF-8 characters");
    }
}

// Converts the items in order and stops at the first error, so a partial list is never returned.
// An empty array gives an empty vector.
template <typename T>
base::Result<std::vector<T>> as_list(const json::Value& v, base::Result<T> (*as_item)(const json::Value&)) {
    if (v.kind != json::Value::Kind::Array) return json::invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.items.size());
    for (const json::Value& item : v.items) {
        TRY_ASSIGN(T x, as_item(item));
        out.push_back(std::move(x));
    }
    return out;
}

}  // namespace

base::Result<std::string> serialize_job(const Job& job) {
    // The three paths are converted before the writer starts, so a bad path returns its error
    // before any JSON is written.
    TRY_ASSIGN(const std::string current, path_text(job.current));
    TRY_ASSIGN(const std::string working_dir, path_text(job.working_dir));
    TRY_ASSIGN(const std::string staging, path_text(job.staging));
    json::Writer w(0);
    w.begin_object();
    w.key("parent_pid");
    w.u64(job.parent_pid);
    w.key("current");
    w.string(current);
    w.key("working_dir");
    w.string(working_dir);
    w.key("args");
    w.begin_array();
    for (const std::string& a : job.args) w.string(a);
    w.end_array();
    w.key("staging");
    w.string(staging);
    w.key("manifest");
    w.begin_array();
    // Written as numbers because a manifest byte may have any value, which a JSON string could not
    // carry unchanged; the byte for "{" becomes 123.
    for (std::uint8_t b : job.manifest) w.u64(b);
    w.end_array();
    w.end_object();
    return w.take();
}

base::Result<Job> read_job(std::string_view text) {
    static constexpr std::string_view keys[] = {"parent_pid", "current", "working_dir", "args", "staging", "manifest"};
    TRY_ASSIGN(const auto doc, json::parse(text, job_limits));
    // The indexes f[0] to f[5] below follow the order of keys, so a key that is added or moved
    // must be changed in both places.
    TRY_ASSIGN(auto f, json::record_fields(doc, {"Job", keys}));
    Job job;
    TRY_ASSIGN(job.parent_pid, json::as_u32(*f[0]));
    TRY_ASSIGN(job.current, as_path(*f[1]));
    TRY_ASSIGN(job.working_dir, as_path(*f[2]));
    TRY_ASSIGN(job.args, as_list(*f[3], json::as_string));
    TRY_ASSIGN(job.staging, as_path(*f[4]));
    TRY_ASSIGN(job.manifest, as_list(*f[5], json::as_u8));
    return job;
}

// Matches the whole argument, so "--no-update-once=1" is not skipped.
bool skip_no_update_once(std::string_view arg) { return arg == "--no-update-once"; }

std::vector<std::string> collect_forwarded_args(std::span<const std::string> process_args) {
    std::vector<std::string> out;
    // Starts at 1 to leave out the program's own name; an empty list is fine and gives an empty
    // result. {"game", "--no-update-once", "--x"} becomes {"--x"}, and repeated flags are dropped
    // as well.
    for (std::size_t i = 1; i < process_args.size(); ++i)
        if (!skip_no_update_once(process_args[i])) out.push_back(process_args[i]);
    return out;
}

}  // namespace dunevar::update
