/*
 * Runs one firmware upload on its own thread. The setters store the session, the parameters and
 * the byte source before start(). run() then takes the bytes according to the mode: the mapped
 * file for an automatic upgrade, otherwise the data source or its hold. It checks them against the
 * announced length and passes them, with the write key, to the HttpClient's upload. A failure
 * before sending is logged and ends the run with false; any result sent is logged, then emitted as
 * taskAutoFinished or taskFinished. cancel() stops the client and sets the thread's interruption
 * flag, and the destructor relies on it before waiting.
 */
#include "devices/UploadThread.h"

#include "shell/GKAppSetting.h"

#include <QFile>

httpRequest::httpRequest(QObject* parent)
    : QThread(parent)
    , m_receiver(parent)
{
    // The parent also gets the progress events, so the upgrade page needs no setReceiver call.
    m_client.setReceiver(parent);
}

httpRequest::~httpRequest()
{
    // A running transfer ends at its next progress call; only then may the
    // client and the bytes it reads go.
    cancel();
    wait();
}

void httpRequest::setReceiver(QObject* receiver)
{
    m_receiver = receiver;
    // Both copies are kept in step; run() hands m_receiver to the client again as it starts.
    m_client.setReceiver(receiver);
}

void httpRequest::setSession(
    const QByteArray& cookie, const QByteArray& csrfToken, const QString& host, int https, int port)
{
    m_client.setCookie(cookie);
    m_client.setCsrfToken(csrfToken);
    m_client.setHost(host);
    m_client.setHttps(https);
    m_origin = (https ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://")) + host.toLatin1() + ':'
        + QByteArray::number(port);
}

void httpRequest::setParams(
    const QByteArray& upgradeToken, const QString& fileName, qint64 length, int speedFactor)
{
    m_upgradeToken = upgradeToken;
    m_fileName = fileName;
    m_length = length;
    m_speedFactor = speedFactor;
}

void httpRequest::setDataSource(const UploadDataSource* source)
{
    m_source = source;
    // The hold is taken here, so the bytes are fixed now; later changes to the source's bytes are
    // not seen when a hold exists.
    m_hold = source ? source->holdData() : nullptr;
    m_heldData = m_hold ? source->uploadData() : nullptr;
    m_heldSize = m_hold ? source->uploadSize() : 0;
}

void httpRequest::cancel()
{
    // The client is stopped first so the transfer ends at its next progress call;
    // requestInterruption only sets the flag that isInterruptionRequested reads.
    m_client.cancel();
    requestInterruption();
}

void httpRequest::run()
{
    m_client.setReceiver(m_receiver);
    m_client.setAutoMode(m_autoMode);
    // The mode is read once, so the signal emitted always matches the source that was used.
    const bool ok = m_autoMode ? uploadFromFile() : uploadFromSource();
    if (m_autoMode)
        emit taskAutoFinished(ok);
    else
        emit taskFinished(ok);
}

bool httpRequest::uploadFromFile()
{
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        log(__LINE__, QStringLiteral("%1 not readable: %2").arg(m_fileName, file.errorString()));
        return false;
    }
    // The device was promised this many bytes; a file changed since then
    // would be sent cut short or with a stranger's tail.
    if (file.size() != m_length) {
        log(__LINE__,
            QStringLiteral("%1 holds %2 bytes, not the %3 announced; nothing sent")
                .arg(m_fileName)
                .arg(file.size())
                .arg(m_length));
        return false;
    }
    const char* data = nullptr;
    // An empty file maps nothing: data stays null and send gets a null pointer with a length of 0.
    if (m_length > 0) {
        // Mapped, not read: parallel uploads of one file share its pages.
        data = reinterpret_cast<const char*>(file.map(0, m_length));
        if (!data) {
            log(__LINE__, QStringLiteral("%1 not mapped: %2").arg(m_fileName, file.errorString()));
            return false;
        }
    }
    return send(data); // the mapping ends with the file, after the transfer
}

bool httpRequest::uploadFromSource()
{
    // Held bytes outlive the source's release of them; without a hold the
    // source must stay loaded until this thread has ended.
    const char* data = m_hold ? m_heldData : (m_source ? m_source->uploadData() : nullptr);
    const qint64 size = m_hold ? m_heldSize : (m_source ? m_source->uploadSize() : 0);
    if (!data) {
        log(__LINE__,
            QStringLiteral("no firmware loaded for the upload to %1; nothing sent")
                .arg(QString::fromLatin1(m_origin)));
        return false;
    }
    // A source holding more bytes than announced is accepted, and only the first m_length bytes
    // go; a negative length is refused.
    if (m_length < 0 || size < m_length) {
        log(__LINE__,
            QStringLiteral("the firmware holds %1 bytes, not the %2 announced; nothing sent")
                .arg(size)
                .arg(m_length));
        return false;
    }
    return send(data);
}

bool httpRequest::send(const char* data)
{
    // Without a write key nothing is sent, and the failure is logged with the origin because there
    // is no path to log.
    if (!m_write) {
        log(__LINE__,
            QStringLiteral("the upload to %1 names no row of the write table; nothing sent")
                .arg(QString::fromLatin1(m_origin)));
        return false;
    }
    const bool ok
        = m_client.upload(*m_write, m_origin, m_upgradeToken, m_fileName, data, m_length, m_speedFactor);
    // This reads the client's status and body after upload returns, so they describe this
    // transfer.
    logResult(ok);
    return ok;
}

void httpRequest::logResult(bool ok) const
{
    if (ok) {
        log(__LINE__, QStringLiteral("upload of %1 bytes to %2 done").arg(m_length).arg(url()));
        return;
    }
    log(__LINE__,
        QStringLiteral("upload of %1 bytes to %2 failed%3; answer (HTTP %4): %5")
            .arg(m_length)
            .arg(url(), isCancelled() ? QStringLiteral(" (cancelled)") : QString())
            .arg(m_client.lastStatus())
            .arg(QString::fromUtf8(m_client.responseBody().left(200))));
}

QString httpRequest::url() const
{
    // Without a write key the URL is just the origin.
    return QString::fromLatin1(m_origin + (m_write ? m_write->path() : QByteArray()));
}

void httpRequest::log(int line, const QString& message) const
{
    // Every message carries the same "httpRequest::run" tag together with the caller's line
    // number.
    GKAppSetting::instance()->log(QStringLiteral("httpRequest::run"), line, message);
}
