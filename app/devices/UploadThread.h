#pragma once
// The thread that uploads one firmware image to one device over its web
// interface, so that the GUI and the work pool stay free: one
// HttpClient::upload, progress events to the receiver (the device record),
// then one finish signal.
//
// Where the bytes come from:
// - automatic upgrade (setAutoMode(true)): the file named by setParams, read
//   by the thread itself; it must still have the size given there;
// - the upgrade page: an UploadDataSource (the page's mapped firmware file),
//   set with setDataSource. Without one, or with fewer bytes than setParams
//   names, the upload fails before anything is sent.
//
// Life: made by the upgrade steps (GUI thread for the upgrade page, a pool
// thread for the automatic upgrade), given its session and parameters and
// the key of its row of the write table (WriteSender::keyUpload: without
// one nothing is sent), started once, and deleted by its receiver after the finish signal. cancel()
// ends a running upload within about a second (at the transfer's next
// progress call); after it returns the receiver gets no more progress
// events, and wait() with a bound is then safe. The destructor cancels and
// waits.
//
// Threads: the setters before start(), on the thread that made it; cancel()
// and isCancelled() from any thread; the signals are emitted on the upload
// thread (connect them queued, as a slot of the record is).
#include "devices/HttpClient.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>

// The firmware bytes of a manual upload. They are read on the upload thread
// and must stay valid (the file mapped) until that thread has ended: cancel
// and wait for it before unmapping. A source that can keep its bytes past
// its own release gives holds on them: an upload made with one reads the
// bytes the hold names, and they stay valid while the thread object lives,
// also when it outlives a bounded stop.
class UploadDataSource
{
public:
    virtual ~UploadDataSource() = default;
    // The bytes; null when no file is loaded.
    virtual const char* uploadData() const = 0;
    virtual qint64 uploadSize() const = 0;
    // Keeps the present bytes (uploadData, uploadSize) valid for as long as
    // the returned object lives; null when the source gives no such hold.
    virtual std::shared_ptr<const void> holdData() const { return nullptr; }
};

class httpRequest : public QThread
{
    Q_OBJECT

public:
    // `parent` is the receiver too (the upgrade page's case); the automatic
    // upgrade passes none and calls setReceiver.
    explicit httpRequest(QObject* parent = nullptr);
    ~httpRequest() override;

    // Gets the progress events (QUpgradeEvent 394, value = percent); may be
    // null.
    void setReceiver(QObject* receiver);
    QObject* receiver() const { return m_receiver; }
    // The device's web session: the upload goes to http[s]://host:port and
    // the path of its row.
    void setSession(
        const QByteArray& cookie, const QByteArray& csrfToken, const QString& host, int https, int port);
    // `length` bytes go, at most `speedFactor` x 512 KiB per second.
    // `fileName`: the file of an automatic upgrade; only stored otherwise.
    void setParams(const QByteArray& upgradeToken, const QString& fileName, qint64 length, int speedFactor);
    // The write it sends (made by the write sender alone).
    void setWrite(const HttpClient::WriteKey& key) { m_write = key; }
    // Automatic upgrade: AutoUpgradeEvent progress, the bytes from the file,
    // taskAutoFinished.
    void setAutoMode(bool on) { m_autoMode = on; }
    bool autoMode() const { return m_autoMode; }
    // The upgrade page's bytes; not owned. A hold the source gives is taken
    // here and kept until the thread object goes: the thread then reads the
    // held bytes and never the source again.
    void setDataSource(const UploadDataSource* source);

    // Any thread; see the top.
    void cancel();
    bool isCancelled() const { return m_client.isCancelled(); }

    // The answer body of the upload once the thread has ended (for logs and
    // tests), and its HTTP status: 0 when no answer came (the connection
    // failed or dropped, the upload timed out or was cancelled, nothing was
    // sent). The device's record reads both to say why an upload failed.
    QByteArray responseBody() const { return m_client.responseBody(); }
    int httpStatus() const { return m_client.lastStatus(); }
    // What became of the upload on its way (HttpClient::lastDelivery): an
    // answer lost after the image went out leaves the device's firmware to
    // be told by the search after its restart.
    HttpClient::Delivery delivery() const { return m_client.lastDelivery(); }
    // Every byte of the image went out before the upload ended (sent, which
    // is not that the device took them); false for an upload cut before.
    bool imageSent() const { return m_length > 0 && m_client.lastUploadSent() >= m_length; }

signals:
    // Once per run, from the upload thread: the upload's result (HTTP 200 and
    // not cancelled). taskFinished in manual mode, taskAutoFinished in auto
    // mode.
    void taskFinished(bool ok);
    void taskAutoFinished(bool ok);

protected:
    void run() override;

private:
    bool uploadFromFile();
    bool uploadFromSource();
    bool send(const char* data);
    void logResult(bool ok) const;
    QString url() const;
    void log(int line, const QString& message) const;

    HttpClient m_client;
    QObject* m_receiver = nullptr;
    std::optional<HttpClient::WriteKey> m_write;
    QByteArray m_origin; // http[s]://host:port
    QByteArray m_upgradeToken;
    QString m_fileName;
    qint64 m_length = 0;
    int m_speedFactor = 0;
    bool m_autoMode = false;
    const UploadDataSource* m_source = nullptr;
    std::shared_ptr<const void> m_hold;
    const char* m_heldData = nullptr;
    qint64 m_heldSize = 0;
};
