#pragma once
// A row of buttons that stands them one above the other when their labels do
// not fit side by side at the row's width: a long label ("⬆ Bring to front")
// is never cut. It re-fits at every resize; after changing a label call
// refit().

#include <QBoxLayout>
#include <QEvent>
#include <QResizeEvent>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace korvane {

class FitRow : public QWidget {
public:
    explicit FitRow(int spacing, QWidget* parent = nullptr)
        : QWidget(parent), layout_(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(spacing);
    }

    // Side by side each takes at least min_width; it never asks the row for
    // more than that, so a narrow row can still shrink and stack them.
    void add(QWidget* w, int min_width) {
        w->setMinimumWidth(1);
        widgets_.push_back({w, min_width});
        layout_->addWidget(w);
    }

    bool side_by_side() const { return layout_->direction() == QBoxLayout::LeftToRight; }

    void refit() {
        int needed = layout_->spacing() * (static_cast<int>(widgets_.size()) - 1);
        for (const Item& item : widgets_)
            needed += std::max(item.min_width, item.widget->sizeHint().width());
        layout_->setDirection(needed <= width() ? QBoxLayout::LeftToRight
                                                : QBoxLayout::TopToBottom);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        refit();
    }
    // A button's size hint changes when its style sheet is applied (at the
    // first show) or its label or font changes; the layout hears of it.
    bool event(QEvent* event) override {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
            refit();
        return handled;
    }

private:
    struct Item {
        QWidget* widget;
        int min_width;
    };
    QBoxLayout* layout_;
    std::vector<Item> widgets_;
};

}  // namespace korvane
