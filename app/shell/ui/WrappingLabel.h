#pragma once
// A form label that keeps its text on one line while its row has room and
// breaks it between words when the row is narrow (a small window, or the long
// words of some languages), instead of being cut. Its row grows by a line
// then. Plain text only. GUI thread only.
#include <QLabel>

class WrappingLabel : public QLabel
{
public:
    explicit WrappingLabel(QWidget* parent = nullptr);

    // The one-line size (a word-wrapping QLabel would already break a text
    // of some twenty characters); the minimum stays the longest word.
    QSize sizeHint() const override;
};
