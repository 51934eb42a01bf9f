#pragma once
// The decoded-frame queue of an instance that shows pictures (live
// preview, remote and local playback): get_decoded_frame takes from it,
// the start sets how many frames the request asks to keep ("cached decoded
// frame"), the stop frees what is left. No handler fills it: the player
// hands its pictures to the caller's callbacks, so a take answers null (the
// public header says so).
//
// Its own lock guards the queue and the count; it is taken alone, never
// with another lock of the instance, and no caller callback runs under it.
#include <cstdlib>
#include <deque>
#include <mutex>

class decoded_frames
{
public:
    decoded_frames() = default;
    ~decoded_frames() { clear(); }
    decoded_frames(const decoded_frames&) = delete;
    decoded_frames& operator=(const decoded_frames&) = delete;

    void set_cached(int count)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_cached = count;
    }
    // The oldest frame, which the caller frees with free(); null when none.
    void* take()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_frames.empty())
            return nullptr;
        void* frame = m_frames.front();
        m_frames.pop_front();
        return frame;
    }
    // Frees every frame left and forgets the count.
    void clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (void* frame : m_frames)
            std::free(frame);
        m_frames.clear();
        m_cached = 0;
    }

private:
    std::mutex m_lock;
    std::deque<void*> m_frames; // never filled (above)
    int m_cached = 0;
};
