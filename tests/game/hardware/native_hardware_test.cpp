// The running system's adapters, registry and DXGI probe. Their content
// depends on the machine (Wine without a display may list no adapter and
// refuse Direct3D 12), so these check the shape of what comes back.

#include <array>
#include <sstream>

#include <gtest/gtest.h>

#include "game/hardware/display_adapters.hpp"
#include "game/hardware/dx12_probe.hpp"
#include "game/hardware/dxdiag.hpp"
#include "platform/process.hpp"
#include "support/scratch_settings.hpp"

namespace {

using namespace dunevar::game::hardware;

// A final newline adds no empty line, and an empty text gives no lines at all, so the sizes below
// count real lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

TEST(NativeHardware, AdapterTextHasTheReportsShape) {
    const std::string text = display_adapter_text(native_display_system());
    // The checks below accept many texts, so the actual one is stored with the test result, where
    // it can be read for the machine in question.
    RecordProperty("adapters", text);
    // A machine without adapters is a valid outcome with its own sentence, which has none of the
    // columns checked below.
    if (text == "No Windows display adapters were enumerated.") return;
    const std::vector<std::string> lines = lines_of(text);
    EXPECT_LE(lines.size(), 32u);
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(line.starts_with("Installed GPU: "));
        EXPECT_TRUE(contains(line, " | Driver: "));
        EXPECT_TRUE(contains(line, " | Date: "));
        EXPECT_TRUE(contains(line, " | Display flags: 0x"));
    }
}

TEST(NativeHardware, RegistryStrings) {
#ifdef _WIN32
    // Every Windows, and Wine, names its version here.
    const auto name = read_registry_string("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "ProductName");
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(name->empty());
    // A missing value under an existing key and a missing key both come back as an empty optional.
    EXPECT_FALSE(read_registry_string("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "NoSuchValue.dunevar"));
    EXPECT_FALSE(read_registry_string("SOFTWARE\\NoSuchKey.dunevar", "ProductName"));
#else
    EXPECT_FALSE(read_registry_string("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "ProductName"));
#endif
}

TEST(NativeHardware, ProbeLinesHaveTheirShapes) {
    const std::string text = probe_dx12_binding_tiers();
    RecordProperty("probe", text);
#ifndef _WIN32
    EXPECT_EQ(text, "DXGI enumeration failed: DXGI is not available on this system");
#else
    if (text.starts_with("DXGI enumeration failed: ") || text == "DXGI reported no graphics adapters.") return;
    const std::vector<std::string> lines = lines_of(text);
    EXPECT_LE(lines.size(), 32u);
    // These are the parts that follow an adapter's name. The name depends on the machine, so each
    // shape is searched for inside the line and not compared from its start.
    const std::array<std::string_view, 4> shapes = {": DX12 binding tier ", ": DX12 device creation failed: ",
                                                    ": DX12 returned no device", ": DX12 capability query failed: "};
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        // A failed description leaves no name to print, so this kind of line is recognised by its
        // Adapter prefix as well.
        bool known = line.starts_with("Adapter ") && contains(line, " description failed: ");
        for (std::string_view shape : shapes) known = known || contains(line, shape);
        EXPECT_TRUE(known);
        // The line about no returned device does not contain this text and is therefore not
        // expected to carry a code.
        if (contains(line, "failed: ")) {
            EXPECT_TRUE(contains(line, "0x"));  // the HRESULT is always written
        }
    }
#endif
}

TEST(NativeHardware, ChildProcessExitCodes) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string status;
        bool success;
    };
#ifdef _WIN32
    const char* shell = "C:\\windows\\system32\\cmd.exe";
    const Case cases[] = {
        {"zero", {"/c", "exit 0"}, "exit code: 0", true},
        {"three", {"/c", "exit 3"}, "exit code: 3", false},
    };
#else
    const char* shell = "/bin/sh";
    // In the signal case $$ is the shell's own process id, so the shell ends itself by signal 15
    // and has no exit code to report.
    const Case cases[] = {
        {"zero", {"-c", "exit 0"}, "exit code: 0", true},
        {"three", {"-c", "exit 3"}, "exit code: 3", false},
        {"signal", {"-c", "kill -15 $$"}, "signal: 15", false},
    };
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = platform::ChildProcess::start(shell, c.args);
        ASSERT_TRUE(child.ok()) << child.error().short_form();
        auto exit = child->wait();
        ASSERT_TRUE(exit.ok());
        EXPECT_EQ(platform::exit_status_text(*exit), c.status);
        EXPECT_EQ(exit->success(), c.success);
        // On POSIX an ended child can be collected only once, and wait has done that already. The
        // status must therefore have been kept for this second question to give the same answer.
        auto again = child->try_wait();  // an ended child stays ended
        ASSERT_TRUE(again.ok());
        ASSERT_TRUE(again->has_value());
        // The first star opens the result, the second the optional inside it, which the two
        // assertions above have checked.
        EXPECT_EQ(platform::exit_status_text(**again), c.status);
        // Terminating a child that has already ended must count as success, not as an error.
        EXPECT_TRUE(child->terminate().ok());
    }
}

TEST(NativeHardware, TerminatedChildEnds) {
#ifdef _WIN32
    // A single percent sign is right for a loop given on the command line; a batch file would need
    // two. The count is high enough to keep the child busy until it is terminated.
    auto child = platform::ChildProcess::start("C:\\windows\\system32\\cmd.exe", std::vector<std::string>{"/c", "for /l %i in (1,1,2000000000) do @rem"});
#else
    // With exec the shell turns into sleep, so terminate hits the sleeping process itself.
    // Otherwise only the shell would end and sleep would be left running.
    auto child = platform::ChildProcess::start("/bin/sh", std::vector<std::string>{"-c", "exec sleep 30"});
#endif
    ASSERT_TRUE(child.ok()) << child.error().short_form();
    auto running = child->try_wait();
    ASSERT_TRUE(running.ok());
    EXPECT_TRUE(child->terminate().ok());
    auto exit = child->wait();
    ASSERT_TRUE(exit.ok());
    // Had sleep run its full 30 seconds it would have exited with 0, so a failure status also
    // shows that the child was cut short.
    EXPECT_FALSE(exit->success());
}

#ifdef _WIN32
// The system's own tool (Wine's answers within a second) into a scratch
// settings folder.
TEST(NativeHardware, DiagnosticToolWritesItsReport) {
    // Must be alive before the tool runs, since the report file is expected in this folder
    // afterwards.
    support::ScratchSettings settings;
    auto text = run_dxdiag_report();
    ASSERT_TRUE(text.ok()) << text.error().short_form();
    EXPECT_FALSE(text->empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(settings.folder() / "graphics-diagnostic.txt"));
}
#endif

TEST(ExitStatus, TextOfEveryKind) {
    struct Case {
        platform::ChildExit exit;
        const char* text;
    };
    // Codes up to 0x7FFFFFFF are written in decimal, and from 0x80000000 on in hexadecimal; the
    // third and fifth rows sit on either side of that border. The second field is the signal, and
    // when it is set the signal is written although the code is 0.
    const Case cases[] = {
        {{0, 0}, "exit code: 0"},
        {{1, 0}, "exit code: 1"},
        {{0x7FFF'FFFF, 0}, "exit code: 2147483647"},
        {{0xC000'0005, 0}, "exit code: 0xc0000005"},
        {{0x8000'0000, 0}, "exit code: 0x80000000"},
        {{0, 9}, "signal: 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::exit_status_text(c.exit), c.text);
    }
}

}  // namespace
