/*
 * Encodes test pictures by running command-line encoders and handing back the bytes of the file
 * they write. A QImage is first turned into PNG bytes in memory, which go into a temporary folder
 * as the program's input; the lossless helpers only choose the program and its switches. Each
 * failure comes back as empty bytes, so callers check for emptiness.
 */
#include "tests/support/encodertools.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>

namespace mozario::test {

// `errors` may be null; otherwise it is filled after a successful run too, so text in it does not
// mean failure.
QByteArray encodeFileWith(const QString& program, const QStringList& arguments, const QByteArray& input,
                          const QString& inputName, const QString& outputName, QString* errors)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(inputName);
    const QString out = dir.filePath(outputName);
    QFile file(in);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(input) != input.size()) {
        if (errors != nullptr)
            *errors = QStringLiteral("cannot write ") + in;
        return {};
    }
    // Closing flushes Qt's write buffer, so the encoder finds the whole input on disk.
    file.close();
    QStringList filled;
    // Each argument is a copy because replace() edits in place: "{in}" becomes the full path of
    // `inputName` in the folder, while "-d" passes unchanged.
    for (QString argument : arguments)
        filled.append(argument.replace(QLatin1String("{in}"), in).replace(QLatin1String("{out}"), out));
    QProcess process;
    process.start(program, filled);
    // The exit code means something only after a normal exit, hence the order of the checks.
    const bool ran = process.waitForStarted(10000) && process.waitForFinished(60000)
        && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (errors != nullptr)
        *errors = program + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAllStandardError());
    if (!ran)
        return {};
    QFile result(out);
    if (!result.open(QIODevice::ReadOnly))
        return {};
    return result.readAll();
}

QByteArray encodeWith(const QString& program, const QStringList& arguments, const QImage& image,
                      const QString& outputName, QString* errors, const QByteArray& iccProfile)
{
    // setColorSpace changes this copy, leaving the caller's image untagged.
    QImage tagged = image;
    if (!iccProfile.isEmpty())
        tagged.setColorSpace(QColorSpace::fromIccProfile(iccProfile));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(tagged)) {
        if (errors != nullptr)
            *errors = writer.errorString();
        return {};
    }
    return encodeFileWith(program, arguments, png, QStringLiteral("in.png"), outputName, errors);
}

QByteArray heicLossless(const QImage& image, QString* errors)
{
    // Matrix 0 keeps RGB without conversion to YCbCr, and 4:4:4 keeps every channel at full
    // resolution; otherwise -L alone could still alter pixels.
    return encodeWith(QStringLiteral("heif-enc"),
                      {QStringLiteral("-L"), QStringLiteral("-p"), QStringLiteral("chroma=444"),
                       QStringLiteral("--matrix_coefficients=0"), QStringLiteral("{in}"), QStringLiteral("-o"),
                       QStringLiteral("{out}")},
                      image, QStringLiteral("out.heic"), errors);
}

QByteArray avifLossless(const QImage& image, QString* errors)
{
    return encodeWith(QStringLiteral("avifenc"),
                      {QStringLiteral("-l"), QStringLiteral("{in}"), QStringLiteral("{out}")}, image,
                      QStringLiteral("out.avif"), errors);
}

QByteArray jxlLossless(const QImage& image, QString* errors)
{
    // Distance 0 is cjxl's lossless mode; larger distances are lossy.
    return encodeWith(QStringLiteral("cjxl"),
                      {QStringLiteral("{in}"), QStringLiteral("{out}"), QStringLiteral("-d"), QStringLiteral("0")},
                      image, QStringLiteral("out.jxl"), errors);
}

} // namespace mozario::test
