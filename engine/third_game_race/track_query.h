#pragma once

// The ground query a host-side race asks of its course.

namespace torv::track {
struct TrackProbe;
}

namespace torv::sim {

class TrackQuery {
public:
    virtual ~TrackQuery() = default;
    // The highest road surface under (x, z) whose height there is at most `ceiling`.
    virtual track::TrackProbe probe(float x, float z, float ceiling) const = 0;
};

} // namespace torv::sim
