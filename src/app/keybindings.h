#pragma once
// Keyboard shortcuts. Each shortcut runs after the focused widget's own
// handling of the key, the way the window's bindings come after the
// widget's: a text field keeps its own Ctrl+Z, Ctrl+C and Delete, while the
// Editor's handlers decline to act when a text entry has the focus.
//
// Delete, Ctrl+S, Ctrl+O, Ctrl+C and Ctrl+V act only while the focus is in
// the main window; Ctrl+Z and Ctrl+Y act in every window of the program.
// Only the lower-case sequences are bound (no Shift).

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace korvane {

class EditorApp;

struct Keybinding {
    QString sequence;         // "<Delete>", "<Control-z>", ...
    const char* description;  // catalogue key of its description
    bool application_wide;    // false: main window only
    int key;                  // Qt::Key
    bool control;
    // Runs the operation; returns true when the event stops there.
    std::function<bool()> handler;
};

std::vector<Keybinding> get_keybindings(EditorApp& app);

// Installs every binding; called once, after both tabs exist.
void apply_keybindings(EditorApp& app);

}  // namespace korvane
