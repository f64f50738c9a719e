// libFuzzer target: any bytes read as an icon, cursor or .icns file by the
// checker of mozario-convert --check: the directory (or the .icns elements)
// and every entry checked, each entry decoded for the preview and --extract
// (each distinct one once, within the pixels one file may take), and the
// report written. The checker must never crash, read outside the bytes or
// throw, whatever the file claims, and its work is bounded however many
// records and elements it holds (libFuzzer's -timeout).
#include "tools/convert/icocheck.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <tuple>

namespace {

// Qt's PNG reader for PNG entries needs an application (offscreen).
QGuiApplication& application()
{
    static int argc = 1;
    static char name[] = "fuzz_icocheck";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    return app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    application();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const mozario::convert::IconCheck check = mozario::convert::checkIconFile(bytes, QStringLiteral("fuzz.ico"));
    // Each distinct entry decoded once, within the file's pixels, as the
    // preview sheet and --extract do.
    std::set<std::tuple<std::uint32_t, std::uint32_t, int>> decoded;
    mozario::convert::PixelBudget budget;
    for (const mozario::convert::CheckedEntry& entry : check.entries) {
        if (!decoded.emplace(entry.offset, entry.length, entry.height).second || !budget.take(entry))
            continue;
        const QImage image = mozario::convert::decodeEntry(bytes, entry);
        if (!image.isNull() && image.format() != QImage::Format_ARGB32)
            std::abort();
    }
    if (check.entries.size() != mozario::convert::checkIconStructure(bytes).entries.size())
        std::abort();
    if (mozario::convert::checkReport(QStringLiteral("fuzz.ico"), check).isEmpty())
        std::abort();
    return 0;
}
