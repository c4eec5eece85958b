#pragma once
// At start: unsaved work that earlier runs left in the recovery folder (a
// crash, a kill, a power cut). Each record is offered in turn: restore it
// into the Editor, ignore it (it is offered again at the next start) or
// delete it. Records that cannot be read were set aside by the scan; that
// is said once.

#include <QString>

namespace korvane {

class EditorApp;

// Runs on the GUI thread, modal boxes over the window (or its test script).
// folder: the recovery folder; pictures_folder: where pictures whose file
// is gone are written back (recovery::default_folder() and
// recovery::default_pictures_folder() in the program).
void offer_recovered_work(EditorApp& window, const QString& folder, const QString& pictures_folder);

}  // namespace korvane
