// Writes Astrelle's two models as C++ sources, at build time:
//
//     astrelle_make_models <face_data.cpp> <child_data.cpp>
//
// Both are closed triangle meshes built from latitude-longitude grids, wound outwards, and
// scaled to the extents the scenes were framed for.
//
// The face: a head of 32 × 11 (poles split, one copy per fan triangle), a nose of 7 × 5 and a
// mouth of 8 × 2 (its seam column doubled), indexed: 473 vertices, 806 triangles, and 537 normals
// (one smooth normal per vertex, and a flat one for each of the 64 fan triangles around the
// crown and the neck, which gives them a hard edge). Extents ±0.3155, ±0.1994, ±0.5, the long
// axis along z, the face towards −y.
//
// The child: a curled figure of 41 × 25 (2050 triangles) with smooth normals, unindexed, plus
// one degenerate triangle (a closed mesh has an even number of triangles and the scene draws
// 2051). Extents ±1.0096, ±1.0335, ±0.5345.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Vec = std::array<double, 3>;

Vec sub(const Vec& a, const Vec& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

Vec cross(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec normalise(const Vec& v)
{
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return n > 0 ? Vec{v[0] / n, v[1] / n, v[2] / n} : Vec{0, 0, 1};
}

struct Mesh {
    std::vector<Vec> positions;
    std::vector<std::array<int, 3>> triangles;
    std::vector<int> component; // of each vertex
    std::vector<bool> fan;      // triangle belongs to a split-pole fan
};

// A closed grid of `segments` around and `rings` between two poles; surface(u, v) with u in
// [0, 1) around and v in [0, 1] from the first pole to the second.
void add_grid(Mesh& mesh, int segments, int rings, bool seam, bool split_poles,
              const std::function<Vec(double, double)>& surface)
{
    const int comp = mesh.component.empty() ? 0 : mesh.component.back() + 1;
    auto add = [&](const Vec& p) {
        mesh.positions.push_back(p);
        mesh.component.push_back(comp);
        return static_cast<int>(mesh.positions.size()) - 1;
    };
    const int columns = segments + (seam ? 1 : 0);
    const int first = static_cast<int>(mesh.positions.size());
    const size_t first_triangle = mesh.triangles.size();
    for (int r = 1; r <= rings; r++)
        for (int s = 0; s < columns; s++)
            add(surface(static_cast<double>(s % segments) / segments,
                        static_cast<double>(r) / (rings + 1)));
    auto at = [&](int r, int s) { return first + (r - 1) * columns + (seam ? s : s % segments); };
    auto tri = [&](int a, int b, int c, bool fan) {
        mesh.triangles.push_back({a, b, c});
        mesh.fan.push_back(fan);
    };
    const int top = split_poles ? -1 : add(surface(0, 0));
    const int bottom = split_poles ? -1 : add(surface(0, 1));
    for (int s = 0; s < segments; s++) {
        const int p = split_poles ? add(surface(0, 0)) : top;
        tri(p, at(1, s), at(1, s + 1), split_poles);
    }
    for (int r = 1; r < rings; r++)
        for (int s = 0; s < segments; s++) {
            tri(at(r, s), at(r + 1, s), at(r + 1, s + 1), false);
            tri(at(r, s), at(r + 1, s + 1), at(r, s + 1), false);
        }
    for (int s = 0; s < segments; s++) {
        const int p = split_poles ? add(surface(0, 1)) : bottom;
        tri(p, at(rings, s + 1), at(rings, s), split_poles);
    }
    // Wound outwards: a positive enclosed volume, else every triangle is turned over.
    double volume = 0;
    for (size_t t = first_triangle; t < mesh.triangles.size(); t++) {
        const auto& tr = mesh.triangles[t];
        const Vec& a = mesh.positions[tr[0]];
        const Vec c = cross(mesh.positions[tr[1]], mesh.positions[tr[2]]);
        volume += a[0] * c[0] + a[1] * c[1] + a[2] * c[2];
    }
    if (volume < 0)
        for (size_t t = first_triangle; t < mesh.triangles.size(); t++)
            std::swap(mesh.triangles[t][1], mesh.triangles[t][2]);
}

// Moves the mesh's box to the origin and scales each axis to the given half extents.
void fit(Mesh& mesh, const Vec& half)
{
    Vec lo = mesh.positions[0], hi = lo;
    for (const Vec& p : mesh.positions)
        for (int k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    for (Vec& p : mesh.positions)
        for (int k = 0; k < 3; k++)
            p[k] = (p[k] - (lo[k] + hi[k]) / 2) * 2 * half[k] / (hi[k] - lo[k]);
}

// Area-weighted normals of the vertices that share a position within a component.
std::vector<Vec> smooth_normals(const Mesh& mesh)
{
    std::map<std::pair<int, Vec>, Vec> sums;
    for (const auto& t : mesh.triangles) {
        const Vec n = cross(sub(mesh.positions[t[1]], mesh.positions[t[0]]),
                            sub(mesh.positions[t[2]], mesh.positions[t[0]]));
        for (int v : t) {
            Vec& s = sums[{mesh.component[v], mesh.positions[v]}];
            for (int k = 0; k < 3; k++)
                s[k] += n[k];
        }
    }
    std::vector<Vec> out;
    for (size_t v = 0; v < mesh.positions.size(); v++)
        out.push_back(normalise(sums[{mesh.component[v], mesh.positions[v]}]));
    return out;
}

double bump(double x, double centre, double width)
{
    const double d = (x - centre) / width;
    return std::exp(-d * d);
}

Vec ellipsoid(double u, double v, const Vec& centre, const Vec& radii)
{
    const double theta = 2 * M_PI * u, phi = M_PI * v;
    return {centre[0] + radii[0] * std::sin(phi) * std::cos(theta),
            centre[1] + radii[1] * std::sin(phi) * std::sin(theta),
            centre[2] + radii[2] * std::cos(phi)};
}

Mesh make_face()
{
    Mesh mesh;
    add_grid(mesh, 32, 11, false, true, [](double u, double v) {
        const double theta = 2 * M_PI * u, phi = M_PI * v;
        const double z = std::cos(phi);
        // Narrower at the jaw, flatter at the back, a brow over the eyes.
        const double jaw = 1 - 0.3 * std::max(0.0, -z) * std::max(0.0, -z);
        const double front = std::sin(theta) < 0 ? 1.0 : 0.92;
        const double brow = 1 + 0.06 * bump(z, 0.25, 0.12) * std::max(0.0, -std::sin(theta));
        return Vec{0.30 * jaw * brow * std::sin(phi) * std::cos(theta),
                   0.19 * jaw * front * brow * std::sin(phi) * std::sin(theta), 0.5 * z};
    });
    add_grid(mesh, 7, 5, false, false, [](double u, double v) {
        return ellipsoid(u, v, {0, -0.17, 0.02}, {0.035, 0.05, 0.10});
    });
    add_grid(mesh, 8, 2, true, false, [](double u, double v) {
        return ellipsoid(u, v, {0, -0.15, -0.22}, {0.09, 0.03, 0.025});
    });
    fit(mesh, {0.3155, 0.1994, 0.5});
    return mesh;
}

Mesh make_child()
{
    Mesh mesh;
    add_grid(mesh, 41, 25, false, false, [](double u, double v) {
        // A spine curled through 1.4 turns of a half circle; a big head, a neck, a body.
        const double gamma = M_PI * (0.95 - 1.45 * v);
        const Vec spine{0.55 * std::cos(gamma), 0.55 * std::sin(gamma), 0};
        const Vec out{std::cos(gamma), std::sin(gamma), 0};
        const double radius = std::sqrt(std::sin(M_PI * v)) *
                              (0.16 + 0.30 * bump(v, 0.2, 0.14) + 0.16 * bump(v, 0.62, 0.2));
        const double theta = 2 * M_PI * u;
        return Vec{spine[0] + radius * std::cos(theta) * out[0],
                   spine[1] + radius * std::cos(theta) * out[1], radius * std::sin(theta)};
    });
    fit(mesh, {1.0096, 1.0335, 0.5345});
    return mesh;
}

// A float literal: "%.7g" with a point added where it has none ("0" becomes "0.0f").
std::string literal(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", v);
    std::string s = text;
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return s + "f";
}

void put(FILE* f, const Vec& v)
{
    std::fprintf(f, "    {%s, %s, %s},\n", literal(v[0]).c_str(), literal(v[1]).c_str(),
                 literal(v[2]).c_str());
}

bool write_face(const char* path)
{
    Mesh mesh = make_face();
    std::vector<Vec> normals = smooth_normals(mesh);
    std::vector<std::array<int, 6>> faces;
    for (size_t t = 0; t < mesh.triangles.size(); t++) {
        const auto& tri = mesh.triangles[t];
        std::array<int, 6> f{tri[0], tri[1], tri[2], tri[0], tri[1], tri[2]};
        if (mesh.fan[t]) {
            // The pole keeps its own normal; the two ring corners take the triangle's flat one.
            normals.push_back(normalise(cross(sub(mesh.positions[tri[1]], mesh.positions[tri[0]]),
                                              sub(mesh.positions[tri[2]], mesh.positions[tri[0]]))));
            f[4] = f[5] = static_cast<int>(normals.size()) - 1;
        }
        faces.push_back(f);
    }
    FILE* f = std::fopen(path, "w");
    if (!f)
        return false;
    std::fprintf(f, "// Generated by astrelle_make_models (models/make_models.cpp); do not edit.\n"
                    "#include \"astrelle.h\"\n\nnamespace astrelle {\n\n");
    std::fprintf(f, "const int numVertices = %zu;\nconst int numNormals = %zu;\n"
                    "const int numTriangles = %zu;\n\n",
                 mesh.positions.size(), normals.size(), faces.size());
    std::fprintf(f, "const float vertices[][3] = {\n");
    for (const Vec& p : mesh.positions)
        put(f, p);
    std::fprintf(f, "};\n\nconst float normals[][3] = {\n");
    for (const Vec& n : normals)
        put(f, n);
    std::fprintf(f, "};\n\n// Three vertex indices, then three normal indices.\nconst float face[][6] = {\n");
    for (const auto& t : faces)
        std::fprintf(f, "    {%d, %d, %d, %d, %d, %d},\n", t[0], t[1], t[2], t[3], t[4], t[5]);
    std::fprintf(f, "};\n\n} // namespace astrelle\n");
    return std::fclose(f) == 0;
}

bool write_child(const char* path)
{
    const Mesh mesh = make_child();
    const std::vector<Vec> normals = smooth_normals(mesh);
    FILE* f = std::fopen(path, "w");
    if (!f)
        return false;
    std::fprintf(f, "// Generated by astrelle_make_models (models/make_models.cpp); do not edit.\n"
                    "#include \"astrelle.h\"\n\nnamespace astrelle {\n\n");
    const size_t count = 3 * (mesh.triangles.size() + 1);
    std::fprintf(f, "const int childNormals = %zu;\n\nconst float child_vertices[][3] = {\n", count);
    for (const auto& t : mesh.triangles)
        for (int v : t)
            put(f, mesh.positions[v]);
    for (int k = 0; k < 3; k++) // the degenerate triangle
        put(f, mesh.positions[0]);
    std::fprintf(f, "};\n\nconst float child_normals[][3] = {\n");
    for (const auto& t : mesh.triangles)
        for (int v : t)
            put(f, normals[v]);
    for (int k = 0; k < 3; k++)
        put(f, normals[0]);
    std::fprintf(f, "};\n\n} // namespace astrelle\n");
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FACE_DATA.cpp CHILD_DATA.cpp\n", argv[0]);
        return 2;
    }
    if (!write_face(argv[1]) || !write_child(argv[2])) {
        std::fprintf(stderr, "%s: cannot write the models\n", argv[0]);
        return 1;
    }
    return 0;
}
