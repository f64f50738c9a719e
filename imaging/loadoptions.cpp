/*
 * Compares a picture's pixel count, widened to 64 bits, with the options' threshold.
 */
#include "imaging/loadoptions.h"

namespace mozario::imaging {

bool largeEnoughForBands(QSize stored, const LoadOptions& options) noexcept
{
    return !stored.isEmpty() && qint64{stored.width()} * stored.height() > options.streamAbovePixels;
}

} // namespace mozario::imaging
