/*
 * Sorts the files of a drag payload into PDFs to open and local files refused with their problem.
 * The payload version passes its URLs to the list version, which does the sorting.
 */
#include "app/file_drop.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>

#include <set>

namespace korvane::drop {

DropPlan plan_drop(const QList<QUrl>& urls) {
    DropPlan plan;
    std::set<QString> seen;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString local = url.toLocalFile();
        if (local.isEmpty())
            continue;
        // "/a/b/../x.pdf" becomes "/a/x.pdf", so two spellings of one path count once and the file
        // is checked once.
        const QString path = QDir::cleanPath(QFileInfo(local).absoluteFilePath());
        if (!seen.insert(path).second)
            continue;
        if (const std::optional<cli::FileProblem> problem = cli::check_pdf_file(path))
            plan.refused.push_back({path, *problem});
        else
            plan.pdfs << path;
    }
    return plan;
}

DropPlan plan_drop(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return {};
    return plan_drop(data->urls());
}

}  // namespace korvane::drop
