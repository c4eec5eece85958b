// The thumbnail renderer in both of its modes: on the GUI thread in slices,
// and on a worker thread. The worker is exercised alone here (nothing else
// uses the engine meanwhile), as its mode requires.
#include "assembly/source_list.h"
#include "assembly/thumbnail_renderer.h"
#include "assembly_fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace korvane {
namespace {

using Mode = ThumbnailRenderer::Mode;

struct Delivered {
    QString source;
    int page = 0;
    QSize size;
};

struct Failure {
    QString source;
    int page = 0;
    QString reason;
    bool source_unreadable = false;
};

class ThumbnailRendererTest : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = test::write_tagged_pdf(dir_.path(), "R", 8);
        identity_ = *source_identity(SourceEntry::from_file(path_, 8));
        renderer_ = ThumbnailRenderer::create(GetParam());
        QObject::connect(renderer_.get(), &ThumbnailRenderer::rendered, renderer_.get(),
                         [this](const QString& s, int p, double, const QImage& img) {
                             delivered_.push_back({s, p, img.size()});
                         });
        QObject::connect(renderer_.get(), &ThumbnailRenderer::failed, renderer_.get(),
                         [this](const QString& s, int p, const QString& reason, bool unreadable) {
                             failures_.push_back({s, p, reason, unreadable});
                         });
    }

    ThumbnailJob file_job(int page) const { return {identity_, path_, {}, page, 0.28}; }

    bool wait_idle() {
        const bool ok = QTest::qWaitFor([&] { return renderer_->idle(); }, 20000);
        QTest::qWait(20);  // results posted by a worker arrive through the event loop
        return ok;
    }

    std::vector<int> pages_of(const QString& source) const {
        std::vector<int> out;
        for (const Delivered& d : delivered_)
            if (d.source == source)
                out.push_back(d.page);
        return out;
    }

    QTemporaryDir dir_;
    QString path_, identity_;
    std::unique_ptr<ThumbnailRenderer> renderer_;
    std::vector<Delivered> delivered_;
    std::vector<Failure> failures_;
};

TEST_P(ThumbnailRendererTest, DrawsTheRequestedPagesFirstAskedFirstServed) {
    renderer_->request({file_job(4), file_job(0), file_job(7)});
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(pages_of(identity_), (std::vector<int>{4, 0, 7}));
    for (const Delivered& d : delivered_)
        EXPECT_EQ(d.size, QSize(172, 222));
    EXPECT_TRUE(failures_.empty());

    // From bytes, named by their identity.
    const QByteArray bytes = test::make_tagged_pdf("M", 2);
    const QString mem = *source_identity(SourceEntry::from_editor(bytes, 2));
    renderer_->request({{mem, {}, bytes, 1, 0.28}});
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(pages_of(mem), (std::vector<int>{1}));
}

TEST_P(ThumbnailRendererTest, ANewRequestReplacesTheJobsNotStarted) {
    // Many jobs, so that the worker cannot have run them all by the time
    // the next request comes, however the threads are scheduled.
    std::vector<ThumbnailJob> first;
    for (int i = 0; i < 40; ++i)
        first.push_back(file_job(i % 8));
    renderer_->request(first);
    renderer_->request({file_job(6), file_job(7)});
    ASSERT_TRUE(wait_idle());
    const std::vector<int> pages = pages_of(identity_);
    // What the first request got done is its beginning, in order; then the
    // second request, and nothing more of the first.
    ASSERT_GE(pages.size(), 2u);
    EXPECT_LT(pages.size(), first.size() + 2);
    EXPECT_EQ(std::vector<int>(pages.end() - 2, pages.end()), (std::vector<int>{6, 7}));
    for (std::size_t i = 0; i + 2 < pages.size(); ++i)
        EXPECT_EQ(pages[i], static_cast<int>(i % 8)) << "delivered out of order at " << i;

    delivered_.clear();
    renderer_->request(first);
    renderer_->cancel();
    ASSERT_TRUE(wait_idle());
    EXPECT_LT(delivered_.size(), first.size());
}

TEST_P(ThumbnailRendererTest, AnUnreadableSourceFailsOnceAndTheOthersGoOn) {
    const QString gone = dir_.filePath("gone.pdf");
    const QString gone_identity = "file:" + gone + "|1|1";
    const QString changed_identity = identity_ + "-before";
    renderer_->request({{gone_identity, gone, {}, 0, 0.28},
                        {gone_identity, gone, {}, 1, 0.28},
                        {changed_identity, path_, {}, 0, 0.28},
                        {changed_identity, path_, {}, 1, 0.28},
                        file_job(99),
                        file_job(2)});
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(failures_.size(), 3u);
    EXPECT_EQ(failures_[0].source, gone_identity);
    EXPECT_TRUE(failures_[0].source_unreadable);
    EXPECT_TRUE(failures_[0].reason.contains("no such file")) << failures_[0].reason.toStdString();
    // The file was measured under another identity: it changed since.
    EXPECT_EQ(failures_[1].source, changed_identity);
    EXPECT_TRUE(failures_[1].source_unreadable);
    EXPECT_TRUE(failures_[1].reason.contains("changed")) << failures_[1].reason.toStdString();
    // A page the source does not have fails alone.
    EXPECT_EQ(failures_[2].page, 99);
    EXPECT_FALSE(failures_[2].source_unreadable);
    EXPECT_EQ(pages_of(identity_), (std::vector<int>{2}));
    EXPECT_TRUE(pages_of(changed_identity).empty());
}

TEST_P(ThumbnailRendererTest, DestroyedWithWorkPendingReportsNothingMore) {
    std::vector<ThumbnailJob> jobs;
    for (int round = 0; round < 400; ++round)
        for (int p = 0; p < 8; ++p)
            jobs.push_back(file_job(p));
    renderer_->request(jobs);
    QTest::qWait(1);
    renderer_.reset();  // stops (and joins) with jobs left
    const std::size_t seen = delivered_.size();
    QTest::qWait(50);
    EXPECT_EQ(delivered_.size(), seen);
    EXPECT_LT(seen, jobs.size());
}

INSTANTIATE_TEST_SUITE_P(Modes, ThumbnailRendererTest, ::testing::Values(Mode::GuiSlices, Mode::Worker),
                         [](const auto& info) { return info.param == Mode::Worker ? "Worker" : "GuiSlices"; });

TEST(OpenSources, KeepsAFewMostRecentDocuments) {
    QTemporaryDir dir;
    std::vector<ThumbnailJob> jobs;
    for (const char* tag : {"P", "Q", "S"}) {
        const QString path = test::write_tagged_pdf(dir.path(), tag, 1);
        jobs.push_back({*source_identity(SourceEntry::from_file(path, 1)), path, {}, 0, 0.28});
    }
    OpenSources open(2);
    const pdf::Document* p = &open.get(jobs[0]);
    EXPECT_EQ(&open.get(jobs[0]), p) << "kept open";
    open.get(jobs[1]);
    open.get(jobs[2]);  // P is the least recent: closed
    QFile::remove(jobs[0].path);
    EXPECT_THROW(open.get(jobs[0]), pdf::PdfError) << "read again, and gone";
    QFile::remove(jobs[2].path);
    EXPECT_NO_THROW(open.get(jobs[2])) << "still open";
    open.forget(jobs[2].source);
    EXPECT_THROW(open.get(jobs[2]), pdf::PdfError);
}

}  // namespace
}  // namespace korvane
