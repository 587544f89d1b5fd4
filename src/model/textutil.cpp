/*
 * Splits text into fields, reads numbers from the start of a text and writes numbers for display,
 * none of it depending on the locale. One template for integers and one for doubles do the
 * reading, so that UTF-16 views and code-page bytes follow the same rules; the public overloads
 * only choose the character type. Grouped output goes from std::to_chars through one shared step
 * that sets a quote between groups of three digits. No function keeps state between calls.
 */
#include "model/textutil.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

// `out` must have room for `count` strings. Split at ';' with a count of 3, "a;b" gives "a", "b"
// and an empty string; with a count of 2, "a;b;c" gives "a" and "b", and "c" is not joined to the
// last piece.
void SplitFields(QStringView source, QString *out, int count, QChar separator)
{
    int slot = 0;
    qsizetype start = 0;
    while (slot < count) {
        qsizetype pos = source.indexOf(separator, start);
        if (pos < 0) {
            out[slot++] = source.mid(start).toString();
            break;
        }
        out[slot++] = source.mid(start, pos - start).toString();
        start = pos + 1;
    }
    // `out` may still hold the fields of an earlier text, so the places not reached are emptied
    // too.
    for (; slot < count; ++slot)
        out[slot].clear();
}

namespace {

// Compared directly because isspace() depends on the locale and is not defined for negative char
// values, which code-page bytes above 127 can be.
template <typename Ch>
bool isSpace(Ch c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

template <typename Ch>
int parseInt(const Ch *p, const Ch *end)
{
    while (p < end && isSpace(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    long long value = 0;
    bool overflow = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        if (!overflow) {
            value = value * 10 + (*p - '0');
            // 2147483648 itself may pass: with a minus sign it is INT_MIN, without one it is
            // clamped below. The sum stops growing at 21474836489 at the latest, so no run of
            // digits, however long, overflows 64 bits.
            if (value > 2147483648LL)
                overflow = true;
        }
    }
    if (negative) {
        value = -value;
        if (overflow || value < INT_MIN)
            return INT_MIN;
    } else if (overflow || value > INT_MAX) {
        return INT_MAX;
    }
    return int(value);
}

// The power of ten of the first significant digit of a number text made of
// digits, an optional '.' and an optional exponent ("0.0012" -> -3).
long long decimalMagnitude(const std::string &number)
{
    // Expects what parseDouble puts into its buffer: no sign in front and a lower-case 'e'.
    const size_t e = number.find('e');
    const std::string mantissa = number.substr(0, e);
    long long exponent = 0;
    if (e != std::string::npos) {
        size_t i = e + 1;
        bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+'))
            ++i;
        // The cap keeps a very long exponent from overflowing; it is still far beyond the range of
        // a double.
        for (; i < number.size(); ++i)
            exponent = std::min(exponent * 10 + (number[i] - '0'), 1000000000LL);
        if (negative)
            exponent = -exponent;
    }
    const size_t point = std::min(mantissa.find('.'), mantissa.size());
    const size_t first = mantissa.find_first_of("123456789");
    if (first == std::string::npos)
        return -1; // zero is never out of range; treat it as tiny
    // In "123.4" the first digit is at 0 and the point at 3, which gives 2; in "0.0012" they are
    // at 4 and 1, which gives -3. Without a point, the end of the mantissa serves as its place.
    const long long position = first < point ? (long long)(point - first - 1) : -(long long)(first - point);
    return position + exponent;
}

template <typename Ch>
double parseDouble(const Ch *p, const Ch *end)
{
    while (p < end && isSpace(*p))
        ++p;
    // Copy the longest number-shaped prefix into ASCII and let from_chars read it.
    std::string buf;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // Most numbers of a map are short decimals ("16.53"). Of at most 15
    // digits, the digits as a whole number and the power of ten that divides
    // them are exact doubles, and the division rounds once: to the double
    // nearest the text, as from_chars reads it.
    {
        static constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4,  1e5,  1e6,  1e7,
                                           1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        // `q` runs ahead while `p` stays, so that the general way below can start over from the
        // first digit.
        const Ch *q = p;
        quint64 whole = 0;
        int count = 0;
        int fraction = 0;
        // Stopping after 16 digits keeps `whole` within 64 bits, and a count of 16 already rules
        // out the short way.
        for (; q < end && *q >= '0' && *q <= '9' && count < 16; ++q, ++count)
            whole = whole * 10 + quint64(*q - '0');
        if (q < end && *q == '.') {
            for (++q; q < end && *q >= '0' && *q <= '9' && count < 16; ++q, ++count, ++fraction)
                whole = whole * 10 + quint64(*q - '0');
        }
        const bool more = q < end && ((*q >= '0' && *q <= '9') || *q == 'e' || *q == 'E');
        if (count >= 1 && count <= 15 && !more) {
            // "16.53" arrives here as whole 1653 with fraction 2, so it becomes 1653 / 100.
            const double value = double(whole) / kTens[fraction];
            return negative ? -value : value;
        }
    }
    auto digits = [&](const Ch *&q) {
        int count = 0;
        while (q < end && *q >= '0' && *q <= '9') {
            buf += char(*q);
            ++q;
            ++count;
        }
        return count;
    };
    int intDigits = digits(p);
    int fracDigits = 0;
    // A point counts when a digit stands on at least one side of it: "5." and ".5" are numbers,
    // while a lone "." is taken out of the buffer again.
    if (p < end && *p == '.') {
        const Ch *q = p + 1;
        size_t mark = buf.size();
        buf += '.';
        fracDigits = digits(q);
        if (intDigits == 0 && fracDigits == 0)
            buf.resize(mark);
        else
            p = q;
    }
    if (intDigits == 0 && fracDigits == 0)
        return 0.0;
    // An exponent without digits is no part of the number: "7e+" is cut back to "7".
    if (p < end && (*p == 'e' || *p == 'E')) {
        const Ch *q = p + 1;
        size_t mark = buf.size();
        buf += 'e';
        if (q < end && (*q == '+' || *q == '-'))
            buf += char(*q++);
        if (digits(q) == 0)
            buf.resize(mark);
    }
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(buf.data(), buf.data() + buf.size(), value);
    (void)ptr;
    // from_chars leaves `value` alone here and does not tell which end of the range was passed, so
    // the magnitude decides: 400 for "1e400", -400 for "1e-400".
    if (ec == std::errc::result_out_of_range) {
        // Like wcstod: huge values saturate, tiny ones underflow to zero.
        value = decimalMagnitude(buf) < 0 ? 0.0 : HUGE_VAL;
    }
    return negative ? -value : value;
}

} // namespace

int ParseIntPrefix(QStringView text)
{
    return parseInt(text.utf16(), text.utf16() + text.size());
}

double ParseDoublePrefix(QStringView text)
{
    return parseDouble(text.utf16(), text.utf16() + text.size());
}

int ParseIntPrefix(const char *begin, const char *end) { return parseInt(begin, end); }
double ParseDoublePrefix(const char *begin, const char *end) { return parseDouble(begin, end); }

namespace {

QString groupDigits(const char *digits, int len, const char *tail, int tailLen)
{
    bool negative = len > 0 && digits[0] == '-';
    if (negative) {
        ++digits;
        --len;
    }
    // The longest input is a double's 309 digits, which with 102 quotes, a sign and a tail of 5
    // make 417 characters.
    char out[600];
    int n = 0;
    if (negative)
        out[n++] = '-';
    // The first group takes what is left over by threes: 7 digits give 1, so quotes go before
    // digits 1 and 4, as in 1'234'567. A multiple of three gives a full group, and so no leading
    // quote.
    int first = len % 3 == 0 ? 3 : len % 3;
    for (int i = 0; i < len; ++i) {
        if (i >= first && (i - first) % 3 == 0)
            out[n++] = '\'';
        out[n++] = digits[i];
    }
    for (int i = 0; i < tailLen; ++i)
        out[n++] = tail[i];
    return QString::fromLatin1(out, n);
}

} // namespace

QString GroupedNumberText(qint64 value)
{
    char digits[24];
    int len = int(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    return groupDigits(digits, len, nullptr, 0);
}

QString FixedDecimalText(double value)
{
    // to_chars, not printf: the window runs under the user's locale, whose
    // decimal point may be a comma.
    char buf[400]; // the largest double has 309 integer digits
    if (!std::isfinite(value))
        return QString::fromLatin1(std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf");
    auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 4).ptr;
    return QString::fromLatin1(buf, end - buf);
}

QString GroupedDecimalText(double value)
{
    // Must come first: "inf" has no point and four decimals to split off, and the length below
    // would turn negative.
    if (!std::isfinite(value))
        return FixedDecimalText(value);
    char buf[400];
    auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 4).ptr;
    int len = int(end - buf);
    // The last 5 characters are the point and the four decimals; they pass through ungrouped.
    return groupDigits(buf, len - 5, buf + len - 5, 5);
}

QString AsciiLower(QStringView text)
{
    QString out = text.toString();
    char16_t *p = reinterpret_cast<char16_t *>(out.data());
    for (qsizetype i = 0; i < out.size(); ++i)
        if (p[i] >= 'A' && p[i] <= 'Z')
            p[i] = char16_t(p[i] + 32);
    return out;
}
