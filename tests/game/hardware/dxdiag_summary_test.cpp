// Picking the display lines of a DirectX diagnostic report: sections and
// their headings, a report without a display heading, values with colons,
// CRLF line ends, two adapters, and the report file's two encodings.

#include <gtest/gtest.h>

#include "game/hardware/dxdiag.hpp"

namespace {

using namespace dunevar::game::hardware;

// The summaries walk through the report with a switch that headings turn on or off, and keep the
// lines with a known key while it is on. Without any display heading the switch is on from the
// first line, so "Card name: early" is kept until "Diagnostics" turns it off.
TEST(DxdiagSummary, KeepsKeyLinesOfDisplaySectionsOnly) {
    struct Case {
        const char* name;
        std::string report;
        std::string details;
        // Uses a shorter list of keys than the details, so a report can have details and still an
        // empty brief, as in the date case.
        std::string brief;
    };
    // In "sections" the first card name is dropped because a display heading comes later, and the
    // speaker's because "Sound Devices" ends the section. In "other headings", "Render Devices"
    // turns the switch on, "Some Other Heading" changes nothing, "DxDiag Notes" turns it off, so B
    // is lost, and "Display Devices" turns it on again. A line is split at its first colon, so the
    // time 8:00:00 stays whole in the value.
    const Case cases[] = {
        {"sections",
         "System Information\n  Card name: not a display\n-------------\nDisplay Devices\n-------------\n"
         "   Card name: GeForce\n  Manufacturer: NVIDIA\n  Unknown Key: x\n  Driver Version: 31.0\n"
         "Sound Devices\n  Card name: speaker\n  Driver Version: 9\n",
         "Card name: GeForce\nManufacturer: NVIDIA\nDriver Version: 31.0", "Card name: GeForce\nDriver Version: 31.0"},
        {"no display heading: from the first line to a closing heading",
         "Card name: early\nDevice Status: OK\nDiagnostics\nCard name: late\n",
         "Card name: early\nDevice Status: OK", "Card name: early"},
        {"other headings keep the state",
         "Render Devices\nCard name: A\nSome Other Heading\nFeature Levels: 12_1,12_0\nDxDiag Notes\nCard name: B\n"
         "Display Devices\nDriver Model: WDDM 3.0\n",
         "Card name: A\nFeature Levels: 12_1,12_0\nDriver Model: WDDM 3.0",
         "Card name: A\nFeature Levels: 12_1,12_0\nDriver Model: WDDM 3.0"},
        {"colons in values, blanks around key and value",
         "Display Devices\n   Driver Date/Size :  5/22/2023 8:00:00 PM, 1234 bytes  \n",
         "Driver Date/Size: 5/22/2023 8:00:00 PM, 1234 bytes", ""},
        {"CRLF and a last line without a break",
         "Display Devices\r\nCard name: A\r\nDriver Model: WDDM\r\nDevice Problem Code: No Problem",
         "Card name: A\nDriver Model: WDDM\nDevice Problem Code: No Problem",
         "Card name: A\nDriver Model: WDDM\nDevice Problem Code: No Problem"},
        {"two adapters", "Display Devices\nCard name: A\nDriver Version: 1\n\nCard name: B\nDriver Version: 2\n",
         "Card name: A\nDriver Version: 1\nCard name: B\nDriver Version: 2",
         "Card name: A\nDriver Version: 1\nCard name: B\nDriver Version: 2"},
        {"keys are exact", "Display Devices\ncard name: a\nCard Name: b\nCard name x: c\nNo colon here\n", "", ""},
        {"unicode blanks trimmed", "\xE3\x80\x80" "Display Devices\xC2\xA0\nCard name:\xE2\x80\x83Ü GPU\xC2\xA0\n",
         "Card name: Ü GPU", "Card name: Ü GPU"},
        {"empty", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both functions get the raw report; the brief is not made from the details.
        EXPECT_EQ(summarize_dxdiag_details(c.report), c.details);
        EXPECT_EQ(summarize_dxdiag_brief(c.report), c.brief);
    }
}

// Puts all 17 detail keys into one display section and expects each of them in the details, but
// only six in the brief.
TEST(DxdiagSummary, EveryDetailKeyIsKept) {
    const char* keys[] = {"Card name",        "Manufacturer",  "Chip type",           "Device Type",
                          "Display Memory",   "Dedicated Memory", "Shared Memory",    "Driver Name",
                          "Driver Version",   "Driver Date/Size", "Driver Model",     "DDI Version",
                          "Direct3D DDI",     "Feature Levels",   "Device Status",    "Device Problem Code",
                          "Driver Problem Code"};
    // Must follow the order of `keys`, because the kept lines come out in the order of the report.
    const char* brief[] = {"Card name",      "Driver Version",      "Driver Model",
                           "Feature Levels", "Device Problem Code", "Driver Problem Code"};
    std::string report = "Display Devices\n";
    std::string details;
    for (const char* k : keys) {
        report += std::string(k) + ": v\n";
        // The break goes before every line but the first, as in the summaries, so neither text
        // ends with one.
        details += (details.empty() ? "" : "\n") + std::string(k) + ": v";
    }
    std::string expected_brief;
    for (const char* k : brief) expected_brief += (expected_brief.empty() ? "" : "\n") + std::string(k) + ": v";
    EXPECT_EQ(summarize_dxdiag_details(report), details);
    EXPECT_EQ(summarize_dxdiag_brief(report), expected_brief);
}

// Only the two bytes FF FE at the start select UTF-16, low byte first; everything else is read as
// UTF-8. Input that does not decode never fails: the bad part becomes U+FFFD, the bytes EF BF BD,
// and reading goes on after it.
TEST(DxdiagReportFile, Utf16AfterTheMarkElseUtf8) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string text;
    };
    // The bytes DC 00 form the unit 0x00DC, "Ü", which is C3 9C in UTF-8. The unit 0xD800 has no
    // partner and is replaced, yet the "A" after it survives. In the ill-formed case C3 announces
    // a second byte that "B" cannot be, so C3 is replaced and "B" kept. The literals are split
    // before such letters because a hex escape would otherwise swallow them as further digits.
    const Case cases[] = {
        {"utf-16", {0xFF, 0xFE, 'A', 0, 0xDC, 0, 'B', 0}, "A\xC3\x9C" "B"},
        {"utf-16, odd last byte dropped", {0xFF, 0xFE, 'A', 0, 'B'}, "A"},
        {"utf-16, lone surrogate", {0xFF, 0xFE, 0x00, 0xD8, 'A', 0}, "\xEF\xBF\xBD" "A"},
        {"mark alone", {0xFF, 0xFE}, ""},
        {"one byte is not a mark", {0xFF}, "\xEF\xBF\xBD"},
        {"utf-8", {'C', 'a', 'r', 'd', 0xC3, 0x9C}, "Card\xC3\x9C"},
        {"utf-8, ill-formed", {'A', 0xC3, 'B'}, "A\xEF\xBF\xBD" "B"},
        {"empty", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_dxdiag_report(c.bytes), c.text);
    }
}

// A separator is added only when the root does not end in one, so both spellings of a root give
// the same program path.
TEST(DxdiagReportFile, ProgramPathJoinsTheSystemRoot) {
    struct Case {
        const char* root;
        const char* program;
    };
#ifdef _WIN32
    // "System32/dxdiag.exe" is joined as one piece and keeps its forward slash even behind a root
    // written with backslashes.
    const Case cases[] = {
        {"C:\\Windows", "C:\\Windows\\System32/dxdiag.exe"},
        {"C:\\Windows\\", "C:\\Windows\\System32/dxdiag.exe"},
        {"C:/Windows/", "C:/Windows/System32/dxdiag.exe"},
    };
#else
    // Off Windows the join uses the native separator.
    const Case cases[] = {
        {"/win", "/win/System32/dxdiag.exe"},
        {"/win/", "/win/System32/dxdiag.exe"},
    };
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        // Compares strings, because a comparison of paths would not notice which kind of separator
        // was used.
        EXPECT_EQ(dxdiag_program_path(c.root).string(), c.program);
    }
}

}  // namespace
