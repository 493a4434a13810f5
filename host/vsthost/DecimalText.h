// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cctype>
#include <string>

// Whether text is a decimal number and nothing else: an optional sign, digits with an optional
// point (at least one digit), an optional exponent. strtod alone would also take hex ("0x10"),
// "inf", "nan" and leading white space.
inline bool isDecimalText(const std::string& text)
{
    std::size_t at = 0;
    auto digits = [&] {
        std::size_t from = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
            ++at;
        return at - from;
    };
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    std::size_t mantissa = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        if (digits() == 0)
            return false;
    }
    return at == text.size();
}

// Whether text reads as a number but not a finite one ("inf", "-Infinity", "nan"), for a message
// that says "a finite number".
inline bool isNonFiniteText(const std::string& text)
{
    std::string lower;
    for (char c : text)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!lower.empty() && (lower[0] == '+' || lower[0] == '-'))
        lower.erase(0, 1);
    return lower == "inf" || lower == "infinity" || lower == "nan";
}
