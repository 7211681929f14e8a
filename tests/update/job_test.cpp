/*
 * Fixes the text format of an update job and the rules for reading it back. One sample job is
 * serialized, compared with its exact JSON and read again; tables of hand-written texts then go
 * straight to the reader, each paired with the full error it must give. Size limits, paths that
 * are not Unicode and the filter for forwarded arguments have their own tests.
 */
#include "update/job.hpp"

#include <gtest/gtest.h>

namespace {

using dunevar::update::Job;

Job sample_job() {
    Job job;
    job.parent_pid = 4242;
    job.current = "/opt/DUNEVAR/dunevar.exe";
    // The quotes in the directory name make the writer escape them, and the blank shows that it
    // needs no special care.
    job.working_dir = "/home/p \"q\"";
    job.args = {"--connect", "host:5000"};
    job.staging = "/home/p/.config/dunevar/updates/2026101400-4242";
    // 0 and 255 are the two ends of the byte range; the manifest is written as a list of numbers,
    // not as text.
    job.manifest = {123, 0, 255};
    return job;
}

TEST(Job, WritesCompactJsonInFieldOrderAndReadsItBack) {
    auto text = dunevar::update::serialize_job(sample_job());
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text,
              R"({"parent_pid":4242,"current":"/opt/DUNEVAR/dunevar.exe","working_dir":"/home/p \"q\"",)"
              R"("args":["--connect","host:5000"],"staging":"/home/p/.config/dunevar/updates/2026101400-4242",)"
              R"("manifest":[123,0,255]})");
    auto back = dunevar::update::read_job(*text);
    ASSERT_TRUE(back.ok()) << back.error().short_form();
    EXPECT_EQ(back->parent_pid, 4242u);
    EXPECT_EQ(back->current, sample_job().current);
    EXPECT_EQ(back->working_dir, sample_job().working_dir);
    EXPECT_EQ(back->args, sample_job().args);
    EXPECT_EQ(back->staging, sample_job().staging);
    EXPECT_EQ(back->manifest, sample_job().manifest);

    // The reader also takes the fields by position. Here the fourth is the text "[]" and not a
    // list, and that alone makes the job fail.
    auto array_form = dunevar::update::read_job(R"([1,"/a.exe","/","[]","/s",[]])");
    EXPECT_FALSE(array_form.ok());  // args must be a list
    auto array_ok = dunevar::update::read_job(R"([1,"/a.exe","/",[],"/s",[7]])");
    ASSERT_TRUE(array_ok.ok());
    EXPECT_EQ(array_ok->manifest, std::vector<std::uint8_t>{7});
}

TEST(Job, RefusesBrokenJobFiles) {
    struct Case {
        const char* name;
        const char* text;
        const char* error;
    };
    // The numbers sit one past their type: 256 for a byte and 4294967296, which is 2^32, for the
    // pid. The duplicate row lacks most other fields too, yet the duplicate is what gets reported,
    // so it is noticed before absent fields are.
    const Case cases[] = {
        {"missing manifest", R"({"parent_pid":1,"current":"a","working_dir":"b","args":[],"staging":"c"})",
         "missing field `manifest`"},
        {"duplicate pid", R"({"parent_pid":1,"parent_pid":2})", "duplicate field `parent_pid`"},
        {"short array", R"([1,"a"])", "invalid length 2, expected struct Job with 6 elements"},
        {"text", R"("job")", "invalid type: string \"job\", expected struct Job"},
        {"byte out of range",
         R"({"parent_pid":1,"current":"a","working_dir":"b","args":[],"staging":"c","manifest":[256]})",
         "invalid value: integer `256`, expected u8"},
        {"pid out of range",
         R"({"parent_pid":4294967296,"current":"a","working_dir":"b","args":[],"staging":"c","manifest":[]})",
         "invalid value: integer `4294967296`, expected u32"},
        {"path as number", R"({"parent_pid":1,"current":5,"working_dir":"b","args":[],"staging":"c","manifest":[]})",
         "invalid type: integer `5`, expected path string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = dunevar::update::read_job(c.text);
        // A failed ASSERT leaves the whole test, so the rows after it are not tried in that run.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().short_form(), c.error);
    }
}

// A manifest can be at most 65,536 bytes; a job that writes more numbers is
// refused while it is read, whatever memory its tree would have taken.
TEST(Job, OversizedArraysAreRefusedWhileReading) {
    // The text in extra goes right before the manifest key and must bring its own trailing comma.
    // A count of 2 gives the array [7,7].
    const auto job_with = [](std::size_t manifest_bytes, std::string extra = "") {
        std::string text = R"({"parent_pid":1,"current":"a","working_dir":"b","args":[],"staging":"c",)" + extra +
                           R"("manifest":[)";
        for (std::size_t i = 0; i < manifest_bytes; ++i) text += i == 0 ? "7" : ",7";
        return text + "]}";
    };
    // 3,000 arrays of 50 numbers under a key nobody reads: no array is long.
    std::string fifty = "[1";
    // The string already holds one number, so 49 more make 50. In all, 3,000 times 50 is 150,000
    // numbers, while the manifest beside them has only 100.
    for (int i = 1; i < 50; ++i) fifty += ",1";
    fifty += "]";
    std::string many_small_arrays = R"("x":[)" + fifty;
    for (int i = 1; i < 3000; ++i) many_small_arrays += "," + fifty;
    many_small_arrays += "],";
    struct Case {
        const char* name;
        std::string text;
        const char* error;  // nullptr: read
    };
    // The limit is inclusive: 65,536 numbers are read and 65,537 are not. The last row stays under
    // the manifest limit and gets a different error, so the job as a whole has a bound of its own.
    const Case cases[] = {
        {"largest manifest", job_with(65536), nullptr},
        {"one byte more", job_with(65537), "release manifest is too large"},
        {"two million numbers", job_with(2000000), "release manifest is too large"},
        {"numbers spread over small arrays", job_with(100, many_small_arrays), "update job file is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = dunevar::update::read_job(c.text);
        if (c.error) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().short_form(), c.error);
        } else {
            ASSERT_TRUE(r.ok()) << r.error().short_form();
            EXPECT_EQ(r->manifest.size(), 65536u);
        }
    }
}

TEST(Job, PathsMustBeUnicode) {
    Job job = sample_job();
#ifdef _WIN32
    // Windows paths are UTF-16: a lone surrogate has no UTF-8 form.
    job.working_dir = std::filesystem::path(std::wstring(L"C:\\home\\") + static_cast<wchar_t>(0xD800));
#else
    // The byte 0xFF occurs in no UTF-8 text, but a POSIX path may hold it, so the refusal has to
    // come from the serializer.
    job.working_dir = std::string("/home/\xFF");
#endif
    auto r = dunevar::update::serialize_job(job);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().short_form(), "path contains invalid UTF-8 characters");
}

TEST(Job, ForwardedArgsDropTheProgramAndEveryNoUpdateOnce) {
    const std::vector<std::string> args = {"dunevar.exe", "--no-update-once", "--connect", "x",
                                           "--no-update-once", "--no-update-once=1", "--no-update-oncex"};
    // The program name goes by position and the flag by exact match, wherever and however often it
    // stands. A longer argument that merely starts with the flag is kept.
    EXPECT_EQ(dunevar::update::collect_forwarded_args(args),
              (std::vector<std::string>{"--connect", "x", "--no-update-once=1", "--no-update-oncex"}));
    // An empty list has no program name to drop and must not be read past its end.
    EXPECT_TRUE(dunevar::update::collect_forwarded_args({}).empty());
}

}  // namespace
