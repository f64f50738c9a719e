/*
 * Builds a QColorSpace from the colour chunks that libpng has already read into `info`. An ICC
 * profile that Qt accepts wins over an sRGB chunk, and that over a gamma with its primaries; a
 * source that is absent or unusable leaves the choice to the next. With none left, the result is
 * an invalid QColorSpace.
 */
#include "imaging/bands/pngcolorspace.h"

#include <QByteArray>
#include <QPointF>
#include <QString>

#include <limits>
#include <utility>

namespace mozario::imaging::detail {

namespace {

// Where a colour space came from, in the order in which one overrides
// another.
enum class Source { None, Gamma, Srgb, Icc };

QColorSpace fromProfile(png_structp png, png_infop info)
{
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_valid(png, info, PNG_INFO_iCCP) == 0
        || png_get_iCCP(png, info, &name, &compression, &profile, &length) == 0)
        return {};
    QColorSpace space = QColorSpace::fromIccProfile(
        QByteArray(reinterpret_cast<const char*>(profile), static_cast<qsizetype>(length)));
    // A profile without a description of its own takes the chunk's name.
    if (space.isValid() && space.description().isEmpty())
        space.setDescription(QString::fromLatin1(name));
    return space;
}

bool hasSrgbChunk(png_structp png, png_infop info)
{
    int intent = -1;
    return png_get_valid(png, info, PNG_INFO_sRGB) != 0 && png_get_sRGB(png, info, &intent) != 0 && intent >= 0
        && intent <= 3;
}

// The primaries are taken when each of the four points lies in the unit
// square with a y above zero; otherwise sRGB's.
bool validChromaticity(double x, double y)
{
    // The lower bound on y is a float's epsilon, as y is a divisor when such a point is turned
    // into XYZ. A NaN fails the comparisons and is refused.
    return x >= 0.0 && x <= 1.0 && y >= static_cast<double>(std::numeric_limits<float>::epsilon()) && y <= 1.0;
}

QColorSpace fromGamma(png_structp png, png_infop info)
{
    double fileGamma = 0.0;
    if (png_get_valid(png, info, PNG_INFO_gAMA) == 0 || png_get_gAMA(png, info, &fileGamma) == 0)
        return {};
    // Narrowed before the test, so that a value too small for a float is turned down as zero; the
    // form of the test refuses NaN too.
    const auto gamma = static_cast<float>(fileGamma);
    if (!(gamma > 0.0f))
        return {};
    double white[2]{}, red[2]{}, green[2]{}, blue[2]{};
    // One point out of range drops all four, but the gamma stays. The file's exponent is inverted
    // for Qt: 0.45455 becomes about 2.2.
    if (png_get_valid(png, info, PNG_INFO_cHRM) != 0
        && png_get_cHRM(png, info, &white[0], &white[1], &red[0], &red[1], &green[0], &green[1], &blue[0], &blue[1])
            != 0
        && validChromaticity(white[0], white[1]) && validChromaticity(red[0], red[1])
        && validChromaticity(green[0], green[1]) && validChromaticity(blue[0], blue[1]))
        return QColorSpace(QPointF(white[0], white[1]), QPointF(red[0], red[1]), QPointF(green[0], green[1]),
                           QPointF(blue[0], blue[1]), QColorSpace::TransferFunction::Gamma, 1.0f / gamma);
    return QColorSpace(QColorSpace::Primaries::SRgb, QColorSpace::TransferFunction::Gamma, 1.0f / gamma);
}

} // namespace

QColorSpace pngColorSpace(png_structp png, png_infop info)
{
    Source source = Source::None;
    QColorSpace space = fromProfile(png, info);
    if (space.isValid())
        source = Source::Icc;
    // True unless a profile was accepted, as Icc is the only larger value; a profile that Qt
    // refuses leaves None, so this chunk still counts.
    if (source <= Source::Srgb && hasSrgbChunk(png, info)) {
        space = QColorSpace::SRgb;
        source = Source::Srgb;
    }
    if (source <= Source::Gamma) {
        if (QColorSpace gamma = fromGamma(png, info); gamma.isValid()) {
            space = std::move(gamma);
            source = Source::Gamma;
        }
    }
    return source != Source::None && space.isValid() ? space : QColorSpace();
}

} // namespace mozario::imaging::detail
