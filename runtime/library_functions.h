// Functions of outside libraries, declared by library file name, export name and signature, and
// bound at their first call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "abi/library_symbol.h"
#include "libraries/skin_engine/skin_engine_api.h"
#include "libraries/wininet/wininet_api.h"

struct LibraryFunctionRecord {
    LibraryFunctionRecord(const char* library, const char* exportName)
        : libraryFileName(library), exportName(exportName)
    { }

    const char* libraryFileName;
    const char* exportName;  // "#n" stands for an ordinal
    void* boundAddress = nullptr;  // its library stays loaded until the binding is let go of
};

// The bound address; binds at the first call and ends the program when it cannot.
void* BindLibraryFunction(LibraryFunctionRecord& declaration);
// Lets go of a binding: its library is unloaded once no other binding holds it.
void UnbindLibraryFunction(LibraryFunctionRecord& declaration);

// Every declaration of the program, in its order.
std::span<LibraryFunctionRecord* const> DeclaredLibraryFunctions();
// Unloads every bound library once, in the order of the declarations.
void UnloadLibraryFunctions();

// Only a 32-bit Windows callee removes its own arguments, so only there can a call unbalance the stack.
#if defined(_WIN32) && defined(__i386__)
#define QY_CHECK_STACK_AFTER_CALL 1
// Ends the program as the described runtime does when a call left the stack unbalanced.
[[noreturn]] void ReportUnbalancedStack();
#else
#define QY_CHECK_STACK_AFTER_CALL 0
#endif

// Adds a declaration to the program's list; only LibraryFunction's constructor calls it.
void ListDeclaration(LibraryFunctionRecord& declaration);

// A declaration that carries its signature, so it cannot be called with the wrong arguments.
template <typename Signature> class LibraryFunction;

template <typename Result, typename... Args> class LibraryFunction<Result QY_WINAPI(Args...)> {
public:
    LibraryFunction(const char* library, const char* exportName) : record_(library, exportName)
    {
        ListDeclaration(record_);
    }
    LibraryFunction(const LibraryFunction&) = delete;
    LibraryFunction& operator=(const LibraryFunction&) = delete;

    Result operator()(Args... args) const
    {
        auto* function = LibrarySymbol<Result QY_WINAPI(Args...)>{record_.exportName}.At(BindLibraryFunction(record_));
#if QY_CHECK_STACK_AFTER_CALL
        // A callee declared with the wrong argument list pops too much or too little; EBP still holds the frame.
        uintptr_t before, after;
        asm volatile("movl %%esp, %0" : "=r"(before));
        Result result = function(args...);
        asm volatile("movl %%esp, %0" : "=r"(after));
        if (before != after)
            ReportUnbalancedStack();
        return result;
#else
        // An x86-64 caller removes its own arguments, so no call can leave the stack unbalanced.
        return function(args...);
#endif
    }

private:
    mutable LibraryFunctionRecord record_;
};

// The program's declarations, one line each; members are listed in the order they are written.
struct DeclaredFunctions {
    LibraryFunction<InternetOpenA_t> InternetOpenA{"wininet.dll", "InternetOpenA"};
    LibraryFunction<InternetConnectA_t> InternetConnectA{"wininet.dll", "InternetConnectA"};
    LibraryFunction<InternetCloseHandle_t> InternetCloseHandle{"wininet.dll", "InternetCloseHandle"};
    LibraryFunction<HttpOpenRequestA_t> HttpOpenRequestA{"wininet.dll", "HttpOpenRequestA"};
    LibraryFunction<InternetSetOptionA_t> InternetSetOptionA{"wininet.dll", "InternetSetOptionA"};
    LibraryFunction<HttpSendRequestA_t> HttpSendRequestA{"wininet.dll", "HttpSendRequestA"};
    LibraryFunction<InternetReadFile_t> InternetReadFile{"wininet.dll", "InternetReadFile"};
    LibraryFunction<HttpQueryInfoA_t> HttpQueryInfoA{"wininet.dll", "HttpQueryInfoA"};
    LibraryFunction<SkinH_AttachRes_t> SkinH_AttachRes{kSkinEngineFile, "SkinH_AttachRes"};
};
extern DeclaredFunctions declaredFunctions;

// The names the program calls them by.
inline constexpr auto& InternetOpenA = declaredFunctions.InternetOpenA;
inline constexpr auto& InternetConnectA = declaredFunctions.InternetConnectA;
inline constexpr auto& InternetCloseHandle = declaredFunctions.InternetCloseHandle;
inline constexpr auto& HttpOpenRequestA = declaredFunctions.HttpOpenRequestA;
inline constexpr auto& InternetSetOptionA = declaredFunctions.InternetSetOptionA;
inline constexpr auto& HttpSendRequestA = declaredFunctions.HttpSendRequestA;
inline constexpr auto& InternetReadFile = declaredFunctions.InternetReadFile;
inline constexpr auto& HttpQueryInfoA = declaredFunctions.HttpQueryInfoA;
inline constexpr auto& SkinH_AttachRes = declaredFunctions.SkinH_AttachRes;
