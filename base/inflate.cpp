#include "base/inflate.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <zlib.h>

namespace base {
namespace {

// Owns a zlib inflate state for one stream.
class Inflater {
public:
    explicit Inflater(DeflateWrapper wrapper) {
        ok_ = inflateInit2(&s_, wrapper == DeflateWrapper::Raw ? -MAX_WBITS : MAX_WBITS) == Z_OK;
    }
    ~Inflater() {
        if (ok_) inflateEnd(&s_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool ok() const { return ok_; }
    z_stream& stream() { return s_; }

private:
    z_stream s_{};
    bool ok_ = false;
};

// Output goes through a small buffer that stays in the cache and is
// appended to the result, so the result's memory is written once, never
// zero-filled first.
constexpr std::size_t chunk_size = 64 * 1024;

}  // namespace

Result<std::vector<std::uint8_t>> inflate(std::span<const std::uint8_t> packed, std::size_t limit,
                                          DeflateWrapper wrapper, std::size_t expected_size) {
    Inflater inflater(wrapper);
    if (!inflater.ok()) return fail("cannot start the inflater");
    z_stream& s = inflater.stream();

    std::vector<std::uint8_t> out;
    if (expected_size > 0 && expected_size <= limit) out.reserve(expected_size);
    std::vector<std::uint8_t> chunk(chunk_size);
    std::size_t in_pos = 0;
    for (;;) {
        // One byte of room beyond the limit tells a stream that goes on.
        const std::size_t room = limit < SIZE_MAX ? limit + 1 - out.size() : chunk_size;
        const std::size_t in_left = packed.size() - in_pos;
        s.next_in = const_cast<Bytef*>(packed.data() + in_pos);
        s.avail_in = static_cast<uInt>(std::min<std::size_t>(in_left, UINT_MAX));
        s.next_out = chunk.data();
        s.avail_out = static_cast<uInt>(std::min(room, chunk_size));
        const uInt in_before = s.avail_in;
        const uInt out_before = s.avail_out;
        const int rc = inflate(&s, Z_NO_FLUSH);
        in_pos += in_before - s.avail_in;
        const std::size_t made = out_before - s.avail_out;
        if (out.size() + made > limit) return fail("inflated data exceeds the limit of {} bytes", limit);
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(made));
        if (rc == Z_STREAM_END) break;
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR && s.avail_out != 0) return fail("unexpected end of deflate stream");
        if (rc == Z_BUF_ERROR) continue;
        if (rc == Z_MEM_ERROR) return fail("out of memory while inflating");
        return fail("{}", s.msg ? s.msg : "invalid deflate stream");
    }
    return out;
}

}  // namespace base
