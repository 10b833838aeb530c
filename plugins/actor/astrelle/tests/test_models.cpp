// The generated face and child models: counts, index ranges, extents, unit normals, every
// vertex and normal used, and closed surfaces wound outwards (each edge met once each way).
#include "astrelle.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace astrelle {
namespace {

using Pos = std::array<float, 3>;

// Edges between welded positions: each must be met exactly once in each direction.
void expect_closed(const std::vector<std::array<Pos, 3>>& triangles, const char* what)
{
    // Keys are directed edges compared by exact coordinates, so two vertices with different
    // indexes but the same position count as one corner.
    std::map<std::pair<Pos, Pos>, int> edges;
    double volume = 0;
    for (const auto& t : triangles) {
        // A triangle (p, p, q) would add p to q and q to p on top of the neighbours' own uses,
        // raising both counts to 2 and failing a sound mesh.
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
            continue; // degenerate: covers nothing
        for (int k = 0; k < 3; k++)
            edges[{t[k], t[(k + 1) % 3]}]++;
        const Pos& a = t[0];
        const Pos& b = t[1];
        const Pos& c = t[2];
        // Each term is a · (b × c), six times the signed volume of the tetrahedron from the origin
        // to the triangle. On a closed surface the sum is positive when the triangles run
        // counter-clockwise seen from outside.
        volume += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                  a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    int open = 0;
    // A hole leaves an edge without its reverse, and a single flipped triangle makes its edges
    // count 2 in one direction. The count test comes before at(), which would throw for a missing
    // edge.
    for (const auto& [edge, count] : edges)
        if (count != 1 || edges.count({edge.second, edge.first}) == 0 ||
            edges.at({edge.second, edge.first}) != 1)
            open++;
    EXPECT_EQ(open, 0) << what << ": edges not met once each way";
    EXPECT_GT(volume, 0) << what << ": wound inwards";
}

void expect_within(const float (*points)[3], int count, const Pos& half, const char* what)
{
    // The range starts inverted so that the first point replaces both ends; with a count of 0 it
    // stays inverted and the checks below fail.
    Pos lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    for (int i = 0; i < count; i++)
        for (int k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], points[i][k]);
            hi[k] = std::max(hi[k], points[i][k]);
        }
    for (int k = 0; k < 3; k++) {
        // Both ends must match, not just stay inside: the model has to touch the box on each side
        // and be centred on the origin.
        EXPECT_NEAR(hi[k], half[k], 1e-4) << what << " axis " << k;
        EXPECT_NEAR(lo[k], -half[k], 1e-4) << what << " axis " << k;
    }
}

void expect_unit(const float (*n)[3], int count, const char* what)
{
    // A failed ASSERT leaves only this helper, at the first bad normal; the calling test carries
    // on.
    for (int i = 0; i < count; i++)
        ASSERT_NEAR(std::sqrt(n[i][0] * n[i][0] + n[i][1] * n[i][1] + n[i][2] * n[i][2]), 1.0, 1e-5)
            << what << " normal " << i;
}

TEST(Models, FaceIsAClosedIndexedHeadOfTheStatedSize)
{
    ASSERT_EQ(numVertices, 473);
    ASSERT_EQ(numNormals, 537);
    ASSERT_EQ(numTriangles, 806);
    std::set<int> used_vertices, used_normals;
    std::vector<std::array<Pos, 3>> triangles;
    for (int t = 0; t < numTriangles; t++) {
        std::array<Pos, 3> tri;
        for (int k = 0; k < 3; k++) {
            // A face row holds three vertex indexes and then three normal indexes, all stored as
            // floats. The floor checks catch a fraction that the casts below would silently drop.
            const float v = face[t][k], n = face[t][3 + k];
            ASSERT_EQ(v, std::floor(v));
            ASSERT_EQ(n, std::floor(n));
            // The range checks must come before the index is used to read the vertex array.
            ASSERT_GE(v, 0);
            ASSERT_LT(v, numVertices);
            ASSERT_GE(n, 0);
            ASSERT_LT(n, numNormals);
            used_vertices.insert(static_cast<int>(v));
            used_normals.insert(static_cast<int>(n));
            const float* p = vertices[static_cast<int>(v)];
            tri[static_cast<size_t>(k)] = {p[0], p[1], p[2]};
        }
        triangles.push_back(tri);
    }
    // With each index already known to lie in 0..472, 473 distinct values mean that no vertex is
    // left unused; the normals work the same way with 537.
    EXPECT_EQ(used_vertices.size(), 473u);
    EXPECT_EQ(used_normals.size(), 537u);
    expect_closed(triangles, "face");
    expect_within(vertices, numVertices, {0.3155f, 0.1994f, 0.5f}, "face");
    expect_unit(normals, numNormals, "face");
}

TEST(Models, ChildIsAClosedMeshOf2051TrianglesWithinItsExtents)
{
    // This mesh has no index table: corner k of triangle t is entry 3t + k, and 6153 / 3 gives
    // 2051 triangles.
    ASSERT_EQ(childNormals, 6153);
    std::vector<std::array<Pos, 3>> triangles;
    int degenerate = 0;
    for (int t = 0; t < childNormals / 3; t++) {
        std::array<Pos, 3> tri;
        for (int k = 0; k < 3; k++) {
            const float* p = child_vertices[3 * t + k];
            tri[static_cast<size_t>(k)] = {p[0], p[1], p[2]};
        }
        // In a closed mesh 3 × triangles = 2 × edges, so the triangle count is even; dropping the
        // one empty triangle leaves 2050.
        degenerate += tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2];
        triangles.push_back(tri);
    }
    EXPECT_EQ(triangles.size(), 2051u);
    EXPECT_EQ(degenerate, 1) << "a closed mesh has an even number of triangles: one is empty";
    expect_closed(triangles, "child");
    expect_within(child_vertices, childNormals, {1.0096f, 1.0335f, 0.5345f}, "child");
    expect_unit(child_normals, childNormals, "child");
}

} // namespace
} // namespace astrelle
