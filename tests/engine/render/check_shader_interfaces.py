"""Checks the compiled shader programs' interfaces with spirv-cross's reflection: the
uniform blocks (sizes, sets, bindings), the samplers and the vertex inputs that the
pipelines and SDL's resource sets rely on. The scene fragment programs read their texture
coordinates at the centroid (seen in the Metal text spirv-cross made from the same SPIR-V).

With the block-layout program (tests/engine/render/block_layout.cpp), the members of every
uniform block (names, offsets, block sizes) must also equal the C++ structures' offsetof.

usage: check_shader_interfaces.py <spirv-cross> <folder of .spv files> [<block-layout program>]
"""
import json
import re
import subprocess
import sys

VERTEX_BLOCKS = {("VertexUniforms", 288, 1, 0), ("VertexLighting", 400, 1, 1)}
FRAGMENT_BLOCKS = {("FragmentUniforms", 608, 3, 0)}
FRAGMENT_SAMPLERS = {("u_tex", "sampler2D", 2, 0), ("u_env", "samplerCube", 2, 1), ("u_sphere", "sampler2D", 2, 2)}
SCENE_INPUTS = {("a_pos", 0), ("a_normal", 1), ("a_uv", 2), ("a_color", 3)}
CLIPPED_INPUTS = {(f"{name}{corner}", 4 * corner + i)
                  for corner in range(3)
                  for i, name in enumerate(["a_pos", "a_normal", "a_uv", "a_color"])} | {("a_weights", 12)}

EXPECTED = {
    "model_vert": (VERTEX_BLOCKS, set(), SCENE_INPUTS),
    "model_clip_vert": (VERTEX_BLOCKS, set(), CLIPPED_INPUTS),
    "model_vert_copy": (VERTEX_BLOCKS, set(), SCENE_INPUTS),
    "no_color_frag": (set(), set(), None),
    "gamma_vert": (set(), set(), set()),
    "gamma_frag": ({("GammaUniforms", 16, 3, 0)}, {("u_frame", "sampler2D", 2, 0)}, {("v_color", 0), ("v_uv", 1)}),
}
SCENE_FRAGMENTS = ["model_frag", "model_frag_plain", "model_frag_filter", "model_frag_resample", "model_frag_fx",
                   "model_frag_copy"]
for fragment in SCENE_FRAGMENTS:
    EXPECTED[fragment] = (FRAGMENT_BLOCKS, FRAGMENT_SAMPLERS, None)


def uv_at_centroid(msl_path):
    """Whether the Metal text's v_uv input carries the centroid qualifier."""
    with open(msl_path) as f:
        declarations = [line for line in f if re.search(r"\bv_uv \[\[user\(locn\d+\)", line)]
    return bool(declarations) and all("centroid" in line for line in declarations)


def reflected_members(reflected):
    """Per uniform block: (block size, [(member name, offset), ...]) as spirv-cross reports them."""
    out = {}
    for ubo in reflected.get("ubos", []):
        members = reflected["types"][ubo["type"]]["members"]
        out[ubo["name"]] = (ubo["block_size"], [(m["name"], m["offset"]) for m in members])
    return out


def main():
    spirv_cross, folder = sys.argv[1], sys.argv[2]
    cpu_blocks = None
    if len(sys.argv) > 3:
        layout = json.loads(subprocess.run([sys.argv[3]], check=True, capture_output=True, text=True).stdout)
        cpu_blocks = {name: (block["size"], [tuple(m) for m in block["members"]]) for name, block in layout.items()}
    failed_programs = 0
    for program, (blocks, samplers, inputs) in EXPECTED.items():
        reflected = json.loads(subprocess.run([spirv_cross, f"{folder}/{program}.spv", "--reflect"],
                                              check=True, capture_output=True, text=True).stdout)
        got_blocks = {(u["name"], u["block_size"], u["set"], u["binding"]) for u in reflected.get("ubos", [])}
        got_samplers = {(t["name"], t["type"], t["set"], t["binding"]) for t in reflected.get("textures", [])}
        got_inputs = {(i["name"], i["location"]) for i in reflected.get("inputs", [])}
        checks = [("uniform blocks", blocks, got_blocks), ("samplers", samplers, got_samplers)]
        if inputs is not None:
            checks.append(("inputs", inputs, got_inputs))
        if cpu_blocks is not None:
            for name, got in reflected_members(reflected).items():
                if name in cpu_blocks:
                    checks.append((f"{name} layout (size, members)", cpu_blocks[name], got))
        if program in SCENE_FRAGMENTS:
            checks.append(("v_uv at the centroid", True, uv_at_centroid(f"{folder}/{program}.msl")))
        wrong = [(what, want, got) for what, want, got in checks if want != got]
        for what, want, got in wrong:
            shown = (lambda x: x) if isinstance(want, (tuple, bool)) else sorted
            print(f"{program}: {what} {shown(got)}, expected {shown(want)}")
        failed_programs += 1 if wrong else 0
    print(f"{len(EXPECTED) - failed_programs} programs as expected, {failed_programs} not")
    return 1 if failed_programs else 0


if __name__ == "__main__":
    sys.exit(main())
