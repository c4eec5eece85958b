#pragma once
// Writing finished files without ever losing the old one.
//
// write_file_atomically (declared in pdf_engine.h) writes a temporary file
// in the destination's folder and renames it over the destination. Where
// the folder takes no new file but the destination may be written, the file
// is written in place instead: its old content is first kept, complete and
// synced, in a named file of the user's state folder with a record naming
// the destination; the copy and its record go once the new content is
// complete and synced. A process killed in between leaves them, and the
// next start finds them (interrupted_writes) to put the old content back or
// tell the user where it is.
//
// All of it runs on the calling thread and touches only the files named.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

namespace korvane::pdf {

// $XDG_STATE_HOME/korvane/kept (~/.local/state/korvane/kept when unset).
QString kept_copies_folder();

// Writes bytes over path in place, keeping the old content in kept_folder
// until the new content is complete (see above). Throws PdfError with the
// reason; on failure the old content is put back, and when even that fails
// the error names the kept copy.
void write_in_place(const QString& path, const QByteArray& bytes, const QString& kept_folder);

// An in-place write that did not finish.
struct InterruptedWrite {
    QString destination;  // the file written in place
    QString kept_copy;    // its content before the write
    QString record;       // the record naming both
    QDateTime when;       // when the write began
    // What the destination holds now: the old content, the new one (the
    // write completed and only the clean-up was lost), or neither.
    enum class State { Old, New, Damaged } state = State::Damaged;
};

// The interrupted writes whose records are in kept_folder, oldest first.
// Records that cannot be read, or whose copy is gone, are left out.
std::vector<InterruptedWrite> interrupted_writes(const QString& kept_folder);

// Puts the kept copy back over the destination (in place, itself kept
// until complete), then removes the copy and its record. Throws PdfError.
void restore_kept_copy(const InterruptedWrite& write);
// Removes the record, and the kept copy too when keep_copy is false.
void forget_interrupted_write(const InterruptedWrite& write, bool keep_copy);
// Removes records and copies no longer needed: where the destination holds
// the old or the new content. Returns the writes that remain (Damaged).
std::vector<InterruptedWrite> settle_interrupted_writes(const QString& kept_folder);

// Number of names (hard links) the file has; 1 when it cannot be told.
int link_count(const QString& path);

}  // namespace korvane::pdf
