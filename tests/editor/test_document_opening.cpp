// Opening a file without holding up the window: the call returns before the
// file is read, the document arrives through the event loop, a newer open
// (or any other load) wins over one in flight, and failures still show the
// error box and keep the shown document.
//
// A named pipe stands for a slow disk: nothing can be read from it until the
// test writes, so a call that returns while the pipe is still closed cannot
// have read the file itself.
#include "test_page_view_support.h"

#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace korvane::test {
namespace {

// Writes bytes into a named pipe from another thread once a reader opens
// it: the first half at once, the rest when released (or at once when told
// so), so a test can hold a read in the middle.
class PipeFeeder {
public:
    PipeFeeder(const QString& path, QByteArray bytes, bool hold_half)
        : thread_([this, path = QFile::encodeName(path), bytes = std::move(bytes), hold_half] {
              // A read given up closes its end of the pipe: a write then
              // fails (EPIPE) instead of SIGPIPE ending the test program.
              sigset_t pipe_signal;
              sigemptyset(&pipe_signal);
              sigaddset(&pipe_signal, SIGPIPE);
              pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
              int fd = -1;
              // A writer's open waits for a reader; polled, so that the test
              // can end whether or not anything ever reads.
              while (!stop_ && (fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK)) < 0)
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              if (fd < 0)
                  return;
              ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
              connected_ = true;
              const qsizetype half = hold_half ? bytes.size() / 2 : bytes.size();
              write_all(fd, bytes.constData(), half);
              while (hold_half && !stop_ && !released_)
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              if (!stop_)
                  write_all(fd, bytes.constData() + half, bytes.size() - half);
              ::close(fd);
          }) {}
    ~PipeFeeder() {
        stop_ = true;
        thread_.join();
    }
    bool connected() const { return connected_; }
    void release() { released_ = true; }

private:
    static void write_all(int fd, const char* data, qsizetype size) {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, std::size_t(size));
            if (n <= 0)
                return;
            data += n;
            size -= n;
        }
    }
    std::atomic<bool> stop_{false}, connected_{false}, released_{false};
    std::thread thread_;
};

class DocumentOpeningTest : public EditorViewTest {
protected:
    // A named pipe in the test's folder.
    QString make_pipe(const QString& name) {
        const QString path = files_.filePath(name);
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }
    void TearDown() override {
        // The Editor first: its opener's thread may be waiting on a pipe
        // whose feeder is still to write.
        for (auto& f : feeders_)
            f->release();
        EditorViewTest::TearDown();
        feeders_.clear();
    }
    PipeFeeder& feed(const QString& pipe, const QByteArray& bytes, bool hold_half = false) {
        feeders_.push_back(std::make_unique<PipeFeeder>(pipe, bytes, hold_half));
        return *feeders_.back();
    }
    std::vector<std::unique_ptr<PipeFeeder>> feeders_;
};

TEST_F(DocumentOpeningTest, OpenReturnsBeforeTheFileIsReadAndTheDocumentArrivesThroughTheEventLoop) {
    const QString shown = write_temp("shown.pdf", pages_pdf(2));
    ASSERT_TRUE(ed().load_document_from_file(shown));
    const QString pipe = make_pipe("slow.pdf");
    QSignalSpy finished(&ed(), &Editor::open_finished);
    QSignalSpy changed(&ed(), &Editor::document_changed);

    ed().open_document_from_file(pipe);
    // Back before anything could be read: the shown document is untouched.
    EXPECT_TRUE(ed().opening_document());
    EXPECT_EQ(ed().total_pages(), 2);
    EXPECT_EQ(ed().current_file_path(), shown);
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(ui().loading_visible) << "the window says it is loading";

    feed(pipe, pages_pdf(5));
    ASSERT_TRUE(h_->wait_opened());
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished[0][0].toBool());
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(ed().total_pages(), 5);
    EXPECT_EQ(ed().current_file_path(), pipe);
    EXPECT_FALSE(ed().document_modified());
    EXPECT_EQ(ui().page_choices, 5);
    EXPECT_EQ(ui().error_count(), 0);
    ASSERT_TRUE(h_->wait_rendered());
    EXPECT_FALSE(ui().loading_visible);
    EXPECT_TRUE(ed().page_view().cache().contains(0));
}

TEST_F(DocumentOpeningTest, ANewerOpenOrLoadWinsOverOneInFlight) {
    const QString pipe = make_pipe("slow.pdf");
    const QString newer = write_temp("newer.pdf", pages_pdf(3));
    QSignalSpy finished(&ed(), &Editor::open_finished);

    // The newer file waits behind the pipe's read, held half way; the
    // read is given up: only the newer file lands, once.
    PipeFeeder& slow = feed(pipe, pages_pdf(5), /*hold_half=*/true);
    ed().open_document_from_file(pipe);
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.connected(); }, 10000));
    ed().open_document_from_file(newer);
    slow.release();
    ASSERT_TRUE(h_->wait_opened());
    QTest::qWait(20);  // nothing of the older open comes later
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished[0][0].toBool());
    EXPECT_EQ(ed().total_pages(), 3);
    EXPECT_EQ(ed().current_file_path(), newer);

    // A document handed over while a file is read wins too.
    const QString pipe2 = make_pipe("slow2.pdf");
    PipeFeeder& slow2 = feed(pipe2, pages_pdf(6), /*hold_half=*/true);
    ed().open_document_from_file(pipe2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow2.connected(); }, 10000));
    ASSERT_TRUE(ed().load_document_from_modify(pages_pdf(4)));
    EXPECT_FALSE(ed().opening_document());
    slow2.release();
    QTest::qWait(50);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(ed().total_pages(), 4);
    EXPECT_FALSE(ed().current_file_path().has_value());
    EXPECT_EQ(ui().error_count(), 0);
}

TEST_F(DocumentOpeningTest, AFileThatFailsShowsTheErrorBoxAndKeepsTheDocument) {
    ASSERT_TRUE(h_->load_bytes(pages_pdf(2)));
    ed().add_text_object();
    const AnnotationList annotations = ed().annotations();
    const QString broken = write_temp("broken.pdf", "%PDF-1.4 nothing else");
    struct Case {
        const char* name;
        QString path;
    };
    const Case cases[] = {
        {"missing file", files_.filePath("missing.pdf")},
        {"damaged file", broken},
        {"folder", files_.path()},
    };
    int errors = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy finished(&ed(), &Editor::open_finished);
        ed().open_document_from_file(c.path);
        EXPECT_EQ(ui().error_count(), errors) << "no box before the file was looked at";
        ASSERT_TRUE(h_->wait_opened());
        ASSERT_EQ(finished.size(), 1);
        EXPECT_FALSE(finished[0][0].toBool());
        ASSERT_EQ(ui().error_count(), ++errors);
        EXPECT_EQ(ui().boxes.back().title, QString("err_pdf_open"));
        EXPECT_FALSE(ui().loading_visible);
        EXPECT_EQ(ed().total_pages(), 2);
        EXPECT_EQ(ed().annotations(), annotations);
        EXPECT_TRUE(ed().document_modified());
    }
}

// Work done on the shown document while the file was read had no say in
// the question asked before the open: it is asked about when the file is
// back, and "cancel" keeps it.
TEST_F(DocumentOpeningTest, WorkDoneWhileAFileIsReadIsAskedAboutBeforeItGoes) {
    ASSERT_TRUE(h_->load_bytes(pages_pdf(2)));
    const QString pipe = make_pipe("slow.pdf");
    ed().open_document_from_file(pipe);
    ed().add_text_object();
    ui().save_changes_answers = {EditorUi::SaveAnswer::Cancel};
    feed(pipe, pages_pdf(5));
    ASSERT_TRUE(h_->wait_opened());
    EXPECT_EQ(ui().save_changes_questions, 1);
    EXPECT_EQ(ed().total_pages(), 2);
    EXPECT_EQ(ed().annotations().size(), 1u);
    EXPECT_FALSE(ui().loading_visible);

    // "No" lets the file in.
    const QString pipe2 = make_pipe("slow2.pdf");
    ed().open_document_from_file(pipe2);
    ed().add_text_object();
    ui().save_changes_answers = {EditorUi::SaveAnswer::No};
    feed(pipe2, pages_pdf(5));
    ASSERT_TRUE(h_->wait_opened());
    EXPECT_EQ(ui().save_changes_questions, 2);
    EXPECT_EQ(ed().total_pages(), 5);
    EXPECT_TRUE(ed().annotations().empty());
}

}  // namespace
}  // namespace korvane::test
