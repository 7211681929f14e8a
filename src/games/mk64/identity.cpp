/*
 * Compares the SHA-1 text already stored in the image, hashing nothing itself, and passes a match
 * through.
 */
#include "games/mk64/identity.hpp"

#include <utility>

namespace dunevar::mk64 {

base::Result<rom::RomImage> check_mk64_rom(rom::RomImage image) {
    if (image.sha1 != mk64_sha1)
        return base::fail("Mario Kart 64 ROM not recognised (SHA-1 {}); the USA release is required", image.sha1);
    return image;
}

}  // namespace dunevar::mk64
