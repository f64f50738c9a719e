#include "imaging/resamplekernel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace mozario::imaging::detail {

namespace {

double srgbToLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

const LinearTables& linearTables()
{
    static const LinearTables tables = [] {
        LinearTables t;
        for (std::size_t i = 0; i < t.toLinear.size(); ++i) {
            t.toLinear[i] = srgbToLinear(static_cast<double>(i) / 255.0);
            t.alpha[i] = static_cast<double>(i) / 255.0;
        }
        for (std::size_t i = 0; i < t.midpoints.size(); ++i)
            t.midpoints[i] = (t.toLinear[i] + t.toLinear[i + 1]) / 2.0;
        return t;
    }();
    return tables;
}

namespace {

// The filter's inner loop, on four lanes (the sums of red, green, blue and
// alpha) of four columns at once, so that the processor has four independent
// chains of additions in flight: each column's taps are added in their
// order, each lane by the very multiplication and addition of the
// pixel-by-pixel pass (red += linear * (weight * alpha), alpha += 1 *
// (weight * alpha)), so that the sums are the same doubles. A row whose
// pixels are all opaque weighs each by its tap's weight alone, which is
// what weight * 1.0 is, and takes the products of the run of taps that
// share one weight from that weight's table (linear * weight, and weight
// for 1 * weight), so that only the additions are left to do; the four
// columns of a group step through their taps before and after the run
// together (padded with taps of weight 0), with no loop of a column's own.
using Lanes = double __attribute__((vector_size(32)));

// Where the colours of an ARGB32 pixel lie among its bytes in memory.
constexpr bool kLittleEndian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
constexpr std::size_t kRedByte = kLittleEndian ? 2 : 1;
constexpr std::size_t kGreenByte = kLittleEndian ? 1 : 2;
constexpr std::size_t kBlueByte = kLittleEndian ? 0 : 3;

// Byte `index` in memory of the four-byte word `word` loaded from there.
constexpr std::size_t byteOf(std::uint32_t word, std::size_t index) noexcept
{
    return (word >> (8 * (kLittleEndian ? index : 3 - index))) & 0xFFu;
}

#if defined(__x86_64__)
// One pixel of a column's run: its three bytes taken out of one load (blue,
// green by the second byte register, red after a shift) and each product
// added to its sum.
#define MOZARIO_RUN_TAP(pixels, products, red, green, blue)                                                            \
    "movl (" pixels ",%[s]), %%eax\n\t"                                                                                \
    "movzbl %%al, %%ecx\n\t"                                                                                           \
    "movzbl %%ah, %%edx\n\t"                                                                                           \
    "shrl $16, %%eax\n\t"                                                                                              \
    "movzbl %%al, %%eax\n\t"                                                                                           \
    "vaddsd (" products ",%%rax,8), " red ", " red "\n\t"                                                              \
    "vaddsd (" products ",%%rdx,8), " green ", " green "\n\t"                                                          \
    "vaddsd (" products ",%%rcx,8), " blue ", " blue "\n\t"

// The run of four columns: `where` holds their pixels, then their products'
// tables. The eight pointers are read from memory into registers of the
// loop's own, because an asm statement takes at most 30 operands and the
// twelve sums in and out take 24 of them.
[[gnu::always_inline]] inline void runFourColumns(std::size_t end, const void* const (&where)[8], double& r0,
                                                  double& g0, double& b0, double& r1, double& g1, double& b1,
                                                  double& r2, double& g2, double& b2, double& r3, double& g3,
                                                  double& b3)
{
    std::size_t s = 0;
    __asm__("movq 0(%[where]), %%r8\n\t"
            "movq 8(%[where]), %%r9\n\t"
            "movq 16(%[where]), %%r10\n\t"
            "movq 24(%[where]), %%r11\n\t"
            "movq 32(%[where]), %%r12\n\t"
            "movq 40(%[where]), %%r13\n\t"
            "movq 48(%[where]), %%r14\n\t"
            "movq 56(%[where]), %%r15\n\t"
            "1:\n\t" MOZARIO_RUN_TAP("%%r8", "%%r12", "%[r0]", "%[g0]", "%[b0]")
                MOZARIO_RUN_TAP("%%r9", "%%r13", "%[r1]", "%[g1]", "%[b1]")
                    MOZARIO_RUN_TAP("%%r10", "%%r14", "%[r2]", "%[g2]", "%[b2]")
                        MOZARIO_RUN_TAP("%%r11", "%%r15", "%[r3]", "%[g3]", "%[b3]") "addq $4, %[s]\n\t"
                                                                                     "cmpq %[end], %[s]\n\t"
                                                                                     "jb 1b\n\t"
            : [s] "+r"(s), [r0] "+x"(r0), [g0] "+x"(g0), [b0] "+x"(b0), [r1] "+x"(r1), [g1] "+x"(g1), [b1] "+x"(b1),
              [r2] "+x"(r2), [g2] "+x"(g2), [b2] "+x"(b2), [r3] "+x"(r3), [g3] "+x"(g3), [b3] "+x"(b3)
            : [where] "r"(where), [end] "r"(end)
            : "rax", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc", "memory");
}
#undef MOZARIO_RUN_TAP
#endif

template <bool WithAlpha, bool ByHand = false>
[[gnu::always_inline]] inline void filterColumns(const FilterArguments& f)
{
    constexpr int kGroup = kFilterGroup;
    static_assert(kGroup == 4, "a group's four sums are named one by one below");
    const LinearTables& t = linearTables();
    const AxisMap& taps = *f.taps;
    const QRgb mask = f.alphaMask;
    auto tap = [&](Lanes& acc, QRgb pixel, double weight) {
        const QRgb p = pixel | mask;
        const Lanes linear{t.toLinear[static_cast<std::size_t>(qRed(p))],
                           t.toLinear[static_cast<std::size_t>(qGreen(p))],
                           t.toLinear[static_cast<std::size_t>(qBlue(p))], 1.0};
        const double wa = WithAlpha ? weight * t.alpha[static_cast<std::size_t>(qAlpha(p))] : weight;
        acc += linear * wa;
    };
    const std::size_t edges = static_cast<std::size_t>(taps.prefix + taps.suffix) * kGroup;
    for (int col = 0; col < f.columns; col += kGroup) {
        const int group = std::min(kGroup, f.columns - col);
        const auto at = static_cast<std::size_t>(col / kGroup);
        const AxisMap::RunGroup& run = taps.groups[at];
        // The four sums are four named values, not an array, so that they
        // stay in registers through the loops.
        Lanes a0 = {};
        Lanes a1 = {};
        Lanes a2 = {};
        Lanes a3 = {};
        if (!WithAlpha && run.weighted) {
            const int* edgePixel = taps.edgePixel.data() + at * edges;
            const double* edgeWeight = taps.edgeWeight.data() + at * edges;
            // (Loops of their own, not a function: the sums must not leave
            // their registers.)
            for (int s = 0; s < taps.prefix * kGroup; s += kGroup) {
                tap(a0, f.row[edgePixel[s]], edgeWeight[s]);
                tap(a1, f.row[edgePixel[s + 1]], edgeWeight[s + 1]);
                tap(a2, f.row[edgePixel[s + 2]], edgeWeight[s + 2]);
                tap(a3, f.row[edgePixel[s + 3]], edgeWeight[s + 3]);
            }
            auto bytesOf = [&](std::size_t k) { return reinterpret_cast<const uchar*>(f.row + run.start[k]); };
            auto productsOf = [&](std::size_t k) { return f.weighted[static_cast<std::size_t>(run.table[k])].data(); };
            const uchar* p0 = bytesOf(0);
            const uchar* p1 = bytesOf(1);
            const uchar* p2 = bytesOf(2);
            const uchar* p3 = bytesOf(3);
            const double* t0 = productsOf(0);
            const double* t1 = productsOf(1);
            const double* t2 = productsOf(2);
            const double* t3 = productsOf(3);
            // The run's sums as twelve scalars (the alpha lanes add nothing
            // here): each tap is then one load of the pixel and three
            // additions of looked-up products, with no vector to assemble.
            double r0 = a0[0], g0 = a0[1], b0 = a0[2];
            double r1 = a1[0], g1 = a1[1], b1 = a1[2];
            double r2 = a2[0], g2 = a2[1], b2 = a2[2];
            double r3 = a3[0], g3 = a3[1], b3 = a3[2];
            auto runTap = [](double& r, double& g, double& b, const uchar* bytes, const double* products) {
                std::uint32_t word;
                std::memcpy(&word, bytes, sizeof word);
                r += products[byteOf(word, kRedByte)];
                g += products[byteOf(word, kGreenByte)];
                b += products[byteOf(word, kBlueByte)];
            };
            const std::size_t end = static_cast<std::size_t>(run.length) * sizeof(QRgb);
#if defined(__x86_64__)
            if constexpr (ByHand) {
                if (end != 0) {
                    const void* const where[8] = {p0, p1, p2, p3, t0, t1, t2, t3};
                    runFourColumns(end, where, r0, g0, b0, r1, g1, b1, r2, g2, b2, r3, g3, b3);
                }
            } else
#endif
                for (std::size_t s = 0; s < end; s += sizeof(QRgb)) {
                    runTap(r0, g0, b0, p0 + s, t0);
                    runTap(r1, g1, b1, p1 + s, t1);
                    runTap(r2, g2, b2, p2 + s, t2);
                    runTap(r3, g3, b3, p3 + s, t3);
                }
            a0 = Lanes{r0, g0, b0, 0.0};
            a1 = Lanes{r1, g1, b1, 0.0};
            a2 = Lanes{r2, g2, b2, 0.0};
            a3 = Lanes{r3, g3, b3, 0.0};
            for (int s = taps.prefix * kGroup; s < (taps.prefix + taps.suffix) * kGroup; s += kGroup) {
                tap(a0, f.row[edgePixel[s]], edgeWeight[s]);
                tap(a1, f.row[edgePixel[s + 1]], edgeWeight[s + 1]);
                tap(a2, f.row[edgePixel[s + 2]], edgeWeight[s + 2]);
                tap(a3, f.row[edgePixel[s + 3]], edgeWeight[s + 3]);
            }
            a0[3] = run.alpha[0];
            a1[3] = run.alpha[1];
            a2[3] = run.alpha[2];
            a3[3] = run.alpha[3];
        } else {
            // A short group repeats its last column; only its own are stored.
            auto columnOf = [&](int k) { return static_cast<std::size_t>(col + std::min(k, group - 1)); };
            const std::size_t c0 = columnOf(0);
            const std::size_t c1 = columnOf(1);
            const std::size_t c2 = columnOf(2);
            const std::size_t c3 = columnOf(3);
            const QRgb* px0 = f.row + taps.first[c0];
            const QRgb* px1 = f.row + taps.first[c1];
            const QRgb* px2 = f.row + taps.first[c2];
            const QRgb* px3 = f.row + taps.first[c3];
            const double* w0 = taps.weights.data() + taps.offset[c0];
            const double* w1 = taps.weights.data() + taps.offset[c1];
            const double* w2 = taps.weights.data() + taps.offset[c2];
            const double* w3 = taps.weights.data() + taps.offset[c3];
            const int n0 = taps.count[c0];
            const int n1 = taps.count[c1];
            const int n2 = taps.count[c2];
            const int n3 = taps.count[c3];
            const int common = std::min({n0, n1, n2, n3});
            for (int s = 0; s < common; ++s) {
                tap(a0, px0[s], w0[s]);
                tap(a1, px1[s], w1[s]);
                tap(a2, px2[s], w2[s]);
                tap(a3, px3[s], w3[s]);
            }
            for (int s = common; s < n0; ++s)
                tap(a0, px0[s], w0[s]);
            for (int s = common; s < n1; ++s)
                tap(a1, px1[s], w1[s]);
            for (int s = common; s < n2; ++s)
                tap(a2, px2[s], w2[s]);
            for (int s = common; s < n3; ++s)
                tap(a3, px3[s], w3[s]);
        }
        double* out = f.out + 4 * static_cast<std::size_t>(col);
        std::memcpy(out, &a0, sizeof a0);
        if (group > 1)
            std::memcpy(out + 4, &a1, sizeof a1);
        if (group > 2)
            std::memcpy(out + 8, &a2, sizeof a2);
        if (group > 3)
            std::memcpy(out + 12, &a3, sizeof a3);
    }
}

} // namespace

void filterGeneric(const FilterArguments& f, bool withAlpha)
{
    if (withAlpha)
        filterColumns<true>(f);
    else
        filterColumns<false>(f);
}

#if defined(__x86_64__) || defined(__i386__)
// The same code with the four lanes in one register (AVX: no fused
// multiply-add, so the roundings are those of the baseline code).
[[gnu::target("avx")]] void filterAvx(const FilterArguments& f, bool withAlpha)
{
    if (withAlpha)
        filterColumns<true>(f);
    else
        filterColumns<false, true>(f);
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// The processor has AVX and the system saves its registers (XCR0's SSE and
// AVX state bits), asked once, when the filter is first needed. Not
// __builtin_cpu_supports: that links libgcc's feature probe, whose
// constructor runs a dozen CPUID instructions at every start-up (each one a
// trap to the hypervisor on a virtual machine).
bool processorHasAvx() noexcept
{
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0)
        return false;
    unsigned low = 0;
    unsigned high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 0x6u) == 0x6u;
}
#endif

} // namespace mozario::imaging::detail
