/*
 * Turns float samples into 16-bit stereo WAV files, either whole in memory or piece by piece
 * during the write. Both paths check the length first and share the header and the sample
 * conversion, so equal samples give equal bytes. The header states the final size, so the
 * piecewise path must know its value count before the first sample is made.
 */
#include "export/wav_writer.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/arith.hpp"
#include "platform/file_io.hpp"

namespace dunevar::exports {
namespace {

// Shifts make the byte order independent of the machine: 0x1234 is stored as 34 12.
void put_le16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}

void put_le32(std::uint8_t* at, std::uint32_t v) {
    put_le16(at, static_cast<std::uint16_t>(v));
    put_le16(at + 2, static_cast<std::uint16_t>(v >> 16));
}

// Callers must have passed check_wav_length, or the 32-bit cast would drop high bits. The count is
// of single floats, not stereo frames: 64,000 values give 128,000 data bytes and a RIFF size of
// 128,036.
std::array<std::uint8_t, wav_header_size> wav_header(std::uint64_t values) {
    const std::uint32_t data_size = static_cast<std::uint32_t>(2 * values);
    std::array<std::uint8_t, wav_header_size> header{};
    std::uint8_t* h = header.data();
    std::memcpy(h, "RIFF", 4);
    put_le32(h + 4, 36 + data_size);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_le32(h + 16, 16);
    put_le16(h + 20, 1);                    // integer PCM
    put_le16(h + 22, 2);                    // channels
    put_le32(h + 24, wav_frame_rate);
    put_le32(h + 28, wav_frame_rate * 4);  // bytes per second
    put_le16(h + 32, 4);                    // bytes per frame
    put_le16(h + 34, 16);                   // bits per sample
    std::memcpy(h + 36, "data", 4);
    put_le32(h + 40, data_size);
    return header;
}

// Two bytes a sample at `at`.
void put_samples(std::span<const float> samples, std::uint8_t* at) {
    for (const float x : samples) {
        // The unsigned cast keeps the two's complement bits, so -1 is written as FF FF.
        put_le16(at, static_cast<std::uint16_t>(wav_sample(x)));
        at += 2;
    }
}

}  // namespace

// Full scale gives 32767 and -32767; 0.5 scales to 16383.5 and becomes 16383.
std::int16_t wav_sample(float x) {
    // Only values at or below -32768 / 32767 reach -32768: the scale is 32767 both ways.
    return base::sat_cast<std::int16_t>(x * 32767.0f);
}

base::Status check_wav_length(std::uint64_t values) {
    // The limit comes to 2,147,483,629 values, a little over nine hours of stereo.
    if (values > wav_max_values) return base::fail("{} samples do not fit a WAV file (at most {})", values, wav_max_values);
    return base::ok();
}

base::Result<std::vector<std::uint8_t>> wav_bytes(std::span<const float> samples) {
    TRY_STATUS(check_wav_length(samples.size()));
    std::vector<std::uint8_t> out(wav_header_size + 2 * samples.size());
    const auto header = wav_header(samples.size());
    std::copy(header.begin(), header.end(), out.begin());
    put_samples(samples, out.data() + wav_header_size);
    return out;
}

base::Status write_wav(const std::filesystem::path& path, std::span<const float> samples) {
    TRY_ASSIGN(const std::vector<std::uint8_t> file, wav_bytes(samples));
    return platform::replace_file_atomically(path, file);
}

base::Status write_wav_in_pieces(const std::filesystem::path& path, std::uint64_t values, std::size_t piece,
                                 const std::function<void(std::span<float> samples)>& fill) {
    TRY_STATUS(check_wav_length(values));
    // A piece of zero would never move the loop below forward.
    piece = std::max<std::size_t>(piece, 1);
    return platform::replace_file_atomically(path, [&](platform::OutputFile& file) -> base::Status {
        TRY_STATUS(file.write_all(wav_header(values)));
        // Sized once for the largest piece, and never beyond the whole: 10 values with a piece of
        // 64,000 take 10 floats.
        std::vector<float> samples(static_cast<std::size_t>(std::min<std::uint64_t>(piece, values)));
        std::vector<std::uint8_t> bytes(2 * samples.size());
        for (std::uint64_t at = 0; at < values;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, values - at));
            const std::span<float> part = std::span(samples).first(n);
            // The last piece is cut to what remains. The callback must fill all of its span, since
            // the buffer still holds the samples of the piece before.
            fill(part);
            put_samples(part, bytes.data());
            TRY_STATUS(file.write_all(std::span(bytes).first(2 * n)));
            at += n;
        }
        return base::ok();
    });
}

}  // namespace dunevar::exports
