/*
 * Hashes an install and a release into a point on a 64-bit scale and compares it with the share,
 * using integers only so that no rounding can shift the limit.
 */
#include "signing/rollout.h"

#include <memory>

#include "platform/crypto.h"

bool PlaceFallsBelow(std::uint64_t place, int shareHundredths) {
    // A negative share would become a huge number in the unsigned comparison below.
    if (shareHundredths <= 0) {
        return false;
    }
    // floor(place * 10000 / 2^64) < share, the product taken in two halves.
    const std::uint64_t low = (place & 0xffffffffu) * 10000;
    // The whole product can exceed 64 bits, so the lower half's carry is added here. For place
    // 2^63 the result is 5000: share 5000 leaves it out, 5001 takes it in.
    const std::uint64_t high = (place >> 32) * 10000 + (low >> 32);
    return (high >> 32) < static_cast<std::uint64_t>(shareHundredths);
}

std::uint64_t PlaceOf(std::string_view bytes) {
    std::uint64_t place = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        place = (place << 8) | (i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u);
    }
    return place;
}

bool FallsInRollout(std::string_view installId, std::string_view releaseTime, int shareHundredths) {
    const std::unique_ptr<Sha256> hash = Sha256::Start();
    // Without a hash there is no place, and the install counts as not yet reached.
    if (!hash) {
        return false;
    }
    hash->Add(installId);
    hash->Add(releaseTime);
    const Sha256Digest digest = hash->Finish();
    return PlaceFallsBelow(PlaceOf({reinterpret_cast<const char*>(digest.data()), digest.size()}),
                           shareHundredths);
}
