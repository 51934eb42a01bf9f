/*
 * Answers, per edition number, how the recovery page's choice dialog asks, whether a restore skips
 * the dialog, whether a Reboot button appears, and how the recovery page, the initial device page
 * and the choice dialog look. The edition sets and the looks are function-local statics built on
 * first use. Each function returns a reference to one of them, so a caller may keep that
 * reference. dialogForm combines the edition with the protocol index and the page's reset-type
 * switch.
 */
#include "shell/edition/RecoveryEditions.h"

#include "shell/edition/EditionProfile.h"
#include "shell/edition/EditionSet.h"

namespace RecoveryEditions
{

namespace
{

// Shared by dialogForm and fixedMediaChoice, so the dialog's form and the page's no-question
// restore agree on the same single edition.
const EditionSet& fixedChoice()
{
    static const EditionSet set = { 40 };
    return set;
}

// Editions that show the web categories under any protocol and, under
// VLNet, put them into the VLNet record.
const EditionSet& webCategoryEditions()
{
    static const EditionSet set = { 0, 28, 29, 38, 45, { 59, 67 } };
    return set;
}

// Editions whose recovery page restarts the devices after a restore.
const EditionSet& rebootButtonEditions()
{
    static const EditionSet set = { 33 };
    return set;
}

} // namespace

// Each check may overwrite the form set by an earlier one, so the order decides. Edition 40 with
// protocol 0 is first set to MediaCategories and then back to WebCategories. Edition 0 with
// protocol 1 also ends on WebCategories, because it is in webCategoryEditions. The reset-type
// switch is checked last, so it wins over every edition and protocol.
int dialogForm(int edition, int protocol, bool resetTypeChosen)
{
    int form = WebCategories;
    if (fixedChoice().contains(edition) || protocol == 1)
        form = MediaCategories;
    if (EditionProfile::of(edition).devices.webInterfaceOnly || protocol == 0
        || webCategoryEditions().contains(edition))
        form = WebCategories;
    if (resetTypeChosen)
        form = ResetType;
    return form;
}

bool fixedMediaChoice(int edition)
{
    return fixedChoice().contains(edition);
}

// Protocol 0 always gives false here. This is exactly the case where dialogForm picks the web
// categories for these editions while the protocol is not the web one.
bool webChoiceInVlnetRecord(int edition, int protocol)
{
    return protocol != 0 && webCategoryEditions().contains(edition);
}

bool hasRebootButton(int edition)
{
    return rebootButtonEditions().contains(edition);
}

namespace
{

using Looks = PageEditions::PageLooks;

// filterNames sets both the edit and the combo name, and hidesColumn2 hides column 2. Group titles
// and the group-box name keep their defaults.
Looks looks(const char* labels, bool filterNames = false, bool hidesColumn2 = false)
{
    Looks l;
    l.labelVariant = QLatin1String(labels);
    if (filterNames) {
        l.editName = QStringLiteral("FilterEdit");
        l.comboName = QStringLiteral("FilterCombo");
    }
    if (hidesColumn2)
        l.hiddenColumns = { 2 };
    return l;
}

} // namespace

// Edition 54 gets "light" labels with the filter names, 57 gets "black" with column 2 hidden, 58
// "red" and 59 "orange". Any other edition gets the default-constructed looks, with no variant.
const PageEditions::PageLooks& recoveryLook(int edition)
{
    static const Looks none;
    static const Looks dark = looks("light", true);
    static const Looks light = looks("black", false, true);
    static const Looks red = looks("red");
    static const Looks orange = looks("orange");
    switch (edition) {
    case 54:
        return dark;
    case 57:
        return light;
    case 58:
        return red;
    case 59:
        return orange;
    default:
        return none;
    }
}

// Built like recoveryLook, except that 58 maps to "orange" and 59 to "red".
const PageEditions::PageLooks& initialDeviceLook(int edition)
{
    static const Looks none;
    static const Looks dark = looks("light", true);
    static const Looks light = looks("black", false, true);
    static const Looks orange = looks("orange");
    static const Looks red = looks("red");
    switch (edition) {
    case 54:
        return dark;
    case 57:
        return light;
    case 58:
        return orange;
    case 59:
        return red;
    default:
        return none;
    }
}

// Editions 34 and 53 are matched before the switch and get "wine" with the shared button name. The
// EditionSet is a temporary built on every call.
const DialogLook& defaultSelectionLook(int edition)
{
    static const DialogLook none;
    static const DialogLook wine { QStringLiteral("wine"), true };
    static const DialogLook teal { QStringLiteral("teal"), false };
    static const DialogLook grey { QStringLiteral("grey"), false };
    static const DialogLook amber { QStringLiteral("amber"), true };
    if (EditionSet { 34, 53 }.contains(edition))
        return wine;
    switch (edition) {
    case 57:
        return teal;
    case 58:
        return grey;
    case 59:
        return amber;
    default:
        return none;
    }
}

} // namespace RecoveryEditions
