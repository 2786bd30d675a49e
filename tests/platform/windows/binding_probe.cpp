// binding_probe MODE [URL]: calls functions bound by name the way the program does and prints what they return.
//   engine        SkinH_AttachRes of the SkinH_EL.dll beside it: an empty skin, then an option it does not know
//   balanced      a one-argument __stdcall export, called as one
//   pops-nothing  a __cdecl export called as a one-argument __stdcall one: the callee leaves its argument behind
//   pops-eight    a two-argument __stdcall export called as a one-argument one: the callee removes one too many
//   wininet URL   HttpRequestText through the system's wininet.dll: POSTs "ping" with the header X-Probe: 1 to URL,
//                 prints the answer's header block, then its body
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "net/http_request.h"
#include "runtime/library_functions.h"
#include "runtime/runtime.h"

namespace {

using OneArgument_t = int32_t QY_WINAPI(int32_t);
LibraryFunction<OneArgument_t> ProbeEcho{"probe_library.dll", "ProbeEcho"};
LibraryFunction<OneArgument_t> ProbePopsNothing{"probe_library.dll", "ProbePopsNothing"};
LibraryFunction<OneArgument_t> ProbePopsEight{"probe_library.dll", "ProbePopsEight"};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    // The bytes as they came, no line end turned into CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    StartRuntime();
    const std::string mode = argv[1];
    if (mode == "engine")
        std::printf("%d %d\n", SkinH_AttachRes(nullptr, 0, "", 0, 0, 0), SkinH_AttachRes(nullptr, 0, "x", 0, 0, 0));
    else if (mode == "balanced")
        std::printf("%d\n", ProbeEcho(42));
    else if (mode == "pops-nothing")
        std::printf("%d\n", ProbePopsNothing(42));
    else if (mode == "pops-eight")
        std::printf("%d\n", ProbePopsEight(42));
    else if (mode == "wininet" && argc > 2) {
        Text headers;
        Text body = HttpRequestText(argv[2], "POST", std::nullopt, "X-Probe: 1\r\n", "ping", &headers);
        std::fwrite(headers.Data(), 1, TextLength(headers), stdout);
        std::fwrite(body.Data(), 1, TextLength(body), stdout);
    } else
        return 2;
    std::fflush(stdout);
    return 0;
}
