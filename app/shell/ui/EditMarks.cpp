/*
 * Stores an Unheld mark on a line edit as an int in a dynamic Qt property and reads it back; an
 * edit without that property has no mark.
 */
#include "shell/ui/EditMarks.h"

#include <QLineEdit>
#include <QVariant>

namespace EditMarks
{

namespace
{

const char kUnheldProperty[] = "textLimitUnheld";

} // namespace

void markUnheld(QLineEdit* edit, Unheld what)
{
    edit->setProperty(kUnheldProperty, int(what));
}

std::optional<Unheld> unheldOf(const QLineEdit* edit)
{
    const QVariant what = edit->property(kUnheldProperty);
    if (!what.isValid())
        return std::nullopt;
    return Unheld(what.toInt());
}

} // namespace EditMarks
