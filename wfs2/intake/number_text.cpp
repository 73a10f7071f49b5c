#include "wfs2/intake/number_text.h"

#include <array>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdint>

namespace {

// The 16 significant digits of value (round half to even of its exact binary value, as
// "%.16g" rounds) and the decimal exponent of the first one, for values whose scaled mantissa
// fits 128 bits: the coordinates and measures writers meet. False: take the general path.
bool SixteenDigits(double value, uint64_t* digits, int* exponent) {
    if (!(value > 0) || value < 1e-7 || value >= 1e15) return false;
    static const std::array<unsigned __int128, 23> kPowers = [] {
        std::array<unsigned __int128, 23> p{};
        p[0] = 1;
        for (size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
        return p;
    }();
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t mantissa = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    const int shift = biased - 1075;  // value = mantissa * 2^shift exactly
    // log10(2) * the binary exponent, off by at most one: the loop settles it.
    int decimal = static_cast<int>(std::floor((biased - 1023) * 0.30102999566398120));
    for (int attempt = 0; attempt < 3; ++attempt) {
        // digits = value * 10^(15 - decimal) = mantissa * 10^k * 2^shift.
        const int k = 15 - decimal;
        if (k < 0 || k > 22 || shift > 0 || shift < -120) return false;
        const unsigned __int128 scaled = mantissa * kPowers[k];
        const int right = -shift;
        unsigned __int128 whole = scaled >> right;
        // The exponent is right when the unrounded value has 16 digits before the point.
        if (whole >= 10000000000000000ULL) {
            ++decimal;
            continue;
        }
        if (whole < 1000000000000000ULL) {
            --decimal;
            continue;
        }
        const unsigned __int128 rest = scaled - (whole << right);
        const unsigned __int128 half = right == 0 ? 0 : (unsigned __int128)1 << (right - 1);
        if (right > 0 && (rest > half || (rest == half && (whole & 1)))) ++whole;
        if (whole == 10000000000000000ULL) {
            // Rounding carried into a new digit: 9.999...95 becomes 1e+1.
            whole = 1000000000000000ULL;
            ++decimal;
        }
        *digits = static_cast<uint64_t>(whole);
        *exponent = decimal;
        return true;
    }
    return false;
}

// "%.16g" of 16 digits and their exponent: fixed notation for exponents -4 to 15, trailing
// zeros (and a bare point) dropped.
size_t WriteGeneral(bool negative, uint64_t digits, int exponent, char* buf) {
    char d[16];
    for (int i = 15; i >= 0; --i, digits /= 10) d[i] = static_cast<char>('0' + digits % 10);
    int last = 15;
    while (last > 0 && d[last] == '0') --last;
    size_t n = 0;
    if (negative) buf[n++] = '-';
    if (exponent < -4 || exponent >= 16) {
        buf[n++] = d[0];
        if (last > 0) {
            buf[n++] = '.';
            for (int i = 1; i <= last; ++i) buf[n++] = d[i];
        }
        buf[n++] = 'e';
        buf[n++] = exponent < 0 ? '-' : '+';
        const int e = exponent < 0 ? -exponent : exponent;
        if (e >= 100) buf[n++] = static_cast<char>('0' + e / 100);
        buf[n++] = static_cast<char>('0' + (e / 10) % 10);
        buf[n++] = static_cast<char>('0' + e % 10);
        return n;
    }
    if (exponent < 0) {
        buf[n++] = '0';
        buf[n++] = '.';
        for (int i = -1; i > exponent; --i) buf[n++] = '0';
        for (int i = 0; i <= last; ++i) buf[n++] = d[i];
        return n;
    }
    for (int i = 0; i <= exponent; ++i) buf[n++] = d[i];
    if (last > exponent) {
        buf[n++] = '.';
        for (int i = exponent + 1; i <= last; ++i) buf[n++] = d[i];
    }
    return n;
}

}  // namespace

size_t FormatDoubleChars(double value, char* buf, char decimalPoint) {
    uint64_t digits = 0;
    int exponent = 0;
    size_t n;
    if (SixteenDigits(std::fabs(value), &digits, &exponent)) {
        n = WriteGeneral(std::signbit(value), digits, exponent, buf);
    } else {
        // General format with precision 16 writes exactly what "%.16g" writes in the C locale.
        auto result =
            std::to_chars(buf, buf + kNumberTextMax, value, std::chars_format::general, 16);
        n = static_cast<size_t>(result.ptr - buf);
    }
    if (decimalPoint != '.') {
        for (size_t i = 0; i < n; ++i) {
            if (buf[i] == '.') buf[i] = decimalPoint;
        }
    }
    return n;
}

size_t FormatIntChars(long value, char* buf) {
    auto result = std::to_chars(buf, buf + kNumberTextMax, value);
    return static_cast<size_t>(result.ptr - buf);
}

static std::u16string Widen(const char* buf, size_t n) {
    return std::u16string(buf, buf + n);
}

std::u16string FormatDouble(const NumericLocale& locale, double value) {
    char buf[kNumberTextMax];
    return Widen(buf, FormatDoubleChars(value, buf, locale.decimalPoint));
}

std::u16string FormatDouble(double value) {
    char buf[kNumberTextMax];
    return Widen(buf, FormatDoubleChars(value, buf));
}

std::u16string FormatInt(long value) {
    char buf[kNumberTextMax];
    return Widen(buf, FormatIntChars(value, buf));
}

void AppendDouble(std::u16string& out, double value) {
    char buf[kNumberTextMax];
    size_t n = FormatDoubleChars(value, buf);
    out.append(buf, buf + n);
}

void AppendDouble(std::string& out, double value) {
    char buf[kNumberTextMax];
    out.append(buf, FormatDoubleChars(value, buf));
}

void AppendInt(std::u16string& out, long value) {
    char buf[kNumberTextMax];
    size_t n = FormatIntChars(value, buf);
    out.append(buf, buf + n);
}

void AppendInt(std::string& out, long value) {
    char buf[kNumberTextMax];
    out.append(buf, FormatIntChars(value, buf));
}
