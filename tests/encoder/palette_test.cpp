/*
 * Checks the 256-colour palette and the searches for the nearest colour in it. The fixture builds
 * the palette before each test; the first tests compare its two parallel tables, colour values and
 * file-order quads, with written-out entries and with each other. The later ones check the nearest
 * index, where the least sum of squared channel differences wins and the lowest index breaks a
 * tie. A plain search kept in this code then serves as the reference for the lookups of both the
 * 256-colour and the 16-colour palette.
 */
#include "encoder/palette.h"

#include "encoder/ico16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <vector>

namespace mozario {
namespace {

// GoogleTest makes a new fixture object for every test, so no test sees a palette that another one
// has changed.
class PaletteTest : public ::testing::Test {
protected:
    void SetUp() override { buildPalette(m_palette); }

    // The palette's quads flattened in file order: blue, green, red, reserved.
    std::vector<std::uint8_t> quadBytes() const
    {
        std::vector<std::uint8_t> out;
        // Four bytes for each of the 256 entries give 1024, the size that
        // QuadBytesBeginAndEndInFileOrder expects.
        for (const RgbQuad& q : m_palette.palQuads) {
            out.push_back(q.rgbBlue);
            out.push_back(q.rgbGreen);
            out.push_back(q.rgbRed);
            out.push_back(q.rgbReserved);
        }
        return out;
    }

    Palette m_palette;
};

struct PaletteEntry {
    std::size_t index;
    // Red is the low byte and blue the third, so the hex digits read left to right match the quad:
    // 0xF0CAA6 is {0xF0, 0xCA, 0xA6, 0}.
    ColorValue color;
    std::array<std::uint8_t, 4> quad; // blue, green, red, reserved
};

TEST_F(PaletteTest, EntriesAndTheirQuads)
{
    // The listed entries from 10 to 245 follow a colour cube: index = 64 * (blue / 64) + 8 *
    // (green / 32) + red / 32. For example 0x404040 gives 64 + 16 + 2 = 82, and 0xC0C0A0 gives 192
    // + 48 + 5 = 245. The entries listed below 10 and above 245 are set apart from that rule.
    const PaletteEntry cases[] = {
        {0, 0x000000, {0x00, 0x00, 0x00, 0}},   {1, 0x000080, {0x00, 0x00, 0x80, 0}},
        {2, 0x008000, {0x00, 0x80, 0x00, 0}},   {3, 0x008080, {0x00, 0x80, 0x80, 0}},
        {4, 0x800000, {0x80, 0x00, 0x00, 0}},   {5, 0x800080, {0x80, 0x00, 0x80, 0}},
        {6, 0x808000, {0x80, 0x80, 0x00, 0}},   {7, 0xC0C0C0, {0xC0, 0xC0, 0xC0, 0}},
        {8, 0xC0DCC0, {0xC0, 0xDC, 0xC0, 0}},   {9, 0xF0CAA6, {0xF0, 0xCA, 0xA6, 0}},
        {10, 0x002040, {0x00, 0x20, 0x40, 0}},  {11, 0x002060, {0x00, 0x20, 0x60, 0}},
        {16, 0x004000, {0x00, 0x40, 0x00, 0}},  {32, 0x008000, {0x00, 0x80, 0x00, 0}},
        {33, 0x008020, {0x00, 0x80, 0x20, 0}},  {63, 0x00E0E0, {0x00, 0xE0, 0xE0, 0}},
        {64, 0x400000, {0x40, 0x00, 0x00, 0}},  {82, 0x404040, {0x40, 0x40, 0x40, 0}},
        {164, 0x808080, {0x80, 0x80, 0x80, 0}}, {245, 0xC0C0A0, {0xC0, 0xC0, 0xA0, 0}},
        {246, 0xF0FBFF, {0xF0, 0xFB, 0xFF, 0}}, {247, 0xA4A0A0, {0xA4, 0xA0, 0xA0, 0}},
        {248, 0x808080, {0x80, 0x80, 0x80, 0}}, {249, 0x0000FF, {0x00, 0x00, 0xFF, 0}},
        {250, 0x00FF00, {0x00, 0xFF, 0x00, 0}}, {251, 0x00FFFF, {0x00, 0xFF, 0xFF, 0}},
        {252, 0xFF0000, {0xFF, 0x00, 0x00, 0}}, {253, 0xFF00FF, {0xFF, 0x00, 0xFF, 0}},
        {254, 0xFFFF00, {0xFF, 0xFF, 0x00, 0}}, {255, 0xFFFFFF, {0xFF, 0xFF, 0xFF, 0}},
    };
    for (const PaletteEntry& c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << c.index);
        EXPECT_EQ(m_palette.palColors[c.index], c.color);
        const RgbQuad& q = m_palette.palQuads[c.index];
        EXPECT_EQ((std::array<std::uint8_t, 4>{q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved}), c.quad);
    }
}

TEST_F(PaletteTest, QuadBytesBeginAndEndInFileOrder)
{
    const std::vector<std::uint8_t> bytes = quadBytes();
    ASSERT_EQ(bytes.size(), 1024u);
    // Twenty bytes are five quads, so these two slices cover entries 0 to 4 and 251 to 255.
    const std::vector<std::uint8_t> first20(bytes.begin(), bytes.begin() + 20);
    const std::vector<std::uint8_t> last20(bytes.end() - 20, bytes.end());
    EXPECT_EQ(first20, (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x80,
                                                  0x00, 0x00, 0x00, 0x80, 0x80, 0x00, 0x80, 0x00, 0x00, 0x00}));
    EXPECT_EQ(last20, (std::vector<std::uint8_t>{0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00,
                                                 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00}));
}

TEST_F(PaletteTest, QuadsMirrorColoursAndCubeStepsAreMultiplesOf32)
{
    for (std::size_t i = 0; i < kPaletteSize; ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        // The quad is checked against the colour value of the same index, so the two tables cannot
        // drift apart even at entries that the written-out cases leave out.
        const ColorValue c = m_palette.palColors[i];
        const RgbQuad& q = m_palette.palQuads[i];
        // The range check rules out a negative value or bits above the low 24, which the channel
        // comparisons below would mask away.
        EXPECT_GE(c, 0);
        EXPECT_LE(c, 0xFFFFFF);
        EXPECT_EQ(q.rgbReserved, 0);
        EXPECT_EQ(q.rgbBlue, (c >> 16) & 0xFF);
        EXPECT_EQ(q.rgbGreen, (c >> 8) & 0xFF);
        EXPECT_EQ(q.rgbRed, c & 0xFF);
        // Only the cube entries have channels in steps of 32; entry 9, with green 0xCA, would fail
        // this.
        if (i >= 10 && i <= 245) {
            EXPECT_EQ(q.rgbBlue % 32, 0);
            EXPECT_EQ(q.rgbGreen % 32, 0);
            EXPECT_EQ(q.rgbRed % 32, 0);
        }
    }
}

TEST_F(PaletteTest, HoldsSixDoubledColoursAnd250Distinct)
{
    // Each pair is a colour that occurs both as a fixed entry and in the cube, such as 0x008080 at
    // 3 and at 32 + 4 = 36. The lower index matters, because the search must return it.
    const std::pair<std::size_t, std::size_t> doubled[] = {{2, 32}, {3, 36}, {4, 128}, {5, 132}, {6, 160}, {164, 248}};
    for (const auto& [low, high] : doubled)
        EXPECT_EQ(m_palette.palColors[low], m_palette.palColors[high]) << low << " / " << high;
    const std::set<ColorValue> distinct(m_palette.palColors.begin(), m_palette.palColors.end());
    // Six pairs take 6 from 256, which leaves 250; a seventh repeated colour would lower the
    // count.
    EXPECT_EQ(distinct.size(), 250u);
}

TEST_F(PaletteTest, BuildingTwiceGivesTheSameTables)
{
    Palette again;
    // Junk goes in first, so an entry or a reserved byte that buildPalette failed to write would
    // differ from the fixture's palette.
    again.palColors.fill(0x123456);
    again.palQuads.fill(RgbQuad{1, 2, 3, 4});
    buildPalette(again);
    EXPECT_EQ(again.palColors, m_palette.palColors);
    for (std::size_t i = 0; i < kPaletteSize; ++i) {
        EXPECT_EQ(again.palQuads[i].rgbBlue, m_palette.palQuads[i].rgbBlue);
        EXPECT_EQ(again.palQuads[i].rgbGreen, m_palette.palQuads[i].rgbGreen);
        EXPECT_EQ(again.palQuads[i].rgbRed, m_palette.palQuads[i].rgbRed);
        EXPECT_EQ(again.palQuads[i].rgbReserved, 0);
    }
}

struct NearestCase {
    ColorValue color;
    std::size_t index;
    // Printed with the colour when a case fails; it takes no part in the check.
    const char* why;
};

TEST_F(PaletteTest, NearestColourIndex)
{
    // The tie at (80, 32, 0) is between entry 10, (64, 32, 0), and entry 11, (96, 32, 0), both 16
    // * 16 = 256 away. For (86, 52, 18) the distance to (96, 64, 0) is 100 + 144 + 324 = 568.
    const NearestCase cases[] = {
        {0x000000, 0, "exact black"},
        {0x0000FF, 249, "exact red"},
        {0x00FF00, 250, "exact green"},
        {0x00FFFF, 251, "exact yellow"},
        {0xFF0000, 252, "exact blue"},
        {0xFFFFFF, 255, "exact white"},
        {0x404040, 82, "exact cube grey"},
        {0xC0C0C0, 7, "exact light grey"},
        {0x008000, 2, "doubled: 2 before 32"},
        {0x008080, 3, "doubled: 3 before 36"},
        {0x800000, 4, "doubled: 4 before 128"},
        {0x800080, 5, "doubled: 5 before 132"},
        {0x808000, 6, "doubled: 6 before 160"},
        {0x808080, 164, "doubled: 164 before 248"},
        {rgbColor(80, 32, 0), 10, "tie between 10 and 11 keeps 10"},
        {rgbColor(127, 127, 127), 164, "near grey, distance 3"},
        {rgbColor(16, 16, 16), 0, "near black, distance 768"},
        {rgbColor(254, 255, 255), 255, "near white, distance 1"},
        {rgbColor(86, 52, 18), 19, "near (96, 64, 0), distance 568"},
        {rgbColor(193, 192, 192), 7, "one off light grey"},
        {0x01FFFFFF, 255, "bits above 24 are ignored"},
        {0x7F0000FF, 249, "bits above 24 are ignored"},
        {-1, 255, "the no-pixel value matches on its low 24 bits"},
    };
    for (const NearestCase& c : cases)
        EXPECT_EQ(nearestColorIndex(c.color, m_palette.palColors), c.index)
            << c.why << " (0x" << std::hex << c.color << ")";
}

TEST_F(PaletteTest, EveryPaletteColourMapsToItsFirstEntry)
{
    for (std::size_t i = 0; i < kPaletteSize; ++i) {
        // The scan ends at i at the latest, since entry i equals itself. For i = 248 it stops at
        // 164, the earlier entry with the same grey.
        std::size_t first = 0;
        while (m_palette.palColors[first] != m_palette.palColors[i])
            ++first;
        EXPECT_EQ(nearestColorIndex(m_palette.palColors[i], m_palette.palColors), first) << "entry " << i;
    }
}

// Over a lattice of colours: no entry is nearer than the result, and no entry
// before it is as near (plain sum of squares, lowest index on ties).
TEST_F(PaletteTest, NearestIsMinimalWithLowestIndexOnTies)
{
    // The distance is worked out here from the raw bits, so the check does not lean on the search
    // that it tests.
    auto distance = [](ColorValue a, ColorValue b) {
        const int dr = (a & 0xFF) - (b & 0xFF);
        const int dg = ((a >> 8) & 0xFF) - ((b >> 8) & 0xFF);
        const int db = ((a >> 16) & 0xFF) - ((b >> 16) & 0xFF);
        return dr * dr + dg * dg + db * db;
    };
    // Steps of 15 reach both 0 and 255, giving 18 levels a channel and 5832 colours, each compared
    // with all 256 entries.
    for (int red = 0; red < 256; red += 15) {
        for (int green = 0; green < 256; green += 15) {
            for (int blue = 0; blue < 256; blue += 15) {
                const ColorValue c = rgbColor(red, green, blue);
                const std::size_t best = nearestColorIndex(c, m_palette.palColors);
                const int bestDistance = distance(c, m_palette.palColors[best]);
                for (std::size_t k = 0; k < kPaletteSize; ++k) {
                    const int d = distance(c, m_palette.palColors[k]);
                    // An entry before the result must be strictly farther, since an equal one
                    // would have won the tie; from the result onwards an equal distance is
                    // allowed.
                    if (k < best)
                        ASSERT_GT(d, bestDistance) << red << "," << green << "," << blue << " entry " << k;
                    else
                        ASSERT_GE(d, bestDistance) << red << "," << green << "," << blue << " entry " << k;
                }
            }
        }
    }
}

// The plain search over all the entries, each colour's distances to them all
// and then the first of the least, in loops the compiler can vectorise: every
// colour of the cube is checked in well under a second.
template <std::size_t kColors> class PlainSearchRow {
public:
    explicit PlainSearchRow(const std::array<ColorValue, kColors>& colors)
    {
        // Each channel goes into an array of its own, so that the later loops run over plain ints
        // without unpacking colours.
        for (std::size_t k = 0; k < kColors; ++k) {
            m_red[k] = redOf(colors[k]);
            m_green[k] = greenOf(colors[k]);
            m_blue[k] = blueOf(colors[k]);
        }
    }

    // Fixes green and blue for the colours that nearest() is asked next.
    void setGreenBlue(int green, int blue)
    {
        // This part of the sum is the same for a whole run of reds, so it is stored once and
        // nearest() adds only the red term. Call it before nearest() and again whenever green or
        // blue changes, or the distances belong to an earlier colour.
        for (std::size_t k = 0; k < kColors; ++k)
            m_greenBlue[k] = (m_green[k] - green) * (m_green[k] - green) + (m_blue[k] - blue) * (m_blue[k] - blue);
    }

    std::size_t nearest(int red)
    {
        // The start value lies above any possible sum, which is at most 3 * 255 * 255 = 195075.
        int least = 0x7FFFFFFF;
        for (std::size_t k = 0; k < kColors; ++k) {
            m_distance[k] = m_greenBlue[k] + (m_red[k] - red) * (m_red[k] - red);
            least = std::min(least, m_distance[k]);
        }
        // A second pass finds the first entry at the least distance, which gives the lowest index
        // on a tie. It needs no bounds check, because least was taken from this array, provided
        // there is at least one colour.
        std::size_t k = 0;
        while (m_distance[k] != least)
            ++k;
        return k;
    }

private:
    // m_greenBlue lasts from one setGreenBlue() call to the next, while m_distance is scratch
    // space that each nearest() call overwrites.
    std::array<int, kColors> m_red{}, m_green{}, m_blue{}, m_greenBlue{}, m_distance{};
};

// The lookups give the plain search's index for every colour of the cube (every
// sixteenth green and blue level under the sanitizers, where the check is many times slower).
TEST_F(PaletteTest, LookupsGiveThePlainSearchForEveryColour)
{
#if defined(__SANITIZE_ADDRESS__)
    // With 16 levels each of green and blue and all 256 reds, 65536 colours are checked instead of
    // 16777216.
    constexpr int kStride = 16;
#else
    constexpr int kStride = 1;
#endif
    // nearestFixedIndex takes no palette, so comparing it with a search over m_palette makes sense
    // only if that is the fixed palette; otherwise the test stops here.
    ASSERT_TRUE(isFixedPalette(m_palette.palColors));
    ASSERT_EQ(nearestColorIndex(rgbColor(80, 32, 0), m_palette.palColors), 10u) << "a tie: the lowest index";
    PlainSearchRow<kPaletteSize> plain(m_palette.palColors);
    PlainSearchRow<kIco16Colors> plain16(kIco16Palette);
    // The two outer loops stop once ten mismatches are counted, so that a broken lookup does not
    // flood the log. The red loop still finishes its row, so the count can pass ten.
    int mismatches = 0;
    for (int blue = 0; blue < 256 && mismatches < 10; blue += kStride) {
        for (int green = 0; green < 256 && mismatches < 10; green += kStride) {
            // Red is the innermost loop so that this work is done once for 256 colours.
            plain.setGreenBlue(green, blue);
            plain16.setGreenBlue(green, blue);
            for (int red = 0; red < 256; ++red) {
                const ColorValue c = rgbColor(red, green, blue);
                const std::size_t fixed = nearestFixedIndex(c);
                const std::size_t ico16 = nearestIco16Index(c);
                const std::size_t want = plain.nearest(red);
                const std::size_t want16 = plain16.nearest(red);
                if (fixed != want || ico16 != want16) {
                    ++mismatches;
                    ADD_FAILURE() << red << "," << green << "," << blue << ": 256 colours " << fixed << " against "
                                  << want << ", 16 colours " << ico16 << " against " << want16;
                }
            }
        }
    }
    // The search itself, on a sample, so that the vectorised form stands for it.
    for (int c = 0; c < (1 << 24); c += 99991) {
        // The step of 99991 gives 168 samples and changes all three channels along the way.
        // Agreement here ties the reference search to nearestColorIndex.
        plain.setGreenBlue(greenOf(c), blueOf(c));
        EXPECT_EQ(plain.nearest(redOf(c)), nearestColorIndex(c, m_palette.palColors)) << c;
    }
    EXPECT_EQ(nearestFixedIndex(0x7F123456), nearestFixedIndex(0x123456)) << "only the low 24 bits take part";
    EXPECT_EQ(nearestFixedIndex(kNoColor), 255u);
}

TEST_F(PaletteTest, OnlyTheFixedPaletteTakesTheLookup)
{
    EXPECT_TRUE(isFixedPalette(m_palette.palColors));
    Palette other = m_palette;
    // Entry 200 is 0xC02000 in the fixed palette, so this one changed value must be enough for a
    // refusal.
    other.palColors[200] = 0x123456;
    EXPECT_FALSE(isFixedPalette(other.palColors));
    // These 255 colours all match, so the refusal can only come from the number of entries.
    EXPECT_FALSE(isFixedPalette(std::span<const ColorValue>(m_palette.palColors).first(255)));
}

} // namespace
} // namespace mozario
