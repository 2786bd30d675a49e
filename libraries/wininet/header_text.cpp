/*
 * Text helpers for HTTP heads: ASCII case folding, status-code extraction, blank trimming and line
 * splitting. Each works on string views that point into the caller's text, so the results live
 * only as long as that text does.
 */
#include "libraries/wininet/header_text.h"

#include <algorithm>
#include <cctype>

namespace wininet {
namespace {

char Lower(char c)
{
    // Folds ASCII letters only, so the result never depends on the C locale.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

int StatusCode(std::string_view statusLine)
{
    size_t at = statusLine.find(' ');
    if (at == std::string_view::npos)
        return 0;
    while (at < statusLine.size() && std::isspace(static_cast<unsigned char>(statusLine[at])))
        ++at;
    int code = 0;
    // Reads at most three digits and stops at the first non-digit: "HTTP/1.1  404 Not Found" gives
    // 404, "HTTP/1.1 4x" gives 4, and a line without a space gives 0.
    for (size_t end = std::min(statusLine.size(), at + 3);
         at < end && std::isdigit(static_cast<unsigned char>(statusLine[at])); ++at)
        code = code * 10 + (statusLine[at] - '0');
    return code;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
        std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view TrimSpaces(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool IsControlOrSpace(char c)
{
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
}

std::vector<std::string_view> SplitLines(std::string_view block, std::string_view separators)
{
    std::vector<std::string_view> lines;
    while (!block.empty()) {
        size_t end = block.find_first_of(separators);
        std::string_view line = block.substr(0, end);
        // A line of only blanks or tabs is dropped, but the lines that are kept are not trimmed.
        if (!TrimSpaces(line).empty())
            lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        block.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view HeaderName(std::string_view line)
{
    return TrimSpaces(line.substr(0, line.find(':')));
}

}  // namespace wininet
