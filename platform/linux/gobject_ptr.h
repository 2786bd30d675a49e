// One owner for a GObject reference: released by the destructor, never by hand.
#pragma once

#include <glib-object.h>

#include <memory>

#include "abi/unique_handle.h"

namespace platform {

// The owner is abi/'s, which libraries/ name their GObjects with too.
template <typename T> using GObjectPtr = UniqueHandle<T, g_object_unref>;

struct GFreeDeleter {
    void operator()(void* memory) const { g_free(memory); }
};
// A string that GLib allocated.
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

}  // namespace platform
