#include "skin/skin_deploy.h"

#include <string>

#include "runtime/library_functions.h"
#include "runtime/runtime.h"
#include "skin/skin_data.h"
#include "values/values.h"

void EnsureSkinEngine()
{
    Text path = RunDirectoryFile(kSkinEngineFile);
    // Where the file system has no unnamed files, a copy killed while writing the engine left its temporary.
    RemoveWriteLeftovers(path, SkinEngineImage());
    if (FileExists(path))
        return;
    // Whole or not at all: a write cut short must never leave a file that every later start would find
    // and fail to load. An engine that another copy placed meanwhile is left as it is.
    // A failed write needs no word of its own: binding the engine then ends in the fatal box.
    static_cast<void>(WriteFileWhole(path, SkinEngineImage(), kAttributeHidden));
}

void ApplySkin(int32_t skinNumber)
{
    EnsureSkinEngine();
    ByteArray skin;
    if (skinNumber >= 1 && skinNumber <= kSkinCount)
        skin = CopyBytes(SkinTableEntry(skinNumber));
    // The window shows without its skin then; the engine's answer says why.
    if (int32_t refused = SkinH_AttachRes(skin.Data(), BytesLength(skin), "", 0, 0, 0))
        LogFailure("attaching skin " + std::to_string(skinNumber), "SkinH_AttachRes",
                   "refused with code " + std::to_string(refused));
}
