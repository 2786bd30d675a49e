// MainWindow: the program's only window, created from its constant layout.
#pragma once

// Checks the constant layout and binds its events to their handlers; false when it cannot be read.
bool LoadMainWindowLayout();
// Creates the window hidden with every control; the web view starts loading its start page.
// `onDestroyed` runs once the window is gone.
bool CreateMainWindow(void (*onDestroyed)() = nullptr);
bool MainWindowExists();
void ShowMainWindow();
// The game page starts loading now, while the window is hidden, instead of once it is on screen.
void StartGamePageNow();
// Destroys the window unseen, with the page it may be loading.
void DiscardMainWindow();

void OnRefreshGameClicked();
void OnClearCacheClicked();
void OnSearchAgainClicked();
