#pragma once

#include <QLabel>

namespace console {

// A one-line label that may be narrower than its text: it shows the text
// shortened with "…" where it does not fit (in the middle for paths) and
// keeps the whole text in text().
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // The text as painted at the label's width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode m_mode;
};

}  // namespace console
