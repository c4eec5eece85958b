#include "app/editor_app.h"
#include "resources/preferences.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Korvane");
    QApplication::setDesktopFileName("korvane");
    korvane::prefs::init_config_paths();
    korvane::EditorApp window;
    window.show();
    return app.exec();
}
