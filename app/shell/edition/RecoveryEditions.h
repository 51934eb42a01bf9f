#pragma once
// What differs by customer edition on the recovery page (RecoveryDevice),
// its choice dialog (DefaultSelection) and the initial device page
// (InitialDevice). Pure; any thread.
#include "shell/edition/PageEditions.h"

#include <QString>

namespace RecoveryEditions
{

// The forms of the choice dialog (DefaultSelection::Mode).
enum DialogForm { MediaCategories = 0, WebCategories = 1, ResetType = 2 };

// The dialog form a restore asks with: the VLNet record's categories under
// the VLNet protocol (and always for the fixed-choice edition), the web
// categories under the web protocol and in the editions that always show
// them, the reset type when the page's switch asks for it.
int dialogForm(int edition, int protocol, bool resetTypeChosen);

// The edition restores every media category without asking (network
// parameters included).
bool fixedMediaChoice(int edition);

// Under a protocol other than the web interface, the edition's web
// categories go into the VLNet record's positions (pairing always set).
bool webChoiceInVlnetRecord(int edition, int protocol);

// The recovery page shows a Reboot button.
bool hasRebootButton(int edition);

// The recovery page's looks (PageEditions::PageLooks): the "labels"
// variant ("light", "black", "red", "orange"), the style-sheet names
// "FilterEdit" and "FilterCombo" on its edits and its switch, table
// column 2 hidden.
const PageEditions::PageLooks& recoveryLook(int edition);
// The initial device page's looks in the same terms; its red and orange
// editions are the other way round than on the other pages.
const PageEditions::PageLooks& initialDeviceLook(int edition);

// The choice dialog's look: style variant "look" of the dialog ("wine",
// "teal", "grey", "amber"; empty: none), and the shared object name
// "QPushButtonDefault" on its two buttons.
struct DialogLook {
    QString variant;
    bool defaultButtonName = false;
};
const DialogLook& defaultSelectionLook(int edition);

} // namespace RecoveryEditions
