/*
 * Collects MIO0 entries into three separate streams (flags, back-references, literals) and joins
 * them behind a header in finish(). The entry calls must come in decode order, because a flag bit
 * is the sole link between an entry and its place in the other two streams. encode_mio0 drives the
 * same writer with a hash-chain search for earlier copies of the bytes at hand.
 */
#include "support/mio0_writer.hpp"

#include <algorithm>
#include <cassert>

#include "base/bytes.hpp"

namespace support {

using base::append_be32;

Mio0Writer& Mio0Writer::literal(std::uint8_t byte) {
    flags_.push_back(true);
    literals_.push_back(byte);
    ++produced_;
    return *this;
}

Mio0Writer& Mio0Writer::literals(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) literal(b);
    return *this;
}

Mio0Writer& Mio0Writer::back_reference(std::uint32_t length, std::uint32_t distance) {
    assert(length >= 3 && length <= 18 && distance >= 1 && distance <= 4096);
    // Length 3 at distance 1 packs to 0x0000 and length 18 at distance 4096 to 0xFFFF, so both
    // fields fill their bits exactly.
    return raw_back_reference(static_cast<std::uint16_t>((length - 3) << 12 | (distance - 1)));
}

Mio0Writer& Mio0Writer::raw_back_reference(std::uint16_t v) {
    flags_.push_back(false);
    refs_.push_back(static_cast<std::uint8_t>(v >> 8));
    refs_.push_back(static_cast<std::uint8_t>(v));
    produced_ += (v >> 12) + 3;
    return *this;
}

std::vector<std::uint8_t> Mio0Writer::finish(const Mio0Layout& layout) const {
    // Rounds up to whole words: 33 entries need 2 flag words, which puts the back-references at 16
    // + 8 = 24.
    const std::size_t flag_words = (flags_.size() + 31) / 32;
    const auto refs_at = static_cast<std::uint32_t>(16 + 4 * flag_words);
    const auto literals_at = static_cast<std::uint32_t>(refs_at + refs_.size());

    std::vector<std::uint8_t> out(layout.magic_text.begin(), layout.magic_text.end());
    // The magic takes exactly four bytes whatever the text's length, so the header fields stay at
    // fixed offsets.
    out.resize(4);
    append_be32(out, layout.size_field.value_or(produced_));
    append_be32(out, layout.refs_offset.value_or(refs_at));
    append_be32(out, layout.literals_offset.value_or(literals_at));
    for (std::size_t w = 0; w < flag_words; ++w) {
        std::uint32_t word = 0;
        for (std::size_t bit = 0; bit < 32; ++bit) {
            const std::size_t i = 32 * w + bit;
            // The first entry takes the top bit. Bits past the last entry stay 0.
            if (i < flags_.size() && flags_[i]) word |= 0x80000000u >> bit;
        }
        append_be32(out, word);
    }
    out.insert(out.end(), refs_.begin(), refs_.end());
    out.insert(out.end(), literals_.begin(), literals_.end());
    return out;
}

std::vector<std::uint8_t> encode_mio0(std::span<const std::uint8_t> plain) {
    constexpr std::size_t window = 4096;
    constexpr std::size_t longest = 18;
    constexpr std::size_t chain_limit = 64;
    constexpr std::uint32_t no_pos = 0xFFFFFFFFu;

    Mio0Writer writer;
    std::vector<std::uint32_t> head(1 << 16, no_pos);
    std::vector<std::uint32_t> prev(plain.size(), no_pos);
    const auto hash = [&](std::size_t i) {
        return (std::uint32_t(plain[i]) << 8 ^ std::uint32_t(plain[i + 1]) << 4 ^ plain[i + 2]) & 0xFFFF;
    };
    // Puts position i at the front of its hash chain. The last two positions have no three bytes
    // to hash and are left out.
    const auto insert = [&](std::size_t i) {
        if (i + 3 > plain.size()) return;
        const std::uint32_t h = hash(i);
        prev[i] = head[h];
        head[h] = static_cast<std::uint32_t>(i);
    };

    std::size_t pos = 0;
    while (pos < plain.size()) {
        std::size_t best_len = 0;
        std::size_t best_dist = 0;
        if (pos + 3 <= plain.size()) {
            const std::size_t max_len = std::min(longest, plain.size() - pos);
            std::uint32_t cand = head[hash(pos)];
            // Chains run from newest to oldest, so the first candidate outside the window ends the
            // search. The step limit bounds the work on repetitive input.
            for (std::size_t steps = 0; cand != no_pos && pos - cand <= window && steps < chain_limit; ++steps) {
                std::size_t len = 0;
                while (len < max_len && plain[cand + len] == plain[pos + len]) ++len;
                // A strict comparison keeps the nearest of equally long matches.
                if (len > best_len) {
                    best_len = len;
                    best_dist = pos - cand;
                    if (len == max_len) break;
                }
                cand = prev[cand];
            }
        }
        if (best_len >= 3) {
            writer.back_reference(static_cast<std::uint32_t>(best_len), static_cast<std::uint32_t>(best_dist));
            // Positions inside the copy are entered too, so later matches can start there.
            for (std::size_t i = 0; i < best_len; ++i) insert(pos + i);
            pos += best_len;
        } else {
            writer.literal(plain[pos]);
            insert(pos);
            ++pos;
        }
    }
    return writer.finish();
}

}  // namespace support
