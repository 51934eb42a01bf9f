#pragma once
// The synchronous client of a device's web interface, on libcurl: one JSON
// POST at a time with the session cookie and csrf token of the device's web
// login (success only on HTTP status 200), and the firmware upload with
// progress events to a receiver.
//
// Each request has a libcurl easy handle of its own, made for it and
// cleaned up when it ends, so that nothing of one answer reaches the next
// (an answer libcurl cannot read fails its request alone, with a line in
// the log). The connection a read leaves open to its device is kept for the
// next read to the same device on the same thread, of the same client or of
// the next one (HTTP keep-alive), so that a worker's reads come over one
// connection, while nothing waits on it: a device that sent more than its
// answer (the answer twice, a body longer than its Content-Length) leaves
// bytes on it that the next request would take for its answer, so a kept
// connection with bytes waiting, or ended by the device, is closed before
// the thread's next read, which goes on a new one. Bytes that come only
// after the next request went out cannot be told from its answer: a read
// whose kept connection answers with something that is no HTTP answer (a
// stray byte, garbage, a cut status line, a reset) is sent once more, on a
// new connection, once; and the reads that follow a write to a device on
// the same thread (its read-back), up to the thread's next request to
// another device, go each on a connection of its own, so that none reads an
// answer from before the write (the answer again, sent late) as its own. A
// request that may change the device (a write) goes on a new connection of
// its own, closed when it has its answer, so that it is never sent twice
// (mayRepeat), and closed by a reset, so that a write that timed out cannot
// reach the device later, resent by TCP from the closed connection's send
// queue. One idle for two seconds is not used again. An upload has a
// connection of its own, closed the same way.
//
// Threads: a client is used by one thread at a time (the worker that made it,
// or the upload thread that owns it); cancel() may be called from any thread.
// What the installed libcurl (7.88) supports, and this client keeps to: an
// easy handle, a share or a multi handle is used by one thread at a time
// (libcurl-thread(3)); a connection cache in a share is not to be used by
// concurrent threads at all (CURLSHOPT_SHARE(3), CURL_LOCK_DATA_CONNECT). So
// the handles of a request belong to the thread that runs it, and the kept
// connections of a thread live in a libcurl share of that thread's own,
// which only its requests join, one at a time: made by its first read, on
// any thread (a pool thread, the upload thread, a thread of a caller's
// own), freed with its connections when the thread ends, by globalCleanup
// while the thread runs no request, or by the thread's next read where a
// kept connection holds bytes no request asked for. The thread's reads open
// and close their sockets through libcurl's socket callbacks
// (CURLOPT_OPENSOCKETFUNCTION, CURLOPT_CLOSESOCKETFUNCTION), which libcurl
// calls on the thread that opens or closes the connection, so the share's
// sockets are known to the thread that holds it, and looked at (poll, no
// wait) only between its transfers. No handle outlives its request, and a
// request runs only within a client. globalInit() and globalCleanup()
// belong to start-up and shut-down: libcurl's process-wide state is made
// once before any thread uses a client and freed once after every client
// is gone; a thread keeps no connection outside that time.
//
// HTTPS: no certificate is checked (devices carry self-signed ones that name
// no address). A device's TLS session is kept for the process
// (common/tls_sessions.h): a later connection to the same device (host and
// port), from any client, resumes it instead of a full handshake; a device
// that no longer knows it (rebooted, a new key) makes a full handshake, and
// the request goes on as any other.
//
// Nothing secret is printed: the cookie, the csrf token, the upgrade token
// and passwords never reach the log or the debug output. libcurl's own trace
// is off unless debug output is switched on (setDebugOutput, or the
// environment variable DORVEX_HTTP_DEBUG=1 at start-up), and even then these
// header values are masked.
#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>

class WriteSender;
struct HttpWriteKeysForTests;

class HttpClient
{
public:
    // The right to send one write of the write table (operations/WriteTable.h):
    // the row's number and its path. Only the write sender
    // (operations/WriteSender.h) makes one, for the row it is told, so that
    // no request that may change a device goes out without its row; the
    // read entries (postJson, get) send no such request. A key travels with
    // its request (a request thread's, an upload thread's) and sends that
    // row's path alone.
    class WriteKey
    {
    public:
        int row() const { return m_row; }
        const QByteArray& path() const { return m_path; }

    private:
        friend class ::WriteSender;
        // This client's own tests write to paths of their own.
        friend struct ::HttpWriteKeysForTests;
        // User-provided, so that no brace initialisation can make one.
        WriteKey(int row, const QByteArray& path)
            : m_row(row)
            , m_path(path)
        {
        }
        int m_row;
        QByteArray m_path;
    };

    // Libcurl's process-wide state. globalInit: once at start-up, before the
    // work pool starts, on the main thread; later calls do nothing and return
    // the first result. globalCleanup: once at shut-down, after the work pool
    // has stopped; closes every thread's kept connections, then frees
    // libcurl's state; refused (false, libcurl's state kept) while a client
    // still lives or a request runs, since freeing it under a running
    // transfer is undefined.
    static bool globalInit();
    static bool globalCleanup();
    static int liveClients();
    // For tests: how often a thread entered a libcurl share of the clients
    // (libcurl took its lock) while a request of another thread ran on it.
    // Stays 0: the library does not support that use.
    static int sharesEnteredAcross();

    // libcurl's trace (request and answer headers, connection steps) on the
    // debug output, with secrets masked. Any thread.
    static void setDebugOutput(bool on);
    static bool debugOutput();

    // A header line as the trace shows it: the values of Cookie,
    // Set-Cookie, X-csrftoken, X-Upgrade-Token and Authorization replaced by
    // "***".
    static QByteArray maskSecrets(const QByteArray& headerLine);

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void setCookie(const QByteArray& cookie) { m_cookie = cookie; }
    void setCsrfToken(const QByteArray& token) { m_csrfToken = token; }
    // Non-zero: send to https:// whatever scheme the request text names.
    void setHttps(int https) { m_https = https != 0; }
    // Replaces the port of every request's URL.
    void setPort(int port)
    {
        m_port = port;
        m_portSet = true;
    }
    // HTTP Digest credentials; offered only when both are non-empty.
    void setCredentials(const QString& user, const QString& password)
    {
        m_digestUser = user;
        m_digestPassword = password;
    }
    // The device's address; requests take their host from their URL, so it
    // changes nothing that is sent.
    void setHost(const QString& host) { m_host = host; }
    // Gets the upload's progress events; may be null. Any thread.
    void setReceiver(QObject* receiver);
    // Progress events of the automatic upgrade (AutoUpgradeEvent) instead of
    // the upgrade page's (UpgradeEvent).
    void setAutoMode(bool on) { m_autoMode = on; }
    // Time-outs of postJson (default 10 s to connect, 60 s in all), for a
    // caller that must give up sooner.
    void setTimeouts(int connectMs, int totalMs)
    {
        m_connectTimeoutMs = connectMs;
        m_totalTimeoutMs = totalMs;
    }

    // The parts of a request text "http://host[:port]/path{json}" (or
    // https://). The body runs from the first "{" to the last "}" (empty
    // without a "{"); the path from the first "/" after the scheme (else
    // "/"); the port is what follows the host's first ":", else 443 with the
    // https flag and 80 without. `ok` is false for any other scheme, and for
    // a port that is no number from 1 to 65535 unless setPort overrides it.
    struct UrlParts {
        bool ok = false;
        QByteArray host;
        int port = 0; // the override when set
        QByteArray path;
        QByteArray body;
    };
    UrlParts splitUrl(const QByteArray& text) const;

    // Whether a request to `path` may take up a connection that an earlier
    // request left open, and follow a redirect. libcurl sends a request once
    // more, on a new connection, where the kept one it went out on dies
    // before any byte of the answer came (the device closed it as the
    // request arrived, or took the request and then reset it), and sends it
    // again, body and all, where a redirect (307, 308) points: harmless for a
    // read, but a write the device took would be taken twice. Only what the
    // device answers alike however often it comes may repeat: a read (the
    // path's last step "Get" or "Range") and the logout; a read follows at
    // most kMaxReadRedirects redirects. Every other request (a "Set", a
    // reset, a reboot, a first password, a path not known to read) goes on a
    // new connection, each of its steps (a Digest challenge's answer) too,
    // which libcurl never sends a request again on, and follows no redirect
    // (the redirect is its answer). One whose connection dies unanswered
    // fails with lastDelivery() AnswerLost, and the caller decides (reads the
    // setting back, or reports it).
    static bool mayRepeat(const QByteArray& path);
    static constexpr int kMaxReadRedirects = 3;

    // POSTs the body of `text` (see splitUrl) as JSON; true when the answer,
    // read whole, has HTTP status 200, whatever its body says. A read: a
    // path that may change the device (not mayRepeat) is not sent (false,
    // lastDelivery() NotSent, a line in the log); it goes by postWrite with
    // its row's key. The body is
    // kept for responseBody; after a time-out it reads "Connection timed
    // out". An answer larger than kMaxAnswerBytes ends the transfer there:
    // the request fails with an empty body, as one that got no answer, and
    // the log names the device and the size. So does an answer libcurl
    // cannot read (a status line or header it makes no sense of, such as a
    // folded first header line, or a body that does not decode), and the log
    // names the device and libcurl's reason. A read that went out on a kept
    // connection and got no HTTP answer there (bytes that begin none, a head
    // libcurl cannot read, an answer cut short, a reset) is sent once more
    // on a new connection first, with a line in the log; a write never is.
    bool postJson(const QByteArray& text);
    bool postJson(const QString& text) { return postJson(text.toUtf8()); }
    bool postJson(const char* text) { return postJson(QByteArray(text)); }
    // The write of `key`'s row, as postJson sends a request: `origin`
    // ("http[s]://host:port"), the key's path, then `body`.
    bool postWrite(const WriteKey& key, const QByteArray& origin, const QByteArray& body);
    // GETs `url` ("http://host[:port]/path", as splitUrl reads it; a body
    // part is not sent): a read of a device's page that is no JSON request,
    // such as its first-login flag. No session headers, no credentials, no
    // redirect followed, a connection of its own. True when the answer's
    // HTTP status is 200; its body, status and delivery as after postJson.
    bool get(const QByteArray& url);
    // The body of the last answer.
    QByteArray responseBody() const { return m_response; }
    // The HTTP status of the last answer. After postJson: that of an answer
    // read whole, so that a status always says what the device did with the
    // request; 0 when none was (nothing sent; no answer; a time-out; an
    // answer cut in its head or its body, reset, too large or unreadable,
    // whatever status line it began with; an interim "100 Continue"; the
    // answer to an earlier step of the request, a Digest challenge, followed
    // by nothing). After upload: the status the device began its answer
    // with, also where the connection dropped after it; 0 after a time-out,
    // a cancel, an interim "100 Continue" alone, or no answer.
    int lastStatus() const { return m_status; }

    // What became of the last request (postJson) on its way to the device,
    // for a caller that must tell a write the device may have taken from one
    // it never got: only an answer read whole says what the device did.
    enum class Delivery {
        // Nothing reached the device: no connection (refused, a connect
        // time-out, a failed TLS handshake), a request refused before
        // sending, no handle.
        NotSent,
        // An answer came and was read whole, whatever its status (a
        // redirect too); lastStatus() is its status.
        Answered,
        // The request went out (its connection was made) and no answer was
        // read whole: none, late, cut in its head or body, garbled, reset,
        // too large, or only a Digest challenge before the request with the
        // credentials. The device may have taken it.
        AnswerLost,
    };
    Delivery lastDelivery() const { return m_delivery; }

    // POSTs `length` bytes at `data` raw to `origin` and `key`'s path (an
    // upload's row), with "X-Upgrade-Token", sending at most `speedFactor` x
    // 512 KiB per second (0: no limit); the receiver gets one progress event
    // (code 394, value = percent sent) each time the percent moves. True when
    // the answer's HTTP status is 200 and the upload was not cancelled.
    // `fileName` is not sent. The bytes must stay readable until the call
    // returns. lastDelivery() tells an answer the device sent from one lost
    // after the request went out, as after postJson.
    bool upload(const WriteKey& key, const QByteArray& origin, const QByteArray& upgradeToken,
        const QString& fileName, const char* data, qint64 length, int speedFactor);
    // The bytes of the last upload's body that went out (libcurl's count,
    // also where the transfer failed): fewer than its length, and the
    // device cannot hold the whole image.
    qint64 lastUploadSent() const { return m_uploadSent; }

    // Ends a running upload at its next progress call (libcurl calls it at
    // least about once a second, while connecting too), and with it every
    // progress event: once cancel returns, the receiver gets none. A later
    // upload fails at once. Any thread.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }

    static constexpr int kUploadConnectTimeoutS = 30;
    static constexpr int kUploadTimeoutS = 360;
    static constexpr qint64 kSpeedUnit = 524288; // bytes per second
    static constexpr int kProgressCode = 394;
    // The most a device's answer may hold, body and headers each: the
    // largest legitimate answer (the configuration export's 393216 bytes in
    // their envelope) fits with room; a device that sends without end
    // cannot exhaust the program.
    static constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;
    // True when the last request's answer passed kMaxAnswerBytes.
    bool answerTooLarge() const { return m_body.tooLarge || m_headers.tooLarge; }

private:
    // postJson's request, a read's or (`write`) a keyed write's.
    bool post(const QByteArray& text, bool write);

    // libcurl's transfer-info function: posts the progress event; non-zero
    // (abort) once cancelled.
    static int progressCallback(
        void* client, int64_t downloadTotal, int64_t downloadNow, int64_t uploadTotal, int64_t uploadNow);
    void postProgress(int percent);

    QByteArray m_response;
    int m_status = 0;
    Delivery m_delivery = Delivery::NotSent;
    qint64 m_uploadSent = 0;
    QByteArray m_cookie;
    QByteArray m_csrfToken;
    QString m_digestUser;
    QString m_digestPassword;
    QString m_host;
    int m_port = 0;
    bool m_portSet = false;
    bool m_https = false;
    bool m_autoMode = false;
    int m_connectTimeoutMs = 10000;
    int m_totalTimeoutMs = 60000;
    // Where libcurl writes an answer's body or headers, up to kMaxAnswerBytes.
    struct AnswerSink {
        QByteArray bytes;
        bool tooLarge = false;
        qint64 offered = 0; // bytes offered when the bound was passed
        // How many requests of the transfer went out on a connection (a
        // transfer may send several: a Digest challenge's answer, a read's
        // redirect).
        int requestsSent = 0;
        void clear()
        {
            bytes.clear();
            tooLarge = false;
            offered = 0;
            requestsSent = 0;
        }
    };
    void noteTooLarge(const QByteArray& host) const;
    void noteUnreadable(const QByteArray& host, int curlCode) const;
    AnswerSink m_body;
    AnswerSink m_headers; // never offered to callers
    QByteArray m_postBody; // the body libcurl reads while postJson runs
    // The percent of the upload's last progress event: libcurl calls back
    // many times per percent, and each event costs the receiver's thread a
    // status change and a row repaint. The upload's thread only.
    int m_lastPercent = -1;

    // The receiver and the cancel mark, under one lock so that no event is
    // posted after cancel() or setReceiver() has returned.
    mutable QMutex m_receiverMutex;
    QObject* m_receiver = nullptr;
    std::atomic<bool> m_cancelled { false };
};
