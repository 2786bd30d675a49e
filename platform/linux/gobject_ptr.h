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

// Gives the object a value of its own under the key, deleted with the object: the one owner of the value, which
// the returned reference reaches while the object lives and the key is not set again.
template <typename T> T& AttachOwned(gpointer object, const char* key, std::unique_ptr<T> value)
{
    T* owned = value.release();
    g_object_set_data_full(G_OBJECT(object), key, owned,
                           [](gpointer data) { std::default_delete<T>()(static_cast<T*>(data)); });
    return *owned;
}

}  // namespace platform
