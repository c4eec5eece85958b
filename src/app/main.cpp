#include "app/command_line.h"
#include "app/editor_app.h"
#include "app/interrupted_saves.h"
#include "app/recovered_work.h"
#include "app/response_probe.h"
#include "canvas/canvas.h"
#include "editor/recovery.h"
#include "platform/file_write.h"
#include "resources/preferences.h"
#include "resources/translations.h"

#include <QApplication>
#include <QTimer>
#include <QCoreApplication>

#include <cstdio>
#include <memory>

namespace {

void name_application() {
    QCoreApplication::setApplicationName("Korvane");
    QCoreApplication::setApplicationVersion(korvane::cli::version_text().section(' ', 1));
}

// The catalogue of the stored language, for the texts of the command line.
korvane::i18n::Catalogue stored_language_catalogue() {
    namespace prefs = korvane::prefs;
    return korvane::i18n::get_translations(prefs::get_string(prefs::load_preferences(), "language"));
}

}  // namespace

int main(int argc, char** argv) {
    namespace cli = korvane::cli;
    // Help and version are answered without a window, so they work on a
    // terminal with no display.
    if (cli::asks_for_help_or_version(argc, argv)) {
        QCoreApplication core(argc, argv);
        name_application();
        korvane::prefs::init_config_paths();
        const cli::CommandLine cl = cli::parse_command_line(core.arguments(), stored_language_catalogue());
        return cli::print_early_answers(cl, stdout, stderr).value_or(0);
    }

    QApplication app(argc, argv);
    name_application();
    QApplication::setDesktopFileName("korvane");
    korvane::prefs::init_config_paths();
    // The toolkit's own options (-platform, -style, …) are gone from
    // arguments() by now.
    const korvane::i18n::Catalogue cat = stored_language_catalogue();
    const cli::CommandLine command_line = cli::parse_command_line(app.arguments(), cat);
    if (const std::optional<int> status = cli::print_early_answers(command_line, stdout, stderr))
        return *status;
    korvane::EditorApp window;
    window.show();
    // The side-by-side benchmark's probe, when the environment asks for it.
    std::unique_ptr<korvane::ResponseProbe> probe;
    if (auto* canvas = window.findChild<korvane::Canvas*>(QStringLiteral("canvas")))
        probe.reset(korvane::ResponseProbe::from_environment(window.editor(), *canvas, nullptr));
    // Once the window is up: files a killed save left damaged, unsaved work
    // an earlier run left, then the files given on the command line.
    QTimer::singleShot(0, &window, [&window, command_line, cat] {
        korvane::offer_interrupted_saves(&window, window.catalogue(), korvane::pdf::kept_copies_folder());
        korvane::offer_recovered_work(window, korvane::recovery::default_folder(),
                                      korvane::recovery::default_pictures_folder());
        cli::apply_command_line(command_line, cat, window.startup_handlers());
    });
    return app.exec();
}
