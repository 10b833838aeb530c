// Sorvane: particles that fall in a rectangular area, are thrown about by a swirl on every beat
// and leave streaks smeared through a per-pixel displacement map (the delta field), above a water
// strip that shows a rippling reflection. The picture is an 8-bit image of palette indices whose
// first rows (lowest addresses) are the water strip; it is meant to be shown flipped vertically.
//
// Usage: construct with a host random context, call setUpSurface(width, height), then update()
// once per frame with the frame's TimedLevel and show image().
#ifndef SORVANE_SORVANE_H
#define SORVANE_SORVANE_H

#include <kaleon/kaleon.hpp>

#include "timed_level.h"

#include <vector>

// Position and velocity in particle-area units: x, y in 0..1, y = 0 next to the water line.
struct Particle {
    double x;
    double y;
    double vx;
    double vy;
};

// Maps a point at offset (u, v) from (cx, cy), distance r, to distance zoom × r at angle
// atan2(v, u) + spin / (r² + 0.01).
struct Swirl {
    double cx;
    double cy;
    double spin;
    double zoom;
};

class Sorvane {
public:
    // Draws every random number from rng, which must outlive the object.
    explicit Sorvane(KN::RandomContext& rng);
    ~Sorvane();
    Sorvane(const Sorvane&) = delete;
    Sorvane& operator=(const Sorvane&) = delete;

    double random(double min, double max) const;

    // (Re)allocates the picture for a new size. False, leaving the object without a surface, for
    // a size below 1 × 1, one whose pixel count does not fit an int, or failed allocation.
    bool setUpSurface(int width, int height);

    void drawLine(int x0, int y0, int x1, int y1, unsigned char colour);
    void chooseRandomSwirl();
    unsigned char* setPointDelta(int x, int y);
    void applyDeltaField();
    int getBeatVal(TimedLevel* level);
    void drawParticules();
    void getAvgParticlePos(double& x, double& y) const;
    void genReflectedWaves(double phase);
    void drawReflected();
    void blurImage();
    void update(TimedLevel* level);

    // Moves a particle by its velocity and mirrors it back inside the unit square.
    static void moveParticle(Particle& particle);

    bool hasSurface() const { return particleArea != nullptr; }
    unsigned char* getImage() const { return image; }
    unsigned char* getParticleArea() const { return particleArea; }
    // Per particle-area pixel, the index in the area of the pixel its smear reads.
    const uint32_t* getDeltaField() const { return deltaField; }
    const int* getWaveOffsets() const { return waveOffsets; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getAreaHeight() const { return areaHeight; }
    int getParticleCount() const { return particleCount; }
    Particle* getParticles() { return particles; }
    const Swirl& getSwirl() const { return swirl; }
    void setSwirl(const Swirl& s) { swirl = s; }
    const Swirl& getKick() const { return kick; }
    int getKickFramesLeft() const { return kickFramesLeft; }
    double getBeatAverage() const { return beatAverage; }
    double getBeatImpact() const { return beatImpact; }

private:
    // A delta-field entry to be set: its pixel and the two random draws that jitter its source.
    struct PendingDelta {
        int x;
        int y;
        uint32_t jitterX;
        uint32_t jitterY;
        uint32_t source;
    };

    uint32_t pointSource(int x, int y, uint32_t jitterX, uint32_t jitterY) const;
    void queuePointDelta(int x, int y);
    void computePendingSources(int begin, int end);
    void storePendingDeltas();
    void setPendingDeltas();
    void queueDeltaRefresh();
    void smearReflectAndBlur();
    void storeDelta(int x, int y, uint32_t source);
    void initParticle(Particle& particle);
    void releaseSurface();
    void beatReaction(TimedLevel* level);
    void moveParticles();
    uint32_t draw() const { return rng.get_int(); }

    Particle* particles = nullptr;
    int particleCount = 0;
    unsigned char* particleArea = nullptr;
    unsigned char* image = nullptr;
    int width = -1;
    int areaHeight = -1;
    int height = -1;
    Swirl swirl{};
    uint32_t* deltaField = nullptr;
    int kickFramesLeft = 0;
    Swirl kick{};
    double beatAverage = 1.0;
    double beatImpact = 0.0;
    double wavePhase = 0.0;
    int* waveOffsets = nullptr;
    // Rows the farthest entry stored since the surface was set up reads above its own pixel
    // (0 when none reads upward).
    int reachUp = 0;
    // Entries whose sources are worked out side by side, then stored in the order queued.
    std::vector<PendingDelta> pendingDeltas;
    KN::RandomContext& rng;
};

#endif // SORVANE_SORVANE_H
