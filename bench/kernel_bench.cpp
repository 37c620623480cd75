// kernel-bench: nanoseconds per byte of each compression kernel, alone and
// stitched with others, on a 64 KiB buffer in the cache (the piece size of
// the five-digest engine). Thread CPU time, best of many trials, so that
// other load on the machine mostly drops out.
#include "digest/cpu/CpuFeatures.h"
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGmd5.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"
#include "digest/stitched/LanePlan.h"
#include "digest/engine/Md5.h"
#include "digest/stitched/StitchedKernels.h"
#include "digest/stitched/sha_x86/StitchPartsSha.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <chrono>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

using namespace stitch;

namespace {

constexpr std::size_t Bytes = 64 * 1024;
alignas(64) unsigned char buffer[Bytes];

double threadSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// ns per byte, best of `trials`.
double measure(const std::function<void()> &f, int trials = 25)
{
    f();
    double best = 1e9;
    for (int t = 0; t < trials; ++t) {
        constexpr int reps = 40;
        const double start = threadSeconds();
        for (int r = 0; r < reps; ++r)
            f();
        best = std::min(best, (threadSeconds() - start) / (reps * double(Bytes)) * 1e9);
    }
    return best;
}

// Cycles per nanosecond, from a chain of dependent adds (one cycle each).
double gigahertz()
{
    auto f = [] {
        unsigned long x = 0;
        for (int i = 0; i < 1000000; ++i)
            asm volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                         "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
                         : "+r"(x));
    };
    double best = 1e9;
    for (int t = 0; t < 20; ++t) {
        const double start = threadSeconds();
        f();
        best = std::min(best, threadSeconds() - start);
    }
    return 8e6 / best * 1e-9;
}

u32 md5State[4];
u64 tigerState[3];
u32 havalState[8];
u32 sha1State[5];
u32 sha256State[8];

template <class... K, class... States>
void run(States *...states)
{
    Kernels<K...> ks;
    [&]<int... N>(std::integer_sequence<int, N...>) {
        ((ks.template get<N>().begin(states)), ...);
    }(std::make_integer_sequence<int, sizeof...(K)>{});
    Stitch<K...>::run(ks, buffer, Bytes / Stitch<K...>::BlockSize);
    [&]<int... N>(std::integer_sequence<int, N...>) {
        ((ks.template get<N>().end()), ...);
    }(std::make_integer_sequence<int, sizeof...(K)>{});
}

// Runs the padding block for the whole buffer from the chaining value a
// kernel left, and compares the digest bytes with the class's.
template <class K, class Word, std::size_t N>
bool finishAndCompare(TDG_hash &cls, Word (&state)[N], unsigned char pad, bool bigEndian)
{
    cls.BeginHash();
    cls.AddBytes(buffer, Bytes);
    unsigned char want[64];
    cls.FinishHash(want);
    unsigned char last[128] = {};
    last[0] = pad;
    const std::uint64_t bits = std::uint64_t(Bytes) * 8;
    const std::size_t B = K::BlockSize;
    for (int i = 0; i < 8; ++i)
        last[B - 8 + i] = static_cast<unsigned char>(bigEndian ? bits >> (56 - 8 * i) : bits >> (8 * i));
    if (B == 128) {
        last[118] = 0x29;
        last[119] = 0x40;
    }
    Kernels<K> ks;
    ks.first.begin(state);
    Stitch<K>::run(ks, last, 1);
    ks.first.end();
    unsigned char got[64];
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t b = 0; b < sizeof(Word); ++b)
            got[i * sizeof(Word) + b] = static_cast<unsigned char>(
                bigEndian ? state[i] >> (8 * (sizeof(Word) - 1 - b)) : state[i] >> (8 * b));
    return std::memcmp(got, want, cls.HashSize() / 8) == 0;
}

struct Entry
{
    std::string name;
    std::function<void()> f;
};

} // namespace

int main(int argc, char **argv)
{
    for (std::size_t i = 0; i < Bytes; ++i)
        buffer[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    std::string only = argc > 1 ? argv[1] : "";
    if (only == "--portable") {
        cpu::forcePortable(true);
        only = argc > 2 ? argv[2] : "class";
    }

    TDG_md5 ourMd5;
    TDG_sha1 sha1;
    TDG_sha256 sha256;
    TDG_tiger tiger;
    TDG_haval haval;
    for (TDG_hash *h : std::initializer_list<TDG_hash *>{&ourMd5, &sha1, &sha256, &tiger, &haval})
        h->BeginHash();
    Md5 openssl;

    std::vector<Entry> entries = {
        {"openssl-md5", [&] { openssl.add(buffer, Bytes); }},
        {"class-md5", [&] { ourMd5.AddBytes(buffer, Bytes); }},
        {"class-sha1", [&] { sha1.AddBytes(buffer, Bytes); }},
        {"class-sha256", [&] { sha256.AddBytes(buffer, Bytes); }},
        {"class-tiger", [&] { tiger.AddBytes(buffer, Bytes); }},
        {"class-haval", [&] { haval.AddBytes(buffer, Bytes); }},
        {"md5", [] { run<Md5Kernel>(md5State); }},
        {"tiger", [] { run<TigerKernel>(tigerState); }},
        {"haval", [] { run<HavalKernel>(havalState); }},
        {"sha1x", [] { run<Sha1ExtKernel>(sha1State); }},
        {"sha256x", [] { run<Sha256ExtKernel>(sha256State); }},
        {"md5+tiger", [] { run<Md5Kernel, TigerKernel>(md5State, tigerState); }},
        {"md5+haval", [] { run<Md5Kernel, HavalKernel>(md5State, havalState); }},
        {"tiger+haval", [] { run<TigerKernel, HavalKernel>(tigerState, havalState); }},
        {"sha1x+sha256x", [] { run<Sha1ExtKernel, Sha256ExtKernel>(sha1State, sha256State); }},
        {"md5+sha1x", [] { run<Md5Kernel, Sha1ExtKernel>(md5State, sha1State); }},
        {"md5+sha256x", [] { run<Md5Kernel, Sha256ExtKernel>(md5State, sha256State); }},
        {"md5+sha1x+sha256x", [] { run<Md5Kernel, Sha1ExtKernel, Sha256ExtKernel>(md5State, sha1State, sha256State); }},
        {"tiger+sha1x+sha256x",
         [] { run<TigerKernel, Sha1ExtKernel, Sha256ExtKernel>(tigerState, sha1State, sha256State); }},
        {"haval+sha1x+sha256x",
         [] { run<HavalKernel, Sha1ExtKernel, Sha256ExtKernel>(havalState, sha1State, sha256State); }},
        {"haval+sha1x", [] { run<HavalKernel, Sha1ExtKernel>(havalState, sha1State); }},
        {"haval+sha256x", [] { run<HavalKernel, Sha256ExtKernel>(havalState, sha256State); }},
        {"tiger+sha1x", [] { run<TigerKernel, Sha1ExtKernel>(tigerState, sha1State); }},
        {"tiger+sha256x", [] { run<TigerKernel, Sha256ExtKernel>(tigerState, sha256State); }},
        {"md5+tiger+sha1x+sha256x",
         [] { run<Md5Kernel, TigerKernel, Sha1ExtKernel, Sha256ExtKernel>(md5State, tigerState, sha1State, sha256State); }},
        {"md5+tiger+sha1x", [] { run<Md5Kernel, TigerKernel, Sha1ExtKernel>(md5State, tigerState, sha1State); }},
        {"md5+tiger+sha256x", [] { run<Md5Kernel, TigerKernel, Sha256ExtKernel>(md5State, tigerState, sha256State); }},
        {"md5+tiger+haval", [] { run<Md5Kernel, TigerKernel, HavalKernel>(md5State, tigerState, havalState); }},
        {"md5+haval+sha1x+sha256x",
         [] { run<Md5Kernel, HavalKernel, Sha1ExtKernel, Sha256ExtKernel>(md5State, havalState, sha1State, sha256State); }},
        {"md5+tiger+haval+sha1x+sha256x",
         [] {
             run<Md5Kernel, TigerKernel, HavalKernel, Sha1ExtKernel, Sha256ExtKernel>(md5State, tigerState, havalState,
                                                                                        sha1State, sha256State);
         }},
    };
    if (only == "lanes") {
        // lanes A/B [MIB]: the entries of lane A (joined by ",") on one
        // thread, those of lane B on another, both at once over MIB MiB (the
        // same 64 KiB, again and again); prints the wall time. Shows what
        // the lanes cost each other where the two processors share a core.
        const std::string plan = argc > 2 ? argv[2] : "";
        const int mib = argc > 3 ? std::atoi(argv[3]) : 256;
        std::vector<std::vector<const Entry *>> lanes(1);
        std::string name;
        const auto flush = [&] {
            for (const Entry &e : entries)
                if (e.name == name)
                    lanes.back().push_back(&e);
            name.clear();
        };
        for (const char c : plan) {
            if (c == ',' || c == '/') {
                flush();
                if (c == '/')
                    lanes.emplace_back();
            } else {
                name += c;
            }
        }
        flush();
        const int reps = mib * 16;
        std::vector<double> seconds(lanes.size());
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < lanes.size(); ++i)
            threads.emplace_back([&, i] {
                cpu_set_t set;
                CPU_ZERO(&set);
                CPU_SET(static_cast<int>(i % 2), &set);
                sched_setaffinity(0, sizeof set, &set);
                for (int r = 0; r < reps; ++r)
                    for (const Entry *e : lanes[i])
                        e->f();
                seconds[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            });
        for (auto &t : threads)
            t.join();
        std::printf("%-50s", plan.c_str());
        for (const double s : seconds)
            std::printf(" %6.3f", s / (mib * 1.048576) * 1e3);
        std::printf("  ns/B per lane\n");
        return 0;
    }
    if (only == "costs") {
        // The rows of LanePlan's cost table: hundredths of a nanosecond per
        // byte, with the SHA extensions and on the portable path.
        auto hundredths = [](const std::function<void()> &f) { return static_cast<int>(measure(f) * 100 + 0.5); };
        const char *names[] = {"Md5", "Sha1", "Sha256", "Tiger", "Haval"};
        std::printf("clock %.2f GHz (dependent adds)\n", gigahertz());
        auto setName = [&](unsigned set) {
            std::string n;
            for (int d = 0; d < 5; ++d)
                if (set & (1u << d))
                    n += (n.empty() ? "" : " | ") + std::string(names[d]);
            return n;
        };
        int single[2][5];
        for (int path = 0; path < 2; ++path) {
            cpu::forcePortable(path == 1);
            single[path][0] = hundredths([&] { openssl.add(buffer, Bytes); });
            single[path][1] = hundredths([&] { sha1.AddBytes(buffer, Bytes); });
            single[path][2] = hundredths([&] { sha256.AddBytes(buffer, Bytes); });
            single[path][3] = hundredths([&] { tiger.AddBytes(buffer, Bytes); });
            single[path][4] = hundredths([&] { haval.AddBytes(buffer, Bytes); });
        }
        cpu::forcePortable(false);
        for (int d = 0; d < 5; ++d)
            std::printf("    {%s, %d, %d},\n", names[d], single[0][d], single[1][d]);
        std::size_t count = 0;
        const stitched::Kernel *kernels = stitched::allKernels(&count);
        for (std::size_t i = 0; i < count; ++i) {
            const stitched::Kernel &k = kernels[i];
            const stitched::Chains chains{md5State, sha1State, sha256State, tigerState, havalState};
            const int cost = hundredths([&] { stitched::compress(k, chains, buffer, Bytes / k.blockSize); });
            std::printf("    {%s, %d, %d},\n", setName(k.digests).c_str(), cost, k.shaExtensions ? -1 : cost);
        }
        return 0;
    }
    if (only == "plan") {
        const char *names[] = {"MD5", "SHA-1", "SHA-256", "Tiger", "HAVAL"};
        for (bool ext : {true, false})
            for (unsigned lanes = 1; lanes <= 5; ++lanes) {
                const laneplan::Plan plan = laneplan::planLanes(lanes, ext, stitched::AllDigests);
                std::printf("%s %u lanes: bound %d total %d |", ext ? "ext" : "portable", lanes, plan.bound(),
                            plan.total());
                for (const auto &lane : plan.lanes) {
                    std::printf(" [");
                    for (unsigned g : lane.groups) {
                        std::printf(" ");
                        for (int d = 0; d < 5; ++d)
                            if (g & (1u << d))
                                std::printf("%s%s", names[d], (g >> (d + 1)) ? "+" : "");
                    }
                    std::printf(" ] %d", lane.cost);
                }
                std::printf("\n");
            }
        return 0;
    }
    if (only == "check") {
        const u32 md5Iv[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
        const u64 tigerIv[3] = {0x0123456789ABCDEFULL, 0xFEDCBA9876543210ULL, 0xF096A5B4C3B2E187ULL};
        const u32 havalIv[8] = {0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344,
                                0xA4093822, 0x299F31D0, 0x082EFA98, 0xEC4E6C89};
        const u32 sha1Iv[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
        const u32 sha256Iv[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
        bool allOk = true;
        for (const Entry &e : entries) {
            if (e.name.find('+') == std::string::npos && e.name.find("class") == 0)
                continue;
            if (e.name == "openssl-md5")
                continue;
            std::memcpy(md5State, md5Iv, 16);
            std::memcpy(tigerState, tigerIv, 24);
            std::memcpy(havalState, havalIv, 32);
            std::memcpy(sha1State, sha1Iv, 20);
            std::memcpy(sha256State, sha256Iv, 32);
            e.f();
            std::string verdict;
            auto has = [&](const char *part) {
                const std::string n = "+" + e.name + "+";
                return n.find(std::string("+") + part + "+") != std::string::npos;
            };
            bool ok = true;
            if (has("md5"))
                ok &= finishAndCompare<Md5Kernel>(ourMd5, md5State, 0x80, false);
            if (has("tiger"))
                ok &= finishAndCompare<TigerKernel>(tiger, tigerState, 0x01, false);
            if (has("haval"))
                ok &= finishAndCompare<HavalKernel>(haval, havalState, 0x80, false);
            if (has("sha1x"))
                ok &= finishAndCompare<Sha1ExtKernel>(sha1, sha1State, 0x80, true);
            if (has("sha256x"))
                ok &= finishAndCompare<Sha256ExtKernel>(sha256, sha256State, 0x80, true);
            std::printf("check %-26s %s\n", e.name.c_str(), ok ? "ok" : "WRONG");
            allOk &= ok;
        }
        return allOk ? 0 : 1;
    }
    std::printf("clock %.2f GHz (dependent adds)\n", gigahertz());
    for (int round = 0; round < 2; ++round)
        for (const Entry &e : entries)
            if (only.empty() || e.name.find(only) != std::string::npos)
                std::printf("%-26s %.3f ns/B\n", e.name.c_str(), measure(e.f));
    return 0;
}
