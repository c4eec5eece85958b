#pragma once
// The Modify tab in a shown host widget, offscreen, with HOME in a temporary
// folder: what every test of the tab's widgets starts from, and the reads of
// its grid and list they share. Each fixture sets the dialogs it answers.

#include "assembly/modify_tab.h"
#include "assembly/thumbnail_grid.h"
#include "resources/translations.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>

namespace korvane::test {

class ModifyTabFixture : public ::testing::Test {
protected:
    // A host of this size, shown, with the tab in it; the open dialog
    // answers with chosen_.
    void make_tab(QSize host_size) {
        ASSERT_TRUE(home_.isValid());
        ASSERT_TRUE(dir_.isValid());
        host_ = std::make_unique<QWidget>();
        host_->resize(host_size);
        tab_ = new ModifyTab(host_.get(), [this] { return i18n::get_translations(lang_); });
        tab_->dialog_script.open_pdfs = [this] { return chosen_; };
    }
    void show_host() {
        host_->show();
        QTest::qWait(10);
    }

    ThumbnailGrid& grid() { return *tab_->content_frame; }

    // The user picks these files in the open dialog.
    void add(const QStringList& paths) {
        chosen_ = paths;
        QTest::mouseClick(tab_->btn_add, Qt::LeftButton);
    }

    bool wait_thumbnails() {
        return QTest::qWaitFor([&] { return tab_->renderer().idle(); }, 20000);
    }

    QStringList headings() {
        QStringList out;
        for (const GridHeading& h : grid().grid().headings)
            out << h.text;
        return out;
    }

    QStringList rows() {
        QStringList out;
        for (int i = 0; i < tab_->listbox->count(); ++i)
            out << tab_->listbox->item(i)->text();
        return out;
    }

    korvane::testing::TempHome home_;
    QTemporaryDir dir_;
    std::string lang_ = "fr";
    std::unique_ptr<QWidget> host_;
    ModifyTab* tab_ = nullptr;  // owned by host_
    QStringList chosen_;
};

}  // namespace korvane::test
