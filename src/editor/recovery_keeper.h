#pragma once
// Keeps the Editor's unsaved work in the recovery journal as it is made.
//
// Four times a second it looks at the Editor: while the document has
// unsaved changes and its objects or the view differ from what was last
// handed to the journal, a write falls due half a second after the first
// such difference (so a long drag is kept every half second, and a burst
// of changes costs one write); the snapshot is taken when the write falls
// due and written on the journal's own thread. Whatever changed the
// objects (a command, a gesture, an undo, a restore) is seen the same way,
// so no command has to remember to tell it. Once nothing is unsaved any
// more (a save, a document replaced after "no" to the question) the record
// is removed; so it is when the keeper goes with the window, which closes
// only once the work was saved or given up.
//
// Threading: GUI thread; the file work runs on the writer's thread.

#include "editor/recovery.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace korvane {

class Editor;

class RecoveryKeeper : public QObject {
    Q_OBJECT
public:
    // folder: where records are kept (recovery::default_folder() in the
    // program). The editor must outlive the keeper.
    RecoveryKeeper(Editor& editor, const QString& folder, QObject* parent = nullptr);
    ~RecoveryKeeper() override;
    RecoveryKeeper(const RecoveryKeeper&) = delete;
    RecoveryKeeper& operator=(const RecoveryKeeper&) = delete;

    // Looks at the Editor now (the timer calls it).
    void check();
    // Later records go to journal: the one a restore took over, so that the
    // restored work stays under the record it came from. The current
    // journal's record goes.
    void adopt(std::unique_ptr<recovery::Journal> journal);
    // Hands the current state to the writer at once if it differs from the
    // last handed over, then waits until the writer is done (tests, and
    // before a kill the caller expects).
    void flush();

    const QString& folder() const { return folder_; }
    bool is_on() const { return writer_.is_on(); }

signals:
    // The journal cannot write (folder not writable, disk full): said once.
    void recovery_off(const QString& folder, const QString& reason);

private:
    recovery::Snapshot snapshot() const;
    recovery::View current_view() const;
    void submit_now();
    void report_off();

    Editor& editor_;
    QString folder_;
    recovery::Writer writer_;
    recovery::Debounce debounce_;
    QTimer timer_;
    bool record_asked_ = false;  // a write was asked since the last removal
    std::optional<AnnotationList> handed_;  // the objects of the last write asked
    recovery::View handed_view_;
};

}  // namespace korvane
