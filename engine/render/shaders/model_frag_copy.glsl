#version 450
#extension GL_GOOGLE_include_directive : require

// One spin-blur copy: the fx program, kept to the copy's own cell class and sample.
#define FX_PROGRAM 1
#define COPY_PROGRAM 1
#include "fragment_blocks.glsl"
#include "fx_blocks.glsl"
#include "model_shading_blocks.glsl"
