// The thumbnail area: the placeholder text, the grid laid out from measured
// page sizes, and thumbnails drawn lazily into a bounded cache.
#include "assembly/modify_tab.h"

#include "assembly/grid_layout.h"
#include "assembly/thumbnail_grid.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QTransform>

#include <algorithm>
#include <exception>

namespace korvane {

void ModifyTab::_show_placeholder() {
    const i18n::Catalogue t = get_t_();
    const QString text = i18n::tr(t, "add_pdf") + "\n\n" +
                         i18n::tr_or(t, "delete_pages", QStringLiteral("Supprimer des pages")) + "\n\n→ " +
                         i18n::tr_or(t, "delete_hint",
                                     QStringLiteral("Ajoutez des PDF puis supprimez les pages inutiles."));
    content_frame->show_placeholder(text);
}

const ModifyTab::SourceInfo& ModifyTab::_remember_source(const QString& identity, pdf::Document document) {
    SourceInfo info;
    info.page_count = document.page_count();
    info.sizes = document.page_sizes();
    info.readable = true;
    renderer_->adopt_document(identity, std::move(document));
    return source_info_[identity] = std::move(info);
}

const ModifyTab::SourceInfo* ModifyTab::_source_info(const SourceEntry& entry, const QString& identity) {
    const auto it = source_info_.find(identity);
    if (it != source_info_.end())
        return &it->second;
    try {
        return &_remember_source(identity, open_source(entry));
    } catch (const std::exception&) {
        // Passed over until the file changes again (a new identity).
        return &(source_info_[identity] = SourceInfo{});
    }
}

void ModifyTab::_refresh_display() {
    refresh_pending_ = false;
    group_identity_.clear();
    if (sources.empty()) {
        live_identities_.clear();
        source_info_.clear();
        failed_thumbnails_.clear();
        renderer_->cancel();
        thumbnails_.set_pinned({});
        _show_placeholder();
        return;
    }

    settle_order(sources, page_order);
    const i18n::Catalogue t = get_t_();
    // What each entry shows: measured once per rebuild; absent when it is
    // passed over (gone, unreadable).
    struct Shown {
        const SourceInfo* info = nullptr;
        QString identity, name;
        int count = 0;  // pages of the order it shows
    };
    std::vector<Shown> shown(sources.size());
    std::set<QString> live;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const SourceEntry& entry = sources[i];
        // A file gone since it was added is passed over; one changed on disk
        // has a new identity and is measured again.
        const std::optional<QString> identity = source_identity(entry);
        if (!identity)
            continue;
        live.insert(*identity);
        const SourceInfo* info = _source_info(entry, *identity);
        if (!info->readable)
            continue;
        shown[i].info = info;
        shown[i].identity = *identity;
        shown[i].name = entry.reads_bytes()
                            ? i18n::tr_or(t, "doc_from_editor", QStringLiteral("Document éditeur"))
                            : QFileInfo(*entry.path).fileName();
    }
    // A page the source no longer has (a file that shrank on disk) is not shown.
    const auto is_shown = [&](const PlacedPage& place) {
        const Shown& s = shown[static_cast<std::size_t>(place.source)];
        return s.info && place.page >= 0 && place.page < s.info->page_count;
    };
    for (const PlacedPage& place : page_order)
        if (is_shown(place))
            ++shown[static_cast<std::size_t>(place.source)].count;

    // One group per stretch of the order from one source.
    std::vector<GridGroup> groups;
    std::vector<int> counted(sources.size(), 0);
    for (std::size_t o = 0; o < page_order.size(); ++o) {
        const PlacedPage& place = page_order[o];
        if (!is_shown(place))
            continue;
        const auto src = static_cast<std::size_t>(place.source);
        const Shown& s = shown[src];
        if (groups.empty() || groups.back().source != place.source) {
            const SourceEntry& entry = sources[src];
            GridGroup group;
            group.source = place.source;
            group.name = s.name;
            group.heading = group_heading(s.name, s.count, s.info->page_count);
            if (entry.path)
                group.tooltip = QDir::toNativeSeparators(QFileInfo(*entry.path).absoluteFilePath());
            group.first_position = counted[src];
            group.kept = s.count;
            groups.push_back(std::move(group));
            group_identity_.push_back(s.identity);
        }
        GridGroup& group = groups.back();
        QSize thumb = thumbnail_size(s.info->sizes[static_cast<std::size_t>(place.page)]);
        if (place.turn % 180 != 0)
            thumb.transpose();
        group.pages.push_back(place.page);
        group.thumbs.push_back(thumb);
        group.places.push_back(static_cast<int>(o));
        group.turns.push_back(place.turn);
        ++counted[src];
    }
    // What belongs to sources no longer listed, or changed since, goes.
    std::erase_if(source_info_, [&](const auto& item) { return !live.count(item.first); });
    std::erase_if(failed_thumbnails_, [&](const ThumbnailKey& key) { return !live.count(key.source); });
    live_identities_ = std::move(live);

    content_frame->show_groups(std::move(groups));
    _request_thumbnails();
}

void ModifyTab::_request_thumbnails() {
    if (group_identity_.empty() || content_frame->showing_placeholder() || !content_frame->isVisible()) {
        renderer_->request({});
        return;
    }
    const GridLayout& grid = content_frame->grid();
    const auto [v0, v1] = content_frame->cards_in_view(0);
    // One screen below and one above are drawn ahead, below first.
    const auto [n0, n1] = content_frame->cards_in_view(content_frame->viewport()->height());

    std::vector<ThumbnailJob> jobs;
    std::set<ThumbnailKey> pinned;
    const auto want = [&](int c, bool in_view) {
        const GridCard& card = grid.cards[static_cast<std::size_t>(c)];
        ThumbnailKey key(group_identity_[static_cast<std::size_t>(card.group)], card.page, render_scale());
        if (in_view)
            pinned.insert(key);
        if (thumbnails_.contains(key) || failed_thumbnails_.count(key))
            return;
        const SourceEntry& entry = sources[static_cast<std::size_t>(card.source)];
        ThumbnailJob job;
        job.source = key.source;
        if (entry.reads_bytes())
            job.data = entry.data;
        else
            job.path = entry.path.value_or(QString());
        job.page = card.page;
        job.scale = render_scale();
        jobs.push_back(std::move(job));
    };
    for (int c = v0; c < v1; ++c)
        want(c, true);
    for (int c = std::max(v1, n0); c < n1; ++c)
        want(c, false);
    for (int c = std::min(v0, n1) - 1; c >= n0; --c)
        want(c, false);
    thumbnails_.set_pinned(std::move(pinned));
    renderer_->request(std::move(jobs));
}

void ModifyTab::set_device_pixel_ratio(double ratio) {
    if (!(ratio > 0) || ratio == pixel_ratio_)
        return;
    pixel_ratio_ = ratio;
    // The thumbnails of the new scale are asked for; the grid's places stay.
    content_frame->viewport()->update();
    _request_thumbnails();
}

QImage ModifyTab::card_thumbnail(int card) {
    const GridLayout& grid = content_frame->grid();
    if (card < 0 || card >= static_cast<int>(grid.cards.size()))
        return {};
    return _thumbnail_for(grid.cards[static_cast<std::size_t>(card)]);
}

QImage ModifyTab::_thumbnail_for(const GridCard& card) {
    if (card.group < 0 || card.group >= static_cast<int>(group_identity_.size()))
        return {};
    const QImage* image =
        thumbnails_.find({group_identity_[static_cast<std::size_t>(card.group)], card.page, render_scale()});
    if (!image)
        return QImage();
    if (card.turn == 0)
        return *image;
    // Kept upright in the cache; a turned card shows it turned.
    QImage turned = image->transformed(QTransform().rotate(card.turn));
    turned.setDevicePixelRatio(image->devicePixelRatio());
    return turned;
}

void ModifyTab::_on_thumbnail(const QString& source, int page, double scale, const QImage& image) {
    ++rendered_count_;
    // A late image of a source removed or changed meanwhile lands nowhere.
    if (!live_identities_.count(source))
        return;
    // Rendered at the screen's pixels for the scale asked: drawn at the
    // thumbnail's size on the grid.
    QImage shown = image;
    shown.setDevicePixelRatio(scale / THUMBNAIL_SCALE);
    thumbnails_.insert({source, page, scale}, shown);
    content_frame->viewport()->update();
}

void ModifyTab::_on_thumbnail_failed(const QString& source, int page, const QString&, bool source_unreadable) {
    if (!live_identities_.count(source))
        return;
    if (!source_unreadable) {
        // The page keeps an empty face; it is not asked for again.
        failed_thumbnails_.insert({source, page, render_scale()});
        content_frame->viewport()->update();
        return;
    }
    // The source could not be read again (deleted, replaced, damaged): the
    // next rebuild passes it over, or measures it anew if it changed.
    source_info_[source] = SourceInfo{};
    if (!refresh_pending_) {
        refresh_pending_ = true;
        QTimer::singleShot(0, this, [this] {
            if (refresh_pending_)
                _refresh_display();
        });
    }
}

}  // namespace korvane
