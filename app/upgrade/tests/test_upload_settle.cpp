// The one rule that settles the end of a firmware upload on both upgrade
// pages: taken on the device's HTTP 200 alone; failed where the device
// cannot hold the image (nothing went, the image was cut before its last
// byte, the program ended the upload) or its answer plainly refuses it (a
// 4xx status, a word of refusal); settled by the version found after the
// restart otherwise (the answer lost, cut, an error status or a redirect,
// after the whole image went). And which version found
// says that the device runs the new firmware.
#include "upgrade/UploadSettle.h"

#include <QJsonObject>
#include <gtest/gtest.h>

namespace test_upload_settle
{

using End = UploadSettle::End;
using Delivery = HttpClient::Delivery;

TEST(UploadSettle, EachEndOfAnUploadIsTakenFailedOrLeftToTheVersionFound)
{
    struct Case {
        const char* what;
        bool ok;
        bool cancelled;
        bool imageSent;
        Delivery delivery;
        int status;
        const char* word;
        End end;
    };
    const Case cases[] = {
        { "answered 200", true, false, true, Delivery::Answered, 200, "", End::Taken },
        { "nothing reached the device", false, false, false, Delivery::NotSent, 0, "", End::Failed },
        { "ended by the program", false, true, true, Delivery::AnswerLost, 0, "", End::Failed },
        { "cut before the last byte went", false, false, false, Delivery::AnswerLost, 0, "", End::Failed },
        { "answered 500 half way", false, false, false, Delivery::Answered, 500, "", End::Failed },
        { "refused at the interim answer", false, false, false, Delivery::Answered, 403,
            "invalid_upgrade_token", End::Failed },
        { "refused after the image, 4xx", false, false, true, Delivery::Answered, 400, "", End::Failed },
        { "a redirect, perhaps after acting on it", false, false, true, Delivery::Answered, 303, "",
            End::ByVersion },
        { "the device's word of refusal with 500", false, false, true, Delivery::Answered, 500,
            "invalid_firmware", End::Failed },
        { "no answer after the whole image", false, false, true, Delivery::AnswerLost, 0, "",
            End::ByVersion },
        { "500 after the whole image", false, false, true, Delivery::Answered, 500, "", End::ByVersion },
        { "500 with a word that refuses nothing", false, false, true, Delivery::Answered, 500,
            "internal_error", End::ByVersion },
        { "503", false, false, true, Delivery::Answered, 503, "", End::ByVersion },
        { "202 accepted", false, false, true, Delivery::Answered, 202, "", End::ByVersion },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UploadSettle::Upload u;
        u.ok = c.ok;
        u.cancelled = c.cancelled;
        u.imageSent = c.imageSent;
        QJsonObject body;
        if (c.word[0])
            body.insert(QStringLiteral("result"), QLatin1String(c.word));
        u.answer = c.status ? DeviceWeb::answerOf(c.status, body) : DeviceWeb::Reply();
        u.answer.delivery = c.delivery;
        EXPECT_EQ(UploadSettle::of(u), c.end);
    }
}

TEST(UploadSettle, AnotherVersionOrNoneToCompareIsTheNewFirmware)
{
    struct Case {
        const char* before;
        const char* found;
        bool upgraded;
    };
    const Case cases[] = {
        { "V1.0", "V1.1", true },
        { "V1.0", "V1.0", false },
        { "V1.0", "v1.0", true }, // compared as written
        { "V1.0", "", true }, // an answer that names none claims nothing
        { "", "V1.0", true },
        { "", "", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + c.found);
        EXPECT_EQ(UploadSettle::upgraded(QLatin1String(c.before), QLatin1String(c.found)), c.upgraded);
    }
}

} // namespace test_upload_settle
