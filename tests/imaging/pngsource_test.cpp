// A PNG file read for libpng through blocks read ahead: the bytes come as
// the file has them, in reads of any size, and a wrong CRC in a critical
// chunk shows once the chunk's last byte has been given, not before, and
// never in an ancillary chunk.
#include "fixtures.h"

#include "imaging/bands/pngsource.h"

#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace mozario::imaging::detail {
namespace {

// A picture whose PNG takes about 2.6 MB: ten of the source's blocks.
QImage noise(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    std::uint32_t state = 12345;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            row[x] = state | 0xFF000000u;
        }
    }
    return image;
}

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(QImageWriter(&buffer, "png").write(image));
    return bytes;
}

// Where the first critical chunk with a wrong CRC ends, by the tests' own
// walk of the chunks.
std::uint64_t firstBadCriticalEnd(const QByteArray& png, const std::vector<int>& broken)
{
    const QList<test::PngChunkAt> chunks = test::pngChunksOf(png);
    for (int i = 0; i < chunks.size(); ++i) {
        const bool critical = (chunks[i].type.at(0) & 0x20) == 0;
        if (critical && std::find(broken.begin(), broken.end(), i) != broken.end())
            return static_cast<std::uint64_t>(chunks[i].end);
    }
    return PngChunkCheck::kNone;
}

// A chunk by its type and which of that type it is (-1: the last).
struct ChunkOf {
    const char* type;
    int occurrence = 0;
};

struct CrcCase {
    std::string name;
    std::vector<ChunkOf> broken; // the chunks whose CRC is made wrong
};

std::ostream& operator<<(std::ostream& out, const CrcCase& c)
{
    return out << c.name;
}

// IHDR, two ancillary chunks, IDATs of 1000 bytes, a tEXt after them, IEND.
QByteArray chunked()
{
    QByteArray png
        = test::pngWithChunks(noise(40, 30), {{"gAMA", QByteArray::fromHex("0000b18f")}, {"zzZZ", QByteArray()}});
    return test::pngRechunked(png, 1000, {{"tEXt", QByteArray("Comment\0x", 9)}});
}

QByteArray broken(const std::vector<ChunkOf>& chunks, std::vector<int>* resolved)
{
    QByteArray png = chunked();
    for (const ChunkOf& chunk : chunks) {
        const int at = test::pngChunkIndex(png, chunk.type, chunk.occurrence);
        EXPECT_GE(at, 0) << chunk.type << " " << chunk.occurrence;
        resolved->push_back(at);
        png = test::withBadCrc(png, at);
    }
    return png;
}

class ChunkCheck : public ::testing::TestWithParam<CrcCase> {};

TEST_P(ChunkCheck, FindsTheFirstWrongCriticalCrcInPiecesOfAnySize)
{
    std::vector<int> indices;
    const QByteArray png = broken(GetParam().broken, &indices);
    const std::uint64_t expected = firstBadCriticalEnd(png, indices);
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{1000}, static_cast<std::size_t>(png.size())}) {
        PngChunkCheck check;
        const auto* bytes = reinterpret_cast<const unsigned char*>(png.constData());
        for (std::size_t at = 0; at < static_cast<std::size_t>(png.size()); at += piece)
            check.feed(bytes + at, std::min(piece, static_cast<std::size_t>(png.size()) - at));
        EXPECT_EQ(check.firstBadEnd(), expected) << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ChunkCheck,
                         ::testing::Values(CrcCase{"all_right", {}}, CrcCase{"header", {{"IHDR"}}},
                                           CrcCase{"ancillary_before_the_data", {{"gAMA"}}},
                                           CrcCase{"empty_ancillary", {{"zzZZ"}}}, CrcCase{"first_idat", {{"IDAT"}}},
                                           CrcCase{"fourth_and_second_idat", {{"IDAT", 3}, {"IDAT", 1}}},
                                           CrcCase{"last_idat", {{"IDAT", -1}}},
                                           CrcCase{"ancillary_after_the_data", {{"tEXt"}}},
                                           CrcCase{"ancillary_after_the_data_and_the_end", {{"tEXt"}, {"IEND"}}},
                                           CrcCase{"the_end", {{"IEND"}}}),
                         [](const ::testing::TestParamInfo<CrcCase>& param) { return param.param.name; });

// The source over a file of `bytes` (told it holds about `sizeHint`), read
// in requests of `sizes` (taken in turn), read ahead or not: every byte
// comes as the file has it; the CRC
// failure shows exactly from `badEnd` on; the end is told after the last
// byte.
void readAll(const QByteArray& bytes, bool ahead, const std::vector<std::size_t>& sizes, std::uint64_t badEnd,
             std::size_t sizeHint)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.png"));
    ASSERT_TRUE(test::writeFile(path, bytes));
    const int descriptor = ::open(path.toLocal8Bit().constData(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    {
        PngSource source(descriptor, sizeHint);
        std::vector<unsigned char> got;
        std::vector<unsigned char> buffer;
        bool aheadYet = false;
        for (std::size_t turn = 0;; ++turn) {
            if (ahead && !aheadYet && got.size() > 100) {
                source.readAhead(); // after the header, as the reader does
                aheadYet = true;
            }
            buffer.resize(sizes[turn % sizes.size()]);
            const std::size_t n = source.read(buffer.data(), buffer.size());
            got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
            ASSERT_EQ(source.crcFailed(), got.size() >= badEnd) << "after " << got.size() << " bytes";
            if (n < buffer.size())
                break;
            ASSERT_FALSE(source.ended());
        }
        EXPECT_TRUE(source.ended());
        ASSERT_EQ(got.size(), static_cast<std::size_t>(bytes.size()));
        EXPECT_TRUE(std::equal(got.begin(), got.end(), reinterpret_cast<const unsigned char*>(bytes.constData())));
        std::vector<unsigned char> more(10);
        EXPECT_EQ(source.read(more.data(), more.size()), 0u) << "nothing after the end";
    }
    ::close(descriptor);
}

TEST(PngSource, GivesTheFileAsItIsAndTheCrcFailureWhereLibpngWouldStop)
{
    const QByteArray png = pngOf(noise(900, 720));
    ASSERT_GT(png.size(), 2 << 20);
    // One of the middle IDATs, which Qt's writer makes 8 KB each.
    const int middle = static_cast<int>(test::pngChunksOf(png).size()) / 2;
    const QByteArray bad = test::withBadCrc(png, middle);
    const auto badEnd = static_cast<std::uint64_t>(test::pngChunksOf(png).at(middle).end);
    // Chunk by chunk as libpng reads (the signature, then each chunk's head,
    // data and CRC), odd sizes across the blocks' edges, and more than a
    // block.
    std::vector<std::size_t> chunkByChunk{8};
    for (const test::PngChunkAt& chunk : test::pngChunksOf(png))
        chunkByChunk.insert(chunkByChunk.end(), {8, static_cast<std::size_t>(chunk.end - chunk.start - 12), 4});
    const std::vector<std::vector<std::size_t>> patterns{chunkByChunk, {1, 7, 4093}, {300000}};
    const auto size = static_cast<std::size_t>(png.size());
    for (const bool ahead : {false, true}) {
        for (const auto& sizes : patterns) {
            // The file's size, none known, and a file grown since it was
            // looked at.
            for (const std::size_t hint : {size, std::size_t{0}, size / 3}) {
                SCOPED_TRACE(testing::Message() << (ahead ? "read ahead" : "read in turn") << ", requests of "
                                                << sizes.front() << ", told " << hint << " bytes");
                readAll(png, ahead, sizes, PngChunkCheck::kNone, hint);
                readAll(bad, ahead, sizes, badEnd, hint);
            }
        }
    }
    // Files of exactly four of the reading thread's blocks, and of exactly
    // the block a small file is read into: the last read finds nothing more.
    const QByteArray blocks(4 << 18, 'x');
    readAll(blocks, true, {8192}, PngChunkCheck::kNone, 1 << 18);
    const QByteArray small(4096, 'x');
    readAll(small, false, {100}, PngChunkCheck::kNone, 4095);
}

} // namespace
} // namespace mozario::imaging::detail
