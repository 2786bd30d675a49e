// What screen readers call each control of a layout, in code page 936.
#pragma once

#include <span>
#include <string>

#include "app/main_window_layout.h"

// A web view: the game page; a tab control: its page titles; a push button: its caption; an edit
// box: the title of its page and its place there in reading order, from 1 ("双浮点数修改 1").
std::string AccessibleName(std::span<const ControlRow> rows, size_t index);
