// SVG documents made safe before Qt's renderer reads them
// (imaging/formats/svgdocument.h): an ordinary document comes out as the very
// bytes it came in; every reference that would make the renderer open a file
// is taken out, in whatever form the renderer would take it, and named in a
// note; the limits refuse what would take more than a picture may; SVGZ is
// inflated as the renderer inflates it. And a document read once draws
// every size as a document read afresh for each does.
#include "fixtures.h"

#include "imaging/estimate.h"
#include "imaging/failure.h"
#include "imaging/formats/svgdocument.h"
#include "imaging/vector.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

namespace mozario::imaging {
namespace {

using detail::makeSvgSafe;

const QByteArray kRoot = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                         "width=\"40\" height=\"30\">";

QByteArray svg(const QByteArray& inside, const QByteArray& before = {})
{
    return before + kRoot + inside + "</svg>";
}

QByteArray dataUri(const char* type, const QByteArray& bytes)
{
    return QByteArray("data:") + type + ";base64," + bytes.toBase64();
}

QByteArray greenPng()
{
    return test::encoded(test::filled(4, 3, qRgb(0, 255, 0)), "png");
}

QString failureOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const Failure& failure) {
        return failure.reason();
    }
    return {};
}

struct Kept {
    const char* name;
    QByteArray document;
};

void PrintTo(const Kept& c, std::ostream* out)
{
    *out << c.name;
}

class KeptAsItIs : public ::testing::TestWithParam<Kept> {};

TEST_P(KeptAsItIs, TheSameBytesAndNoNote)
{
    const detail::SvgDocument safe = makeSvgSafe(GetParam().document);
    EXPECT_FALSE(safe.rewritten);
    EXPECT_EQ(safe.xml, GetParam().document);
    EXPECT_TRUE(safe.notes.isEmpty()) << safe.notes.join(u'\n').toStdString();
    EXPECT_EQ(safe.size, QSize(40, 30));
}

INSTANTIATE_TEST_SUITE_P(
    Ordinary, KeptAsItIs,
    ::testing::Values(
        Kept{"Shapes", svg("<rect width=\"20\" height=\"30\" fill=\"#08f\"/><circle cx=\"30\" cy=\"15\" r=\"8\"/>")},
        Kept{"ReferencesInside",
             svg("<defs><linearGradient id=\"a\"><stop offset=\"0\" stop-color=\"red\"/></linearGradient>"
                 "<linearGradient id=\"b\" xlink:href=\"#a\"/><g id=\"g\"><rect width=\"4\" height=\"4\"/></g></defs>"
                 "<use xlink:href=\"#g\" x=\"10\"/><rect width=\"9\" height=\"9\" fill=\"url(#b)\" "
                 "style=\"stroke:url( '#a' )\"/>")},
        Kept{"EmbeddedPicture",
             svg("<image width=\"4\" height=\"3\" xlink:href=\"" + dataUri("image/png", greenPng()) + "\"/>")},
        Kept{"Hyperlink", svg("<a xlink:href=\"https://example.com/\"><rect width=\"4\" height=\"4\"/></a>")},
        Kept{"EntitiesOfADrawingProgram",
             svg("<rect width=\"4\" height=\"4\" fill=\"&c;\"/>",
                 "<?xml version=\"1.0\"?><!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                 "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [<!ENTITY c \"#a0f\">]>\n")},
        Kept{"StyleSheetInside",
             svg("<style type=\"text/css\"><![CDATA[ rect > .a { fill: #f0f; } ]]></style><rect class=\"a\"/>")}),
    [](const ::testing::TestParamInfo<Kept>& param) { return std::string(param.param.name); });

struct Named {
    const char* name;
    QByteArray document;
    QByteArray reference; // as the document writes it
};

void PrintTo(const Named& c, std::ostream* out)
{
    *out << c.name;
}

class TakenOut : public ::testing::TestWithParam<Named> {};

// Taken out and named; what comes out is safe as it is (read again, it
// needs nothing more).
TEST_P(TakenOut, NamedInANoteAndGoneFromTheDocument)
{
    const Named& c = GetParam();
    const detail::SvgDocument safe = makeSvgSafe(c.document);
    EXPECT_TRUE(safe.rewritten);
    EXPECT_FALSE(safe.xml.contains(c.reference)) << safe.xml.toStdString();
    ASSERT_EQ(safe.notes.size(), 1);
    EXPECT_TRUE(safe.notes[0].contains(QString::fromUtf8(c.reference.trimmed()))) << safe.notes[0].toStdString();
    EXPECT_TRUE(safe.xml.contains("fill=\"#0a0\"")) << "the rest of the drawing is kept";
    const detail::SvgDocument again = makeSvgSafe(safe.xml);
    EXPECT_FALSE(again.rewritten);
    EXPECT_TRUE(again.notes.isEmpty()) << again.notes.join(u'\n').toStdString();
}

const QByteArray kKeptRect = "<rect width=\"9\" height=\"9\" fill=\"#0a0\"/>";

INSTANTIATE_TEST_SUITE_P(
    References, TakenOut,
    ::testing::Values(
        Named{"ImageOfAnAbsolutePath", svg(kKeptRect + "<image width=\"4\" height=\"4\" xlink:href=\"/etc/x.png\"/>"),
              "/etc/x.png"},
        Named{"ImageWithBlanksAround", svg(kKeptRect + "<image width=\"4\" height=\"4\" xlink:href=\"  ../x.png \"/>"),
              "../x.png"},
        Named{"ImageUnderAPrefix",
              svg(kKeptRect
                  + "<q:image xmlns:q=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\" "
                    "xlink:href=\"x.png\"/>"),
              "x.png"},
        // Qt's renderer decodes only what starts with "data" in lower case;
        // anything else it opens as a file.
        Named{"DataInCapitals",
              svg(kKeptRect + "<image width=\"4\" height=\"4\" xlink:href=\"DATA:image/png;base64,AAAA\"/>"),
              "DATA:image/png"},
        Named{"NameStartingWithData", svg(kKeptRect + "<image width=\"4\" height=\"4\" xlink:href=\"database.png\"/>"),
              "database.png"},
        Named{"PlainHref", svg(kKeptRect + "<image width=\"4\" height=\"4\" href=\"file:///etc/x.png\"/>"),
              "file:///etc/x.png"},
        Named{"UseOfAnotherDocument", svg(kKeptRect + "<use xlink:href=\"other.svg#a\"/>"), "other.svg#a"},
        Named{"FilterImage",
              svg(kKeptRect + "<filter id=\"f\"><feImage xlink:href=\"http://example.com/x.png\"/></filter>"),
              "http://example.com/x.png"},
        Named{"StyleSheetInstruction", svg(kKeptRect, "<?xml-stylesheet type=\"text/css\" href=\"/tmp/style.css\"?>\n"),
              "/tmp/style.css"},
        // The DTD gives every <image> an href of its own.
        Named{"DefaultAttributeOfTheDtd",
              svg(kKeptRect + "<image width=\"4\" height=\"4\"/>",
                  "<!DOCTYPE svg [<!ATTLIST image xlink:href CDATA \"/etc/from-the-dtd.png\">]>"),
              "/etc/from-the-dtd.png"},
        // An entity that expands to an element (whose attributes can have
        // no prefix there: the reader refuses that).
        Named{"ImageOfAnEntity",
              svg(kKeptRect + "&e;",
                  "<!DOCTYPE svg [<!ENTITY e \"<image width='4' height='4' href='/etc/entity.png'/>\">]>"),
              "/etc/entity.png"},
        // Inside an <svg> of its own, which the renderer reads before it
        // stops at the first </svg>.
        Named{"ImageInANestedSvg",
              svg(kKeptRect + "<svg><image width=\"4\" height=\"4\" xlink:href=\"/etc/nested.png\"/></svg>"),
              "/etc/nested.png"}),
    [](const ::testing::TestParamInfo<Named>& param) { return std::string(param.param.name); });

// An embedded SVG that names a file is made safe in turn, and embedded as
// made.
TEST(SvgDocument, AnEmbeddedSvgIsMadeSafeInTurn)
{
    const QByteArray inner = svg("<rect width=\"4\" height=\"4\" fill=\"#00f\"/>"
                                 "<image width=\"4\" height=\"4\" xlink:href=\"/etc/inner.png\"/>");
    const detail::SvgDocument safe
        = makeSvgSafe(svg("<image width=\"9\" height=\"9\" xlink:href=\"" + dataUri("image/svg+xml", inner) + "\"/>"));
    ASSERT_TRUE(safe.rewritten);
    ASSERT_EQ(safe.notes.size(), 1);
    EXPECT_TRUE(safe.notes[0].contains(QStringLiteral("/etc/inner.png")));
    const qsizetype at = safe.xml.indexOf("base64,");
    ASSERT_GE(at, 0);
    const QByteArray embedded = QByteArray::fromBase64(safe.xml.mid(at + 7, safe.xml.indexOf('"', at) - at - 7));
    EXPECT_TRUE(embedded.contains("fill=\"#00f\"")) << embedded.toStdString();
    EXPECT_FALSE(embedded.contains("/etc/inner.png")) << embedded.toStdString();
    // Its pixels count among the embedded images'.
    EXPECT_EQ(safe.embeddedPixels, 40 * 30);
}

TEST(SvgDocument, EmbeddedSvgsAreFollowedOnlySoDeep)
{
    QByteArray document = svg("<rect width=\"4\" height=\"4\"/>");
    for (int depth = 1; depth <= detail::kMaxSvgNesting; ++depth)
        document = svg("<image width=\"9\" height=\"9\" xlink:href=\"" + dataUri("image/svg+xml", document) + "\"/>");
    const detail::SvgDocument safe = makeSvgSafe(document);
    EXPECT_TRUE(safe.rewritten);
    ASSERT_EQ(safe.notes.size(), 1);
    EXPECT_TRUE(safe.notes[0].contains(QStringLiteral("入れ子が深すぎる"))) << safe.notes[0].toStdString();
}

// Named, not taken out: Qt's renderer reads url() as an id of the document
// and imports no style sheet, so the document stays as it is.
TEST(SvgDocument, OutsideFilesInStylesAreNamedAndLeft)
{
    const QByteArray document = svg("<style>@import \"/etc/imported.css\"; @import url(/etc/other.css);</style>"
                                    "<rect width=\"4\" height=\"4\" fill=\"url(paint.svg#g)\"/>");
    const detail::SvgDocument safe = makeSvgSafe(document);
    EXPECT_FALSE(safe.rewritten);
    EXPECT_EQ(safe.xml, document);
    ASSERT_EQ(safe.notes.size(), 1);
    for (const char* name : {"/etc/imported.css", "/etc/other.css", "paint.svg#g"})
        EXPECT_TRUE(safe.notes[0].contains(QLatin1String(name))) << name << ": " << safe.notes[0].toStdString();
}

// A note shows no character of the document that would move the terminal,
// and names a handful of references with the count of the rest.
TEST(SvgDocument, NotesAreShortAndShowNoControlCharacters)
{
    QByteArray images;
    for (int i = 0; i < 10; ++i)
        images += "<image width=\"4\" height=\"4\" xlink:href=\"&#x85;&#x202E;" + QByteArray::number(i) + ".png\"/>";
    const detail::SvgDocument safe = makeSvgSafe(svg(images));
    ASSERT_EQ(safe.notes.size(), 1);
    EXPECT_FALSE(safe.notes[0].contains(QChar(0x85)));
    EXPECT_FALSE(safe.notes[0].contains(QChar(0x202E)));
    EXPECT_TRUE(safe.notes[0].contains(QStringLiteral("ほか 7 件"))) << safe.notes[0].toStdString();
}

TEST(SvgDocument, AnEmbeddedImageOfUnknownSizeIsLeftOut)
{
    const QByteArray signatureOnly("\x89PNG\r\n\x1a\n", 8);
    const detail::SvgDocument safe = makeSvgSafe(
        svg("<image width=\"4\" height=\"4\" xlink:href=\"" + dataUri("image/png", signatureOnly) + "\"/>"));
    EXPECT_TRUE(safe.rewritten);
    EXPECT_FALSE(safe.xml.contains("base64"));
    ASSERT_EQ(safe.notes.size(), 1);
    EXPECT_TRUE(safe.notes[0].contains(QStringLiteral("大きさを前もって読めない 1 個"))) << safe.notes[0].toStdString();
}

// An icon file's directory may claim a small image over a large PNG: the
// image it holds is what counts.
TEST(SvgDocument, AnEmbeddedIconCountsTheImageItHolds)
{
    const QByteArray png = test::encoded(test::filled(300, 200, qRgb(0, 0, 255)), "png");
    QByteArray icon("\0\0\1\0\1\0" // an icon file of one image
                    "\x10\x10\0\0\1\0\x20\0", // claimed 16 x 16, 32 bits
                    14);
    for (const quint32 value : {static_cast<quint32>(png.size()), quint32{22}})
        for (int shift = 0; shift < 32; shift += 8)
            icon.append(static_cast<char>((value >> shift) & 0xFF));
    icon += png;
    const detail::SvgDocument safe
        = makeSvgSafe(svg("<image width=\"4\" height=\"4\" xlink:href=\"" + dataUri("image/x-icon", icon) + "\"/>"));
    EXPECT_FALSE(safe.rewritten);
    EXPECT_EQ(safe.embeddedPixels, 300 * 200);
}

TEST(SvgDocument, ARootSizePastAnyPictureGivesWayToTheViewBox)
{
    const detail::SvgDocument safe = makeSvgSafe(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1e30\" height=\"30\" viewBox=\"0 0 40 20\"><rect/></svg>");
    EXPECT_TRUE(safe.rewritten);
    EXPECT_FALSE(safe.xml.contains("1e30"));
    EXPECT_TRUE(safe.xml.contains("viewBox=\"0 0 40 20\""));
    EXPECT_EQ(safe.size, QSize(40, 20));
    ASSERT_EQ(safe.notes.size(), 1);
    EXPECT_TRUE(safe.notes[0].contains(QStringLiteral("viewBox の大きさ（40×20）"))) << safe.notes[0].toStdString();
    const VectorDrawing drawing(safe.xml);
    EXPECT_EQ(drawing.naturalSize(), QSize(40, 20));
}

// The size that the estimate and the embedded SVGs are counted by is the
// one Qt's renderer gives the document.
TEST(SvgDocument, TheRootsSizeIsTheRenderersOwn)
{
    for (const char* size : {"width=\"40\" height=\"30\"", "viewBox=\"0 0 31.6 20.4\"",
                             "width=\"1000%\" height=\"50%\" viewBox=\"0 0 40 30\"", "width=\"2cm\" height=\"10mm\"",
                             "width=\"1.5in\" height=\"12pt\"", "width=\"7pc\" height=\"30PX\"",
                             "width=\"3em\" height=\"30\" viewBox=\"0 0 50 60\"", "width=\" 40 px\" height=\"+.3e2\"",
                             "width=\"40.9px\" height=\"30\" viewBox=\"0 0 4 3\""}) {
        SCOPED_TRACE(size);
        const QByteArray document = QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" ") + size + "><rect/></svg>";
        EXPECT_EQ(makeSvgSafe(document).size, VectorDrawing(document).naturalSize());
    }
}

struct Refused {
    const char* name;
    std::function<QByteArray()> document;
    const char* reason; // a part of it
};

void PrintTo(const Refused& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedDocument : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedDocument, WithItsReason)
{
    const QByteArray document = GetParam().document();
    const QString reason = failureOf([&] { makeSvgSafe(document); });
    EXPECT_TRUE(reason.contains(QString::fromUtf8(GetParam().reason))) << reason.toStdString();
}

QByteArray manyElements(qint64 count)
{
    QByteArray groups;
    for (qint64 i = 0; i < count; ++i)
        groups += "<g/>";
    return svg(groups);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, RefusedDocument,
    ::testing::Values(
        Refused{"OneElementTooMany", [] { return manyElements(detail::kMaxSvgElements); }, "要素が多すぎます"},
        Refused{"EmbeddedImagesPastThePixelLimit",
                [] {
                    // Headers alone: 10000 x 10000 twice and once more.
                    const QByteArray image = "<image width=\"4\" height=\"4\" xlink:href=\""
                        + dataUri("image/png", test::pngClaiming(10000, 10000)) + "\"/>";
                    return svg(image + image + image);
                },
                "埋め込まれた画像が大きすぎます"},
        Refused{"EntitiesExpandingPastTheLimit",
                [] {
                    QByteArray references;
                    for (int i = 0; i < 20'000; ++i)
                        references += "&a;";
                    return svg("<text>" + references + "</text>",
                               "<!DOCTYPE svg [<!ENTITY a \"" + QByteArray(4000, 'x') + "\">]>");
                },
                "展開すると 64 MiB を超えます"},
        Refused{"WidthPastAnyPictureWithoutAViewBox",
                [] { return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1e30\" height=\"9\"/>"); },
                "SVG の大きさ（1e30×9）が大きすぎます"},
        Refused{"ViewBoxPastAnyPicture",
                [] { return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1e30 4\"/>"); },
                "SVG の大きさ（viewBox 0 0 1e30 4）が大きすぎます"},
        // The renderer would read what comes before the fault (and open what
        // it names) before it refuses the document.
        Refused{"NoXmlBeforeTheFirstEnd",
                [] { return svg("<image width=\"4\" height=\"4\" xlink:href=\"/etc/x.png\"/><rect"); },
                "画像を読めません"}),
    [](const ::testing::TestParamInfo<Refused>& param) { return std::string(param.param.name); });

TEST(SvgDocument, ElementsUpToTheLimitAreRead)
{
    EXPECT_EQ(makeSvgSafe(manyElements(detail::kMaxSvgElements - 1)).elements, detail::kMaxSvgElements);
}

QByteArray gzipped(const QByteArray& bytes)
{
    const QByteArray zlib = qCompress(bytes, 9);
    QByteArray member("\x1F\x8B\x08\0\0\0\0\0\0\x03", 10);
    member += zlib.mid(6, zlib.size() - 10);
    const quint32 crc = static_cast<quint32>(
        ::crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), static_cast<uInt>(bytes.size())));
    for (const quint32 value : {crc, static_cast<quint32>(bytes.size())})
        for (int shift = 0; shift < 32; shift += 8)
            member.append(static_cast<char>((value >> shift) & 0xFF));
    return member;
}

QByteArray readXml(const QByteArray& file, bool compressed)
{
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    return detail::readSvgXml(buffer, compressed);
}

TEST(SvgXml, InflatedAsQtsRendererInflatesIt)
{
    const QByteArray document = svg("<rect width=\"4\" height=\"4\"/>");
    EXPECT_EQ(readXml(gzipped(document), true), document);
    // Members one after another.
    EXPECT_EQ(readXml(gzipped(document.left(20)) + gzipped(document.mid(20)), true), document);
    // A stream cut short, as far as it goes.
    const QByteArray cut = gzipped(document).chopped(8);
    EXPECT_EQ(readXml(cut, true), document);
    // Not gzip after a member, and no SVG at its start.
    EXPECT_TRUE(
        failureOf([&] { readXml(gzipped(document) + "garbage", true); }).contains(QStringLiteral("画像を読めません")));
    EXPECT_TRUE(
        failureOf([&] { readXml(gzipped("not an svg at all"), true); }).contains(QStringLiteral("画像を読めません")));
    // An SVG file is its own bytes, and so is an SVGZ file that is no gzip.
    EXPECT_EQ(readXml(document, false), document);
    EXPECT_EQ(readXml(document, true), document);
}

TEST(SvgXml, NoMoreThanTheLimit)
{
    const QByteArray past = svg(QByteArray(detail::kMaxSvgBytes, ' '));
    EXPECT_TRUE(failureOf([&] { readXml(past, false); }).contains(QStringLiteral("SVG ファイルが大きすぎます")));
    EXPECT_TRUE(
        failureOf([&] { readXml(gzipped(past), true); }).contains(QStringLiteral("展開すると 64 MiB を超えます")));
    const QByteArray within = svg(QByteArray(detail::kMaxSvgBytes - 200, ' '));
    EXPECT_EQ(readXml(gzipped(within), true).size(), within.size());
}

// The renderer kept by a picture draws every size as a renderer read for
// that size alone, in whatever order the sizes come.
TEST(VectorDrawing, DrawsEachSizeAsAFreshReading)
{
    const QByteArray document = svg(
        "<defs><linearGradient id=\"a\"><stop offset=\"0\" stop-color=\"red\"/><stop offset=\"1\" "
        "stop-color=\"blue\" stop-opacity=\"0.4\"/></linearGradient></defs>"
        "<g opacity=\"0.7\"><rect width=\"30\" height=\"20\" fill=\"url(#a)\"/><circle cx=\"25\" cy=\"15\" r=\"9\" "
        "fill=\"#0c0\" stroke=\"#000\" stroke-dasharray=\"2 1\"/></g><text x=\"2\" y=\"28\" font-size=\"9\">Ab</text>"
        "<image x=\"30\" width=\"8\" height=\"6\" xlink:href=\""
        + dataUri("image/png", greenPng()) + "\"/>");
    const std::vector<int> sides = {256, 16, 48, 16, 32};
    const VectorDrawing kept(document);
    const QImage natural = kept.renderNatural();
    ASSERT_EQ(natural.size(), QSize(40, 30));
    EXPECT_EQ(natural, VectorDrawing(document).renderNatural());
    for (const int side : sides) {
        SCOPED_TRACE(side);
        const QRectF bounds(-1.5, 0.25, side * 1.1, side * 0.8);
        const QImage drawn = kept.render(QSize(side, side), bounds);
        EXPECT_EQ(drawn, VectorDrawing(document).render(QSize(side, side), bounds));
    }
}

// The estimate reads the embedded images' sizes as the loader does, before
// any is decoded: a picture of few pixels that embeds a large one costs its
// embedded pixels.
TEST(EstimateSvg, CountsTheEmbeddedImages)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.svg"));
    const QString embedding = dir.filePath(QStringLiteral("embedding.svg"));
    const QString past = dir.filePath(QStringLiteral("past.svg"));
    ASSERT_TRUE(test::writeFile(plain, svg("<rect width=\"4\" height=\"4\"/>")));
    const QByteArray large = "<image width=\"4\" height=\"4\" xlink:href=\""
        + dataUri("image/png", test::pngClaiming(5000, 4000)) + "\"/>";
    ASSERT_TRUE(test::writeFile(embedding, svg(large)));
    ASSERT_TRUE(test::writeFile(
        past, svg(large + large + large + large + large + large + large + large + large + large + large)));
    const LoadOptions options;
    const PeakEstimate small = estimatePeak(plain, options);
    const PeakEstimate costly = estimatePeak(embedding, options);
    EXPECT_EQ(small.size, QSize(40, 30));
    EXPECT_EQ(costly.size, QSize(40, 30));
    EXPECT_GE(costly.bytes - small.bytes, qint64{5000} * 4000 * 8);
    // Past the limit, the loader refuses it before it holds anything.
    EXPECT_EQ(estimatePeak(past, options).bytes, kPeakBaseBytes);
}

} // namespace
} // namespace mozario::imaging
