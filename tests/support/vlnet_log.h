#pragma once
// The VLNet stand-in's own log, written to a file of the test's for as long
// as the object lives. A test tells why the stand-in ended something (a
// refusal, a time-out) from the line it wrote, not from how long it took:
// a loaded machine stretches every duration, never the log.
// Header-only: only tests that link the stand-in include it.
#include "vlnet.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace vltest
{

class VlnetLog
{
public:
    VlnetLog()
    {
        static std::atomic<int> serial { 0 };
        m_path = "/tmp/vlnet-log-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".txt";
        open(m_path);
    }
    ~VlnetLog()
    {
        open(std::string());
        std::remove(m_path.c_str());
    }
    VlnetLog(const VlnetLog&) = delete;
    VlnetLog& operator=(const VlnetLog&) = delete;

    std::string text() const
    {
        std::ifstream in(m_path);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Lines holding `needle`.
    int count(const std::string& needle) const
    {
        std::istringstream in(text());
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find(needle) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    static void open(const std::string& path)
    {
        VLNET_LOG_INFO info {};
        std::strncpy(info.file_path, path.c_str(), sizeof info.file_path - 1);
        VLNetInitLog(&info);
    }
    std::string m_path;
};

} // namespace vltest
