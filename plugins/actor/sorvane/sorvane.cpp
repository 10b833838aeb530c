#include "sorvane.h"

#include "blur.h"
#include "delta_field.h"

#include <kaleon/large_table.hpp>
#include <kaleon/parallel.hpp>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// Queued entries worked out in one go at most: bounds the queue while the whole field is made.
constexpr std::size_t max_pending_deltas = 1 << 16;
// Fewer entries than this are not worth a thread.
constexpr int min_delta_band = 1024;

} // namespace

Sorvane::Sorvane(KN::RandomContext& rng) : rng(rng)
{
    particleCount = 1000;
    particles = static_cast<Particle*>(kal_mem_malloc0(sizeof(Particle) * particleCount));
    for (int i = particleCount - 1; i >= 0; --i)
        initParticle(particles[i]);
    chooseRandomSwirl();
}

Sorvane::~Sorvane()
{
    releaseSurface();
    kal_mem_free(particles);
}

double Sorvane::random(double min, double max) const
{
    return min + draw() * (max - min) / 4294967295.0;
}

void Sorvane::initParticle(Particle& particle)
{
    particle.x = random(0, 1);
    particle.y = random(0, 1);
    particle.vx = 0;
    particle.vy = 0;
}

void Sorvane::releaseSurface()
{
    std::free(image);
    kal_mem_free(deltaField);
    std::free(waveOffsets);
    image = nullptr;
    particleArea = nullptr;
    deltaField = nullptr;
    waveOffsets = nullptr;
    reachUp = 0;
    width = -1;
    areaHeight = -1;
    height = -1;
}

bool Sorvane::setUpSurface(int w, int h)
{
    releaseSurface();
    // Every pixel offset below is an int, so the whole picture must be addressable by one.
    if (w < 1 || h < 1 || static_cast<long long>(w) * h > INT_MAX)
        return false;
    const int area = static_cast<int>(4LL * h / 5);
    const int water = h - area;
    const int areaPixels = w * area;

    image = static_cast<unsigned char*>(std::calloc(1, static_cast<size_t>(w) * h));
    waveOffsets = static_cast<int*>(std::malloc(sizeof(int) * water));
    // One spare entry so that a picture one row high (no particle area) still gets a table.
    deltaField = static_cast<uint32_t*>(
        KN::alloc_large_table(sizeof(uint32_t) * (static_cast<size_t>(areaPixels) + 1)));
    if (!image || !waveOffsets || !deltaField) {
        releaseSurface();
        return false;
    }
    width = w;
    height = h;
    areaHeight = area;
    particleArea = image + static_cast<size_t>(w) * water;

    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < areaHeight; ++y) {
            queuePointDelta(x, y);
            if (pendingDeltas.size() >= max_pending_deltas)
                setPendingDeltas();
        }
    }
    setPendingDeltas();

    const double root = std::sqrt(static_cast<float>(areaPixels));
    const int count = std::max(static_cast<int>(root * 3.0), 2000);
    if (count != particleCount) {
        auto* resized = static_cast<Particle*>(kal_mem_realloc(particles, sizeof(Particle) * count));
        // Without room for more the simulation carries on with the particles it has.
        if (resized) {
            particles = resized;
            for (int i = particleCount; i < count; ++i)
                initParticle(particles[i]);
            particleCount = count;
        }
    }
    return true;
}

void Sorvane::drawLine(int x0, int y0, int x1, int y1, unsigned char colour)
{
    const int dx = std::abs(x1 - x0);
    const int dy = std::abs(y1 - y0);
    const long long stepX = x1 > x0 ? 1 : -1;
    const long long stepY = y1 > y0 ? width : -width;
    const long long end = static_cast<long long>(width) * areaHeight;
    long long offset = static_cast<long long>(y0) * width + x0;
    // Columns are not clipped: only offsets outside the particle area are dropped.
    auto plot = [&] {
        if (offset >= 0 && offset < end)
            particleArea[offset] = colour;
    };

    plot();
    if (dy < dx) {
        int e = x0 - x1;
        for (int i = 0; i < dx - 1; ++i) {
            e += 2 * dy;
            if (e > 0) {
                offset += stepY + stepX;
                e -= 2 * dx;
            } else {
                offset += stepX;
            }
            plot();
        }
    } else if (y1 != y0) {
        int e = y0 - y1;
        for (int i = 0; i < dy - 1; ++i) {
            e += 2 * dx;
            if (e > 0) {
                offset += stepX + stepY;
                e -= 2 * dy;
            } else {
                offset += stepY;
            }
            plot();
        }
    }
}

void Sorvane::chooseRandomSwirl()
{
    swirl.cx = random(0.2, 0.8);
    swirl.cy = random(0.2, 0.8);
    swirl.spin = random(-0.01, 0.01);
    swirl.zoom = random(1.0, 1.04);
}

uint32_t Sorvane::pointSource(int x, int y, uint32_t jitterX, uint32_t jitterY) const
{
    const double u = static_cast<double>(x) / width - swirl.cx;
    const double v = static_cast<double>(y) / areaHeight - swirl.cy;
    const double d2 = u * u + v * v;
    const double r = std::sqrt(d2);
    const double theta = std::atan2(v, u) + swirl.spin / (d2 + 0.01);

    const int dx = static_cast<int>((swirl.zoom * r * std::cos(theta) - u) * width)
        + static_cast<int>(jitterX % 5) - 2;
    const int dy = static_cast<int>((swirl.zoom * r * std::sin(theta) - v) * areaHeight)
        + static_cast<int>(jitterY % 5) - 2;

    int column = x + dx;
    if (column < 0)
        column = -dx;
    if (column >= width)
        column = 2 * width - column - 1;
    int row = y + dy;
    if (row < 0)
        row = -dy;
    if (row >= areaHeight)
        row = 2 * areaHeight - row - 1;
    // On small areas one reflection can overshoot the opposite edge; clamp it back inside.
    column = std::clamp(column, 0, width - 1);
    row = std::clamp(row, 0, areaHeight - 1);

    return static_cast<uint32_t>(row * width + column);
}

unsigned char* Sorvane::setPointDelta(int x, int y)
{
    const uint32_t jitterX = draw();
    const uint32_t jitterY = draw();
    const uint32_t source = pointSource(x, y, jitterX, jitterY);
    storeDelta(x, y, source);
    return particleArea + source;
}

// The random draws are taken here, in order; only the arithmetic is left for later.
void Sorvane::queuePointDelta(int x, int y)
{
    const uint32_t jitterX = draw();
    const uint32_t jitterY = draw();
    pendingDeltas.push_back({x, y, jitterX, jitterY, 0});
}

void Sorvane::computePendingSources(int begin, int end)
{
    for (int i = begin; i < end; ++i) {
        PendingDelta& p = pendingDeltas[static_cast<size_t>(i)];
        p.source = pointSource(p.x, p.y, p.jitterX, p.jitterY);
    }
}

// In queue order, so that of two entries for one pixel the later one stays.
void Sorvane::storePendingDeltas()
{
    for (const PendingDelta& p : pendingDeltas)
        storeDelta(p.x, p.y, p.source);
    pendingDeltas.clear();
}

void Sorvane::storeDelta(int x, int y, uint32_t source)
{
    deltaField[static_cast<size_t>(y) * width + x] = source;
    const int row = static_cast<int>(source / static_cast<uint32_t>(width));
    reachUp = std::max(reachUp, y - row);
}

void Sorvane::setPendingDeltas()
{
    KN::parallel_bands(static_cast<int>(pendingDeltas.size()), min_delta_band,
                       [this](int begin, int end) { computePendingSources(begin, end); });
    storePendingDeltas();
}

void Sorvane::applyDeltaField()
{
    static const SorvaneDeltaKernel apply = sorvane_delta_apply_kernel();
    const size_t pixels = static_cast<size_t>(width) * areaHeight;
    apply(particleArea, deltaField, pixels, 0, pixels);
}

// 1 % of the entries, at random places; none on an area of 99 pixels or fewer.
void Sorvane::queueDeltaRefresh()
{
    const int pixels = width * areaHeight;
    if (pixels <= 99)
        return;
    for (int i = 0; i < pixels / 100; ++i) {
        const int row = static_cast<int>(draw() % static_cast<uint32_t>(areaHeight));
        const int column = static_cast<int>(draw() % static_cast<uint32_t>(width));
        queuePointDelta(column, row);
    }
}

// The smear, the refresh, the reflection and the blur, over both cores where there are two.
//
// Neither the smear nor anything else in the frame draws random numbers, so the refresh's draws
// and arithmetic run on the second core beside the smear; its entries are stored once the smear
// has read the old ones. The second
// core then draws the reflection and blurs behind the smear: the blur may change a row once no
// pixel the smear has still to do can read it, that is once the smear is past it by reachUp
// rows (no entry reads further up). Each pass still sees the bytes it saw one after the other.
void Sorvane::smearReflectAndBlur()
{
    static const SorvaneDeltaKernel apply = sorvane_delta_apply_kernel();
    static const SorvaneBlurKernel blur = sorvane_blur_kernel();
    const size_t areaPixels = static_cast<size_t>(width) * areaHeight;
    const size_t waterPixels = static_cast<size_t>(width) * (height - areaHeight);
    const int water = height - areaHeight;
    // Rows per step of the smear and of the blur behind it: few enough that the blur keeps up.
    const int stepRows = std::max(1, 16384 / width);
    // The refresh stores its entries while the blur runs: the smear reads only the ones before.
    const int reach = reachUp;
    std::atomic<size_t> smeared{0};
    std::atomic<bool> refreshed{false};
    bool refreshStored = false;

    const auto smear = [&] {
        for (size_t k = 0; k < areaPixels;) {
            const size_t next = std::min(areaPixels, k + static_cast<size_t>(stepRows) * width);
            apply(particleArea, deltaField, areaPixels, k, next);
            k = next;
            smeared.store(k, std::memory_order_release);
            smeared.notify_one();
        }
        // With one core the refresh has not been worked out yet: it is stored after both tasks.
        if (refreshed.load(std::memory_order_acquire)) {
            storePendingDeltas();
            refreshStored = true;
        }
    };
    const auto waitForSmear = [&](size_t pixels) {
        pixels = std::min(pixels, areaPixels);
        for (size_t done = smeared.load(std::memory_order_acquire); done < pixels;
             done = smeared.load(std::memory_order_acquire))
            smeared.wait(done, std::memory_order_acquire);
    };
    const auto reflectAndBlur = [&] {
        queueDeltaRefresh();
        computePendingSources(0, static_cast<int>(pendingDeltas.size()));
        refreshed.store(true, std::memory_order_release);
        // The reflection reads image rows from the water line down to about three times its
        // height, and at most a row and a wave's amplitude beyond.
        genReflectedWaves(wavePhase);
        long long reflectEnd = 0;
        for (int d = 0; d < water; ++d) {
            const long long start = static_cast<long long>(3 * water - 2 - 2 * d) * width
                + waveOffsets[d];
            reflectEnd = std::max(reflectEnd, start + width);
        }
        waitForSmear(static_cast<size_t>(std::max(0LL, reflectEnd - static_cast<long long>(waterPixels))));
        drawReflected();
        waitForSmear(static_cast<size_t>(width)); // the water's last row reads the area's first
        blur(image, width, height, 0, water);
        for (int row = 0; row < areaHeight; row += stepRows) {
            const int end = std::min(areaHeight, row + stepRows);
            // Rows row..end change; the smear must be past end + reach (and so past end).
            waitForSmear(static_cast<size_t>(end + reach + 1) * width);
            blur(image, width, height, water + row, water + end);
        }
    };
    KN::parallel_bands(2, 1, [&](int begin, int end) {
        for (int task = begin; task < end; ++task) {
            if (task == 0)
                smear();
            else
                reflectAndBlur();
        }
    });
    if (!refreshStored)
        storePendingDeltas();
}

int Sorvane::getBeatVal(TimedLevel* level)
{
    int total = 0;
    for (int i = 50; i < 250; ++i)
        total += level->spectrum[0][i];
    const int beat = total / 3;

    beatAverage = std::max(1000.0, 0.9 * beatAverage + 0.1 * beat);
    if (beat > 1.2 * beatAverage && level->timeMs - level->lastBeatMs > 750) {
        beatAverage = beat;
        level->lastBeatMs = level->timeMs;
        return std::min(beat, 2500);
    }
    return 0;
}

void Sorvane::drawParticules()
{
    for (int i = 0; i < particleCount; ++i) {
        const Particle& p = particles[i];
        const int x = static_cast<int>(p.x * width);
        const int y = static_cast<int>(p.y * areaHeight);
        drawLine(x, y, x - static_cast<int>(width * p.vx), y - static_cast<int>(areaHeight * p.vy),
                 255);
    }
}

void Sorvane::getAvgParticlePos(double& x, double& y) const
{
    x = 0;
    y = 0;
    for (int i = 0; i < 10; ++i) {
        const Particle& p = particles[draw() % static_cast<uint32_t>(particleCount)];
        x += p.x;
        y += p.y;
    }
    x /= 10;
    y /= 10;
}

void Sorvane::genReflectedWaves(double phase)
{
    const int rows = height - areaHeight;
    const double top = 0.08 * rows + 3;
    double amplitude = top;
    double shift = 0;
    for (int i = 0; i < rows; ++i) {
        shift += (1 - (amplitude - 3) / top) * 1.57075;
        amplitude -= 0.08;
        waveOffsets[i] = static_cast<int>(std::sin(phase + shift) * amplitude);
    }
}

void Sorvane::drawReflected()
{
    genReflectedWaves(wavePhase);
    const int rows = height - areaHeight;
    const long long last = static_cast<long long>(width) * height - 1;
    for (int d = rows - 1; d >= 0; --d) {
        const int m = rows - 1 - d;
        unsigned char* out = image + static_cast<size_t>(d) * width;
        const long long start = static_cast<long long>(rows + 2 * m) * width + waveOffsets[d];
        if (start >= 0 && start + width - 1 <= last) {
            for (int k = 0; k < width; ++k)
                out[k] = image[start + k];
        } else {
            // Only low pictures reach past either end of the image; read the nearest pixel there.
            for (int k = 0; k < width; ++k)
                out[k] = image[std::clamp(start + k, 0LL, last)];
        }
    }
}

void Sorvane::blurImage()
{
    if (kal_cpu_has_mmx())
        return;
    static const SorvaneBlurKernel blur = sorvane_blur_kernel();
    blur(image, width, height, 0, height);
}

void Sorvane::moveParticle(Particle& p)
{
    p.x += p.vx;
    p.y += p.vy;
    if (p.x < 0) {
        p.x = -p.x;
        p.vx *= -0.25;
        p.vy *= 0.25;
    }
    if (p.y < 0) {
        p.y = -p.y;
        p.vx *= 0.25;
        p.vy *= -0.25;
    }
    if (p.x > 1) {
        p.x = 2 - p.x;
        p.vx *= -0.25;
        p.vy *= 0.25;
    }
    if (p.y > 1) {
        p.y = 2 - p.y;
        p.vx *= 0.25;
        p.vy = 0;
    }
}

void Sorvane::beatReaction(TimedLevel* level)
{
    int sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += level->spectrum[0][i];
    const double loudness = 2.0 * sum;
    beatImpact = (beatImpact + 1 - std::exp(-loudness / 40000)) / 2;

    double ax;
    double ay;
    getAvgParticlePos(ax, ay);
    if (ay < 0.2 && draw() % 4 != 0) {
        // A splash at the water line: a bump of upward speed centred under the swarm.
        const double spread = 5 * beatImpact;
        for (int i = 0; i < particleCount; ++i) {
            Particle& p = particles[i];
            if (p.y < 0.1) {
                const double d = (p.x - ax) / spread;
                p.vy += spread * 0.01 * std::exp(-1000 * d * d);
            }
        }
    } else {
        kick.cx = ax + random(-0.1, 0.1);
        kick.cy = ay + random(-0.1, 0.1);
        double t = 0.009 * beatImpact;
        if (draw() % 2 == 0)
            t = -t;
        kick.spin = random(0.8 * t, t);
        const double q = 0.0036 * beatImpact;
        kick.zoom = random(1 - q, 1 - 0.2 * q);
        kickFramesLeft = 1;
    }
    level->lastBeatMs = level->timeMs;
}

void Sorvane::moveParticles()
{
    const uint32_t respawnOdds = static_cast<uint32_t>(particleCount / 5);
    for (int i = 0; i < particleCount; ++i) {
        Particle& p = particles[i];
        p.vy -= 0.0006;
        if (kickFramesLeft > 0) {
            const double u = p.x - kick.cx;
            const double v = p.y - kick.cy;
            const double d2 = u * u + v * v;
            const double theta = std::atan2(v, u) + kick.spin / (0.01 + d2);
            const double rho = std::sqrt(d2) * kick.zoom;
            p.vx += rho * std::cos(theta) - u;
            p.vy += rho * std::sin(theta) - v;
        }
        p.vx += random(-0.0002, 0.0002);
        p.vy += random(-0.0002, 0.0002);
        p.vx = std::clamp(p.vx, -0.1, 0.1);
        p.vy = std::clamp(p.vy, -0.1, 0.1);
        // About five respawns per frame whatever the count.
        if (draw() % respawnOdds == 0)
            initParticle(p);
        else
            moveParticle(p);
    }
}

void Sorvane::update(TimedLevel* level)
{
    if (getBeatVal(level) != 0)
        beatReaction(level);
    moveParticles();
    if (kickFramesLeft > 0)
        --kickFramesLeft;
    if (draw() % 200 == 0)
        chooseRandomSwirl();
    wavePhase += 0.6;

    if (particleArea) {
        drawParticules();
        smearReflectAndBlur();
    }
}
