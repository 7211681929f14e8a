/*
 * Both stream formats share one compressor and one decompressor over zlib, and the four public
 * functions differ only in the window size they pass. Compression is a single deflate call into a
 * buffer sized for the worst case, while decompression grows its output in steps until zlib stops.
 * Each call sets up its own z_stream, so nothing carries over between calls.
 */
#include "support/deflate.hpp"

#include <cassert>

#include <zlib.h>

namespace support {
namespace {

// A negative window size tells zlib to leave out the header and checksum; the magnitude 15 means a
// 32 KiB window in both constants.
constexpr int raw_window = -15;
constexpr int zlib_window = 15;

std::vector<std::uint8_t> compress(std::span<const std::uint8_t> plain, int level, int window_bits) {
    z_stream z{};
    [[maybe_unused]] const int init = deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    assert(init == Z_OK);
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(plain.size())));
    z.next_in = const_cast<Bytef*>(plain.data());
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    [[maybe_unused]] const int done = deflate(&z, Z_FINISH);
    assert(done == Z_STREAM_END);
    // The buffer was sized to an upper bound, so cut it to the bytes written.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> packed, int window_bits) {
    z_stream z{};
    if (inflateInit2(&z, window_bits) != Z_OK) return std::nullopt;
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    std::vector<std::uint8_t> out;
    int status = Z_OK;
    while (status == Z_OK) {
        const std::size_t had = out.size();
        out.resize(had + 65536);
        // The resize may have moved the buffer, so the pointer is taken afresh on each pass.
        z.next_out = out.data() + had;
        z.avail_out = 65536;
        status = inflate(&z, Z_NO_FLUSH);
        out.resize(had + (65536 - z.avail_out));
        if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // input ended before the stream did
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
}

}  // namespace

std::vector<std::uint8_t> deflate_raw(std::span<const std::uint8_t> plain, int level) {
    return compress(plain, level, raw_window);
}

std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> plain, int level) {
    return compress(plain, level, zlib_window);
}

std::optional<std::vector<std::uint8_t>> inflate_raw(std::span<const std::uint8_t> packed) {
    return decompress(packed, raw_window);
}

std::optional<std::vector<std::uint8_t>> zlib_decompress(std::span<const std::uint8_t> packed) {
    return decompress(packed, zlib_window);
}

}  // namespace support
