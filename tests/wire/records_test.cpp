// Wire forms of the kart, race and lobby records.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "samples.hpp"
#include "wire/lobby_records.hpp"
#include "wire/race_records.hpp"
#include "wire_checks.hpp"

namespace {

using namespace dunevar::network;
using namespace wire_checks;

// Byte offsets in a grid kart's 169 bytes.
constexpr std::size_t bool_offsets[] = {0, 57, 68, 69, 122, 123, 133};  // flying .. finished
// These offsets hold while the tag is below 251 and takes one byte. A longer tag leaves its own
// offset alone but shifts the fields behind it.
constexpr std::size_t ground_offset = 58;
constexpr std::size_t tag_offset = 59;

// 169 is the smallest size of the record: no lap times, and each varint small enough for one byte.
TEST(KartSnapshot, GridKartTakes169Bytes) {
    const KartSnapshot k = samples::grid_kart();
    const Buf bytes = encode(k);
    ASSERT_EQ(bytes.size(), 169u);
    EXPECT_EQ(bytes[57], 1);  // grounded
    EXPECT_EQ(bytes[ground_offset], 0);
    EXPECT_EQ(round_trip(k), k);
}

TEST(KartSnapshot, WideVarintsTakeTheirLongForm) {
    KartSnapshot k = samples::grid_kart();
    k.tag = 300;
    const Buf with_tag = encode(k);
    // 300 takes three bytes where the zero tag took one, so the record grows by two.
    ASSERT_EQ(with_tag.size(), 171u);
    // Iterators do not convert to bytes, so these braces pick the range constructor and copy the
    // three bytes from the tag's offset on.
    EXPECT_EQ((Buf{with_tag.begin() + tag_offset, with_tag.begin() + tag_offset + 3}), (Buf{0xFB, 0x2C, 0x01}));
    // 251 is the first value that needs a marker, so node also goes from one byte to three: 171 +
    // 2 = 173.
    k.node = 251;
    EXPECT_EQ(encode(k).size(), 173u);
    EXPECT_EQ(round_trip(k), k);
}

TEST(KartSnapshot, LapTimesKeepTheirOrder) {
    KartSnapshot k = samples::grid_kart();
    k.lap_times = {40.0f, 38.5f, 39.25f, 41.0f, 37.0f, 36.5f, 36.75f, 35.0f};
    k.lap = 8;
    // The list count stays one byte, 8 in place of 0, so only the eight four-byte floats are
    // added: 169 + 32 = 201.
    EXPECT_EQ(encode(k).size(), 169u + 8 * 4);
    EXPECT_EQ(round_trip(k).lap_times, k.lap_times);
    // Five karts cover each ground kind once, both flying and grounded ones, and the finished
    // kart, number 3.
    for (unsigned n = 0; n < 5; ++n) EXPECT_EQ(round_trip(samples::racing_kart(n)), samples::racing_kart(n));
}

TEST(KartSnapshot, RefusesBadBoolsGroundsAndWidths) {
    const Buf good = encode(samples::grid_kart());
    for (std::size_t off : bool_offsets) {
        SCOPED_TRACE(off);
        // Each pass starts from a fresh copy, so a refusal can be traced to the one byte changed
        // in it.
        Buf bad = good;
        bad[off] = 2;
        auto r = decode_value<KartSnapshot>(bad, no_limit);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().short_form(), "invalid u8 while decoding bool, expected 0 or 1, found 2");
    }
    Buf bad = good;
    bad[ground_offset] = 5;
    auto r = decode_value<KartSnapshot>(bad, no_limit);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().short_form(), "invalid value: integer `5`, expected variant index 0 <= i < 5");

    // tag 65,536 in the four-byte form
    bad = good;
    // The old one-byte tag becomes the marker and four payload bytes go in after it. The reader
    // takes the long form and then refuses the value, which is one more than a u16 holds.
    bad[tag_offset] = 0xFC;
    bad.insert(bad.begin() + tag_offset + 1, {0x00, 0x00, 0x01, 0x00});
    r = decode_value<KartSnapshot>(bad, no_limit);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().short_form(), "Invalid u16 65536: you may have a version disagreement?");

    // any value of checks passes
    bad = good;
    // 0xFF would be refused as a varint marker, so its acceptance shows that checks is stored as a
    // raw byte.
    bad[126] = 0xFF;
    EXPECT_TRUE(decode_value<KartSnapshot>(bad, no_limit).ok());

    // Every proper prefix must fail, from the empty one to the one that lacks a single byte: no
    // field at the end may be left out.
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(decode_value<KartSnapshot>(Bytes(good).first(cut), no_limit).ok());
}

// A kart record of the race's shape: the snapshot fields, then its own.
struct TestKart : KartSnapshot {
    std::shared_ptr<int> car;   // stands in for the physics model
    std::optional<float> finish;
};

TEST(KartSnapshot, CopiesBetweenKartsTouchOnlyTheRecordFields) {
    TestKart a;
    // Assigning through the base reference fills the snapshot fields and leaves car and finish as
    // they were.
    static_cast<KartSnapshot&>(a) = samples::racing_kart(3);
    a.finish = 99.0f;
    TestKart b;
    b.car = std::make_shared<int>(7);
    // Four old lap times against the two in the source show that the list is replaced, not
    // appended to or partly overwritten.
    b.lap_times = {1.0f, 2.0f, 3.0f, 4.0f};
    // Keeps the original pointer, so the check below compares identity and not the number behind
    // it.
    const auto model = b.car;

    apply_kart_snapshot(kart_snapshot(a), b);
    EXPECT_EQ(kart_snapshot(b), kart_snapshot(a));
    EXPECT_EQ(b.lap_times, a.lap_times);
    EXPECT_TRUE(b.finished);
    EXPECT_EQ(b.car, model);
    // The source had a finish of 99, which must not come across because it is not part of the
    // snapshot.
    EXPECT_FALSE(b.finish.has_value());
}

TEST(RaceRecords, FixedSizes) {
    EXPECT_EQ(encode(Held{}).size(), 15u);
    // 255 as a varint would need three bytes, so the unchanged size shows that the first two
    // fields are raw bytes.
    EXPECT_EQ(encode(Held{255, 255, -1.0f, 7.5f, true, 0.5f}).size(), 15u);
    EXPECT_EQ(encode(Stats{true, 1, 2, 3, 4}).size(), 17u);
    // The two vectors take 24 bytes and the float 4. The other four fields take one byte each, as
    // 250 is the largest one-byte varint: 24 + 4 + 4 = 32.
    Shot shot{1, shot_kind::Banana{}, {1, 2, 3}, {4, 5, 6}, 7, 0.5f, 250};
    EXPECT_EQ(encode(shot).size(), 32u);
    // Banana is an index alone, while Blue carries a number after its index, hence one byte more.
    shot.kind = shot_kind::Blue{7};
    EXPECT_EQ(encode(shot).size(), 33u);
    EXPECT_EQ(encode(FlightStunt::RollRight), Buf{2});
}

TEST(RaceRecords, EnumPayloads) {
    EXPECT_EQ(encode(ShotKind(shot_kind::Red{300})), (Buf{4, 0xFB, 0x2C, 0x01}));
    EXPECT_EQ(encode(LapRule(lap_rule::Count{7})), (Buf{1, 7}));
    EXPECT_EQ(encode(LapRule(lap_rule::Infinite{})), Buf{2});
    // An empty optional is a single 0. In the next line the tag 1 is followed by the value 4.
    EXPECT_EQ(encode(ItemEvent(item_event::Hit{3, std::nullopt})), (Buf{3, 3, 0}));
    EXPECT_EQ(encode(ItemEvent(item_event::Hit{3, 4})), (Buf{3, 3, 1, 4}));

    // Takes a result of whatever type and gives an empty string if decoding succeeded, which can
    // never match the error text expected below.
    auto error = [](auto r) { return r.ok() ? std::string() : r.error().short_form(); };
    struct Case {
        const char* name;
        std::string error;
        int variants;
    };
    const Case cases[] = {
        {"ShotKind", error(decode_value<ShotKind>(Buf{6}, no_limit)), 6},
        {"ItemEvent", error(decode_value<ItemEvent>(Buf{5}, no_limit)), 5},
        {"FlightStunt", error(decode_value<FlightStunt>(Buf{4}, no_limit)), 4},
        {"StarTarget", error(decode_value<StarTarget>(Buf{5}, no_limit)), 5},
        {"Class", error(decode_value<Class>(Buf{3}, no_limit)), 3},
        {"AiDifficulty", error(decode_value<AiDifficulty>(Buf{4}, no_limit)), 4},
        {"LapRule", error(decode_value<LapRule>(Buf{3}, no_limit)), 3},
    };
    // Each input byte equals the number of alternatives, so it is the first index out of range and
    // fills both places in the message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error, fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}",
                                       c.variants, c.variants));
    }
    // After the index 1 comes the eight-byte form of 4,294,967,296, one more than a u32 can hold.
    EXPECT_FALSE(decode_value<LapRule>(Buf{1, 0xFD, 0, 0, 0, 0, 1, 0, 0, 0}, no_limit).ok());  // Count past u32
}

// The fields before the lists take 1 + 1 + 4 + 1 + 1 = 8 bytes, and each empty list is one zero
// count: 8 + 9 = 17.
TEST(RaceRecords, EmptySnapshotIsAllZeroBytes) {
    // Nine empty lists after tick, round, clock, started and ack.
    EXPECT_EQ(encode(Snapshot{}), Buf(17, 0));
}

TEST(RaceRecords, EightKartSnapshotRoundTrips) {
    const Snapshot s = samples::race_snapshot(8);
    const Snapshot back = round_trip(s);
    EXPECT_EQ(back, s);
    // The sizes show that the equality above compared filled lists and not empty ones.
    EXPECT_EQ(back.karts.size(), 8u);
    EXPECT_EQ(back.finishes.size(), 8u);
    EXPECT_EQ(back.items.size(), 8u);
    EXPECT_EQ(back.humans.size(), 8u);
    EXPECT_EQ(back.active.size(), 8u);
    EXPECT_EQ(back.sides.size(), 8u);
}

TEST(LobbyRecords, ControlsTake15BytesAndKeepOutOfRangeValues) {
    const Controls c{1.0f, 0.0f, -1.0f, false, false, false};
    EXPECT_EQ(encode(c).size(), 15u);
    EXPECT_EQ(round_trip(c), c);
    // Decoding does not clamp: a steer of 1.5 comes back as 1.5, so code that needs a range has to
    // enforce it itself.
    const Controls wide{2.0f, -0.5f, 1.5f, true, true, true};
    EXPECT_EQ(round_trip(wide).steer, 1.5f);
}

TEST(LobbyRecords, OptionsAndConfigOrderTheirFieldsDifferently) {
    // 400.0 is 0x43C80000, sent low byte first as 00 00 C8 43. The two bools come before drift and
    // stunt here but last in RaceConfig, so the layouts cannot be swapped.
    const LobbyOptions o{23, 400.0f, true, false, 1.5f, 2.0f};
    EXPECT_EQ(encode(o), (Buf{23, 0x00, 0x00, 0xC8, 0x43, 1, 0, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0x40}));

    RaceConfig c;
    c.course = 23;
    c.class_ = Class::Cc100;
    c.speed = 400.0f;
    c.drift = 1.5f;
    c.stunt = 2.0f;
    c.ai = true;
    EXPECT_EQ(encode(c),
              (Buf{23, 1, 0, 0x00, 0x00, 0xC8, 0x43, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0x40, 1, 0}));

    Buf bad = encode(c);
    // Byte 1 is the class, right behind the one-byte course. Three classes exist, so 3 is the
    // first bad index.
    bad[1] = 3;
    auto r = decode_value<RaceConfig>(bad, no_limit);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().short_form(), "invalid value: integer `3`, expected variant index 0 <= i < 3");
    EXPECT_EQ(round_trip(samples::race_config()), samples::race_config());
}

TEST(LobbyRecords, LobbyStateStartsWithTheHost) {
    LobbyState s;
    // With no host the optional is just its tag 0. Once set, the tag becomes 1 and the host number
    // follows.
    EXPECT_EQ(encode(s)[0], 0);
    s.host = 3;
    const Buf bytes = encode(s);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 3);
    EXPECT_EQ(round_trip(samples::lobby_state()), samples::lobby_state());

    const RoomInfo room{1, "Public room", 23, 2, true, false};
    EXPECT_EQ(round_trip(room), room);
}

}  // namespace
