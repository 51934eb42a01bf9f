// A firmware upload as a client sends it to a simulated device's web
// interface: its header block, checked against the upload the device waits
// for, then its body in pieces of any length, counted, hashed and its first
// bytes held to the head the token came with, cut off where the upgrade
// plan breaks the link. The device takes an image only when it came whole,
// of the announced size, with the head's first bytes.
//   a flags byte (1: the harness adds the right token and length lines, 2:
//   the head is the body's own first bytes, else the piece below), the
//   announced size (16 bits), where the link breaks (16 bits, 0: never),
//   the pieces' lengths (stream_peer.h's first bytes), the header block (a
//   piece), the head (a piece), then the body
#include "fuzz.h"
#include "stream_peer.h"
#include "web/web_request.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace devsim_upload
{

using namespace devsim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vlfuzz::Input in(data, size);
    const int flags = in.byte();
    const std::uint64_t announced = in.u16();
    const std::uint64_t dropAfter = in.u16();
    const int n = in.byte() & 0x0F;
    std::vector<std::size_t> pieces;
    for (int i = 0; i < n; ++i)
        pieces.push_back(std::size_t(in.byte()) + 1);
    if (pieces.empty())
        pieces.push_back(4096);
    std::string block = in.piece();
    std::string head = in.piece();
    const std::string body = in.rest();
    if (flags & 1)
        block += "\r\nX-Upgrade-Token: t0k\r\nContent-Length: " + std::to_string(announced) + "\r\n";
    if (flags & 2)
        head = body.substr(0, 1024);
    if (!head.empty())
        head.resize(1024, '\0');

    UploadReceipt receipt(parseHeaderBlock(block), { "t0k", announced }, head, dropAfter);
    if (receipt.check() != UploadCheck::Ok)
        return 0;
    bool whole = true;
    for (std::size_t at = 0, i = 0; at < body.size(); ++i) {
        const std::size_t length = std::min(pieces[i % pieces.size()], body.size() - at);
        if (!receipt.take(body.data() + at, length)) {
            whole = false;
            break;
        }
        at += length;
    }
    const UploadReceipt::Outcome outcome = receipt.finish(whole);
    if (outcome == UploadReceipt::Outcome::Dropped) {
        if (!dropAfter || receipt.received() >= dropAfter)
            std::abort();
        return 0;
    }
    if (receipt.sha256().size() != 64 || receipt.received() > body.size())
        std::abort();
    const bool took = outcome == UploadReceipt::Outcome::Whole;
    const bool complete = whole && receipt.received() == announced;
    if (took != (complete && headMatches(head, body, announced)))
        std::abort();
    return 0;
}

} // namespace devsim_upload
