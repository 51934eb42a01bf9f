/*
 * Sizes combo boxes to their texts and makes style-sheet property selectors take effect on widgets
 * that are already polished. Both width helpers measure every item in the box's font and fix the
 * width, so a layout can neither squeeze nor stretch the box. The second also measures extra texts
 * and asks the style what the frame and arrow need. setStyleVariant sets the property, then
 * unpolishes and polishes the widget and each polished descendant.
 */
#include "shell/ui/WidgetUtilities.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVariant>
#include <QWidget>

void fitComboBoxWidth(QComboBox* box)
{
    if (!box)
        return;
    const QFontMetrics metrics(box->font());
    int widest = 0;
    for (int i = 0; i < box->count(); ++i)
        widest = qMax(widest, metrics.horizontalAdvance(box->itemText(i)));
    // The 40 pixels cover the frame and arrow: a widest item of 90 px gives a 130 px box.
    box->setFixedWidth(widest + 40);
    box->updateGeometry();
}

void fitComboBoxWidth(QComboBox* box, const QStringList& texts)
{
    if (!box)
        return;
    // The font, padding and drop-down the style sheet gives the box.
    box->ensurePolished();
    const QFontMetrics metrics(box->font());
    int widest = 0;
    for (int i = 0; i < box->count(); ++i)
        widest = qMax(widest, metrics.horizontalAdvance(box->itemText(i)));
    for (const QString& text : texts)
        widest = qMax(widest, metrics.horizontalAdvance(text));
    // The style knows what the frame, the padding and the arrow take; a
    // style sheet's padding and drop-down both come off the text's room.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    const QSize contents(widest, metrics.height());
    const int styled = box->style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, box).width();
    box->setFixedWidth(qMax(styled, widest + 40));
    box->updateGeometry();
}

void setStyleVariant(QWidget* widget, const char* name, const QVariant& value)
{
    if (!widget)
        return;
    widget->setProperty(name, value);
    // An unpolished widget reads the property when it is first polished, so only widgets that are
    // already polished need redoing.
    if (!widget->testAttribute(Qt::WA_WState_Polished))
        return;
    QList<QWidget*> polished { widget };
    polished += widget->findChildren<QWidget*>();
    for (QWidget* w : polished) {
        if (!w->testAttribute(Qt::WA_WState_Polished))
            continue;
        w->style()->unpolish(w);
        w->style()->polish(w);
        w->update();
    }
}
