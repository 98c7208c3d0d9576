/*
 * Paints the label's text shortened to its width, in the mode given at construction, while text()
 * keeps all of it. The Ignored width policy and a minimum of one "…" let a layout squeeze it
 * almost to nothing.
 */
#include "console/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace console {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), m_mode(mode) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")), QLabel::minimumSizeHint().height()};
}

QString ElidedLabel::shownText() const {
    // Margins sit on both sides, so twice margin() comes off the contents width before eliding,
    // matching the area paintEvent draws into.
    return fontMetrics().elidedText(text(), m_mode, contentsRect().width() - 2 * margin());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(), shownText(),
                          foregroundRole());
}

}  // namespace console
