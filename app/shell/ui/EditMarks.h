#pragma once
// What a line edit is whose text no device keeps or checks as typed, said
// where the edit is built: a number, or a text never sent. Every other edit
// of the program takes a device's text and is held to the limit of the
// field it goes to (devices/ui/TextLimitEdit.h, which finds the edits
// marked as nothing and held to nothing). The shell's own edits (an
// address, the tool bar's filter) know no device, and say so here.
//
//   EditMarks::markUnheld(m_pFilterEdit, EditMarks::Unheld::NotSent);
//
// GUI thread.
#include <optional>

class QLineEdit;

namespace EditMarks
{

enum class Unheld {
    // A number or an address: read and checked as one where it is used.
    Number,
    // A text never sent to a device (a file's path, a firmware's version).
    NotSent,
};
void markUnheld(QLineEdit* edit, Unheld what);
// The mark of `edit`; none for an edit never marked.
std::optional<Unheld> unheldOf(const QLineEdit* edit);

} // namespace EditMarks
