// Small helpers that many suites use.
#pragma once

#include <string>

// The bytes of a u8 literal, whatever the execution character set of the test.
std::string Utf8(const char8_t* text);

// The whole file, or "" when it cannot be opened or read to its end.
std::string ReadFile(const std::string& path);

// The number of descriptors this process has open.
int OpenDescriptorCount();
