#include "shell/ui/WrappingLabel.h"

WrappingLabel::WrappingLabel(QWidget* parent)
    : QLabel(parent)
{
    setWordWrap(true);
}

QSize WrappingLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    const int oneLine
        = fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 2 * margin() + qMax(0, indent());
    // A little more than the text itself: the layout's rounding must not
    // break the last word onto a line of its own.
    const int width = qMax(oneLine + 1, minimumSizeHint().width());
    return QSize(width, heightForWidth(width));
}
