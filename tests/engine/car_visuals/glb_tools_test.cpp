// Binary glTF files made by outside tools (assimp, gltfpack) from OBJ files, read by the import;
// re-encoded files read back by assimp and their PNGs decoded by python3's zlib.

#include "engine/car_visuals/glb.h"

#include "engine/base/png.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace torv {
namespace {

using kelv::test::TempDir;

// Returns what the command prints to standard output; its error output is discarded. If the
// command cannot be started the result is empty. A non-zero exit status marks the test as failed,
// but the text read so far is still returned.
std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    // Appends by count, so zero bytes in the output are kept.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

std::vector<std::uint8_t> bytes_of(const std::filesystem::path& path) {
    const std::string s = kelv::test::read_file(path);
    return {s.begin(), s.end()};
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& b) {
    kelv::test::write_file(path, std::string(b.begin(), b.end()));
}

// "Faces:" of `assimp info`, or -1.
int assimp_faces(const std::filesystem::path& file) {
    const std::string info = output_of("assimp info '" + file.string() + "'");
    // The newline ties the match to the start of a line, so "Faces:" inside another line is passed
    // over. The offset of 7 below skips the newline and the six characters of the label.
    const std::size_t at = info.find("\nFaces:");
    if (at == std::string::npos) return -1;
    std::istringstream rest(info.substr(at + 7));
    int faces = -1;
    rest >> faces;
    return faces;
}

// Every embedded image of the file as python3 decodes it (zlib, unfiltered RGBA rows as our
// writer makes them): one line per image, its texels as red-lowest hexadecimal words.
const char* kPythonImages = R"(import json, struct, sys, zlib
b = open(sys.argv[1], "rb").read()
n = struct.unpack("<I", b[12:16])[0]
j = json.loads(b[20:20 + n])
binary = b[28 + n:]
for image in j.get("images", []):
    v = j["bufferViews"][image["bufferView"]]
    png = binary[v.get("byteOffset", 0):v.get("byteOffset", 0) + v["byteLength"]]
    at, idat, w, h = 8, b"", 0, 0
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        data = png[at + 8:at + 8 + length]
        if kind == b"IHDR": w, h, depth, colour = struct.unpack(">IIBB", data[:10]); assert (depth, colour) == (8, 6)
        if kind == b"IDAT": idat += data
        at += 12 + length
    raw = zlib.decompress(idat)
    words = []
    for y in range(h):
        row = raw[y * (4 * w + 1):(y + 1) * (4 * w + 1)]
        assert row[0] == 0
        words += ["%08x" % struct.unpack("<I", row[1 + 4 * x:5 + 4 * x])[0] for x in range(w)]
    print(" ".join(words))
)";

// The script asserts that each image is 8-bit RGBA with unfiltered rows. A broken assertion ends
// python3 with an error status, which output_of turns into a test failure. A file without images
// gives empty text.
std::string python_images(const TempDir& dir, const std::filesystem::path& file) {
    kelv::test::write_file(dir / "images.py", kPythonImages);
    return output_of("python3 '" + (dir / "images.py").string() + "' '" + file.string() + "'");
}

const std::string kCube =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "f 1 2 3 4\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
// The quad, its material and its picture find each other by file name, so the names here have to
// match those that make_quad writes.
const std::string kQuad =
    "mtllib quad.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl paint\nf 1/1 2/2 3/3 4/4\n";
const std::string kQuadMaterial = "newmtl paint\nKd 1 1 1\nmap_Kd quad.png\n";
// 2 x 2 RGBA, rows (red, green) and (blue, half-transparent white), written by python3 alone.
const char* kPythonPng = R"(import struct, sys, zlib
rows = b"\0" + bytes([255,0,0,255, 0,255,0,255]) + b"\0" + bytes([0,0,255,255, 255,255,255,128])
c = lambda k, d: struct.pack(">I", len(d)) + k + d + struct.pack(">I", zlib.crc32(k + d))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + c(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 6, 0, 0, 0)) + c(b"IDAT", zlib.compress(rows)) + c(b"IEND", b""))
)";
// The texels of kPythonPng, row by row, with red in the lowest byte: the bytes 255, 255, 255, 128
// become 0x80FFFFFF.
const std::vector<std::uint32_t> kQuadPixels{0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu};

bool tools() {
    bool ok = kelv::test::require_program("assimp");
    // The call stands before && so that it runs even when an earlier program was missing; the
    // other order would skip the remaining checks.
    ok = kelv::test::require_program("gltfpack") && ok;
    return kelv::test::require_program("python3") && ok;
}

// Returns void because ASSERT_EQ needs that. A failure there leaves this function, not the test
// that called it.
void make_quad(const TempDir& dir) {
    kelv::test::write_file(dir / "quad.obj", kQuad);
    kelv::test::write_file(dir / "quad.mtl", kQuadMaterial);
    kelv::test::write_file(dir / "png.py", kPythonPng);
    ASSERT_EQ(kelv::test::run_command("python3 '" + (dir / "png.py").string() + "' '" + (dir / "quad.png").string() + "'"), 0);
}

TEST(GlbTools, AssimpCubeLoadsWithItsFaceCount) {
    if (!tools()) return;
    TempDir dir;
    kelv::test::write_file(dir / "cube.obj", kCube);
    ASSERT_EQ(kelv::test::run_command("cd '" + dir.path().string() + "' && assimp export cube.obj cube.glb -fglb2 >/dev/null"), 0);
    const int faces = assimp_faces(dir / "cube.glb");
    // Also rules out the -1 of a failed reading, which would turn into a huge count in the
    // unsigned product below.
    ASSERT_GT(faces, 0);
    const scene::Model m = load_glb(bytes_of(dir / "cube.glb"), {}, "cube");
    EXPECT_EQ(m.meshes[0].indices.size(), 3u * faces);
    // The cube spans 0 to 1 on each axis in the OBJ file. The import negates x and z, so these run
    // from -1 to 0 while y stays.
    EXPECT_EQ(m.bounds_min, (std::array<float, 3>{-1, 0, -1}));
    EXPECT_EQ(m.bounds_max, (std::array<float, 3>{0, 1, 0}));
}

TEST(GlbTools, GltfpackQuadCarriesPythonsPixels) {
    if (!tools()) return;
    TempDir dir;
    make_quad(dir);
    // The -noq option stops gltfpack from quantizing the vertex data.
    ASSERT_EQ(kelv::test::run_command("cd '" + dir.path().string() + "' && gltfpack -noq -i quad.obj -o packed.glb >/dev/null"), 0);
    const std::vector<std::uint8_t> file = bytes_of(dir / "packed.glb");
    EXPECT_TRUE(glb_image_warnings(file).empty());
    const scene::Model m = load_glb(file, {}, "quad");
    // The white texture at index 0 and the embedded picture at index 1.
    ASSERT_EQ(m.textures.size(), 2u);
    EXPECT_EQ(m.textures[1].width, 2u);
    EXPECT_EQ(m.textures[1].texels, kQuadPixels);
    EXPECT_EQ(m.meshes[0].primitives.at(0).texture, 1);
    EXPECT_EQ(m.meshes[0].indices.size(), 6u);

    const std::vector<std::uint8_t> again = reencode_glb_images(file, 2048);
    write_bytes(dir / "again.glb", again);
    EXPECT_EQ(assimp_faces(dir / "again.glb"), 2);
    std::ostringstream expected;
    // Builds the line the script prints: eight hexadecimal digits per texel with single spaces
    // between. The width has to be set again for each number, since a stream forgets it after one
    // output.
    for (std::size_t i = 0; i < kQuadPixels.size(); ++i) expected << (i ? " " : "") << std::hex << std::setw(8) << std::setfill('0') << kQuadPixels[i];
    EXPECT_EQ(python_images(dir, dir / "again.glb"), expected.str() + "\n");
}

TEST(GlbTools, AssimpSeparateImageIsWarnedAndMadeWhite) {
    if (!tools()) return;
    TempDir dir;
    make_quad(dir);
    ASSERT_EQ(kelv::test::run_command("cd '" + dir.path().string() + "' && assimp export quad.obj quad.glb -fglb2 >/dev/null"), 0);
    const std::vector<std::uint8_t> file = bytes_of(dir / "quad.glb");
    // This export leaves the picture in a file of its own, which the GLB names but does not
    // contain, so the import has no pixels for it.
    EXPECT_EQ(glb_image_warnings(file), std::vector<std::string>{"texture 0: separate file, shows white (embed it)"});
    const std::vector<std::uint8_t> again = reencode_glb_images(file, 2048);
    // Re-encoding puts a one-texel white image in place of the outside reference, so there is
    // nothing left to warn about.
    EXPECT_TRUE(glb_image_warnings(again).empty());
    write_bytes(dir / "again.glb", again);
    // assimp counts two faces in its own file but one polygon in the rewritten one (the
    // primitive keeps assimp's ngon extension); that it reads the file is what counts here.
    EXPECT_GT(assimp_faces(dir / "again.glb"), 0);
    EXPECT_EQ(python_images(dir, dir / "again.glb"), "ffffffff\n");
    const scene::Model m = load_glb(again, {}, "quad");
    // Two textures although both are white: the built-in one and the image that is now embedded.
    ASSERT_EQ(m.textures.size(), 2u);
    EXPECT_EQ(m.textures[1].texels, std::vector<std::uint32_t>{0xFFFFFFFFu});
    // Changing the images must leave the triangles as they were.
    EXPECT_EQ(m.meshes[0].indices, load_glb(file, {}, "quad").meshes[0].indices);

    kelv::test::write_file(dir / "cube.obj", kCube);
    ASSERT_EQ(kelv::test::run_command("cd '" + dir.path().string() + "' && assimp export cube.obj cube.glb -fglb2 >/dev/null"), 0);
    // The cube has no picture, so this covers re-encoding a file without images; its face count
    // has to stay the same.
    write_bytes(dir / "cube_again.glb", reencode_glb_images(bytes_of(dir / "cube.glb"), 2048));
    EXPECT_EQ(assimp_faces(dir / "cube_again.glb"), assimp_faces(dir / "cube.glb"));
}

} // namespace
} // namespace torv
