#pragma once
// Texts that do not fit where a window shows them: a button, check box,
// label, group box or combo box narrower than its text (so that the text is
// cut), a wrapped label lower than its lines, and labels, buttons, combos or
// edits that overlap a sibling. Widgets that are not visible do not count; a label that
// elides its text on purpose shows the whole text as its tool tip and does
// not count either.
//
//   for (const QString& p : TextFit::problems(window)) ADD_FAILURE() << p.toStdString();
//
// The measures are the style's own (the style sheet's padding and borders
// included), so a text that fits on screen fits here.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <QToolButton>
#include <QtMath>

namespace TextFit
{

inline QString describe(const QWidget* w, const QString& text)
{
    QString path;
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (!p->objectName().isEmpty()) {
            path = p->objectName();
            break;
        }
    }
    return QStringLiteral("%1 \"%2\" (in %3)").arg(QLatin1String(w->metaObject()->className()), text, path);
}

// The width a one-line text takes in the widget's font; rich text as laid out.
inline int textWidth(const QWidget* w, const QString& text, bool rich)
{
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(w->font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        return qCeil(doc.idealWidth());
    }
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, w->fontMetrics().horizontalAdvance(line));
    return widest;
}

inline QString buttonProblem(QAbstractButton* b)
{
    const QString text = b->text();
    if (text.isEmpty())
        return {};
    // The room the style leaves the text: the contents rectangle less the
    // icon and its gap.
    QRect room;
    const bool check = qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b);
    if (check) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = text;
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
        room = b->style()->subElementRect(
            qobject_cast<QCheckBox*>(b) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &opt,
            b);
    } else if (qobject_cast<QPushButton*>(b)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = text;
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
        room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    } else {
        room = b->contentsRect();
    }
    int need = b->fontMetrics().horizontalAdvance(QString(text).remove(QLatin1Char('&')));
    if (!b->icon().isNull() && !check)
        need += b->iconSize().width() + 4;
    if (room.width() + 1 < need)
        return describe(b, text) + QStringLiteral(": %1 px of text in %2 px").arg(need).arg(room.width());
    return {};
}

inline QString labelProblem(QLabel* l)
{
    const QString text = l->text();
    if (text.isEmpty() || !l->pixmap(Qt::ReturnByValue).isNull())
        return {};
    if (l->toolTip() == text && l->wordWrap() == false)
        return {}; // elided by design; the tool tip holds the whole text
    const bool rich
        = l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    const QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    if (l->wordWrap()) {
        if (l->heightForWidth(l->width()) > l->height() + 1)
            return describe(l, text)
                + QStringLiteral(": %1 px high wrapped, %2 px shown")
                      .arg(l->heightForWidth(l->width()))
                      .arg(l->height());
        return {};
    }
    const int need = textWidth(l, text, rich) + qMax(0, l->indent());
    if (room.width() + 1 < need)
        return describe(l, text) + QStringLiteral(": %1 px of text in %2 px").arg(need).arg(room.width());
    return {};
}

inline QString comboProblem(QComboBox* c)
{
    const QString text = c->currentText();
    if (text.isEmpty() || c->isEditable())
        return {};
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.currentText = text;
    opt.frame = c->hasFrame();
    const QRect room = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    const int need = c->fontMetrics().horizontalAdvance(text);
    if (room.width() + 1 < need)
        return describe(c, text) + QStringLiteral(": %1 px of text in %2 px").arg(need).arg(room.width());
    return {};
}

inline QString groupProblem(QGroupBox* g)
{
    const QString text = g->title();
    if (text.isEmpty())
        return {};
    const int need = g->fontMetrics().horizontalAdvance(text) + (g->isCheckable() ? 20 : 0);
    if (g->width() < need)
        return describe(g, text) + QStringLiteral(": %1 px of title in %2 px").arg(need).arg(g->width());
    return {};
}

// The text of a label, button, combo or edit; empty for any other widget.
inline QString textOf(const QWidget* w)
{
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentText();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text().isEmpty() ? e->placeholderText() : e->text();
    return {};
}

// Whether `w` is one that shows a text: a label or button with one, a combo
// or an edit.
inline bool showsText(const QWidget* w)
{
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w) || !textOf(w).isEmpty();
}

// Every problem of the visible widgets under `root`.
inline QStringList problems(QWidget* root)
{
    QStringList out;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* w : qAsConst(widgets)) {
        if (!w->isVisible() || w->width() <= 0)
            continue;
        QString p;
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            p = buttonProblem(b);
        else if (auto* l = qobject_cast<QLabel*>(w))
            p = labelProblem(l);
        else if (auto* c = qobject_cast<QComboBox*>(w))
            p = comboProblem(c);
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            p = groupProblem(g);
        if (!p.isEmpty())
            out << p;
        // Texts of siblings that cover each other.
        if (!showsText(w) || qobject_cast<QLineEdit*>(w->parentWidget()))
            continue; // (a combo's own edit)
        const QList<QWidget*> siblings
            = w->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget* s : siblings) {
            if (s <= w || !s->isVisible() || !showsText(s))
                continue;
            if (w->geometry().intersects(s->geometry()))
                out << describe(w, textOf(w)) + QStringLiteral(" overlaps ") + describe(s, textOf(s));
        }
    }
    return out;
}

} // namespace TextFit
