/*
 * Routes every message box, file dialog and modal dialog of the program through process-wide
 * hooks, and falls back to the real Qt dialogs when no hook is set. message() first fills in any
 * missing text and title from TextTable. It then either hands the request to the message hook or
 * builds a GKMessageBox inside a BaseDialog and runs it through exec(), so a dialog hook sees
 * message boxes too. exec() runs the edit check before any hook, whatever hook is set.
 * resetHooks() empties the three hooks but leaves the edit check.
 */
#include "shell/ui/Dialogs.h"

#include "shell/TextTable.h"

#include <QPushButton>

namespace Dialogs
{

namespace
{

// Each store is a function-local static that starts as an empty std::function; an empty one tests
// false, which is how the callers tell that no hook or check is set.
MessageHook& messageHook()
{
    static MessageHook hook;
    return hook;
}

FileHook& fileHook()
{
    static FileHook hook;
    return hook;
}

DialogHook& dialogHook()
{
    static DialogHook hook;
    return hook;
}

EditCheck& editCheck()
{
    static EditCheck check;
    return check;
}

} // namespace

// The request is copied so that ids can be turned into texts without touching the caller's
// request.
int message(const MessageRequest& request)
{
    MessageRequest r = request;
    // A given text wins over its id, because the text is filled in only when it is empty. For
    // example, textId 50 with no text shows TextTable::text(50), while messageText passes textId
    // -1 and keeps its own text.
    if (r.textId >= 0 && r.text.isEmpty())
        r.text = TextTable::text(r.textId);
    if (r.titleId >= 0 && r.title.isEmpty())
        r.title = TextTable::text(r.titleId);
    // A copy: the hook may replace itself while it runs.
    if (const MessageHook hook = messageHook())
        return hook(r);

    // The box is made on the heap and deleted by hand below, after the BaseDialog that shows it is
    // gone.
    auto* box = new GKMessageBox(r.text, r.parent, r.buttonMode, r.iconKind);
    // A button is renamed only when its id is set and the box has that button, so an OK-only box
    // ignores cancelTextId.
    if (r.okTextId >= 0 && box->okButton())
        box->okButton()->setText(TextTable::text(r.okTextId));
    if (r.cancelTextId >= 0 && box->cancelButton())
        box->cancelButton()->setText(TextTable::text(r.cancelTextId));
    // Stays ResultCancel only if the exec below never assigns it.
    int result = ResultCancel;
    {
        // The inner block ends the BaseDialog's life before the box is deleted.
        BaseDialog dialog(box, r.title, r.parent);
        if (!r.dialogStyleSheet.isEmpty())
            dialog.setStyleSheet(r.dialogStyleSheet);
        result = exec(dialog);
    }
    delete box;
    return result;
}

int message(QWidget* parent, int textId, int buttonMode, int iconKind, int titleId)
{
    MessageRequest r;
    r.parent = parent;
    r.textId = textId;
    r.titleId = titleId;
    r.buttonMode = buttonMode;
    r.iconKind = iconKind;
    return message(r);
}

int messageText(QWidget* parent, const QString& text, int buttonMode, int iconKind, int titleId)
{
    MessageRequest r;
    r.parent = parent;
    r.text = text;
    r.titleId = titleId;
    r.buttonMode = buttonMode;
    r.iconKind = iconKind;
    return message(r);
}

QString getFile(const FileRequest& r)
{
    // A copy: the hook may replace itself while it runs.
    if (const FileHook hook = fileHook())
        return hook(r);
    // Any kind outside the three falls to the open-file dialog. The selected-filter pointer is
    // null, so the filter the user picked is not reported.
    switch (r.kind) {
    case FileRequest::SaveFile:
        return QFileDialog::getSaveFileName(r.parent, r.caption, r.directory, r.filter, nullptr, r.options);
    case FileRequest::ExistingDirectory:
        return QFileDialog::getExistingDirectory(r.parent, r.caption, r.directory, r.options);
    case FileRequest::OpenFile:
    default:
        return QFileDialog::getOpenFileName(r.parent, r.caption, r.directory, r.filter, nullptr, r.options);
    }
}

static QString fileRequest(FileRequest::Kind kind, QWidget* parent, const QString& caption,
    const QString& directory, const QString& filter, QFileDialog::Options options)
{
    FileRequest r;
    r.kind = kind;
    r.parent = parent;
    r.caption = caption;
    r.directory = directory;
    r.filter = filter;
    r.options = options;
    return getFile(r);
}

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& directory,
    const QString& filter, QFileDialog::Options options)
{
    return fileRequest(FileRequest::OpenFile, parent, caption, directory, filter, options);
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
    const QString& filter, QFileDialog::Options options)
{
    return fileRequest(FileRequest::SaveFile, parent, caption, directory, filter, options);
}

QString getExistingDirectory(
    QWidget* parent, const QString& caption, const QString& directory, QFileDialog::Options options)
{
    return fileRequest(FileRequest::ExistingDirectory, parent, caption, directory, QString(), options);
}

// Casting to QDialog& picks the other overload rather than recursing, so a BaseDialog meets the
// same edit check and hook.
int exec(BaseDialog& dialog)
{
    return exec(static_cast<QDialog&>(dialog));
}

int exec(QDialog& dialog)
{
    // An edit that takes a device's text but is held to no limit would cut
    // or send what the user never meant: a fault of the program, said here
    // where every dialog passes.
    if (const EditCheck check = editCheck()) {
        // Each returned line becomes one warning. The check runs before the hook, so a hooked
        // dialog is still checked.
        for (const QString& edit : check(&dialog))
            qWarning("Dialogs::exec: %s", qPrintable(edit));
    }
    // A copy: the hook may replace itself while it runs.
    if (const DialogHook hook = dialogHook())
        return hook(dialog);
    // With no hook set, the real modal loop runs and its result goes back unchanged.
    return dialog.exec();
}

void setMessageHook(MessageHook hook)
{
    messageHook() = std::move(hook);
}
void setFileHook(FileHook hook)
{
    fileHook() = std::move(hook);
}
void setDialogHook(DialogHook hook)
{
    dialogHook() = std::move(hook);
}

void setEditCheck(EditCheck check)
{
    editCheck() = std::move(check);
}

// The edit check is not reset here, so the check the main window gave stays in force.
void resetHooks()
{
    messageHook() = nullptr;
    fileHook() = nullptr;
    dialogHook() = nullptr;
}

} // namespace Dialogs
