// VLNetStartRemoteUpgradeEx, VLNetStartRemoteUpgrade and
// VLNetStopRemoteUpgrade over a media session (PROTOCOL.md, "Firmware
// upgrade"). A worker thread per upgrade sends the image in chunks; the
// device's status frames and the outcome reach the caller's callback on the
// connection's callback thread.
#include "netlog.h"
#include "runtime.h"
#include "session.h"
#include "wire.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A code is final when it is neither 0 (go on) nor progress; send passes final codes through as
// the outcome and turns any other nonzero answer into VLNET_UPGRADE_FAILED.
bool finalCode(std::int32_t code)
{
    return code != 0 && code != VLNET_UPGRADE_PROGRESS;
}

// One upgrade on one connection. begin registers a progress listener and starts the worker, which
// waits at the gate until openGate. The worker then sends the image and reports one outcome
// through deliver. stop can come from any thread, including from inside the caller's callback.
class Upgrade : public std::enable_shared_from_this<Upgrade>
{
public:
    Upgrade(int id, std::shared_ptr<vlnet::Session> session, VLNET_UPGRADE_CALLBACK callback, void* user,
        std::int32_t fileType, std::string path)
        : m_id(id)
        , m_connection(session->handle())
        , m_session(session)
        , m_callback(callback)
        , m_user(user)
        , m_fileType(fileType)
        , m_path(std::move(path))
    {
    }

    // The worker's lambda holds a shared_ptr, so the last reference may be dropped on the worker
    // itself. Joining its own thread would throw, so it detaches instead.
    ~Upgrade()
    {
        if (m_worker.joinable()) {
            if (m_worker.get_id() == std::this_thread::get_id())
                m_worker.detach();
            else
                m_worker.join();
        }
    }

    int connection() const { return m_connection; }

    // The image: the caller's bytes (kept by the caller until the end), or
    // none to read it from the path.
    void useBytes(const std::uint8_t* data, std::uint32_t length)
    {
        m_data = data;
        m_length = length;
    }

    void begin()
    {
        // The worker owns this reference, which keeps the upgrade alive until run returns, even
        // after VLNetStopRemoteUpgrade has erased it from the map.
        auto self = shared_from_this();
        // The session's listener holds only a weak pointer, so a registered listener never keeps
        // the upgrade alive.
        std::weak_ptr<Upgrade> weak = self;
        if (auto session = m_session.lock())
            session->setUpgradeListener(m_id, [weak](const vlwire::UpgradeStatus& status) {
                // Only progress comes this way; the outcome is the answer to
                // the last request.
                if (auto upgrade = weak.lock(); upgrade && status.code == VLNET_UPGRADE_PROGRESS)
                    upgrade->deliver(status.code, status.value);
            });
        m_worker = std::thread([self] { self->run(); });
    }

    // Lets the worker report: the start call has returned its handle.
    void openGate()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_gate = true;
        m_changed.notify_all();
    }

    // The connection counts as busy until the outcome has been marked ended or stop was called.
    // startUpgrade uses this to refuse a second upgrade on the same connection.
    bool running()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return !m_ended && !m_stopped;
    }

    void stop()
    {
        // The flag is set before the lock is taken, so a worker between chunks sees it at its next
        // check.
        m_abort = true;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_stopped = true;
            // The gate is opened so that a worker still waiting there does not block the join
            // below forever.
            m_gate = true;
            m_changed.notify_all();
            // From inside the callback itself, waiting would never end.
            m_changed.wait(
                hold, [&] { return !m_inCallback || m_callbackThread == std::this_thread::get_id(); });
        }
        // The join is skipped when stop runs on the worker thread itself.
        if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id())
            m_worker.join();
        dropListener();
    }

private:
    // Nothing is sent or reported before openGate. A code of 0 means the upgrade was stopped, and
    // nothing is reported.
    void run()
    {
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_changed.wait(hold, [&] { return m_gate; });
        }
        const std::int32_t code = transfer();
        if (code != 0)
            finish(code);
    }

    // The outcome, or 0 when the upgrade was stopped (nothing to report).
    std::int32_t transfer()
    {
        // file owns an image read from disk. m_data points into it only while transfer runs.
        std::vector<std::uint8_t> file;
        if (!m_data) {
            std::ifstream in(m_path, std::ios::binary);
            if (!in)
                return VLNET_UPGRADE_FILE_UNREADABLE;
            file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // Lengths over 32 bits are refused because m_length and the start record carry a
            // 32-bit size.
            if (in.bad() || file.size() > 0xFFFFFFFFu)
                return VLNET_UPGRADE_FILE_UNREADABLE;
            m_data = file.data();
            m_length = std::uint32_t(file.size());
        }
        vlnet::logLine("upgrade %d on connection %d: %u bytes, file type %d, %s", m_id, m_connection,
            unsigned(m_length), int(m_fileType), m_path.c_str());
        if (m_length < VLNET_UPGRADE_MIN_BYTES)
            return VLNET_UPGRADE_FILE_BAD;

        // The name is the part after the last slash or backslash. When there is none, npos + 1
        // wraps to 0 and the whole path is kept, so "fw/a.bin" gives "a.bin" and "a.bin" stays
        // "a.bin".
        std::string name = m_path.substr(m_path.find_last_of("/\\") + 1);
        if (name.size() > 255)
            name.resize(255);
        auto start = send(vlwire::kUpgradeStart, vlwire::encodeUpgradeStart({ m_fileType, m_length, name }));
        if (start != 0)
            return start;
        // Abort is checked before each chunk. On a stop, the device is told with kUpgradeStop and
        // 0 is returned, so no outcome is reported.
        for (std::uint32_t offset = 0; offset < m_length;) {
            if (m_abort) {
                send(vlwire::kUpgradeStop, {});
                vlnet::logLine(
                    "upgrade %d stopped at %u of %u bytes", m_id, unsigned(offset), unsigned(m_length));
                return 0;
            }
            // Each chunk is a 4-byte offset followed by up to kUpgradeChunk bytes. With a chunk of
            // 4096, a 10000-byte image goes at offsets 0, 4096 and 8192, carrying 4096, 4096 and
            // 1808 bytes.
            const std::uint32_t n = std::min(vlwire::kUpgradeChunk, m_length - offset);
            std::vector<std::uint8_t> chunk(4 + std::size_t(n));
            vlwire::putU32(chunk.data(), offset);
            std::copy(m_data + offset, m_data + offset + n, chunk.begin() + 4);
            offset += n;
            // A final code from the device ends the loop early and becomes the outcome.
            const std::int32_t code = send(vlwire::kUpgradeData, std::move(chunk));
            if (code != 0)
                return code;
        }
        // Every byte went and the device gave no outcome.
        return VLNET_UPGRADE_FAILED;
    }

    // One request; its upgrade code (0: go on), 390 when the session is
    // gone or the device does not answer.
    std::int32_t send(std::uint16_t command, std::vector<std::uint8_t> payload)
    {
        auto session = m_session.lock();
        auto reply = session ? session->exchange(command, std::move(payload)) : std::nullopt;
        // A valid answer is kOk with exactly 4 data bytes holding the code. Anything else,
        // including a missing session, is logged and mapped to VLNET_UPGRADE_FAILED.
        if (!reply || reply->result != vlwire::kOk || reply->data.size() != 4) {
            vlnet::logLine("upgrade %d: %s %s", m_id, vlwire::commandName(command),
                !reply ? "got no answer" : "refused");
            return VLNET_UPGRADE_FAILED;
        }
        const auto code = std::int32_t(vlwire::getU32(reply->data.data()));
        // Progress or any unknown code in a reply is not an answer here, so it becomes a failure.
        return code == 0 || finalCode(code) ? code : VLNET_UPGRADE_FAILED;
    }

    // The outcome. The upgrade runs on (a second start on the connection
    // is refused) until its outcome has been reported.
    void finish(std::int32_t code)
    {
        vlnet::logLine("upgrade %d ended: %d", m_id, int(code));
        // The listener is dropped before the outcome is queued, so no further progress is queued
        // behind it.
        dropListener();
        deliver(code, 0, true);
    }

    void dropListener()
    {
        if (auto session = m_session.lock())
            session->dropUpgradeListener(m_id);
    }

    // Without a session the callback cannot run, so only the ended mark is kept, which frees the
    // connection. Otherwise the call is queued on the connection's callback thread. There, the
    // m_stopped check under the lock means no callback starts once stop has set it, and
    // m_inCallback lets stop wait for one already running.
    void deliver(std::int32_t code, std::int32_t value, bool last = false)
    {
        auto session = m_session.lock();
        if (!session) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_ended = m_ended || last;
            return;
        }
        std::weak_ptr<Upgrade> weak = shared_from_this();
        session->runCallback([weak, code, value, last] {
            auto self = weak.lock();
            if (!self)
                return;
            {
                std::lock_guard<std::mutex> hold(self->m_lock);
                if (self->m_stopped)
                    return;
                self->m_inCallback = true;
                self->m_callbackThread = std::this_thread::get_id();
                // From its outcome on, the connection takes a new upgrade
                // (the outcome's callback may start one).
                self->m_ended = self->m_ended || last;
            }
            // The value travels to the caller as a pointer-sized integer inside the void*
            // argument.
            self->m_callback(
                std::uint32_t(code), reinterpret_cast<void*>(std::intptr_t(value)), self->m_user);
            std::lock_guard<std::mutex> hold(self->m_lock);
            self->m_inCallback = false;
            self->m_changed.notify_all();
        });
    }

    const int m_id;
    const int m_connection;
    const std::weak_ptr<vlnet::Session> m_session;
    const VLNET_UPGRADE_CALLBACK m_callback;
    void* const m_user;
    const std::int32_t m_fileType;
    const std::string m_path;
    const std::uint8_t* m_data = nullptr; // worker only once begun
    std::uint32_t m_length = 0;
    std::atomic<bool> m_abort { false };
    std::thread m_worker;

    std::mutex m_lock;
    std::condition_variable m_changed;
    // Set by openGate or stop. run waits on it through m_changed.
    bool m_gate = false;
    bool m_stopped = false;
    bool m_ended = false;
    bool m_inCallback = false;
    std::thread::id m_callbackThread;
};

// Upgrades by handle. Handles count up and are never used again; an upgrade
// stays until VLNetStopRemoteUpgrade.
struct Upgrades {
    std::mutex lock;
    // Handles start at 1, so 0 stays free to mean refused.
    int next = 1;
    std::map<int, std::shared_ptr<Upgrade>> items;
};

Upgrades& upgrades()
{
    static Upgrades u;
    return u;
}

// Returns the new handle, or 0 after logging why it refused. The busy check, the insert and begin
// happen under all.lock, so two starts on one connection cannot both pass the check.
int startUpgrade(int handle, VLNET_UPGRADE_CALLBACK callback, void* user, std::int32_t fileType,
    const char* path, const std::uint8_t* data, std::uint32_t length, bool byName)
{
    auto session = std::dynamic_pointer_cast<vlnet::Session>(vlnet::Runtime::instance().find(handle));
    if (!session || !callback || (byName && !path)) {
        vlnet::logLine("upgrade refused on connection %d: %s", handle,
            !session ? "no media login with that handle" : "incomplete record");
        return 0;
    }
    Upgrades& all = upgrades();
    std::shared_ptr<Upgrade> upgrade;
    int id = 0;
    {
        std::lock_guard<std::mutex> hold(all.lock);
        for (auto& [other, u] : all.items)
            if (u->connection() == handle && u->running()) {
                vlnet::logLine("upgrade refused on connection %d: upgrade %d runs", handle, other);
                return 0;
            }
        // The counter stops instead of wrapping, so a handle is never handed out twice.
        if (all.next == 0x7FFFFFFF) {
            vlnet::logLine("upgrade refused: no handles left");
            return 0;
        }
        id = all.next++;
        // A null path is stored as an empty string, which gives an empty name in the start record.
        upgrade = std::make_shared<Upgrade>(id, session, callback, user, fileType, path ? path : "");
        if (!byName)
            upgrade->useBytes(data, length);
        all.items[id] = upgrade;
        upgrade->begin();
    }
    // Opened outside all.lock once the handle is registered. From here the worker may send and
    // report.
    upgrade->openGate();
    return id;
}

} // namespace

extern "C" {

// Bytes are required here. The path serves only for the name and the log.
int VLNET_CALL VLNetStartRemoteUpgradeEx(int handle, const VLNET_UPGRADE_PARAM_EX* record)
{
    if (!record || !record->data)
        return 0;
    return startUpgrade(handle, record->callback, record->user, record->file_type, record->file_path,
        record->data, record->length, false);
}

// The image is read from file_path by the worker, and startUpgrade refuses a null path.
int VLNET_CALL VLNetStartRemoteUpgrade(int handle, const VLNET_UPGRADE_PARAM* record)
{
    if (!record)
        return 0;
    return startUpgrade(
        handle, record->callback, record->user, record->file_type, record->file_path, nullptr, 0, true);
}

int VLNET_CALL VLNetStopRemoteUpgrade(int* handle)
{
    if (!handle || *handle == 0)
        return 0;
    std::shared_ptr<Upgrade> upgrade;
    {
        Upgrades& all = upgrades();
        std::lock_guard<std::mutex> hold(all.lock);
        auto it = all.items.find(*handle);
        if (it == all.items.end()) {
            vlnet::logLine("upgrade %d: no such upgrade", *handle);
            return 0;
        }
        upgrade = it->second;
        // The upgrade is removed under the lock but stopped outside it. stop may wait for a
        // running callback, and that callback may call into startUpgrade, which takes all.lock.
        all.items.erase(it);
    }
    upgrade->stop();
    // *handle still holds the id here; it is zeroed only afterwards.
    vlnet::logLine("upgrade %d stopped", *handle);
    *handle = 0;
    return 1;
}

} // extern "C"
