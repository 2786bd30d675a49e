// Small text helpers for request and response heads.
#pragma once

#include <string_view>
#include <vector>

namespace wininet {

// The three digits behind the version, white space before them skipped.
int StatusCode(std::string_view statusLine);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
std::string_view TrimSpaces(std::string_view text);
bool IsControlOrSpace(char c);
// Splits on any line break; empty lines are dropped, as one would end the request head early.
std::vector<std::string_view> SplitLines(std::string_view block, std::string_view separators);
std::string_view HeaderName(std::string_view line);

}  // namespace wininet
