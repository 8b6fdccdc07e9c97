/*
 * Rejects format settings outside their inclusive ranges before any encoding starts, with a
 * message giving the range and the value.
 */
#include "encoder_settings.h"

#include <stdexcept>
#include <string>

#include "codec_definitions.h"

namespace zavex {

void validateSettings(const EncoderSettings& settings) {
    // The threshold is tested first, so two bad settings report only this one. `threads` is not
    // checked, since compressStream raises 0 to 1.
    if (settings.runThreshold < kMinRunThreshold || settings.runThreshold > kMaxRunThreshold)
        throw std::invalid_argument("run threshold must be " + std::to_string(kMinRunThreshold) + ".." +
                                    std::to_string(kMaxRunThreshold) + ", not " + std::to_string(settings.runThreshold));
    if (settings.blockSize100k < kMinBlockSize100k || settings.blockSize100k > kMaxBlockSize100k)
        throw std::invalid_argument("block size must be " + std::to_string(kMinBlockSize100k) + ".." +
                                    std::to_string(kMaxBlockSize100k) + ", not " + std::to_string(settings.blockSize100k));
}

}  // namespace zavex
