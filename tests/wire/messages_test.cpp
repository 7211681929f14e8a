/*
 * Pins down the byte form of client and server messages, and which messages are put inside a room
 * envelope before sending. Expected bytes are written out by hand for a few messages, while the
 * full sample lists go through encode, decode and compare. The refusal tests damage a known good
 * encoding or forge one, then check the error text or just the failure. The encode and
 * decode_error helpers turn results into plain buffers and strings, so most tests read as one
 * comparison.
 */
#include "wire/messages.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "samples.hpp"

namespace {

using namespace dunevar::network;
using Buf = std::vector<std::uint8_t>;

// A failed encoding is recorded as a non-fatal failure and yields an empty buffer, so the calling
// test keeps running and its own comparison then fails too.
Buf encode(const auto& message) {
    auto out = encode_message(message);
    EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().short_form());
    return out.ok() ? *out : Buf{};
}

template <class M>
std::string decode_error(const Buf& in) {
    auto r = decode_message<M>(in);
    return r.ok() ? std::string("decoded") : r.error().short_form();
}

TEST(Messages, FixedClientMessages) {
    EXPECT_EQ(encode(ClientMessage(client::Ready{})), Buf{0x01});
    EXPECT_EQ(encode(ClientMessage(client::BrowseRooms{})), Buf{0x18});
    EXPECT_EQ(encode(ClientMessage(client::JoinRoom{1})), (Buf{0x15, 0x01}));

    // Index 5, then 300 as a varint: marker 0xFB and 0x012C with the low byte first. Default
    // controls add three zero floats and three false bools, 12 + 3 = 15 zero bytes.
    Buf drive{0x05, 0xFB, 0x2C, 0x01};
    drive.resize(drive.size() + 15, 0);
    EXPECT_EQ(encode(ClientMessage(client::Drive{300, Controls{}})), drive);
}

template <class M>
void expect_round_trips_at_their_index(const std::vector<M>& messages) {
    // Together with the index check in the loop, this proves that the list holds each alternative
    // exactly once and in order. A new alternative without a sample stops here.
    ASSERT_EQ(messages.size(), std::variant_size_v<M>);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(messages[i].index(), i);
        const Buf bytes = encode(messages[i]);
        // Variant indices here stay far below 251, so the index is always a single leading byte.
        EXPECT_EQ(bytes[0], i);
        auto back = decode_message<M>(bytes);
        ASSERT_TRUE(back.ok()) << back.error().short_form();
        EXPECT_EQ(*back, messages[i]);
    }
}

TEST(Messages, EveryVariantRoundTripsAtItsIndex) {
    expect_round_trips_at_their_index(samples::every_client_message());
    expect_round_trips_at_their_index(samples::every_server_message());
}

TEST(Messages, RefusesUnknownVariantsAndTrailingBytes) {
    // 32 and 13 are the first indices past the last client and server alternatives, so adding a
    // message type changes both the input and the text expected here.
    EXPECT_EQ(decode_error<ClientMessage>({32}), "invalid value: integer `32`, expected variant index 0 <= i < 32");
    EXPECT_EQ(decode_error<ServerMessage>({13}), "invalid value: integer `13`, expected variant index 0 <= i < 13");
    EXPECT_EQ(decode_error<ClientMessage>({}), "unexpected end of input");
    // Ready has no fields, so the message is complete after its index and the second byte is left
    // over.
    EXPECT_EQ(decode_error<ClientMessage>({0x01, 0x00}), "Slice had bytes remaining after deserialization");

    // Item events: a bad index fails the whole message.
    EXPECT_EQ(decode_error<ServerMessage>({0x02, 2, 0, 7, 5}),
              "invalid value: integer `5`, expected variant index 0 <= i < 5");
}

TEST(Messages, BadFieldInsideAKartFailsTheSnapshot) {
    Snapshot s;
    s.karts.push_back(samples::grid_kart());
    const Buf good = encode(ServerMessage(server::Snapshot{s}));
    // 1 + 1 + 1 + 4 + 1 + 1 + 1 = 10. This holds because tick, round and ack are zero here and
    // take one byte each; larger values would move the kart.
    constexpr std::size_t kart = 10;  // index, tick, round, clock, started, ack, count
    // The untouched bytes must decode first, or the refusals below could have some other cause
    // than the changed byte.
    ASSERT_TRUE(decode_message<ServerMessage>(good).ok());
    Buf bad = good;
    bad[kart + 58] = 5;  // ground
    EXPECT_FALSE(decode_message<ServerMessage>(bad).ok());
    bad = good;
    bad[kart + 133] = 2;  // finished
    EXPECT_FALSE(decode_message<ServerMessage>(bad).ok());
}

// An Error message whose text makes the encoding exactly `size` bytes: one
// index byte and a five-byte length.
ServerMessage error_of_size(std::size_t size) { return server::Error{std::string(size - 6, 'x')}; }

TEST(Messages, LimitIsInclusive) {
    auto at = encode_message(error_of_size(MESSAGE_LIMIT));
    // error_of_size counts on a five-byte length, which needs a text of at least 65,536 bytes. The
    // size check below would show a limit too small for that.
    ASSERT_TRUE(at.ok());
    EXPECT_EQ(at->size(), MESSAGE_LIMIT);
    EXPECT_TRUE(decode_message<ServerMessage>(*at).ok());

    auto over = encode_message(error_of_size(MESSAGE_LIMIT + 1));
    ASSERT_FALSE(over.ok());
    // The error carries two layers: message() gives the outer context and root_cause() the reason
    // underneath.
    EXPECT_EQ(over.error().message(), "bounded network message");
    EXPECT_EQ(over.error().root_cause(), "the size limit has been reached");

    // Without a size check ahead of parsing, this input would be reported as having a trailing
    // byte instead.
    Buf big = *at;
    big.push_back(0);
    EXPECT_EQ(decode_error<ServerMessage>(big), "oversized network message");
    big.assign(MESSAGE_LIMIT + 1, 0xFF);  // would fail on its first byte if it were read
    EXPECT_EQ(decode_error<ClientMessage>(big), "oversized network message");
}

// Marker 0xFC is followed by four bytes, low byte first: 0x000F4240 is 1,000,000. Each event sent
// is two bytes, index 0 and a number.
TEST(Messages, ForgedEventCountEndsAtTheEnd) {
    // A million events announced, three sent.
    Buf in{0x02, 0xFC, 0x40, 0x42, 0x0F, 0x00, 0, 1, 0, 2, 0, 3};
    EXPECT_EQ(decode_error<ServerMessage>(in), "unexpected end of input");
}

TEST(RoomWrapping, OutOfARoomBytesGoUnchanged) {
    const Buf drive = encode(ClientMessage(client::Drive{1, Controls{}}));
    EXPECT_EQ(*wrap_for_room(std::nullopt, drive), drive);
    EXPECT_EQ(*wrap_for_room(std::nullopt, Buf{0xFF}), Buf{0xFF});
}

TEST(RoomWrapping, InARoomOnlyRoomRequestsGoUnwrapped) {
    // Item{true} encodes as 06 01. The envelope puts RoomCommand's index 0x19, the room 7 and the
    // payload length 2 in front of it.
    EXPECT_EQ(*wrap_for_room(7, encode(ClientMessage(client::Item{true}))), (Buf{0x19, 0x07, 0x02, 0x06, 0x01}));
    EXPECT_EQ(*wrap_for_room(7, encode(ClientMessage(client::QuickJoin{}))), Buf{0x17});

    const ClientMessage unwrapped[] = {client::HelloRooms{"MARIO", "Racer", false, 7}, client::JoinRoom{2},
                                       client::CreateRoom{}, client::QuickJoin{}, client::BrowseRooms{}};
    for (const ClientMessage& m : unwrapped) {
        SCOPED_TRACE(m.index());
        const Buf bytes = encode(m);
        EXPECT_EQ(*wrap_for_room(7, bytes), bytes);
    }
    for (const ClientMessage& m : samples::every_client_message()) {
        const std::size_t i = m.index();
        // Indices 20 to 24 are the five messages checked just above. The rest must be wrapped,
        // including RoomCommand itself and the later hello messages that also name a room.
        if (i >= 20 && i <= 24) continue;
        SCOPED_TRACE(i);
        const Buf bytes = encode(m);
        // Room 300 does not fit the one-byte varint, so the longer room field is covered as well.
        auto wrapped = decode_message<ClientMessage>(*wrap_for_room(300, bytes));
        ASSERT_TRUE(wrapped.ok());
        EXPECT_EQ(*wrapped, ClientMessage(client::RoomCommand{300, bytes}));
    }
    // Bytes that do not decode are wrapped too; the server refuses them.
    EXPECT_EQ(*wrap_for_room(1, Buf{0xFF}), (Buf{0x19, 0x01, 0x01, 0xFF}));
}

TEST(RoomWrapping, WrappedFormOverTheLimitIsAnError) {
    // The payload alone is exactly at the limit, so the index, room and length added by the
    // envelope are what push it over.
    Buf huge(MESSAGE_LIMIT, 0);
    auto r = wrap_for_room(1, huge);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "bounded network message");
}

}  // namespace
