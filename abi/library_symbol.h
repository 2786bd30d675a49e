// An export of a library bound by name, declared once with its signature, so that no call site casts an address.
#pragma once

#include <type_traits>

template <typename Signature> struct LibrarySymbol {
    static_assert(std::is_function_v<Signature>, "a function type, with its calling convention");

    const char* exportName;

    // The function at the address that a look-up of the export gave, or nullptr.
    Signature* At(void* address) const { return reinterpret_cast<Signature*>(address); }
};
