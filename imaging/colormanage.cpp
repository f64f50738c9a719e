#include "imaging/colormanage.h"
#include "imaging/reasons.h"

#include "imaging/failure.h"

#include <QList>
#include <QPointF>
#include <QRgba64>

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

namespace mozario::imaging {

std::optional<QColorTransform> transformToSrgb(const QColorSpace& space)
{
    if (!space.isValid())
        return std::nullopt; // untagged, or a profile Qt could not read
    const QColorSpace srgb(QColorSpace::SRgb);
    if (space == srgb)
        return std::nullopt;
    QColorTransform transform = space.transformationToColorSpace(srgb);
    if (transform.isIdentity())
        return std::nullopt;
    return transform;
}

namespace {

// 8-bit pixels in sRGB: converted at 16 bits and rounded to 8 bits once, at
// the end (the transform's own 8-bit path rounds on the way and is levels
// off in the dark tones). `image` is Format_ARGB32 or Format_RGB32 and keeps
// its memory, which may be a row of a reader's.
void applyAt16Bits(QImage& image, const QColorTransform& toSrgb)
{
    QImage wide = image.convertToFormat(QImage::Format_RGBA64);
    if (wide.isNull())
        fail(reasons::outOfMemoryForPicture());
    wide.applyColorTransform(toSrgb);
    const QImage narrow = std::move(wide).convertToFormat(image.format());
    if (narrow.isNull())
        fail(reasons::outOfMemoryForPicture());
    const auto rowBytes = static_cast<std::size_t>(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), narrow.constScanLine(y), rowBytes);
}

} // namespace

void applyToSrgb(QImage& image, const QColorTransform& toSrgb)
{
    if (image.isNull())
        return;
    const bool indexed = image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono
        || image.format() == QImage::Format_MonoLSB;
    // The colour table of an indexed image is converted at 16 bits, and Qt
    // works at 16 bits or in floating point for deeper formats. Everything else (grey,
    // 16-bit 565, premultiplied 8-bit, ...) goes through straight ARGB32, so
    // that alpha is neither lost nor multiplied in twice, and is converted
    // at 16 bits.
    if (!indexed && image.depth() <= 32 && image.format() != QImage::Format_ARGB32
        && image.format() != QImage::Format_RGB32) {
        image = std::move(image).convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            fail(reasons::outOfMemoryForPicture());
    }
    if (indexed) {
        QList<QRgb> table = image.colorTable();
        for (QRgb& colour : table)
            colour = toSrgb.map(QRgba64::fromArgb32(colour)).toArgb32();
        image.setColorTable(table);
        return;
    }
    if (image.depth() <= 32) {
        applyAt16Bits(image, toSrgb);
        return;
    }
    image.applyColorTransform(toSrgb);
    if (image.isNull())
        fail(reasons::outOfMemoryForPicture());
}

QImage toSrgb(QImage image)
{
    const QColorSpace space = image.colorSpace();
    if (!space.isValid())
        return image;
    if (const std::optional<QColorTransform> transform = transformToSrgb(space))
        applyToSrgb(image, *transform);
    // sRGB now: as untagged as every other picture.
    image.setColorSpace(QColorSpace());
    return image;
}

namespace {

struct Primaries {
    int code;
    QPointF red, green, blue, white;
};

constexpr QPointF kD65(0.3127, 0.3290);
constexpr QPointF kIlluminantC(0.310, 0.316);

// ITU-T H.273, table 2.
const std::array<Primaries, 10> kPrimaries{{
    {4, {0.67, 0.33}, {0.21, 0.71}, {0.14, 0.08}, kIlluminantC}, // BT.470 M
    {5, {0.64, 0.33}, {0.29, 0.60}, {0.15, 0.06}, kD65}, // BT.470 B/G
    {6, {0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}, kD65}, // BT.601 525
    {7, {0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}, kD65}, // SMPTE 240M
    {8, {0.681, 0.319}, {0.243, 0.692}, {0.145, 0.049}, kIlluminantC}, // generic film
    {9, {0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}, kD65}, // BT.2020
    {10, {1.0, 0.0}, {0.0, 1.0}, {0.0, 0.0}, {1.0 / 3.0, 1.0 / 3.0}}, // CIE XYZ
    {11, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, {0.314, 0.351}}, // DCI-P3
    {12, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, kD65}, // Display P3
    {22, {0.630, 0.340}, {0.295, 0.605}, {0.155, 0.077}, kD65}, // EBU 3213
}};

} // namespace

QColorSpace colorSpaceFromCicp(int primaries, int transfer)
{
    QColorSpace::TransferFunction function = QColorSpace::TransferFunction::SRgb;
    float gamma = 0.0f;
    switch (transfer) {
    case 1:
    case 2:
    case 6:
    case 7:
    case 13:
    case 14:
    case 15:
        break;
    case 4:
        function = QColorSpace::TransferFunction::Gamma;
        gamma = 2.2f;
        break;
    case 5:
        function = QColorSpace::TransferFunction::Gamma;
        gamma = 2.8f;
        break;
    case 8:
        function = QColorSpace::TransferFunction::Linear;
        break;
    default:
        return {};
    }
    if (primaries == 1 || primaries == 2) {
        if (function == QColorSpace::TransferFunction::SRgb)
            return QColorSpace(QColorSpace::SRgb);
        return QColorSpace(QColorSpace::Primaries::SRgb, function, gamma);
    }
    for (const Primaries& p : kPrimaries) {
        if (p.code == primaries)
            return QColorSpace(p.white, p.red, p.green, p.blue, function, gamma);
    }
    return {};
}

} // namespace mozario::imaging
