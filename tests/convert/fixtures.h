// Pictures for the converter's tests, drawn here and saved into a temporary
// folder, and a way to run the command in-process.
#pragma once

#include "tools/convert/options.h"
#include "tools/convert/run.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/files.h"

namespace mozario::test {

// Larger than 32x32 and than the zoom view (so that every view averages), light
// grey (C0C0C0) background with shapes and a band whose colour changes at
// every pixel.
inline QImage largeFixture()
{
    QImage image(240, 180, QImage::Format_RGB32);
    image.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter painter(&image);
    painter.fillRect(QRect(40, 20, 60, 40), QColor(200, 30, 40));
    painter.fillRect(QRect(150, 70, 70, 50), QColor(20, 60, 220));
    painter.end();
    for (int y = 130; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x, 255 - x, (y - 130) * 5));
    }
    return image;
}

// Smaller than 32x32: the crop view shows the face colour around it.
inline QImage smallFixture()
{
    QImage image(20, 12, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 12, y * 20, (x + y) % 2 ? 0xC0 : 0x30));
    }
    image.setPixel(0, 0, qRgb(0xC0, 0xC0, 0xC0));
    return image;
}

// With alpha: opaque, half-transparent and fully transparent parts.
inline QImage alphaFixture()
{
    QImage image(40, 40, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = x < 10 ? 0 : (x < 25 ? x * 10 : 255);
            image.setPixel(x, y, qRgba(250 - y * 5, 40 + x * 4, 128, alpha));
        }
    }
    return image;
}

inline std::string text(const QString& s)
{
    return s.toStdString();
}

// The names of the files in `dir`.
inline QStringList entries(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

inline QString saveFixture(const QTemporaryDir& dir, const QString& name, const QImage& image)
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return path;
}

inline QString writeBytes(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    writeFile(path, bytes);
    return path;
}

struct RunResult {
    int status = -1;
    QString out;
    QString err;
};

inline RunResult runTool(const QStringList& arguments)
{
    RunResult result;
    QTextStream out(&result.out);
    QTextStream err(&result.err);
    result.status = convert::runConvert(arguments, out, err);
    out.flush();
    err.flush();
    return result;
}

// What every usage error gives: exit status 2, nothing on the output, and on
// the error output the reason and where the help is.
inline void expectUsageError(const RunResult& result, const char* reason)
{
    EXPECT_EQ(result.status, convert::kExitUsage);
    EXPECT_TRUE(result.out.isEmpty()) << text(result.out);
    EXPECT_TRUE(result.err.contains(QString::fromUtf8(reason))) << text(result.err);
    EXPECT_TRUE(result.err.contains("mozario-convert --help")) << text(result.err);
}

} // namespace mozario::test
