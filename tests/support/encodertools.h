// Pictures of the formats that Qt cannot write, made by the formats' own
// command-line encoders when the tests run: heif-enc (HEIC, libheif-examples),
// avifenc (AVIF, libavif-bin) and cjxl (JPEG XL, libjxl-tools).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

namespace mozario::test {

// `image` written as a PNG (16 bits a channel for a Format_RGBA64 image, with
// `iccProfile` embedded when given) and run through `program` with
// `arguments`, in which "{in}" and "{out}" stand for the PNG and the file to
// make (named `outputName`). The encoder's file, or an empty array (with the
// reason in `errors`) if it failed.
QByteArray encodeWith(const QString& program, const QStringList& arguments, const QImage& image,
                      const QString& outputName, QString* errors = nullptr, const QByteArray& iccProfile = {});

// The same for a PNG (or any input file the encoder reads) given as bytes.
QByteArray encodeFileWith(const QString& program, const QStringList& arguments, const QByteArray& input,
                          const QString& inputName, const QString& outputName, QString* errors = nullptr);

// Lossless files of `image`: HEIC (see heicLosslessTolerance), AVIF and
// JPEG XL.
QByteArray heicLossless(const QImage& image, QString* errors = nullptr);
QByteArray avifLossless(const QImage& image, QString* errors = nullptr);
QByteArray jxlLossless(const QImage& image, QString* errors = nullptr);

// heif-enc 1.15's "lossless" HEIC (x265 lossless, 4:4:4, RGB matrix) comes
// back up to one step off in a channel.
inline constexpr int kHeicLosslessTolerance = 1;

} // namespace mozario::test
