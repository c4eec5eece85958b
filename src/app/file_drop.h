#pragma once
// What a drop on the window offers: the local PDF files of the payload, in
// the order given and once each, and the local files that are not PDFs
// (missing, a folder, not a PDF, unreadable; checked as the command line
// checks its files). A payload without a PDF is refused as a whole, so the
// pointer shows the usual "no" and nothing happens at the drop: no box.
// Links that are not local files, and text, never count.
//
// Plain functions over the payload; a few bytes of each file are read.
// GUI thread.

#include "app/command_line.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <vector>

class QMimeData;

namespace korvane::drop {

struct DropPlan {
    QStringList pdfs;                    // absolute, clean, once each
    std::vector<cli::RefusedFile> refused;  // local files that are not PDFs
    bool accepted() const { return !pdfs.isEmpty(); }
};

DropPlan plan_drop(const QList<QUrl>& urls);
// The payload's URLs; a payload without any gives an empty plan.
DropPlan plan_drop(const QMimeData* data);

}  // namespace korvane::drop
