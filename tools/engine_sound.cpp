// The mower's running engine: a single-cylinder four-stroke at 3600 rpm,
// so 30 firings a second. Each firing kicks a few decaying resonances (the
// exhaust thump and the muffler), every turn of the crank a valve clatter.
//
// The loop is exactly 60 firings long and everything is rendered on a ring:
// pulse tails wrap around to the start and each filter runs round the ring
// twice, keeping only the settled second lap. So the sound is periodic and
// the game can loop it with no seam.
//
// Only +, -, *, / and sqrt are used on doubles (no libm sin or exp), so the
// samples come out the same on every machine.
#include "assets.h"

#include <cmath>

namespace {

constexpr int RATE = 22050;
constexpr int CYCLE = 735;  // samples per firing: 30 Hz
constexpr int FIRINGS = 60;
constexpr int LENGTH = CYCLE * FIRINGS;  // 2 s
constexpr double KNEE = 2.0;  // in RMS units of the raw mix
constexpr double PI = 3.14159265358979323846;

using Signal = std::vector<double>;

double cosine(double x) {
    x -= 2 * PI * std::floor(x / (2 * PI) + 0.5);
    double term = 1, sum = 1;
    for (int k = 1; k < 16; ++k) {
        term *= -x * x / ((2 * k - 1) * (2 * k));
        sum += term;
    }
    return sum;
}

// Two-pole resonator at `hz`, ringing down with time constant `tau` seconds.
Signal resonate(const Signal &in, double hz, double tau) {
    const double r = 1 - 1 / (tau * RATE);
    const double a1 = 2 * r * cosine(2 * PI * hz / RATE), a2 = -r * r;
    Signal out(in.size());
    double y1 = 0, y2 = 0;
    for (int lap = 0; lap < 2; ++lap)
        for (std::size_t i = 0; i < in.size(); ++i) {
            double y = in[i] + a1 * y1 + a2 * y2;
            y2 = y1;
            y1 = y;
            out[i] = y;
        }
    return out;
}

// One-pole high-pass, also round the ring, to take out any DC.
Signal remove_dc(const Signal &in, double hz) {
    const double a = 1 / (1 + 2 * PI * hz / RATE);
    Signal out(in.size());
    double x1 = 0, y1 = 0;
    for (int lap = 0; lap < 2; ++lap)
        for (std::size_t i = 0; i < in.size(); ++i) {
            y1 = a * (y1 + in[i] - x1);
            x1 = in[i];
            out[i] = y1;
        }
    return out;
}

double rms(const Signal &s) {
    double sum = 0;
    for (double v : s)
        sum += v * v;
    return std::sqrt(sum / s.size());
}

// A click followed by a short burst of decaying noise, wrapped on the ring.
void add_pulse(Signal &s, int at, double amp, double noise, int len, double decay, Rng &rng) {
    s[at % LENGTH] += amp;
    double env = amp * noise;
    for (int i = 0; i < len; ++i, env *= decay)
        s[(at + i) % LENGTH] += env * (2 * rng.unit() - 1);
}

}  // namespace

Bytes make_engine_wav() {
    Rng rng(0x656e67696e65ULL);
    Signal firing(LENGTH), clatter(LENGTH), whirr(LENGTH);
    for (int k = 0; k < FIRINGS; ++k) {
        // A real engine is never quite even: a little jitter in time and force.
        int at = k * CYCLE + rng.range(-10, 10) + 20;
        add_pulse(firing, at, 0.85 + 0.3 * rng.unit(), 0.15, 240, 0.98, rng);
        for (int turn = 0; turn < 2; ++turn)
            add_pulse(clatter, at + turn * CYCLE / 2 + 90 + rng.range(-4, 4), 0.2, 1.0, 60, 0.92, rng);
    }
    for (double &v : whirr)
        v = 2 * rng.unit() - 1;

    struct Band { const Signal *source; double hz, tau, gain; };
    const Band bands[] = {
        {&firing, 90, 0.014, 1.0},  {&firing, 180, 0.010, 0.6},    {&firing, 330, 0.006, 0.45},
        {&firing, 800, 0.003, 0.3}, {&clatter, 2400, 0.0012, 0.16}, {&clatter, 3900, 0.0008, 0.1},
        {&whirr, 1500, 0.0015, 0.06},
    };
    Signal mix(LENGTH);
    for (const Band &b : bands) {
        Signal s = resonate(*b.source, b.hz, b.tau);
        const double scale = b.gain / rms(s);
        for (int i = 0; i < LENGTH; ++i)
            mix[i] += s[i] * scale;
    }

    // Round off the sharpest firing peaks, as a muffler does, so the sound
    // can be loud without clipping; then about -15 dBFS RMS.
    const double unit = 1 / rms(mix);
    for (double &v : mix) {
        const double x = v * unit / KNEE;
        v = x / std::sqrt(1 + x * x);
    }
    mix = remove_dc(mix, 25);  // the rounding is not quite symmetric
    const double scale = 32767 * 0.178 / rms(mix);
    Bytes out{'R', 'I', 'F', 'F'};
    put_le(out, 36 + 2 * LENGTH, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(out, 16, 4);
    put_le(out, 1, 2);  // PCM
    put_le(out, 1, 2);  // mono
    put_le(out, RATE, 4);
    put_le(out, RATE * 2, 4);
    put_le(out, 2, 2);
    put_le(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put_le(out, 2 * LENGTH, 4);
    for (double v : mix) {
        double x = std::floor(v * scale + 0.5);
        x = x > 32767 ? 32767 : x < -32768 ? -32768 : x;
        put_le(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(x)), 2);
    }
    return out;
}
