#pragma once
// Writes for the web client's own tests and benchmarks, whose writes go to
// paths of their own: the program's writes go only by their rows' keys,
// which only the write sender makes (HttpClient::WriteKey), and the client's
// read entry sends no request that may change a device.
//
//   HttpWriteKeysForTests::post(client, "http://127.0.0.1:8080/API/X/Set{}");
#include "devices/HttpClient.h"

#include <QByteArray>
#include <QString>

struct HttpWriteKeysForTests {
    // The key of a write to `path` (no row of the table).
    static HttpClient::WriteKey key(const QByteArray& path) { return HttpClient::WriteKey(-1, path); }

    // The origin ("http[s]://host:port") and the path of a request text or
    // URL, its body left out.
    static QByteArray origin(const QByteArray& text)
    {
        const int scheme = text.indexOf("://");
        const int slash = text.indexOf('/', scheme < 0 ? 0 : scheme + 3);
        return slash < 0 ? text : text.left(slash);
    }
    static QByteArray path(const QByteArray& text)
    {
        const QByteArray rest = text.mid(origin(text).size());
        const int body = rest.indexOf('{');
        return body < 0 ? rest : rest.left(body);
    }

    // HttpClient::postJson's request text sent as a write.
    static bool post(HttpClient& client, const QByteArray& text)
    {
        const QByteArray at = path(text);
        const QByteArray body = text.mid(origin(text).size() + at.size());
        return client.postWrite(key(at), origin(text), body);
    }
    static bool post(HttpClient& client, const QString& text) { return post(client, text.toUtf8()); }

    // A request text as the client sent it before its reads and writes went
    // apart: a read by postJson, anything else as a write.
    static bool postAny(HttpClient& client, const QByteArray& text)
    {
        return HttpClient::mayRepeat(path(text)) ? client.postJson(text) : post(client, text);
    }
    static bool postAny(HttpClient& client, const QString& text) { return postAny(client, text.toUtf8()); }
    static bool postAny(HttpClient& client, const char* text) { return postAny(client, QByteArray(text)); }

    // HttpClient::upload to `url`.
    static bool upload(HttpClient& client, const QString& url, const QByteArray& upgradeToken,
        const QString& fileName, const char* data, qint64 length, int speedFactor)
    {
        const QByteArray text = url.toUtf8();
        return client.upload(
            key(path(text)), origin(text), upgradeToken, fileName, data, length, speedFactor);
    }
};
