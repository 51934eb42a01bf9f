/*
 * Lays out a page as a column with the table on top and a frame named "PageInputs" below it,
 * holding one horizontal row. It then hands out input widgets, each a child of that frame, named,
 * and appended to the row. Widgets appear left to right in the order the methods are called. The
 * constructor must run before any other method, since every method uses the m_frame and m_row it
 * sets.
 */
#include "pages/ui/PageInputRow.h"

#include "shell/ui/LineEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

// One shared height, so that edits, combos and buttons in the row line up.
constexpr int kRowHeight = 25;

// Returns the widget it was given, so creating, naming and storing a widget fit in one expression.
// The object name is what the style sheet and name lookups match.
template <class W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

void sized(QWidget* w, int minWidth, int maxWidth)
{
    // Equal minimum and maximum heights fix the height at kRowHeight; only the width may vary
    // between minWidth and maxWidth.
    w->setMinimumSize(minWidth, kRowHeight);
    w->setMaximumSize(maxWidth, kRowHeight);
}

} // namespace

PageInputRow::PageInputRow(QWidget* page, QWidget* table)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Stretch factor 1 gives the table all extra height; the frame, added with factor 0, keeps its
    // own size.
    column->addWidget(table, 1);
    m_frame = named(new QFrame(page), "PageInputs");
    m_row = new QHBoxLayout(m_frame);
    m_row->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_frame);
}

QLabel* PageInputRow::label(const char* name)
{
    auto* l = named(new QLabel(m_frame), name);
    m_row->addWidget(l);
    return l;
}

QLineEdit* PageInputRow::credentialEdit(const char* name)
{
    auto* e = named(new QLineEdit(m_frame), name);
    sized(e, 80, 110);
    // Typed or pasted text is cut to kCredentialLength (16) characters.
    e->setMaxLength(kCredentialLength);
    m_row->addWidget(e);
    return e;
}

LineEdit* PageInputRow::passwordEdit(const char* name)
{
    auto* e = named(new LineEdit(m_frame, kCredentialLength), name);
    sized(e, 80, 110);
    e->setEchoMode(QLineEdit::Password);
    m_row->addWidget(e);
    return e;
}

QLineEdit* PageInputRow::textEdit(const char* name)
{
    auto* e = named(new QLineEdit(m_frame), name);
    sized(e, 120, 200);
    m_row->addWidget(e);
    return e;
}

QCheckBox* PageInputRow::checkBox(const char* name)
{
    auto* b = named(new QCheckBox(m_frame), name);
    m_row->addWidget(b);
    return b;
}

QComboBox* PageInputRow::comboBox(const char* name)
{
    auto* b = named(new QComboBox(m_frame), name);
    b->setMinimumHeight(kRowHeight);
    m_row->addWidget(b);
    return b;
}

QPushButton* PageInputRow::button(const char* name)
{
    auto* b = named(new QPushButton(m_frame), name);
    b->setMinimumSize(72, kRowHeight);
    m_row->addWidget(b);
    return b;
}

void PageInputRow::stretch()
{
    // The stretch takes the row's free width, so widgets added after it sit at the right edge.
    m_row->addStretch(1);
}
