#include "app/editor_app.h"
#include "app/interrupted_saves.h"
#include "platform/file_write.h"
#include "resources/preferences.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Korvane");
    QApplication::setDesktopFileName("korvane");
    korvane::prefs::init_config_paths();
    korvane::EditorApp window;
    window.show();
    // Once the window is up: files a killed save left damaged.
    QTimer::singleShot(0, &window, [&window] {
        korvane::offer_interrupted_saves(&window, window.catalogue(), korvane::pdf::kept_copies_folder());
    });
    return app.exec();
}
