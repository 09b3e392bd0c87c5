// Finds two different names with the same 64-bit FNV-1a hash, as route_digest_step() hashes a
// name's bytes: two routes that differ only in those names (S, X, G and S, Y, G) then have the
// same route digest. The tests keep a pair found this way.
//
//     g++ -O2 -std=c++20 -pthread tools/fnv_collision.cpp -o fnv_collision
//     ./fnv_collision [PREFIX [SUFFIX [THREADS]]]    (default: SAT_ 0 8)
//
// Each name is PREFIX, 16 hex digits and SUFFIX; the suffix's last character keeps the class
// of the node (a digit: a satellite). A parallel collision search (Pollard's rho with
// distinguished points) walks h -> fnv(name(h)) on each thread until a hash with its low 26 bits
// clear, and keeps those; two walks that reach the same point joined where two names collide.
// Some 2^32 names are hashed in all: about three minutes on 8 cores.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

std::string prefix = "SAT_";
std::string suffix = "0";

std::uint64_t fnv(const std::string& name) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    return hash;
}

std::string name_of(std::uint64_t h) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = prefix;
    for (int i = 15; i >= 0; --i)
        name.push_back(kHex[(h >> (4 * i)) & 15]);
    return name + suffix;
}

constexpr std::uint64_t kMask = (std::uint64_t{1} << 26) - 1;
constexpr std::uint64_t kMaxWalk = 40 * (kMask + 1);

struct Walk {
    std::uint64_t start;
    std::uint64_t length;
};

std::mutex lock;
std::unordered_map<std::uint64_t, Walk> points;  // distinguished point -> the walk to it
std::atomic<bool> found{false};

// Walks a and b (a the longer) to where they join; prints the two names.
bool resolve(Walk a, Walk b) {
    if (a.length < b.length) std::swap(a, b);
    std::uint64_t x = a.start;
    std::uint64_t y = b.start;
    for (std::uint64_t i = 0; i < a.length - b.length; ++i)
        x = fnv(name_of(x));
    if (x == y) return false;  // one walk inside the other
    for (;;) {
        const std::uint64_t fx = fnv(name_of(x));
        const std::uint64_t fy = fnv(name_of(y));
        if (fx == fy) {
            std::printf("%s\n%s\n%016llx\n", name_of(x).c_str(), name_of(y).c_str(),
                        static_cast<unsigned long long>(fx));
            return true;
        }
        x = fx;
        y = fy;
    }
}

void search(unsigned seed) {
    std::mt19937_64 random(seed);
    while (!found) {
        const std::uint64_t start = random();
        std::uint64_t h = start;
        std::uint64_t length = 0;
        while ((h & kMask) != 0 && length < kMaxWalk && !found) {
            h = fnv(name_of(h));
            ++length;
        }
        if (found || length == kMaxWalk) continue;
        Walk other{};
        {
            const std::lock_guard<std::mutex> held(lock);
            const auto [at, added] = points.try_emplace(h, Walk{start, length});
            if (added) continue;
            other = at->second;
        }
        if (resolve(Walk{start, length}, other)) found = true;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) prefix = argv[1];
    if (argc > 2) suffix = argv[2];
    const unsigned threads = argc > 3 ? static_cast<unsigned>(std::stoul(argv[3])) : 8;
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i)
        workers.emplace_back(search, 12345 + i);
    for (std::thread& worker : workers)
        worker.join();
    return 0;
}
