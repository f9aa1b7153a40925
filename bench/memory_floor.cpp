// The memory floor of one frame: write, copy and clear 480 x 320 pixels of
// 16 bits with memset and memcpy, the least any frame of the game can cost.
// Prints the median and 99th percentile in microseconds, as one JSON line.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

static const size_t FRAME_BYTES = 480 * 320 * 2;

static double now_us()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

int main(int argc, char **argv)
{
    int frames = argc > 1 ? atoi(argv[1]) : 5000;
    std::vector<unsigned char> buffer(FRAME_BYTES), screen(FRAME_BYTES);
    std::vector<double> cost(frames);
    for (int i = 0; i < frames; i++) {
        double start = now_us();
        memset(buffer.data(), i & 0xff, FRAME_BYTES);   // draw
        memcpy(screen.data(), buffer.data(), FRAME_BYTES);   // show
        memset(buffer.data(), 0, FRAME_BYTES);   // clear
        // Keep the compiler from dropping stores nobody reads.
        asm volatile("" : : "r"(buffer.data()), "r"(screen.data()) : "memory");
        cost[i] = now_us() - start;
    }
    std::sort(cost.begin(), cost.end());
    printf("{\"frames\":%d,\"median_us\":%.2f,\"p99_us\":%.2f}\n", frames, cost[frames / 2],
           cost[frames * 99 / 100]);
    return 0;
}
