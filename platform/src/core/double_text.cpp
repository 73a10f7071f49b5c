#include "core/double_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

using Uint128 = unsigned __int128;

constexpr uint64_t kPow10[] = {1ull,
                               10ull,
                               100ull,
                               1000ull,
                               10000ull,
                               100000ull,
                               1000000ull,
                               10000000ull,
                               100000000ull,
                               1000000000ull,
                               10000000000ull,
                               100000000000ull,
                               1000000000000ull,
                               10000000000000ull,
                               100000000000000ull,
                               1000000000000000ull,
                               10000000000000000ull,
                               100000000000000000ull,
                               1000000000000000000ull,
                               10000000000000000000ull};

// 10^k for k up to 22 (the largest power whose product with a 53-bit mantissa fits 128 bits).
constexpr Uint128 Pow10Wide(int k) {
    return k < 20 ? Uint128(kPow10[k]) : Uint128(kPow10[19]) * kPow10[k - 19];
}

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Eight digits of value (< 10^8) at out, two at a time.
void PutEight(uint32_t value, char* out) {
    const uint32_t high = value / 10000, low = value % 10000;
    std::memcpy(out, kPairs + 2 * (high / 100), 2);
    std::memcpy(out + 2, kPairs + 2 * (high % 100), 2);
    std::memcpy(out + 4, kPairs + 2 * (low / 100), 2);
    std::memcpy(out + 6, kPairs + 2 * (low % 100), 2);
}

// The 16 significant digits of a positive value (its exact binary value rounded half to even,
// as printf rounds) and the decimal exponent of the first, for 1e-7 <= value < 1e16, where the
// scaled mantissa fits 128 bits: the coordinates and measures writers meet. False elsewhere.
bool SixteenDigits(double value, uint64_t* digits, int* exponent) {
    if (!(value >= 1e-7) || !(value < 1e16)) return false;
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t mantissa = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    const int shift = biased - 1075;  // value = mantissa * 2^shift exactly
    // log10(2) times the binary exponent, off by at most one: the loop settles it.
    int decimal = static_cast<int>(std::floor((biased - 1023) * 0.30102999566398120));
    for (int attempt = 0; attempt < 3; ++attempt) {
        // digits = value * 10^(15 - decimal) = mantissa * 10^k * 2^shift.
        const int k = 15 - decimal;
        if (k < 0 || k > 22) return false;
        const Uint128 scaled = Uint128(mantissa) * Pow10Wide(k);
        Uint128 whole;
        bool roundUp = false;
        if (shift >= 0) {
            whole = scaled << shift;  // shift is at most 1 below 1e16
        } else {
            const int right = -shift;
            whole = scaled >> right;
            const Uint128 rest = scaled - (whole << right);
            const Uint128 half = Uint128(1) << (right - 1);
            roundUp = rest > half || (rest == half && (whole & 1));
        }
        // The exponent is right when the unrounded value has 16 digits before the point.
        if (whole >= kPow10[16]) {
            ++decimal;
            continue;
        }
        if (whole < kPow10[15]) {
            --decimal;
            continue;
        }
        if (roundUp) ++whole;
        if (whole == kPow10[16]) {
            // Rounding carried into a new digit: 9.999...95 becomes 1e+1.
            whole = kPow10[15];
            ++decimal;
        }
        *digits = static_cast<uint64_t>(whole);
        *exponent = decimal;
        return true;
    }
    return false;
}

// "%.16g" of 16 digits and their exponent: fixed notation for exponents -4 to 15, else the
// exponent form with at least two exponent digits; trailing zeros (and a bare point) dropped.
size_t WriteGeneral(bool negative, uint64_t digits, int exponent, char* buf) {
    char d[16];
    PutEight(static_cast<uint32_t>(digits / 100000000), d);
    PutEight(static_cast<uint32_t>(digits % 100000000), d + 8);
    int count = 16;
    while (count > 1 && d[count - 1] == '0') --count;
    char* p = buf;
    if (negative) *p++ = '-';
    if (exponent < -4 || exponent >= 16) {
        *p++ = d[0];
        if (count > 1) {
            *p++ = '.';
            std::memcpy(p, d + 1, size_t(count - 1));
            p += count - 1;
        }
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        const int e = exponent < 0 ? -exponent : exponent;
        if (e >= 100) *p++ = static_cast<char>('0' + e / 100);
        std::memcpy(p, kPairs + 2 * (e % 100), 2);
        return size_t(p + 2 - buf);
    }
    if (exponent < 0) {
        *p++ = '0';
        *p++ = '.';
        for (int i = -1; i > exponent; --i) *p++ = '0';
        std::memcpy(p, d, size_t(count));
        return size_t(p + count - buf);
    }
    std::memcpy(p, d, size_t(exponent + 1));
    p += exponent + 1;
    if (count > exponent + 1) {
        *p++ = '.';
        std::memcpy(p, d + exponent + 1, size_t(count - exponent - 1));
        p += count - exponent - 1;
    }
    return size_t(p - buf);
}

}  // namespace

size_t FormatDouble16(double value, char* buf) {
    uint64_t digits = 0;
    int exponent = 0;
    if (SixteenDigits(std::fabs(value), &digits, &exponent))
        return WriteGeneral(std::signbit(value), digits, exponent, buf);
    // General format with precision 16 is exactly "%.16g" in the C locale, NaN and the
    // infinities included.
    const auto result =
        std::to_chars(buf, buf + kDouble16TextMax, value, std::chars_format::general, 16);
    return static_cast<size_t>(result.ptr - buf);
}
