// The start-up offer of unsaved work an earlier run left: the question and
// its buttons, and what restoring, ignoring and deleting do.
#include "app/editor_app.h"
#include "app/recovered_work.h"
#include "editor/recovery.h"
#include "editor/recovery_keeper.h"
#include "support/pdf_fixtures.h"
#include "support/temp_home.h"
#include "support/widget_lookup.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace korvane;

namespace {

// Clicks the button named `answer` of the next modal box, keeping its
// title, text and buttons.
class RecoveryBoxClicker : public QObject {
public:
    // Polling starts at once, so the clicker must exist before the call that opens the box. That
    // call blocks, and the timer then fires inside the box's own event loop.
    explicit RecoveryBoxClicker(QString answer) : answer_(std::move(answer)) {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start();
    }
    QString title, text;
    QStringList buttons;
    // Means that a box was seen and closed, even if none of its buttons matched the answer.
    bool answered = false;

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // While no box is open the timer just tries again 10 ms later. Once one box is answered, a
        // later one is left alone.
        if (!box || answered)
            return;
        title = box->windowTitle();
        text = box->text();
        QAbstractButton* chosen = nullptr;
        // Everything is copied before the click, since the click closes the box. The scan does not
        // stop at the match, because the tests compare the full list of buttons.
        for (QAbstractButton* b : box->buttons()) {
            buttons << b->text();
            if (b->text() == answer_)
                chosen = b;
        }
        // Set before the click, so that no further poll can handle the same box while the click is
        // being processed.
        answered = true;
        timer_.stop();
        // Without a matching button the box is rejected, so the blocked caller returns and the
        // test fails on its expectations instead of hanging.
        if (chosen)
            QTest::mouseClick(chosen, Qt::LeftButton);
        else
            box->reject();
    }
    QString answer_;
    QTimer timer_;
};

class RecoveredWorkTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home_.isValid()); }

    QString pdf_path() const { return QDir(home_.path()).filePath("rapport.pdf"); }

    // A run that wrote a record over rapport.pdf and was killed.
    QString leave_record(const AnnotationList& objects) {
        // Written only once, so two records left in one test refer to the same unchanged file.
        if (!QFileInfo::exists(pdf_path())) {
            EXPECT_TRUE(test::write_file(pdf_path(), test::make_slides_pdf(2)));
        }
        recovery::Snapshot s;
        s.source_path = pdf_path();
        // Identity and bytes are taken from the file as it is now, so the record matches what the
        // offer finds on disk.
        s.source_identity = identify_file(pdf_path());
        s.document_bytes = test::read_file(pdf_path());
        s.annotations = objects;
        // The journal ends with this function while its record stays in the folder, as after a run
        // that is gone. The session id returned is the name of the record's subfolder, which the
        // tests use to reach record.json.
        recovery::Journal journal(recovery::default_folder());
        EXPECT_TRUE(journal.write(s));
        return journal.session_id();
    }

    void offer(EditorApp& app) {
        offer_recovered_work(app, recovery::default_folder(), recovery::default_pictures_folder());
    }

    korvane::testing::TempHome home_;
};

TEST_F(RecoveredWorkTest, RestaurerPutsTheObjectsBackUnsavedInTheEditorTab) {
    // Three objects of different kinds on both pages; the question's text must count them as 3.
    const AnnotationList objects = {create_text_annotation(0, 40, 60), create_censure_annotation(1),
                                    create_shape_annotation(0, ShapeKind::Circle)};
    const QString session = leave_record(objects);
    EditorApp app;
    app.show();
    RecoveryBoxClicker clicker("Restaurer");
    offer(app);
    ASSERT_TRUE(clicker.answered);
    EXPECT_EQ(clicker.title, QString::fromUtf8("Travail non enregistré"));
    EXPECT_EQ(clicker.buttons, (QStringList{"Restaurer", "Ignorer", "Supprimer"}));
    // Only the beginning and the end are compared; what stands between "3 objets, " and the
    // closing bracket is left open.
    EXPECT_TRUE(clicker.text.startsWith(
        QString::fromUtf8("Restaurer le travail non enregistré sur « rapport.pdf » (3 objets, ")))
        << clicker.text.toStdString();
    EXPECT_TRUE(clicker.text.endsWith(QString::fromUtf8(") ?"))) << clicker.text.toStdString();

    EXPECT_EQ(app.editor().annotations(), objects);
    // The objects count as unsaved although the undo history is empty, so undo cannot take the
    // restored work away.
    EXPECT_TRUE(app.editor().document_modified());
    EXPECT_FALSE(app.editor().history().can_undo());
    EXPECT_EQ(app.editor().current_file_path(), pdf_path());
    EXPECT_TRUE(app.windowTitle().endsWith(" *"));
    EXPECT_EQ(korvane::testing::widget<QTabWidget>(app, "tabview")->currentWidget(),
              korvane::testing::widget<QWidget>(app, "tab_edit"));

    // The restored work stays under the record it came from, held by this
    // window: not offered to another instance meanwhile.
    app.editor().add_text_object();
    // Writes the pending change now, so the checks below do not depend on when the keeper would
    // next save.
    app.recovery().flush();
    // An empty scan would also fit a deleted record. The check that record.json still exists tells
    // a record that is held from one that is gone.
    EXPECT_TRUE(recovery::scan(recovery::default_folder()).records.empty());
    EXPECT_TRUE(QFileInfo::exists(QDir(recovery::default_folder()).filePath(session + "/record.json")));
}

TEST_F(RecoveredWorkTest, IgnorerKeepsTheRecordForTheNextStartAndSupprimerRemovesIt) {
    leave_record({create_text_annotation(0)});
    leave_record({create_text_annotation(0), create_text_annotation(1)});
    EditorApp app;
    std::vector<QString> asked;
    // The script answers in place of the real box, by button index in the order shown: 0 restores,
    // 1 ignores, 2 deletes.
    app.dialog_script.recovery_question = [&](const QString& question) {
        asked.push_back(question);
        return 1;  // Ignorer
    };
    offer(app);
    EXPECT_EQ(asked.size(), 2u) << "each record is offered";
    EXPECT_TRUE(app.editor().annotations().empty());
    EXPECT_FALSE(app.editor().has_document());
    // Both records can be found again in the same run, so ignoring leaves no hold on them, and the
    // second offer below asks about the same two.
    EXPECT_EQ(recovery::scan(recovery::default_folder()).records.size(), 2u);

    app.dialog_script.recovery_question = [](const QString&) { return 2; };  // Supprimer
    offer(app);
    EXPECT_TRUE(recovery::scan(recovery::default_folder()).records.empty());
}

TEST_F(RecoveredWorkTest, UnreadableRecordIsKeptAsideAndSaidOnce) {
    const QString first = leave_record({create_text_annotation(0)});
    const QString second = leave_record({create_text_annotation(0)});
    // The JSON is well formed, so it is the content, not the syntax, that keeps these two records
    // from being restored.
    for (const QString& session : {first, second})
        ASSERT_TRUE(test::write_file(QDir(recovery::default_folder()).filePath(session + "/record.json"),
                                     "{\"format\": \"korvane-recovery\", \"version\": 99}"));
    EditorApp app;
    std::vector<QString> infos;
    app.dialog_script.on_info = [&](const QString&, const QString& message) { infos.push_back(message); };
    int questions = 0;
    // Counts the call, then answers 0, which would restore. A question asked by mistake would show
    // in the count and also load a document.
    app.dialog_script.recovery_question = [&](const QString&) { return ++questions, 0; };
    offer(app);
    EXPECT_EQ(questions, 0);
    ASSERT_EQ(infos.size(), 1u) << "said once for both";
    EXPECT_TRUE(infos.front().contains(QString::fromUtf8("mis de côté"))) << infos.front().toStdString();
    // Each record's folder is kept under a new name holding ".bad-", so there are two folders
    // although the message came once.
    EXPECT_EQ(QDir(recovery::default_folder()).entryList({"*.bad-*"}, QDir::Dirs).size(), 2);
    EXPECT_FALSE(app.editor().has_document());
}

}  // namespace
