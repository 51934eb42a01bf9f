/*
 * Builds one device's row in a firmware upgrade's workbook and the wording of why its upgrade
 * failed. failureOf turns a reason code and the device's answer to a refused upload into an
 * UpgradeFailure. rowReason words that failure in the program's language through TextTable;
 * workbookReason words it in English through the reason table and kEnglishTexts. failWith records
 * the English wording. cellText serves the eleven columns through rawCellText, and closeUnfinished
 * marks a record the program closed on mid-upgrade.
 */
#include "upgrade/UpgradeDeviceInfo.h"

#include "devices/DeviceInfo.h"
#include "devices/StatusReasons.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "upgrade/WorkbookReader.h"

#include <QDateTime>

namespace
{

QString timeText(qint64 secondsSince1970)
{
    // A time of zero or less counts as not set, so the cell stays empty rather than showing the
    // epoch.
    if (secondsSince1970 <= 0)
        return QString();
    return QDateTime::fromSecsSinceEpoch(secondsSince1970).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// The English of the language texts the workbook says a device's answer
// with: those of the words devices answer with (StatusReasons::textIdOf)
// and of no answer at all. The workbook is English in every language, as
// its reason table is.
struct EnglishText {
    int id;
    const char* text;
};
// Keyed by language-table number: 271 is the no-response text workbookReason uses, and 350 is the
// same number as kAnswerLostText.
constexpr EnglishText kEnglishTexts[] = {
    { 25, "Cannot read the firmware file" },
    { 26, "Invalid firmware file" },
    { 28, "The firmware does not match the device" },
    { 155, "Please set a password for the device before the first login." },
    { 250, "The password must not be the same as the user name." },
    { 251, "The password is too short." },
    { 252, "The password is too long." },
    { 257, "The password contains a special character that the device does not allow." },
    { 258, "The password must combine more kinds of characters." },
    { 268, "The password is too weak" },
    { 269, "The device is already activated" },
    { 271, "No response from the device" },
    { 275, "Authentication failed" },
    { 350, "No answer from the device; it may have taken the change" },
};

// An id with no row here, including -1, gives an empty string, which workbookWord reads as "keep
// the device's own word".
QString englishOfText(int id)
{
    for (const EnglishText& t : kEnglishTexts) {
        if (t.id == id)
            return QLatin1String(t.text);
    }
    return QString();
}

// A reason as the reason table writes one: ending in a full stop.
QString reasonSentence(const QString& text)
{
    return text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.');
}

} // namespace

QMap<int, QString> UpgradeDeviceInfo::columns() const
{
    // Built once; its keys 0 to 10 must stay in step with rawCellText's cases and columnCount.
    static const QMap<int, QString> headers {
        { 0, QStringLiteral("Mac") },
        { 1, QStringLiteral("S/N") },
        { 2, QStringLiteral("P2P") },
        { 3, QStringLiteral("Name") },
        { 4, QStringLiteral("IP") },
        { 5, QStringLiteral("Old Version") },
        { 6, QStringLiteral("New Version") },
        { 7, QStringLiteral("Start Time") },
        { 8, QStringLiteral("Finished Time") },
        { 9, QStringLiteral("Result") },
        { 10, QStringLiteral("Reason") },
    };
    return headers;
}

QString UpgradeDeviceInfo::reasonText(int code) const
{
    // QMap::value gives an empty string for any code without a row, such as 13. SearchTimedOut's
    // "%1" is left for the caller to fill.
    static const QMap<int, QString> texts {
        { NoReason, QString() },
        { UnknownReason, QStringLiteral("Unknown reason.") },
        { SearchTimedOut, QStringLiteral("Search failed after %1 seconds.") },
        { VersionNotChanged, QStringLiteral("Unexcepted device version (version not changed).") },
        { StoppedWhileHolding, QStringLiteral("Upgrade stopped manually while holding.") },
        { StoppedWhileSearching, QStringLiteral("Upgrade stopped manually while searching.") },
        { StoppedWhileRebooting,
            QStringLiteral("Upgrade stopped manually while rebooting, result is not corrected yet.") },
        { LoginFailed, QStringLiteral("Login failed.") },
        { UploadDisconnected,
            QStringLiteral("Upload disconnected, maybe file is incompatible to the device.") },
        { UploadFailed, QStringLiteral("Upload failed.") },
        { ReadFileFailed, QStringLiteral("Read upgrade file failed.") },
        { InvalidFile, QStringLiteral("Invalid upgrade file.") },
        { FileNotMatching, QStringLiteral("Upgrade file dose not match with the device.") },
        { UsernameError, QStringLiteral("Username error.") },
        { UsernameOrPasswordError, QStringLiteral("Username or password error.") },
    };
    return texts.value(code);
}

int UpgradeDeviceInfo::reasonTextId(int code)
{
    // Codes without a row text fall to -1 (NoReason, VersionNotChanged, the three stopped codes),
    // and rowReason shows them as empty. Both username errors share text 18.
    switch (code) {
    case SearchTimedOut:
        return 316;
    case LoginFailed:
        return 16;
    case UploadDisconnected:
        return 22;
    case UploadFailed:
        return 24;
    case ReadFileFailed:
        return 25;
    case InvalidFile:
        return 26;
    case FileNotMatching:
        return 28;
    case UsernameError:
    case UsernameOrPasswordError:
        return 18;
    default:
        return -1;
    }
}

UpgradeFailure UpgradeDeviceInfo::failureOf(int code, int step, const DeviceWeb::Reply& answer)
{
    using Refusal = DeviceInfo::UploadRefusal;
    // Only an interrupted upload whose step the device answered is looked at again; every other
    // case keeps its code as Coded.
    if (code != UploadDisconnected || step == Refusal::NoStep)
        return { code, UpgradeFailure::Coded, 0, QString() };
    const QString result = answer.result();
    // The device's result counts as its word only where StatusReasons has a reason for it. An
    // unknown result becomes empty, so the branches below treat it as no word.
    const QString word = StatusReasons::ofResult(result).isEmpty() ? QString() : result;
    // The device's verdict on the image, in the words of the reason the
    // same language text stands for, whether it judged the token's head or
    // the whole image.
    const int textId = StatusReasons::textIdOf(word);
    // For example, a word whose text id is 26 matches reasonTextId(InvalidFile) and becomes
    // InvalidFile, at either step.
    for (const int verdict : { ReadFileFailed, InvalidFile, FileNotMatching }) {
        if (textId >= 0 && reasonTextId(verdict) == textId)
            return { verdict, UpgradeFailure::Coded, 0, QString() };
    }
    // A lost answer is tested before status 0, so a request that went out is never reported as
    // reaching no device.
    if (step == Refusal::TokenStep) {
        if (answer.lost())
            return { UploadFailed, UpgradeFailure::AnswerLost, 0, QString() };
        if (answer.httpStatus == 0)
            return { UploadFailed, UpgradeFailure::NoResponse, 0, QString() };
        return { UploadFailed, UpgradeFailure::TokenRefused, answer.httpStatus, word };
    }
    // Upload step: a 403 with a word gives HttpStatus 403 plus that word. A status of 0 or 200
    // falls through to the word test.
    if (answer.httpStatus != 0 && answer.httpStatus != 200)
        return { UploadFailed, UpgradeFailure::HttpStatus, answer.httpStatus, word };
    // Only an upload that ended without a word from the device is the
    // interrupted one.
    if (!word.isEmpty())
        return { code, UpgradeFailure::Word, answer.httpStatus, word };
    // No word and no error status: the upload stays the interrupted one.
    return { code, UpgradeFailure::Coded, 0, QString() };
}

QString UpgradeDeviceInfo::rowReason(const UpgradeFailure& failure)
{
    // "Upgrade token refused: Authentication failed": the step, then what
    // the device said of it.
    const auto withWord = [&failure](const QString& head) {
        // The suffix is StatusReasons' text for the word, not the raw word the device sent.
        return failure.word.isEmpty() ? head
                                      : head + QStringLiteral(": ") + StatusReasons::ofResult(failure.word);
    };
    switch (failure.kind) {
    case UpgradeFailure::Word:
        return StatusReasons::ofResult(failure.word);
    case UpgradeFailure::TokenRefused:
        return withWord(TextTable::text(kTokenRefusedText));
    case UpgradeFailure::NoResponse:
        return StatusReasons::noResponse();
    case UpgradeFailure::AnswerLost:
        return TextTable::text(kAnswerLostText);
    case UpgradeFailure::HttpStatus:
        return withWord(TextTable::text(kUploadStatusText).arg(failure.httpStatus));
    default: {
        const int id = reasonTextId(failure.code);
        // For example, LoginFailed maps to text 16, while VersionNotChanged maps to -1 and gives
        // an empty reason.
        return id >= 0 ? TextTable::text(id) : QString();
    }
    }
}

QString UpgradeDeviceInfo::workbookReason(const UpgradeFailure& failure) const
{
    // The full stop goes on the whole sentence, e.g. "Upload refused with HTTP status 403:
    // Authentication failed."
    const auto withWord = [&failure](const QString& head) {
        return reasonSentence(
            failure.word.isEmpty() ? head : head + QStringLiteral(": ") + workbookWord(failure.word));
    };
    switch (failure.kind) {
    case UpgradeFailure::Word: {
        const QString word = workbookWord(failure.word);
        // A word with no English comes back unchanged and is kept exactly as the device wrote it.
        // Only an English text gets a full stop.
        return word == failure.word ? word : reasonSentence(word);
    }
    case UpgradeFailure::TokenRefused:
        return withWord(QStringLiteral("Upgrade token refused"));
    case UpgradeFailure::NoResponse:
        return reasonSentence(englishOfText(271));
    case UpgradeFailure::AnswerLost:
        return reasonSentence(englishOfText(kAnswerLostText));
    case UpgradeFailure::HttpStatus:
        return withWord(QStringLiteral("Upload refused with HTTP status %1").arg(failure.httpStatus));
    default:
        // Coded reasons come straight from reasonText, so SearchTimedOut's "%1" is not filled
        // here.
        return reasonText(failure.code);
    }
}

QString UpgradeDeviceInfo::workbookWord(const QString& word)
{
    const QString english = englishOfText(StatusReasons::textIdOf(word));
    // textIdOf's id feeds englishOfText; an empty result falls back to the word itself.
    return english.isEmpty() ? word : english;
}

void UpgradeDeviceInfo::failWith(const UpgradeFailure& failure)
{
    // The code is passed on together with the English reason, not the row's translated one.
    failWithReason(failure.code, workbookReason(failure));
}

const QString UpgradeDeviceInfo::kNotFinished = QStringLiteral("Not finished");

void UpgradeDeviceInfo::closeUnfinished(const QString& lastStep)
{
    // A finished record keeps its result and reason, so a later close does not overwrite them.
    if (finished)
        return;
    // Neither result: nobody saw how the device's upgrade ended, and a
    // camera left uploading or restarting may well run the new firmware.
    result = kNotFinished;
    // For example, lastStep "uploading" gives "Not finished: the program was closed while
    // uploading."
    reason = QStringLiteral("Not finished: the program was closed while %1.").arg(lastStep);
    GKAppSetting::instance()->log(QStringLiteral("UpgradeDeviceInfo::closeUnfinished"), __LINE__,
        QStringLiteral("%1 %2: %3").arg(mac, result, reason));
    stampEnd();
}

QString UpgradeDeviceInfo::cellText(int column) const
{
    // Every cell, the times included, passes through WorkbookReader::fitText before it reaches the
    // workbook.
    return WorkbookReader::fitText(rawCellText(column));
}

QString UpgradeDeviceInfo::rawCellText(int column) const
{
    switch (column) {
    case 0:
        return mac;
    case 1:
        return serialNumber;
    case 2:
        return p2pId;
    case 3:
        return name;
    case 4:
        return ip;
    case 5:
        return oldVersion;
    case 6:
        return newVersion;
    case 7:
        return timeText(startTime);
    case 8:
        return timeText(endTime);
    case 9:
        return result;
    case 10:
        return reason;
    default:
        // A column outside 0 to 10 gives an empty cell.
        return QString();
    }
}

int UpgradeDeviceInfo::columnCount() const
{
    // Must equal the number of header entries in columns() and of cases in rawCellText.
    return 11;
}
