#pragma once
// Finds a widget of the main window by its role, the object name it
// carries ("btn_save", "tab_edit", "canvas", ...): the window keeps its
// widgets private. A missing widget fails the test that asked for it.

#include <QObject>
#include <QString>

#include <gtest/gtest.h>

namespace korvane::testing {

template <class T = QWidget>
T* widget(const QObject& root, const char* name) {
    T* found = root.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        ADD_FAILURE() << "no widget named " << name;
    return found;
}

}  // namespace korvane::testing
