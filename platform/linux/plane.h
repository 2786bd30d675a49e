// QyPlane: a GTK container that places each child at an exact rectangle and clips it to its own area.
#pragma once

#include <gtk/gtk.h>

namespace platform::ui {

enum class Stacking { AboveOthers, BeneathOthers };

void PlanePut(GtkWidget* plane, GtkWidget* child, GdkRectangle rect, Stacking stacking);

// A plane with a window of its own clips what it holds; one without is invisible to the pointer.
enum class OwnWindow { Yes, No };

GtkWidget* NewPlane(int width, int height, OwnWindow ownWindow, const char* styleClass = nullptr);

}  // namespace platform::ui
