#pragma once
// The passwords of the password change (operation 13,
// DeviceInfo::setWorkParams) and of the activation (20, 30,
// DeviceInfo::setActivationParams), the secrets the web interface's key
// exchange makes of them (DeviceInfo::onTransKeyReply), and the records a
// VLNet user query delivers.
#include "vlnet.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <vector>

struct AccountParams {
    QString newPassword; // starts as the password
    QString secondPassword;
    // Texts until the activation encodes them (PasswordEncoding.h).
    QString activationPassword;
    bool syncPassword = false;
    // The camera-connection password that the initialisation page hands the
    // activation of a recorder (sent as "conn ipc pwd").
    QString cameraConnectionPassword;
    // The password the automatic upgrade's activation sent over the web
    // interface: the device's login password once the activation succeeded.
    // Written by the worker before the request goes, read by the state
    // machine after the reply's event.
    QString autoActivationPassword;

    // The transfer-key results: "base_secondary_authentication" from the
    // password, "base_enc_password" from the new password.
    QJsonObject secondaryAuth;
    QJsonObject encryptedPassword;

    // The VLNet user query's header and records as the last password change
    // read them (operations/transfer/PasswordChange.h).
    std::vector<VLNET_USER_RECORD> userRecords;
    VLNET_USER_HEADER userQueryHeader {};
};
