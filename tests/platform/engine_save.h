#pragma once
// Saving a test document to a file that independent tools then read.

#include "platform/pdf_engine.h"
#include "support/pdf_fixtures.h"

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

namespace korvane::pdf::enginetest {

// Writes doc to name in dir and expects qpdf to find the file clean.
inline QString save(const Document& doc, const QTemporaryDir& dir, const QString& name,
                    const SaveOptions& options = {}) {
    const QString path = dir.filePath(name);
    doc.save_to_file(path, options);
    EXPECT_TRUE(test::qpdf_clean(path));
    return path;
}

}  // namespace korvane::pdf::enginetest
