/*
 * Holds the fixed data of the cartridge courses as compile-time tables and lists the names of all
 * courses. Each row of MK64_COURSES refers to the small arrays above it, whose c-number is the
 * row's position, and has empty braces where a course has no such list. build_mk64_course picks a
 * row by course index and passes it to load_rom_course, so the position of a row is its course
 * index and must equal its index field. Names and addresses are tied together only by sharing a
 * row.
 */
#include "games/mk64/catalogue.hpp"

namespace dunevar::mk64 {

namespace {

// Shared by the tinted lists of courses 6, 12, 13, 14 and 18. Courses 2 and 3 give nullopt
// instead, which means that no colour is stated and is a different value from white.
constexpr std::array<std::uint8_t, 3> white{255, 255, 255};

// Mario Raceway
constexpr CollisionList c0_collision[] = {{0x07001140, std::nullopt}, {0x070008E8, std::nullopt}};
// The last two addresses are also the two in c0_collision, so those lists are named in both fields
// of the row. A change to one of them has to be made in both places.
constexpr std::uint32_t c0_extra[] = {0x07003508, 0x07003240, 0x070014A0, 0x07000450, 0x07000240,
                                      0x070000E0, 0x07000160, 0x07001140, 0x070008E8};
// The top byte of a table address is its segment. Most courses keep their section tables in
// segment 9 as here, but 4, 5, 6, 10, 13 and 18 have theirs in segment 6.
constexpr SectionTable c0_sections[] = {{0x090001F0, 68}};
// Choco Mountain
constexpr std::uint32_t c1_cuts[] = {0x07000000, 0x07000098, 0x07000178, 0x07000280, 0x07000340, 0x070003C8};
// None of these addresses occurs in c1_cuts, and the row passes the two arrays in separate fields.
// Course 1 is the only row with cut points.
constexpr std::uint32_t c1_extra[] = {0x07000448, 0x070005D8, 0x07000718, 0x07000828,
                                      0x070008E0, 0x07004608, 0x07005868, 0x07005A70};
constexpr SectionTable c1_sections[] = {{0x09000150, 96}};
// Rurero'v Ezezed
constexpr TintedList c2_tinted[] = {{0x07001350, 50, std::nullopt}};
constexpr std::uint32_t c2_extra[] = {0x07000248, 0x07006A80};
constexpr SectionTable c2_sections[] = {{0x090001D0, 108}};
// Diduvur Ezizizaro
constexpr TintedList c3_tinted[] = {{0x07000878, 128, std::nullopt}};
constexpr std::uint32_t c3_extra[] = {0x07000060, 0x07000540, 0x07000580, 0x07004E60,
                                      0x07005CD0, 0x07006310, 0x070069B0, 0x07007228};
constexpr SectionTable c3_sections[] = {{0x09000170, 100}};
// Yoshi Valley
constexpr SectionTable c4_sections[] = {{0x060183F0, 124}};
// Frappe Snowland
constexpr std::uint32_t c5_extra[] = {0x070065E0};
constexpr SectionTable c5_sections[] = {{0x06007890, 68}};
// Koopa Troopa Beach
constexpr TintedList c6_tinted[] = {
    {0x0700ADE0, 150, white}, {0x0700A540, 150, white}, {0x07009E70, 150, white}, {0x07000358, 150, white}};
// 0x07009E70 is in c6_tinted as well, so this list is named both with a tint and without one.
constexpr std::uint32_t c6_extra[] = {0x070002C0, 0x07009688, 0x07009CC0, 0x07009E70};
// One of two courses with a pair of section tables, the other being 12. The addresses are 0x250
// bytes apart, which is 4 * 148; for course 12 the distance is 0x120, or 4 * 72.
constexpr SectionTable c6_sections[] = {{0x06019328, 148}, {0x06019578, 148}};
// Royal Raceway
constexpr std::uint32_t c7_extra[] = {0x070008A0, 0x070011A8, 0x0700A648, 0x0700B030};
constexpr SectionTable c7_sections[] = {{0x090002C0, 132}};
// Luigi Raceway
constexpr std::uint32_t c8_extra[] = {0x07000068, 0x070000E0, 0x07009EC0};
constexpr SectionTable c8_sections[] = {{0x09000290, 120}};
// Moo Moo Farm
constexpr std::uint32_t c9_extra[] = {0x070010C0, 0x07004DF8, 0x07005410, 0x07005640};
constexpr SectionTable c9_sections[] = {{0x090001D0, 92}};
// Deze'v Iduvuvur
constexpr std::uint32_t c10_extra[] = {0x07000000, 0x07000068, 0x070000D8};
constexpr SectionTable c10_sections[] = {{0x060239A0, 80}};
// Kalimari Desert
constexpr std::uint32_t c11_extra[] = {0x07000270, 0x07000998, 0x07001B18, 0x07001ED8, 0x070071C8, 0x07008330};
constexpr SectionTable c11_sections[] = {{0x090001A0, 80}};
// Sherbet Land
constexpr TintedList c12_tinted[] = {{0x07001EB8, 180, white}, {0x07002308, 150, white}};
constexpr std::uint32_t c12_extra[] = {0x07002B48};
constexpr SectionTable c12_sections[] = {{0x090000B0, 72}, {0x090001D0, 72}};
// Ruroriv Eviv
constexpr TintedList c13_tinted[] = {{0x07002068, 150, white},
                                     {0x07001E18, 150, white},
                                     {0x07001318, 255, std::array<std::uint8_t, 3>{255, 255, 0}},
                                     {0x07001FB8, 150, white}};
constexpr SectionTable c13_sections[] = {{0x060164B8, 48}};
// Zaroz Irerazo
constexpr TintedList c14_tinted[] = {{0x07000C50, 100, white}, {0x07000BD8, 100, white}, {0x07000B60, 100, white},
                                     {0x07000AE8, 100, white}, {0x07000CC8, 100, white}, {0x07000D50, 100, white},
                                     {0x07000DD0, 100, white}, {0x07000E48, 100, white}};
constexpr std::uint32_t c14_extra[] = {0x07000A88, 0x0700A0C8, 0x0700A228};
constexpr SectionTable c14_sections[] = {{0x09000150, 108}};
// Block Fort
constexpr CollisionList c15_collision[] = {{0x070015C0, 1}};
// Skyscraper
constexpr CollisionList c16_collision[] = {{0x07001110, 1}, {0x07000258, 1}};
// Double Deck
constexpr CollisionList c17_collision[] = {{0x07000738, 1}};
// D.K.'s Jungle Parkway
constexpr TintedList c18_tinted[] = {{0x07003FA8, 120, white}};
constexpr std::uint32_t c18_extra[] = {0x070092D8};
constexpr SectionTable c18_sections[] = {{0x06013D20, 104}};
// Big Donut
constexpr CollisionList c19_collision[] = {
    {0x07001018, 6}, {0x07000450, 6}, {0x07000AC0, 6}, {0x07000B58, 6}, {0x07000230, 6}};

// A short name for an empty optional in the rows below. It is not the same as zero: course 13 has
// a real fall height of 0.0f, while course 0 has none. The four battle rows, 15, 16, 17 and 19,
// also have no track sections, and their path offset of 0 goes with that.
constexpr std::nullopt_t none = std::nullopt;

}  // namespace

// Fields: track_sections, fall_height, name, collision_lists, cut_points,
// tinted_lists, extra_lists, section_tables, index, path_offset, battle.
constexpr std::array<Mk64CourseInfo, mk64_rom_course_count> MK64_COURSES{{
    {0x9650, none, "Mario Raceway", c0_collision, {}, {}, c0_extra, c0_sections, 0, 0x57B0, false},
    {0x72D0, -80.0f, "Choco Mountain", {}, c1_cuts, {}, c1_extra, c1_sections, 1, 0x47F0, false},
    {0x93D8, -50.0f, "Rurero'v Ezezed", {}, {}, c2_tinted, c2_extra, c2_sections, 2, 0x51D0, false},
    {0xB458, -80.0f, "Diduvur Ezizizaro", {}, {}, c3_tinted, c3_extra, c3_sections, 3, 0x47F0, false},
    {0x18240, none, "Yoshi Valley", {}, {}, {}, {}, c4_sections, 4, 0xE150, false},
    {0x79A0, -50.0f, "Frappe Snowland", {}, {}, {}, c5_extra, c5_sections, 5, 0x36E8, false},
    {0x18FD8, -10.0f, "Koopa Troopa Beach", {}, {}, c6_tinted, c6_extra, c6_sections, 6, 0xB1A8, false},
    {0xDC28, -60.0f, "Royal Raceway", {}, {}, {}, c7_extra, c7_sections, 7, 0xB828, false},
    {0xFF28, none, "Luigi Raceway", {}, {}, {}, c8_extra, c8_sections, 8, 0xA6D0, false},
    {0x144B8, none, "Moo Moo Farm", {}, {}, {}, c9_extra, c9_sections, 9, 0xEDE8, false},
    {0x23B68, none, "Deze'v Iduvuvur", {}, {}, {}, c10_extra, c10_sections, 10, 0x3D30, false},
    {0x23070, none, "Kalimari Desert", {}, {}, {}, c11_extra, c11_sections, 11, 0x6EC0, false},
    {0x9C20, -18.0f, "Sherbet Land", {}, {}, c12_tinted, c12_extra, c12_sections, 12, 0x4DE8, false},
    {0x16440, 0.0f, "Ruroriv Eviv", {}, {}, c13_tinted, {}, c13_sections, 13, 0x1CF8, false},
    {0xCC38, none, "Zaroz Irerazo", {}, {}, c14_tinted, c14_extra, c14_sections, 14, 0x5908, false},
    {none, none, "Block Fort", c15_collision, {}, {}, {}, {}, 15, 0, true},
    {none, -480.0f, "Skyscraper", c16_collision, {}, {}, {}, {}, 16, 0, true},
    {none, none, "Double Deck", c17_collision, {}, {}, {}, {}, 17, 0, true},
    {0x14338, -475.0f, "D.K.'s Jungle Parkway", {}, {}, c18_tinted, c18_extra, c18_sections, 18, 0x7620, false},
    {none, 100.0f, "Big Donut", c19_collision, {}, {}, {}, {}, 19, 0, true},
}};

// The rows supply names 0 to 19 and the literals 20 to 24. The order has to match the index tests
// in build_mk64_course, because the index is all that links a name to its builder; swapping two
// names would show one course and load another.
std::vector<std::string> mk64_course_names() {
    std::vector<std::string> names;
    names.reserve(mk64_course_count);
    for (const Mk64CourseInfo& c : MK64_COURSES) names.emplace_back(c.name);
    // These five courses have no row in MK64_COURSES, so their names exist only here. A further
    // one needs a name at the end of this list, a larger mk64_course_count and its own branch in
    // build_mk64_course.
    for (const char* own : {"Zidar Eduz Raceway", "Derod Uvez Ultra", "Derod Uvez Sky Circuit",
                            "Derod Uvez Pacific Coast", "Test"}) {
        names.emplace_back(own);
    }
    return names;
}

}  // namespace dunevar::mk64
