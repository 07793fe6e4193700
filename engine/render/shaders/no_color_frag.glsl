#version 450

// Depth-only draws: the fragment stage writes nothing.
void main() {
}
