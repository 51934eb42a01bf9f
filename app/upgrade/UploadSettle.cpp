/*
 * Settles an upload by precedence: a cancel fails it, an ok answer takes it, then an unsent
 * request, an image cut short or a refusing answer fails it, and anything else waits for the
 * version.
 */
#include "upgrade/UploadSettle.h"

#include "devices/StatusReasons.h"

namespace UploadSettle
{

bool refuses(const DeviceWeb::Reply& answer)
{
    const int status = answer.httpStatus;
    if (status >= 400 && status < 500)
        return true;
    // A device word that has a text id fails the upload even under a 2xx or 5xx status.
    return StatusReasons::textIdOf(answer.result()) >= 0;
}

End of(const Upload& upload)
{
    if (upload.cancelled)
        return End::Failed;
    if (upload.ok)
        return End::Taken;
    switch (upload.answer.delivery) {
    case HttpClient::Delivery::NotSent:
        return End::Failed;
    case HttpClient::Delivery::AnswerLost:
    case HttpClient::Delivery::Answered:
        break;
    }
    // An image cut before its last byte cannot be flashed, whatever came
    // back.
    if (!upload.imageSent)
        return End::Failed;
    if (upload.answer.answered() && refuses(upload.answer))
        return End::Failed;
    return End::ByVersion;
}

bool upgraded(const QString& before, const QString& found)
{
    return before.isEmpty() || found.isEmpty() || found != before;
}

} // namespace UploadSettle
