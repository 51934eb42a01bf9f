#pragma once
// Whether the running thread is inside one of the library's calls of a
// caller's callback on a thread the library does not own (the network
// SDK's callback threads, which many devices share, the player's, a
// search's): the connection's status and message callbacks, instance
// reports, parameter reports, search results. An export that would wait
// there (a logout waits for the device's calls in flight) holds every
// other callback of that thread meanwhile: it asks here first, and waits
// off that thread instead (device::logout), or refuses.
//
// The marks nest (a callback that reports inside another); each names the
// device whose callback runs, or none.
struct device;

namespace vlsdk
{

class callback_scope
{
public:
    explicit callback_scope(const ::device* dev);
    ~callback_scope();
    callback_scope(const callback_scope&) = delete;
    callback_scope& operator=(const callback_scope&) = delete;

private:
    const ::device* const m_dev;
    const callback_scope* const m_outer;

    friend bool in_callback_of(const ::device* dev);
};

// Inside a callback the library calls on a thread of the SDKs.
bool in_callback();
// Inside a callback of `dev` (its login's, its instances', its reports').
bool in_callback_of(const ::device* dev);

} // namespace vlsdk
