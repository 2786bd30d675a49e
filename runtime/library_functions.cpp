#include "runtime/library_functions.h"

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runtime/runtime.h"

namespace {

// Filled while declaredFunctions is built, in the order its members are written.
std::vector<LibraryFunctionRecord*>& DeclarationList()
{
    static std::vector<LibraryFunctionRecord*> list;
    return list;
}

// The places a library file name is looked for, in order: the run directory, then the
// system's search, for a bare name; a name holding a separator is loaded from there alone.
std::vector<std::string> SearchOrder(const char* fileName)
{
    const std::string name = fileName;
    if (name.find(platform::kPathSeparator) != std::string::npos)
        return {name};
    return {std::string(RunDirectoryFile(fileName).View()), name};
}

// The first place that loads; otherwise no library, and the loader's reason for the last place in `why`.
platform::Library LoadFirstFound(const std::vector<std::string>& places, platform::Failure* why = nullptr)
{
    for (const std::string& place : places) {
        auto library = platform::LoadLibrary(place);
        if (library)
            return std::move(*library);
        if (why)
            *why = library.Why();
    }
    return {};
}

// Whatever this file loads is let go of at the program's end, fatal ends included.
void UnloadAtEnd()
{
    RunAtEveryEnd(UnloadLibraryFunctions);
}

// Each binding holds its own reference to its library.
std::map<const LibraryFunctionRecord*, platform::Library> boundLibraries;

}  // namespace

DeclaredFunctions declaredFunctions;

void ListDeclaration(LibraryFunctionRecord& declaration)
{
    DeclarationList().push_back(&declaration);
}

std::span<LibraryFunctionRecord* const> DeclaredLibraryFunctions()
{
    return DeclarationList();
}

void* BindLibraryFunction(LibraryFunctionRecord& declaration)
{
    if (declaration.boundAddress)
        return declaration.boundAddress;
    platform::Failure loadFailure;
    platform::Library module = LoadFirstFound(SearchOrder(declaration.libraryFileName), &loadFailure);
    // Ordinals ("#n") have no meaning for the libraries of this platform: they never bind.
    void* address = declaration.exportName[0] == '#' ? nullptr : module.Symbol(declaration.exportName);
    if (!address) {
        // The box keeps the predecessor's wording; the loader's own reason, when none loaded, goes to the log.
        if (!module)
            platform::LogFailure("", loadFailure);
        module = {};
        FatalRuntimeError(JoinText({"无法找到指定DLL库文件“", declaration.libraryFileName, "”中的输出命令“",
                                    declaration.exportName, "”"}),
                          0);
    }
    UnloadAtEnd();
    declaration.boundAddress = address;
    boundLibraries[&declaration] = std::move(module);
    return address;
}

#if QY_CHECK_STACK_AFTER_CALL
void ReportUnbalancedStack()
{
    FatalRuntimeError("调用DLL命令后发现堆栈错误", 6);
}
#endif

void UnbindLibraryFunction(LibraryFunctionRecord& declaration)
{
    declaration.boundAddress = nullptr;
    boundLibraries.erase(&declaration);
}

void UnloadLibraryFunctions()
{
    for (LibraryFunctionRecord* declaration : DeclarationList())
        UnbindLibraryFunction(*declaration);
    boundLibraries.clear();
}
