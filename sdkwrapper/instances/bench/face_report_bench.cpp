// How much a device's packed snapshot report costs the face report handler
// to read and turn into its JSON texts, against the least any reader must
// do with the same report: encode each picture it shows in Base64 into one
// text (the caller gets one text; large buffers cost their pages too). Not
// a test; run by hand (no lab needed):
//   build/tests/bin/face_report_bench [snapshots per report] [picture bytes]
// It prints the time per report of both and their ratio; the reports are
// built in the run: faces and objects with their own pictures, a third of
// them showing a shared background.
#include "../../tests/face_report_builder.h"
#include "common/crypto/base64.h"
#include "instances/face_snapshot_report.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

std::string pattern(size_t n, int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 131 + size_t(seed) * 7) & 0xFF);
    return s;
}

template <class Fn> double secondsPerRun(int runs, Fn&& fn)
{
    const auto start = Clock::now();
    for (int i = 0; i < runs; ++i)
        fn();
    return std::chrono::duration<double>(Clock::now() - start).count() / runs;
}

} // namespace

int main(int argc, char** argv)
{
    const int snapshots = argc > 1 ? std::atoi(argv[1]) : 24;
    const size_t pictureBytes = argc > 2 ? size_t(std::atol(argv[2])) : 40000;
    std::vector<face_report::Item> items;
    std::vector<std::string> pictures;
    for (int i = 0; i < snapshots; ++i) {
        face_report::Item it;
        it.id = uint32_t(i + 1);
        it.kind = uint8_t(i % 2 == 0 ? 0 : 1 + i % 6);
        it.block1 = pattern(pictureBytes, i);
        pictures.push_back(it.block1);
        if (it.kind == 0) {
            it.block3 = pattern(512, i + 1000);
            pictures.push_back(it.block3);
            it.attributes = true;
            it.age = 30.5f;
        }
        if (i % 3 != 0) {
            it.block4 = pattern(pictureBytes, i + 2000);
            pictures.push_back(it.block4);
        }
        items.push_back(std::move(it));
    }
    const std::string background = pattern(pictureBytes, 9999);
    for (int i = 0; i < snapshots; i += 3)
        pictures.push_back(background); // shown by each snapshot without its own
    const std::string report = face_report::build(5, items, background);
    const auto* bytes = reinterpret_cast<const uint8_t*>(report.data());

    size_t textBytes = 0;
    const int runs = 40;
    const double handler = secondsPerRun(runs, [&] {
        const auto parsed = vlsdk::read_snapshot_report(bytes, report.size());
        const auto texts = vlsdk::snapshot_report_json(*parsed);
        textBytes = texts->faces.size() + texts->objects.size();
    });
    size_t encodedBytes = 0;
    const double baseline = secondsPerRun(runs, [&] {
        std::string text;
        for (const auto& p : pictures)
            text += vlsdk::base64_encode(p);
        encodedBytes = text.size();
    });
    std::printf("report: %d snapshots, %zu bytes; texts %zu bytes, pictures in Base64 %zu bytes\n", snapshots,
        report.size(), textBytes, encodedBytes);
    std::printf("read and write the texts: %.3f ms per report\n", handler * 1e3);
    std::printf("baseline, Base64 of the pictures into one text: %.3f ms per report\n", baseline * 1e3);
    std::printf("ratio: %.2f\n", handler / baseline);
    return 0;
}
