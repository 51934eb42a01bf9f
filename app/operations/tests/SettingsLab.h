#pragma once
// What the settings' lab tests and benchmarks read of simulated devices
// (devsim's state), and a suite for the lab tests that run the settings as
// their pages do: the record of a device as a search fills it, its main
// account's password, how far its clock is from a time, what it received.
//
//   class MyLab : public settings_lab::SettingsLabSuite { ... };
//   EXPECT_LT(clockDistance(n, at), 120);
#include "ShellTestEnv.h"
#include "common/json.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceTexts.h"
#include "support/vlnet_lab.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstring>
#include <json/value.h>
#include <string>

namespace settings_lab
{

// How far a device's clock (its local time now, in its zone; `state` as
// devsim's "get" gives it) is from `local`, in seconds.
inline qint64 clockDistance(const Json::Value& state, const QDateTime& local)
{
    const Json::Value time = state["time"];
    const qint64 zoneMs = qint64(DeviceInfo::timeZones.at(time["zone"].asUInt()).hours * 3600000);
    const qint64 deviceMs = QDateTime::currentMSecsSinceEpoch() + time["offset_ms"].asInt64() + zoneMs;
    const qint64 wantMs = QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch();
    return qAbs(deviceMs - wantMs) / 1000;
}

// The password of `user` on a device; empty for no such user.
inline QString passwordOf(const Json::Value& state, const char* user = "admin")
{
    for (const Json::Value& u : state["users"])
        if (u["name"].asString() == user)
            return QString::fromStdString(u["password"].asString());
    return QString();
}

// A record of message 700 that names the device `name`.
inline VLNET_DEVICE_INFO_RECORD nameRecord(const QString& name)
{
    VLNET_DEVICE_INFO_RECORD record;
    std::memset(&record, 0, sizeof record);
    record.size = sizeof record;
    record.changes = VLNET_DEVICE_INFO_NAME_CHANGED;
    const QByteArray bytes = name.toUtf8();
    std::memcpy(record.device_name, bytes.constData(), std::size_t(bytes.size()));
    return record;
}

class SettingsLabSuite : public vltest::VlnetLabSuite
{
protected:
    static std::string device(int n) { return "\"device\":" + std::to_string(n); }
    // What device n received, one entry a line, for a failure's message.
    static std::string receivedText(int n)
    {
        std::string text;
        const Json::Value answer = sim->must("{\"cmd\":\"received\"," + device(n) + "}");
        for (const Json::Value& r : answer["received"])
            text += r["what"].asString() + " " + r["msg"].toStyledString();
        return text;
    }
    // The record of device n as a search fills it, logging in as its main
    // account with `password`.
    static void place(DeviceInfo& d, int n, const char* password)
    {
        const Json::Value s = state(n);
        const Json::Value net = s["network"];
        copyRecordText(d.searchRecord.sdk.ip, net["ip"].asCString());
        d.searchRecord.sdk.web_port = net["web_port"].asUInt();
        d.searchRecord.sdk.media_port = net["media_port"].asUInt();
        d.searchRecord.sdk.channel_number = s["channels"].size();
        d.user = QStringLiteral("admin");
        d.password = QLatin1String(password);
    }
    static QString passwordOf(int n, const char* user = "admin")
    {
        return settings_lab::passwordOf(state(n), user);
    }
    static qint64 clockDistance(int n, const QDateTime& local)
    {
        return settings_lab::clockDistance(state(n), local);
    }
    // A configuration of device n's kind (as its export writes one) that
    // names it `name`, in a file of its own.
    static QString configFile(int n, const QString& name)
    {
        static QTemporaryDir dir;
        Json::Value v(Json::objectValue);
        v["config"] = "devsim";
        v["version"] = 1;
        v["name"] = name.toStdString();
        v["video_format"] = state(n)["video_format"].asInt();
        Json::Value channels(Json::arrayValue);
        for (Json::ArrayIndex i = 0; i < state(n)["channels"].size(); ++i) {
            Json::Value c(Json::objectValue);
            c["name"] = "CH" + std::to_string(i + 1);
            channels.append(c);
        }
        v["channels"] = channels;
        v["params"] = Json::Value(Json::arrayValue);
        const QString path = dir.filePath(QStringLiteral("config-%1.txt").arg(n));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::fromStdString(vljson::write_compact(v)));
        return path;
    }
    static ShellTestOptions protocol(int p)
    {
        ShellTestOptions o;
        o.curpro = p;
        return o;
    }
};

} // namespace settings_lab
